// The five field tables of qim-status (adapter, cluster, host, device, VSU): which fields a
// kind reports, in which order, which are hidden, which library getter and availability test
// serve each field and how its value becomes text. A field's position in its table is its
// index everywhere: in a record's values array, in the listing, in the output and in a
// single-field query.
//
// A hidden field (restricted in the library, readable only with the access code that this
// utility never passes) has no getter in its row: nothing is asked for it, its slot stays
// null, it is never listed and a query for it is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include <zarn/error.h>
#include <zarn/handle.h>

namespace qim {

inline constexpr std::size_t adapter_field_count = 52;
inline constexpr std::size_t cluster_field_count = 2;
inline constexpr std::size_t host_field_count = 11;
inline constexpr std::size_t kiv_field_count = 275;
inline constexpr std::size_t vsu_field_count = 12;

// Field names, index order.
extern const char *const adapter_field_names[adapter_field_count];
extern const char *const cluster_field_names[cluster_field_count];
extern const char *const host_field_names[host_field_count];
extern const char *const kiv_field_names[kiv_field_count];
extern const char *const vsu_field_names[vsu_field_count];

// Hidden flags, parallel to the names (the cluster and host tables have none: they are never
// listed or queried by name). Every VSU flag is false.
extern const bool adapter_field_hidden[adapter_field_count];
extern const bool kiv_field_hidden[kiv_field_count];
extern const bool vsu_field_hidden[vsu_field_count];

// How a value becomes text (see value_text.hpp for the exact texts).
enum class value_rule_kind : std::uint8_t {
    none,       // hidden field: no rule, never formatted
    text,       // the library's text unchanged
    decimal,    // unsigned decimal digits (flags give "0" or "1")
    real,       // fixed point, exactly two decimals
    hex,        // lower-case hexadecimal, no prefix
    timestamp,  // "<seconds> (<local date>)", or the seconds alone when no date can be made
    coded,      // the text of the value in a value table, or the table's fallback
    bit_list,   // the texts of the set bits, lowest first, joined by " | "
};

struct value_table;  // value_text.hpp

struct value_rule {
    value_rule_kind kind = value_rule_kind::none;
    // The table of a coded or bit-list rule, else null.
    const value_table *table = nullptr;
    // Coded and bit-list rules of the device compare the low 32 bits of the value only.
    bool low_word = false;
};

// The library's availability test and getter of one field, in the getter's own value type.
using has_function = bool (*)(zarn_handle_t *, qim_error_t *);
using field_getter = std::variant<std::monostate, bool (*)(zarn_handle_t *, qim_error_t *),
                                  std::uint8_t (*)(zarn_handle_t *, qim_error_t *),
                                  std::uint16_t (*)(zarn_handle_t *, qim_error_t *),
                                  std::uint32_t (*)(zarn_handle_t *, qim_error_t *),
                                  std::uint64_t (*)(zarn_handle_t *, qim_error_t *),
                                  std::int64_t (*)(zarn_handle_t *, qim_error_t *),
                                  float (*)(zarn_handle_t *, qim_error_t *),
                                  const char *(*)(zarn_handle_t *, qim_error_t *)>;

// One row of a field table. A hidden row has has == nullptr, an empty getter and rule none.
struct field_row {
    const char *name;
    bool hidden;
    has_function has;
    field_getter get;
    value_rule rule;
};

// The rows, index for index with the names above.
extern const field_row adapter_field_rows[adapter_field_count];
extern const field_row cluster_field_rows[cluster_field_count];
extern const field_row host_field_rows[host_field_count];
extern const field_row kiv_field_rows[kiv_field_count];
extern const field_row vsu_field_rows[vsu_field_count];

// A table as a whole, for code that works on any kind.
struct field_table {
    const field_row *rows;
    std::size_t count;
};
inline constexpr field_table adapter_fields{adapter_field_rows, adapter_field_count};
inline constexpr field_table cluster_fields{cluster_field_rows, cluster_field_count};
inline constexpr field_table host_fields{host_field_rows, host_field_count};
inline constexpr field_table kiv_fields{kiv_field_rows, kiv_field_count};
inline constexpr field_table vsu_fields{vsu_field_rows, vsu_field_count};

}  // namespace qim
