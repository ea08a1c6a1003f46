/*
 * In-process view of the simulated raw flash bookkeeping (see req_raw_flash.cpp for the
 * card keys under nodes.N.card.raw_flash, set with zcdsim_set_json).
 *
 * Every raw erase and page write that the driver accepts is counted per erase block, and the
 * page writes are also kept in a log of the most recent ones. All functions answer 0 or a
 * positive errno (EINVAL for a bad argument, ENXIO when no state directory is attached, EIO
 * when the bookkeeping cannot be mapped) and leave errno as it was.
 */
#ifndef ZCDSIM_RAW_FLASH_CONTROL_H
#define ZCDSIM_RAW_FLASH_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Most recent page writes kept in the log. */
#define ZCDSIM_RAW_WRITE_LOG 4096

typedef struct zcdsim_raw_block {
    uint32_t erases;           /* accepted erases of the block */
    uint32_t page_writes;      /* accepted page writes into it */
    uint32_t zero_page_writes; /* those of them whose data was all zero */
} zcdsim_raw_block;

typedef struct zcdsim_raw_write {
    uint16_t block;
    uint8_t all_zero; /* every data byte was zero */
    uint8_t reserved;
    uint32_t page_address;  /* as the command carried it */
    uint32_t length;        /* data bytes */
    uint32_t erases_before; /* erases of the block before this write */
} zcdsim_raw_write;

typedef struct zcdsim_raw_totals {
    uint64_t erases;
    uint64_t page_writes;
    uint64_t refused; /* raw commands answered with an error */
} zcdsim_raw_totals;

ZCDSIM_API int zcdsim_raw_block_stats(int node, uint16_t block, zcdsim_raw_block *out);
ZCDSIM_API int zcdsim_raw_totals_get(int node, zcdsim_raw_totals *out);
/* The logged page writes, oldest first (at most MAX); *COUNT gets the number stored. */
ZCDSIM_API int zcdsim_raw_writes(int node, zcdsim_raw_write *out, size_t max, size_t *count);
/* Forgets every count and the log. */
ZCDSIM_API int zcdsim_raw_reset(int node);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_RAW_FLASH_CONTROL_H */
