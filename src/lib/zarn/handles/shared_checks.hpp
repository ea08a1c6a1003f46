/*
 * The checks of the shared attribute accessors: the getters and availability tests that
 * serve one attribute on several kinds (serial_number, the PCI facts, sizes, ...).
 *
 *   check_kind_set<kinds>(h, e)   kind check of a set of kinds (bit set over handle type
 *                                 ids): zeroes the record, 1 for a null handle, 20 for a
 *                                 kind outside the set
 *   check_applicable(h, id, e)    attribute check: 0 when the handle's own schema maps the
 *                                 id to a group, else 20 (whatever the lookup reported is
 *                                 replaced); the record is not cleared and no restricted
 *                                 rule applies
 *
 * For every shared set of the catalogue (ZARN_SHARED_SET rows) this also names the pair as
 * <set>_check_handle and <set>_check_attribute, e.g. shared_board_check_handle, which is
 * how the generated accessors refer to them.
 */
#ifndef ZARN_HANDLES_SHARED_CHECKS_HPP
#define ZARN_HANDLES_SHARED_CHECKS_HPP

#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/handle_types.h>

#include <cstdint>

#include "zarn/core/error.hpp"
#include "zarn/handles/handle_base.hpp"

namespace zarn {

template <std::uint32_t Kinds>
qim_error_code_t check_kind_set(zarn_handle_t *handle, qim_error_t *err) {
    clear_error_record(err);
    handle_base *base = handle_from_opaque(handle);
    if (base == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    std::uint64_t type = base->type_id();
    if (type >= 32 || ((Kinds >> type) & 1U) == 0) {
        return set_error_plain(err::method_not_supported, err);
    }
    return 0;
}

inline qim_error_code_t check_applicable(zarn_handle_t *handle, std::uint32_t id,
                                         qim_error_t *err) {
    std::uint16_t group = 0;
    if (handle_from_opaque(handle)->attribute_group_of(id, &group, err) != 0) {
        return set_error_plain(err::method_not_supported, err);
    }
    return 0;
}

#define ZARN_SHARED_SET(scope, kinds)                                                        \
    inline qim_error_code_t scope##_check_handle(zarn_handle_t *handle, qim_error_t *err) {  \
        return check_kind_set<(kinds)>(handle, err);                                         \
    }                                                                                        \
    inline qim_error_code_t scope##_check_attribute(zarn_handle_t *handle, std::uint32_t id, \
                                                    qim_error_t *err) {                      \
        return check_applicable(handle, id, err);                                            \
    }
#include <zarn/catalogue.def>

}  // namespace zarn

#endif
