/*
 * The attribute catalogue inside the library: the array of 421 entries {name, value type,
 * restricted flag} indexed by attribute id, the raw lookups on it, and compile-time views of
 * the table <zarn/catalogue.def> from which everything is generated (which kinds carry an
 * attribute, which accessors it has, each kind's ids).
 *
 * Generating code from the table
 * ------------------------------
 * The row macros of the data files (see their header comments):
 *   ZARN_KIND(id, NAME, name, base)                                       <zarn/kinds.def>
 *   ZARN_SHARED_SET(scope, kinds)                                         <zarn/catalogue.def>
 *   ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)
 * Include <zarn/handle_types.h> first when a row macro expands `kinds`.
 *
 * Helpers for ZARN_FIELD bodies, defined here:
 *   ZARN_VALUE_CTYPE_<type>    C type of the value (U8 -> uint8_t, TIMESTAMP -> int64_t,
 *                              STRING -> const char *, ...); paste with ZARN_CATALOGUE_CAT
 *   ZARN_VALUE_CORE_<type>     suffix of the typed cores: u8, u16, u32, u64, s64, float,
 *                              string (get_attribute_<suffix>, set_attribute_<suffix>)
 *   ZARN_VALUE_CORE(type)      the same suffix, ready to paste with ZARN_CATALOGUE_CAT
 *   ZARN_CATALOGUE_CAT(a, b)   pastes after expanding both arguments
 *   ZARN_CATALOGUE_IF(flag, ...)  expands to the rest when flag is 1, to nothing when 0;
 *                              meant for the getter and setter columns
 * The scope column pastes onto the callbacks of its kind or shared set, for example
 * scope##_check_handle gives kiv_check_handle or shared_board_check_handle.
 *
 * Example, one exported getter per attribute that has one:
 *   #define ZARN_GETTER(type, prefix, name, id, scope) ...one function definition...
 *   #define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)
 *       ZARN_CATALOGUE_IF(getter, ZARN_GETTER(type, prefix, name, id, scope))
 *   #include <zarn/catalogue.def>
 * where ZARN_GETTER declares ZARN_CATALOGUE_CAT(ZARN_VALUE_CTYPE_, type) zarn_##prefix##name
 * and calls the core with scope##_check_handle and scope##_check_attribute.
 *
 * Per-kind id lists are compile-time data rather than macros: kind_field_ids_v<kind> is the
 * ascending std::array of every id that the kind carries, and kind_carries_field() answers for
 * one id; a kind's schema table must map exactly those ids to groups.
 */
#ifndef ZARN_CORE_CATALOGUE_HPP
#define ZARN_CORE_CATALOGUE_HPP

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#define ZARN_CATALOGUE_CAT_I(a, b) a##b
#define ZARN_CATALOGUE_CAT(a, b) ZARN_CATALOGUE_CAT_I(a, b)
#define ZARN_CATALOGUE_IF_0(...)
#define ZARN_CATALOGUE_IF_1(...) __VA_ARGS__
#define ZARN_CATALOGUE_IF(flag, ...) ZARN_CATALOGUE_CAT(ZARN_CATALOGUE_IF_, flag)(__VA_ARGS__)

#define ZARN_VALUE_CTYPE_U8 std::uint8_t
#define ZARN_VALUE_CTYPE_U16 std::uint16_t
#define ZARN_VALUE_CTYPE_U32 std::uint32_t
#define ZARN_VALUE_CTYPE_U64 std::uint64_t
#define ZARN_VALUE_CTYPE_TIMESTAMP std::int64_t
#define ZARN_VALUE_CTYPE_FLOAT float
#define ZARN_VALUE_CTYPE_STRING const char *

#define ZARN_VALUE_CORE_U8 u8
#define ZARN_VALUE_CORE_U16 u16
#define ZARN_VALUE_CORE_U32 u32
#define ZARN_VALUE_CORE_U64 u64
#define ZARN_VALUE_CORE_TIMESTAMP s64
#define ZARN_VALUE_CORE_FLOAT float
#define ZARN_VALUE_CORE_STRING string
#define ZARN_VALUE_CORE(type) ZARN_CATALOGUE_CAT(ZARN_VALUE_CORE_, type)

