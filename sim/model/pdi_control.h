/*
 * In-process control of the simulated XMEGA parts (see xmega_nvm.hpp for the configuration
 * keys under nodes.N.card.pdi). INSTANCE 0 is the controller micro-controller on the PDI
 * bridge, 1 the adapter micro-controller behind the link.
 *
 * All functions answer 0 or a positive errno and leave errno as it was.
 */
#ifndef ZCDSIM_PDI_CONTROL_H
#define ZCDSIM_PDI_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zcdsim_pdi_stats {
    uint64_t control_reads, control_writes, data_reads, data_writes;
    uint64_t bytes_decoded;
    uint64_t protocol_errors;
    char last_protocol_error[128];
} zcdsim_pdi_stats;

/* Kinds of logged operations. */
#define ZCDSIM_PDI_FUSE 1
#define ZCDSIM_PDI_APP_PAGE 2
#define ZCDSIM_PDI_BOOT_PAGE 3
#define ZCDSIM_PDI_USERSIG_WRITE 4
#define ZCDSIM_PDI_USERSIG_ERASE 5
#define ZCDSIM_PDI_CHIP_ERASE 6
#define ZCDSIM_PDI_OPEN 7
#define ZCDSIM_PDI_CLOSE 8
#define ZCDSIM_PDI_RESET_PULSE 9
#define ZCDSIM_PDI_RESET_END 10
#define ZCDSIM_PDI_RELAY_END 11

typedef struct zcdsim_pdi_op {
    int64_t time_ns;
    uint32_t address;
    uint32_t kind;
} zcdsim_pdi_op;

ZCDSIM_API int zcdsim_pdi_get_stats(int node, int instance, zcdsim_pdi_stats *out);
ZCDSIM_API int zcdsim_pdi_ops(int node, int instance, zcdsim_pdi_op *out, size_t max,
                              size_t *count);
/* LEN bytes of the part's memory at the PDI address ADDRESS (flash, user signature, fuses). */
ZCDSIM_API int zcdsim_pdi_memory(int node, int instance, uint32_t address, void *data, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_PDI_CONTROL_H */
