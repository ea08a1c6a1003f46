/*
 * The adapter kind ("adapter", handle type id 0): the PCIe adapter board that carries a
 * device. An adapter handle is made from a device handle and keeps its own copy of it, so
 * it stays usable after the caller destroys the device handle. Its identification, PCIe
 * errors and link, bus power and micro-controller versions are read through
 * <zarn/accessors.h>; its power settings through the functions below:
 *   uint8_t zarn_external_power_override(h, err), zarn_has_external_power_override(h, err)
 *   float   zarn_power_limit_watts(h, err),       zarn_has_power_limit_watts(h, err)
 *   uint8_t zarn_power_monitor_enabled(h, err),   zarn_has_power_monitor_enabled(h, err)
 * (declared in <zarn/adapter_accessors.h>, generated from <zarn/catalogue.def>, rows whose
 * scope is adapter; the flag getters answer the whole stored byte, 0 or 1). Before the first
 * zarn_adapter_create, and after zarn_fini until the next one, these answer 20.
 */
#ifndef ZARN_ADAPTER_H
#define ZARN_ADAPTER_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/adapter_accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* The adapter of the device handle `device`: the device is opened and closed once (its
 * failure is returned and *out left as it was); 6 with *out null without memory. */
ZARN_EXPORT qim_error_code_t zarn_adapter_create(zarn_handle_t *device, zarn_handle_t **out,
                                                 qim_error_t *err);

/* Orders two handles by their serial numbers (strcmp; an unreadable one is the empty text;
 * -1 when a's key is null, 1 when only b's is). */
ZARN_EXPORT int zarn_compare_adapter(zarn_handle_t *a, zarn_handle_t *b);

ZARN_END_DECLS

#endif