namespace zarn {

// Value type codes of the catalogue. U8 is a whole byte (flags and small numbers such as a
// PCI bus number), never narrowed to a C++ bool.
enum class attribute_value_type : std::int32_t {
    NONE = 0,
    U16 = 1,
    U64 = 2,
    TIMESTAMP = 3,
    STRING = 4,
    U32 = 5,
    FLOAT = 6,
    U8 = 7,
};

// Number of ids, 0..420; any id at or above it names no attribute.
inline constexpr std::uint32_t catalogue_size = 421;
inline constexpr std::uint32_t handle_kind_count = 25;

// What every lookup shows for a nameless row or an id outside the catalogue.
inline constexpr const char *internal_data_name = "internal data";

// One row of <zarn/catalogue.def> as data.
struct field_description {
    std::uint32_t id;
    const char *enum_suffix;  // ZARN_FIELD_<enum_suffix>
    const char *prefix;       // accessor prefix: "kiv_format_" or ""
    const char *token;        // name token: the name, or internal_<id> for nameless rows
    const char *name;         // catalogue name; null for the six nameless rows
    attribute_value_type type;
    bool restricted;
    const char *scope;    // owning kind's type name, shared set (shared_...), or "none"
    std::uint32_t kinds;  // bit set over handle type ids (ZARN_HANDLE_TYPE_BIT)
    bool getter;          // exported getter and availability test exist
    bool setter;          // exported setter exists
};

struct shared_set_description {
    const char *scope;
    std::uint32_t kinds;
};

inline constexpr shared_set_description shared_sets[] = {
#define ZARN_SHARED_SET(scope, kinds) {#scope, kinds},
#include <zarn/catalogue.def>
};

// Type names by handle type id.
inline constexpr std::array<const char *, handle_kind_count> handle_type_names = {
#define ZARN_KIND(id, NAME, name, base) #name,
#include <zarn/kinds.def>
};

// The kinds of a scope token: one kind, a shared set, or none. An unknown scope stops the
// compilation when evaluated in a constant expression.
constexpr std::uint32_t scope_kinds(std::string_view scope) {
    if (scope == "none") {
        return 0;
    }
    for (const auto &set : shared_sets) {
        if (scope == set.scope) {
            return set.kinds;
        }
    }
    for (std::uint32_t kind = 0; kind < handle_kind_count; ++kind) {
        if (scope == handle_type_names[kind]) {
            return std::uint32_t{1} << kind;
        }
    }
    throw "catalogue row names an unknown scope";
}

inline constexpr std::array<field_description, catalogue_size> field_descriptions = {{
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    {id,                                                                                  \
     #ENUM,                                                                               \
     #prefix,                                                                             \
     #name,                                                                               \
     text,                                                                                \
     attribute_value_type::type,                                                          \
     (restricted) != 0,                                                                   \
     #scope,                                                                              \
     scope_kinds(#scope),                                                                 \
     (getter) != 0,                                                                       \
     (setter) != 0},
#include <zarn/catalogue.def>
}};

// The catalogue entry: the attribute's name, value type code and restricted flag (0 or 1).
struct catalogue_entry {
    const char *name;
    std::int32_t type;
    std::uint8_t restricted;
};

namespace catalogue_detail {
constexpr std::array<catalogue_entry, catalogue_size> make_catalogue() {
    std::array<catalogue_entry, catalogue_size> entries{};
    for (const auto &field : field_descriptions) {
        // The nameless rows are named at load: constant initialisation, so no function of
        // the library can ever see them without a name.
        entries[field.id] = {field.name != nullptr ? field.name : internal_data_name,
                             static_cast<std::int32_t>(field.type),
                             static_cast<std::uint8_t>(field.restricted ? 1 : 0)};
    }
    return entries;
}
}  // namespace catalogue_detail

// The catalogue, indexed by attribute id. Constant data, never freed.
inline constexpr std::array<catalogue_entry, catalogue_size> attribute_catalogue =
    catalogue_detail::make_catalogue();

// Raw lookups: no access rule applies here (the typed access layer adds it).
// The catalogue name; "internal data" for a nameless row or an id outside the catalogue.
constexpr const char *catalogue_name(std::uint32_t id) {
    return id < catalogue_size ? attribute_catalogue[id].name : internal_data_name;
}
// The value type code; 0 (none) for an id outside the catalogue.
constexpr std::int32_t catalogue_type(std::uint32_t id) {
    return id < catalogue_size ? attribute_catalogue[id].type : 0;
}
// The restricted flag; false for an id outside the catalogue.
constexpr bool catalogue_restricted(std::uint32_t id) {
    return id < catalogue_size && attribute_catalogue[id].restricted != 0;
}

// Kinds that carry an id (bit set over handle type ids); 0 for id 0 and unknown ids.
constexpr std::uint32_t field_kinds(std::uint32_t id) {
    return id < catalogue_size ? field_descriptions[id].kinds : 0;
}
constexpr bool kind_carries_field(std::uint32_t kind, std::uint32_t id) {
    return kind < handle_kind_count && ((field_kinds(id) >> kind) & 1U) != 0;
}
constexpr std::size_t kind_field_count(std::uint32_t kind) {
    std::size_t count = 0;
    for (std::uint32_t id = 0; id < catalogue_size; ++id) {
        count += kind_carries_field(kind, id) ? 1 : 0;
    }
    return count;
}

// The ascending ids that a kind carries.
template <std::uint32_t Kind>
requires(Kind < handle_kind_count) inline constexpr auto kind_field_ids_v = [] {
    std::array<std::uint32_t, kind_field_count(Kind)> ids{};
    std::size_t next = 0;
    for (std::uint32_t id = 0; id < catalogue_size; ++id) {
        if (kind_carries_field(Kind, id)) {
            ids[next++] = id;
        }
    }
    return ids;
}();

// The same list for a kind known only at run time; empty for an unknown kind.
std::span<const std::uint32_t> kind_field_ids(std::uint32_t kind);

// The type name of a handle type id; null for an unknown id.
constexpr const char *handle_type_name(std::uint64_t type_id) {
    return type_id < handle_kind_count ? handle_type_names[type_id] : nullptr;
}

}  // namespace zarn

#endif
