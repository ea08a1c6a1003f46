/*
 * The per-kind blocks of the 25 handle kinds and their names.
 *
 * For every kind of <zarn/kinds.def> this declares kind_traits<type id>::rows() (the kind's
 * schema table, defined in kind_schemas.cpp from schemas/<kind>.def) and the six functions
 * of the block under the kind's own names, for example for the device kind:
 *   kiv_check_handle, kiv_check_attribute, kiv_attribute_group, kiv_invalidate_group,
 *   kiv_build_schema, kiv_free_schema.
 * A kind's class forwards its attribute_group_of to <kind>_attribute_group.
 *
 * Adding a kind (its block already exists for every row of kinds.def):
 *   1. fill schemas/<kind>.def with one ZARN_SCHEMA_ROW(ZARN_FIELD_<NAME>, <group>) per
 *      attribute the kind carries (kind_field_ids_v<type id> of the catalogue lists them);
 *   2. write the class (one source), deriving from the base that kinds.def names, with
 *      type_id() = ZARN_HANDLE_TYPE_<KIND>, type_name() = "<kind>", attribute_group_of()
 *      forwarding to <kind>_attribute_group and load_attribute_group() recording each
 *      group with record_group_*;
 *   3. in the kind's exported functions pass <kind>_check_handle/<kind>_check_attribute to
 *      the typed cores, and call <kind>_build_schema() first in creates, iterations and
 *      kind operations (false -> error 6).
 */
#ifndef ZARN_HANDLES_KIND_BLOCKS_HPP
#define ZARN_HANDLES_KIND_BLOCKS_HPP

#include <zarn/handle_types.h>

#include <cstdint>
#include <span>

#include "zarn/handles/kind_block.hpp"

namespace zarn {

template <zarn_handle_type_id_t Kind>
struct kind_traits {
    static constexpr std::uint64_t type_id = Kind;
    static std::span<const schema_row> rows();
};

#define ZARN_KIND(kind_id, NAME, name, kind_base)                                               \
    template <>                                                                                 \
    std::span<const schema_row> kind_traits<ZARN_HANDLE_TYPE_##NAME>::rows();                   \
    using name##_block = kind_block<kind_traits<ZARN_HANDLE_TYPE_##NAME>>;                      \
    inline qim_error_code_t name##_check_handle(zarn_handle_t *handle, qim_error_t *err) {      \
        return name##_block::check_handle(handle, err);                                         \
    }                                                                                           \
    inline qim_error_code_t name##_check_attribute(zarn_handle_t *handle, std::uint32_t id,     \
                                                   qim_error_t *err) {                          \
        return name##_block::check_attribute(handle, id, err);                                  \
    }                                                                                           \
    inline qim_error_code_t name##_attribute_group(std::uint32_t id, std::uint16_t *group,      \
                                                   qim_error_t *err) {                          \
        return name##_block::attribute_group(id, group, err);                                   \
    }                                                                                           \
    inline qim_error_code_t name##_invalidate_group(zarn_handle_t *handle, std::uint16_t group, \
                                                    qim_error_t *err) {                         \
        return name##_block::invalidate_group(handle, group, err);                              \
    }                                                                                           \
    inline bool name##_build_schema() {                                                         \
        return name##_block::build_schema();                                                    \
    }                                                                                           \
    inline void name##_free_schema() {                                                          \
        name##_block::free_schema();                                                            \
    }
#include <zarn/kinds.def>

}  // namespace zarn

#endif
