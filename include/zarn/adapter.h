/*
 * The adapter kind ("adapter", handle type id 0): the PCIe adapter board that carries a
 * device. An adapter handle is made from a device handle and keeps its own copy of it, so
 * it stays usable after the caller destroys the device handle. Its identification, PCIe
 * errors and link, bus power and micro-controller versions are read through
 * <zarn/accessors.h>; its power settings through the functions below:
 *   bool  zarn_external_power_override(h, err),  zarn_has_external_power_override(h, err)
 *   float zarn_power_limit_watts(h, err),        zarn_has_power_limit_watts(h, err)
 *   bool  zarn_power_monitor_enabled(h, err),    zarn_has_power_monitor_enabled(h, err)
 * (generated from <zarn/catalogue.def>, rows whose scope is adapter; the getters answer the
 * whole stored byte, 0 or 1). Before the first zarn_adapter_create, and after zarn_fini until
 * the next one, these answer 20.
 */
#ifndef ZARN_ADAPTER_H
#define ZARN_ADAPTER_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

/* 1 for the scope token adapter, 0 for every other scope (helpers, not part of the
 * interface). */
#define ZARN_ADAPTER_SCOPE_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ADAPTER_IS_ADAPTER(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_ADAPTER_SCOPE_, scope))
#define ZARN_ADAPTER_IF_ADAPTER(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_ADAPTER_IS_ADAPTER(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

ZARN_BEGIN_DECLS

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ADAPTER_IF_ADAPTER(                                                              \
        scope, getter,                                                                    \
        ZARN_EXPORT ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_CTYPE_, type)                         \
            zarn_##name(zarn_handle_t *handle, qim_error_t *err);                         \
        ZARN_EXPORT bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err);)
#include <zarn/catalogue.def>

/* The adapter of the device handle `device`: the device is opened and closed once (its
 * failure is returned and *out left as it was); 6 with *out null without memory. */
ZARN_EXPORT qim_error_code_t zarn_adapter_create(zarn_handle_t *device, zarn_handle_t **out,
                                                 qim_error_t *err);

/* Orders two handles by their serial numbers (strcmp; an unreadable one is the empty text;
 * -1 when a's key is null, 1 when only b's is). */
ZARN_EXPORT int zarn_compare_adapter(zarn_handle_t *a, zarn_handle_t *b);

ZARN_END_DECLS

#endif
