/*
 * The shared attribute accessors: one getter and one availability test per attribute that
 * several handle kinds carry (identification texts, PCI and PCIe facts, firmware and
 * component versions, sizes and names of units, the cluster's address).
 *
 * For an attribute <name> of value type T:
 *   T    zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * (an attribute whose name begins with has_ keeps it: zarn_has_pcie_errors is the getter of
 * has_pcie_errors and zarn_has_has_pcie_errors its availability test).
 *
 * The getter clears the record and answers the value, or the type's default (0, 0.0, or an
 * empty text that no handle owns) with the reason in the record: 1 for a null handle, 20
 * for a kind that does not carry the attribute, the load's failure when the attribute's
 * group does not load. A group that loaded without the value answers the default with
 * success; only the availability test tells the two apart: it answers false with error 17
 * ("<name> is not available."). The availability test does not clear the record, so a
 * true answer leaves the record as it was.
 *
 * A text points into the handle's own buffer: valid until the handle is destroyed, emptied
 * by zarn_clear_cache and refilled by the next load. Copy it when you need it later.
 *
 * The list of accessors is generated from <zarn/catalogue.def> (the rows whose scope is a
 * shared set of kinds).
 */
#ifndef ZARN_ACCESSORS_H
#define ZARN_ACCESSORS_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

/* Helpers of the generated declarations below (not part of the interface). */
#define ZARN_ACCESSOR_CAT_I(a, b) a##b
#define ZARN_ACCESSOR_CAT(a, b) ZARN_ACCESSOR_CAT_I(a, b)
#define ZARN_ACCESSOR_IF_0(...)
#define ZARN_ACCESSOR_IF_1(...) __VA_ARGS__
#define ZARN_ACCESSOR_IF(flag, ...) ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_IF_, flag)(__VA_ARGS__)
#define ZARN_ACCESSOR_SECOND(a, b, ...) b
#define ZARN_ACCESSOR_PROBE_RESULT(...) ZARN_ACCESSOR_SECOND(__VA_ARGS__, 0, ~)
#define ZARN_ACCESSOR_PROBE ~, 1
/* 1 for the scope tokens of the shared sets, 0 for every other scope (kinds, none). */
#define ZARN_ACCESSOR_IS_SHARED(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_SHARED_, scope))
#define ZARN_ACCESSOR_SHARED_shared_identification ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_board ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device_and_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_block_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_pool ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_cluster ZARN_ACCESSOR_PROBE

#define ZARN_ACCESSOR_CTYPE_U8 uint8_t
#define ZARN_ACCESSOR_CTYPE_U16 uint16_t
#define ZARN_ACCESSOR_CTYPE_U32 uint32_t
#define ZARN_ACCESSOR_CTYPE_U64 uint64_t
#define ZARN_ACCESSOR_CTYPE_TIMESTAMP int64_t
#define ZARN_ACCESSOR_CTYPE_FLOAT float
#define ZARN_ACCESSOR_CTYPE_STRING const char *

/* Selects the shared rows that have accessors; `body` is expanded for each of them. */
#define ZARN_ACCESSOR_IF_SHARED(scope, getter, ...) \
    ZARN_ACCESSOR_IF(ZARN_ACCESSOR_IS_SHARED(scope), ZARN_ACCESSOR_IF(getter, __VA_ARGS__))

ZARN_BEGIN_DECLS

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SHARED(                                                              \
        scope, getter,                                                                    \
        ZARN_EXPORT ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_CTYPE_, type)                         \
            zarn_##name(zarn_handle_t *handle, qim_error_t *err);                         \
        ZARN_EXPORT bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err);)
#include <zarn/catalogue.def>

ZARN_END_DECLS

#endif
