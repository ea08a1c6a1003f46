/*
 * In-process control of the simulated NOR flash parts (see nor_chip.hpp for the
 * configuration keys under nodes.N.card.nor, set with zcdsim_set_json).
 *
 * Tests read the chip's counters and content here, and write flash content directly (an
 * option ROM, a version block) without driving the bus. All functions answer 0 or a positive
 * errno (EINVAL for a bad argument, ENXIO when no state directory is attached, EIO when the
 * chip's state cannot be mapped) and leave errno as it was.
 */
#ifndef ZCDSIM_NOR_CONTROL_H
#define ZCDSIM_NOR_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZCDSIM_NOR_ACCESS_HISTOGRAM 32

typedef struct zcdsim_nor_stats {
    uint64_t register_accesses; /* NOR data and control accesses (a window read counts 2) */
    uint64_t write_cycles;
    uint64_t read_cycles;
    uint64_t protocol_errors;
    uint64_t programs; /* buffered programs that wrote */
    uint64_t erases;   /* block erases that erased */
    /* Completed cycles by their number of data and control accesses (address writes are not
     * counted; a read through the indirect window counts its select write). */
    uint64_t cycles_by_accesses[ZCDSIM_NOR_ACCESS_HISTOGRAM];
    char last_protocol_error[128];
} zcdsim_nor_stats;

typedef struct zcdsim_nor_command {
    uint32_t word_address;
    uint16_t value;
    uint8_t mode;    /* read mode before the command: 0 array, 1 status, 2 id, 3 xsr */
    uint8_t pending; /* sequence pending before it: 0 none, 1 erase, 2 lock, 3 buffer setup,
                        4 buffer data, 5 buffer confirm */
} zcdsim_nor_command;

ZCDSIM_API int zcdsim_nor_get_stats(int node, zcdsim_nor_stats *out);
/* Successful erases of the block holding BYTE_ADDRESS. */
ZCDSIM_API int zcdsim_nor_erase_count(int node, uint32_t byte_address, uint32_t *out);
/* Programs of the word at BYTE_ADDRESS (saturates at 255). */
ZCDSIM_API int zcdsim_nor_program_count(int node, uint32_t byte_address, uint32_t *out);
/* Lock bit of the block holding BYTE_ADDRESS. */
ZCDSIM_API int zcdsim_nor_lock_bit(int node, uint32_t byte_address, int *locked);
/* Flash content, little-endian (the low byte of a word at the even address). A write of an
 * odd length leaves the high byte of its last word as it was. */
ZCDSIM_API int zcdsim_nor_write(int node, uint32_t byte_address, const void *data, size_t len);
ZCDSIM_API int zcdsim_nor_read(int node, uint32_t byte_address, void *data, size_t len);
/* Erases the whole flash content (no counters change). */
ZCDSIM_API int zcdsim_nor_clear(int node);
/* Power-up state: read-array mode, status ready, nothing pending, lock bits and fault counts
 * from the configuration, counters and command log cleared; the content stays. */
ZCDSIM_API int zcdsim_nor_power_cycle(int node);
/* The last commands (at most MAX, oldest first) into OUT; *COUNT gets the number stored. */
ZCDSIM_API int zcdsim_nor_commands(int node, zcdsim_nor_command *out, size_t max, size_t *count);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_NOR_CONTROL_H */
