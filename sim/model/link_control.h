/*
 * In-process control of the simulated SMP UART and the micro-controller tree behind it (see
 * link_uart.hpp for the configuration keys under nodes.N.card.link, set with zcdsim_set_json
 * before the first use).
 *
 * All functions answer 0 or a positive errno (EINVAL for a bad argument, EIO when the state
 * cannot be mapped) and leave errno as it was.
 */
#ifndef ZCDSIM_LINK_CONTROL_H
#define ZCDSIM_LINK_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zcdsim_link_stats {
    uint64_t data_reads; /* accesses of the data register */
    uint64_t data_writes;
    uint64_t status_reads;
    uint64_t frames_from_host; /* whole, checked frames */
    uint64_t frames_to_host;
    uint64_t protocol_errors;
    uint32_t resets[2]; /* resets taken by the controller (0) and the adapter (1) */
    char last_protocol_error[128];
} zcdsim_link_stats;

/* A frame a node of the tree took for itself. */
typedef struct zcdsim_link_frame {
    int64_t time_ns;
    uint32_t node; /* 0 the controller micro-controller, 1 the adapter */
    uint8_t flags, source_port, destination_port;
    uint8_t command, command_flags, data_length, argument; /* command payload, when >= 8 bytes */
    uint32_t value;
    uint32_t payload_length;
} zcdsim_link_frame;

ZCDSIM_API int zcdsim_link_get_stats(int node, zcdsim_link_stats *out);
/* The last frames the nodes took (at most MAX, oldest first). */
ZCDSIM_API int zcdsim_link_frames(int node, zcdsim_link_frame *out, size_t max, size_t *count);
/* Raw bytes into the receive FIFO towards the host, readable at once. */
ZCDSIM_API int zcdsim_link_inject(int node, const uint8_t *bytes, size_t count);
/* Empties the frame log and the counters. */
ZCDSIM_API int zcdsim_link_clear_log(int node);
/* Back to the configured power-up state. */
ZCDSIM_API int zcdsim_link_power_cycle(int node);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_LINK_CONTROL_H */
