/*
 * The per-kind blocks of the 25 handle kinds, their names and the identity of their classes.
 *
 * For every kind of <zarn/kinds.def> this declares kind_traits<type id>::rows() (the kind's
 * schema table, defined in kind_schemas.cpp from schemas/<kind>.def), kind_type_name(id)
 * (the type name a handle of the kind reports) and the six functions of the block under the
 * kind's own names, for example for the device kind:
 *   kiv_check_handle, kiv_check_attribute, kiv_attribute_group, kiv_invalidate_group,
 *   kiv_build_schema, kiv_free_schema.
 * A kind's class derives from kind_class<ZARN_HANDLE_TYPE_<KIND>, Base>, which gives it
 * type_id(), type_name() and attribute_group_of() from this table; Base is the base that
 * kinds.def names or a class template over it (platform_handle, block_device_handle).
 *
 * Adding a kind (its block already exists for every row of kinds.def):
 *   1. when the kind has more than one attribute group, list them in groups/<kind>.def
 *      (number, name, requests, loader; see kind_groups.hpp) and include that file in
 *      kind_groups.hpp;
 *   2. fill schemas/<kind>.def with one ZARN_SCHEMA_ROW(ZARN_FIELD_<NAME>, <group>) per
 *      attribute the kind carries (kind_field_ids_v<type id> of the catalogue lists them),
 *      <group> being a constant of the group table, or 1 for a kind with one group;
 *   3. write the class (one source), deriving from kind_class<ZARN_HANDLE_TYPE_<KIND>,
 *      Base>, with load_attribute_group() running the group's loader from the group table
 *      and each loader recording its group with record_group_*;
 *   4. in the kind's exported functions pass <kind>_check_handle/<kind>_check_attribute to
 *      the typed cores, and call <kind>_build_schema() first in creates, iterations and
 *      kind operations (false -> error 6).
 */
#ifndef ZARN_HANDLES_KIND_BLOCKS_HPP
#define ZARN_HANDLES_KIND_BLOCKS_HPP

#include <zarn/handle_types.h>

#include <cstdint>
#include <span>
#include <type_traits>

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

// The kinds' type names, indexed by type id.
#define ZARN_KIND(kind_id, NAME, name, kind_base) #name,
inline constexpr const char *kind_type_names[] = {
#include <zarn/kinds.def>
};
#define ZARN_KIND(kind_id, NAME, name, kind_base) static_assert(kind_id == ZARN_HANDLE_TYPE_##NAME);
#include <zarn/kinds.def>

constexpr const char *kind_type_name(zarn_handle_type_id_t kind) {
    return kind_type_names[kind];
}

// The base class that kinds.def names for a kind.
template <zarn_handle_type_id_t Kind>
struct kind_base;
#define ZARN_KIND(kind_id, NAME, name, kind_base_class) \
    class kind_base_class;                              \
    template <>                                         \
    struct kind_base<ZARN_HANDLE_TYPE_##NAME> {         \
        using type = kind_base_class;                   \
    };
#include <zarn/kinds.def>

// The identity of a kind's class, from the kind table: its type id, its type name and its
// schema lookup. Base is the class the kind's class would otherwise derive from.
template <zarn_handle_type_id_t Kind, typename Base>
class kind_class : public Base {
  public:
    static_assert(std::is_base_of_v<typename kind_base<Kind>::type, Base>,
                  "a kind's class derives from the base its row of kinds.def names");
    using Base::Base;

    std::uint64_t type_id() const override { return Kind; }
    const char *type_name() const override { return kind_type_name(Kind); }
    qim_error_code_t attribute_group_of(std::uint32_t id, std::uint16_t *group,
                                        qim_error_t *err) override {
        return kind_block<kind_traits<Kind>>::attribute_group(id, group, err);
    }
};

}  // namespace zarn

#endif
