/*
 * In-process control of the simulated I2C bus and its processors (see i2c_bus.hpp for the
 * configuration keys under nodes.N.card.i2c, set with zcdsim_set_json before the first use).
 *
 * All functions answer 0 or a positive errno (EINVAL for a bad argument, ENXIO when no state
 * directory is attached, EIO when the bus state cannot be mapped) and leave errno as it was.
 */
#ifndef ZCDSIM_I2C_CONTROL_H
#define ZCDSIM_I2C_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "zcdsim/control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zcdsim_i2c_stats {
    uint64_t register_reads; /* accesses of the I2C control register */
    uint64_t register_writes;
    uint64_t protocol_errors;
    uint32_t mux_value;        /* the multiplexer's register 1 */
    uint32_t mux_writes;       /* writes of register 1 */
    uint32_t smp_state[2];     /* 0 off, 1 application, 2 entering, 3 boot loader, 4 leaving */
    uint32_t smp_version[2];   /* b0 << 16 | b1 << 8 | b2 */
    uint32_t pages_written[2]; /* pages programmed since power-up */
    char last_protocol_error[128];
} zcdsim_i2c_stats;

/* Kinds of recorded bus events. */
#define ZCDSIM_I2C_WRITE 1 /* a write of the control register; value: the register value */
#define ZCDSIM_I2C_START 2 /* START or repeated START */
#define ZCDSIM_I2C_STOP 3
#define ZCDSIM_I2C_ADDRESS 4 /* value: the address byte */
#define ZCDSIM_I2C_BYTE 5    /* value: a data byte in either direction */
#define ZCDSIM_I2C_ACK 6     /* value: 1 acknowledged, 0 not */

typedef struct zcdsim_i2c_event {
    int64_t time_ns; /* virtual realtime of the event */
    uint32_t value;
    uint32_t kind;
} zcdsim_i2c_event;

typedef struct zcdsim_smp_command {
    uint32_t instance; /* 0 the SMP, 1 the SMP base */
    uint32_t command;
    uint32_t page;    /* the page number set when the command came */
    uint32_t length;  /* data bytes after the command byte */
    uint32_t refused; /* 1: the command byte was not acknowledged (a fault) */
} zcdsim_smp_command;

ZCDSIM_API int zcdsim_i2c_get_stats(int node, zcdsim_i2c_stats *out);
/* The last events and commands (at most MAX, oldest first); *COUNT gets the number stored. */
ZCDSIM_API int zcdsim_i2c_events(int node, zcdsim_i2c_event *out, size_t max, size_t *count);
ZCDSIM_API int zcdsim_smp_commands(int node, zcdsim_smp_command *out, size_t max, size_t *count);
/* The multiplexer's register-1 writes since power-up (at most MAX, oldest first). */
ZCDSIM_API int zcdsim_i2c_mux_writes(int node, uint8_t *out, size_t max, size_t *count);
/* Empties the event and command logs and the counters. */
ZCDSIM_API int zcdsim_i2c_clear_log(int node);
/* A processor's flash (INSTANCE 0 the SMP, 1 the SMP base). */
ZCDSIM_API int zcdsim_smp_flash(int node, int instance, uint32_t offset, void *data, size_t len);
/* Back to the configuration's power-up state; flash contents stay. */
ZCDSIM_API int zcdsim_i2c_power_cycle(int node);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_I2C_CONTROL_H */
