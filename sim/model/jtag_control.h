/*
 * In-process control of the simulated JTAG port of a card (see jtag_tap.hpp for the chain's
 * configuration keys under nodes.N.card.jtag, set with zcdsim_set_json before the first use
 * or followed by zcdsim_jtag_power_cycle).
 *
 * All functions answer 0 or a positive errno (EINVAL for a bad argument, ENXIO when no state
 * directory is attached, EIO when the port's state cannot be mapped) and leave errno as it
 * was.
 */
#ifndef ZCDSIM_JTAG_CONTROL_H
#define ZCDSIM_JTAG_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZCDSIM_JTAG_STATES 16

typedef struct zcdsim_jtag_stats {
    uint64_t register_accesses; /* pin register accesses (a window read of TDO counts 2) */
    uint64_t pin_writes;        /* writes of TCK, TMS and TDI */
    uint64_t tdo_reads;
    uint64_t idle_tdo_reads; /* TDO reads outside a Shift state */
    uint64_t rising_edges;
    uint64_t edges_by_state[ZCDSIM_JTAG_STATES]; /* rising edges by the state they left */
    uint64_t protocol_errors;
    uint32_t state;       /* TAP state, in the XSVF numbering (0 Test-Logic-Reset ...) */
    uint32_t instruction; /* latched instruction */
    uint32_t enable;
    uint32_t done;        /* the chain's done flag */
    uint32_t shifts;      /* shift sequences so far (the log keeps the first ones) */
    uint32_t states;      /* states entered so far */
    uint32_t config_bits; /* bits in the configuration memory */
    char last_protocol_error[128];
} zcdsim_jtag_stats;

/* One shift sequence from Capture to Update (or to the next Capture or a reset). */
typedef struct zcdsim_jtag_shift {
    uint32_t ir;          /* 1 instruction register, 0 data register */
    uint32_t instruction; /* DR: the instruction that selected it; IR: the one latched */
    uint32_t bits;        /* bits shifted */
    uint32_t updated;     /* the sequence ended in Update */
    uint64_t tdi;         /* the first 64 bits in: bit i is the i-th bit shifted */
    uint64_t tdo;         /* the first 64 bits out */
} zcdsim_jtag_shift;

ZCDSIM_API int zcdsim_jtag_get_stats(int node, zcdsim_jtag_stats *out);
/* The first shift sequences (at most MAX) into OUT, the one in progress last (not updated);
 * *COUNT gets the number stored. */
ZCDSIM_API int zcdsim_jtag_shifts(int node, zcdsim_jtag_shift *out, size_t max, size_t *count);
/* The first states entered (at most MAX), in the XSVF numbering. */
ZCDSIM_API int zcdsim_jtag_states(int node, uint8_t *out, size_t max, size_t *count);
/* The configuration memory: bit k of the memory is bit (k % 8) of OUT[k / 8], in the order
 * the data registers were applied, each from its bit 0. At most MAX bytes. */
ZCDSIM_API int zcdsim_jtag_config_memory(int node, uint8_t *out, size_t max, size_t *bits);
/* Power-up: configuration read again from the card state, TAP in Test-Logic-Reset, counters,
 * logs, done flag and configuration memory cleared. */
ZCDSIM_API int zcdsim_jtag_power_cycle(int node);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_JTAG_CONTROL_H */
