// Compile-time builders of field table rows. A visible row pairs a field name with the
// library's availability test and getter of that name; its value rule is either derived from
// the getter's value type (text, decimal, two decimals, timestamp) or given, and a given rule
// is checked against the getter's type while compiling, so that a table cannot, say, print a
// text through a hexadecimal rule.
#pragma once

#include <cstdint>
#include <type_traits>

#include "field_tables.hpp"
#include "value_text.hpp"

namespace qim::rows {

// Signals a table error while compiling: calling it in a constant expression fails.
inline void table_error(const char *) {}

template <class T>
consteval value_rule plain_rule() {
    if constexpr (std::is_same_v<T, const char *>) {
        return {value_rule_kind::text};
    } else if constexpr (std::is_same_v<T, float>) {
        return {value_rule_kind::real};
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return {value_rule_kind::timestamp};
    } else {
        static_assert(std::is_unsigned_v<T> || std::is_same_v<T, bool>);
        return {value_rule_kind::decimal};
    }
}

template <class T>
consteval bool rule_fits(value_rule_kind kind) {
    switch (kind) {
        case value_rule_kind::text:
            return std::is_same_v<T, const char *>;
        case value_rule_kind::real:
            return std::is_same_v<T, float>;
        case value_rule_kind::timestamp:
            return std::is_same_v<T, std::int64_t>;
        case value_rule_kind::decimal:
        case value_rule_kind::hex:
        case value_rule_kind::coded:
        case value_rule_kind::bit_list:
            return std::is_unsigned_v<T> && !std::is_same_v<T, bool>;
        case value_rule_kind::none:
            return false;
    }
    return false;
}

template <class T>
consteval field_row visible(const char *name, has_function has,
                            T (*get)(zarn_handle_t *, qim_error_t *), value_rule rule) {
    if (rule.kind == value_rule_kind::none) {
        rule = plain_rule<T>();
    } else if (!rule_fits<T>(rule.kind)) {
        table_error("value rule does not fit the getter's type");
    }
    return field_row{name, false, has, field_getter(std::in_place_type<decltype(get)>, get), rule};
}

consteval field_row hidden(const char *name) {
    return field_row{name, true, nullptr, field_getter{}, value_rule{}};
}

inline constexpr value_rule plain{};
inline constexpr value_rule hex{value_rule_kind::hex};
inline constexpr value_rule timestamp{value_rule_kind::timestamp};
// Coded and bit-list rules are made only here, from a table reference, so they always have
// their table.
consteval value_rule coded(const value_table &table) {
    return {value_rule_kind::coded, &table, false};
}
consteval value_rule bit_list(const value_table &table) {
    return {value_rule_kind::bit_list, &table, false};
}
// The device compares the low 32 bits of its codes and bit sets.
consteval value_rule coded_low(const value_table &table) {
    return {value_rule_kind::coded, &table, true};
}
consteval value_rule bit_list_low(const value_table &table) {
    return {value_rule_kind::bit_list, &table, true};
}

}  // namespace qim::rows

// Row macros of the field tables: V(name, rule) a visible field, H(name) a hidden one.
#define QIM_ROW_V(name, rule) \
    ::qim::rows::visible(#name, &zarn_has_##name, &zarn_##name, ::qim::rows::rule),
#define QIM_ROW_H(name) ::qim::rows::hidden(#name),
#define QIM_NAME_V(name, rule) #name,
#define QIM_NAME_H(name) #name,
#define QIM_HIDDEN_V(name, rule) false,
#define QIM_HIDDEN_H(name) true,
