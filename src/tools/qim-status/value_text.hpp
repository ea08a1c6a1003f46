// Value texts of qim-status: how a value the library answers becomes the text stored in a
// record, the value tables that turn codes into words, and the two stores of a values slot.
// Everything here is pure: tests drive it with hand-built values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "field_tables.hpp"

namespace qim {

// A table of texts by value (coded rule) or by bit (bit-list rule). A null entry has no
// text: a bit without a text is ignored, a code without one gets the fallback.
struct value_table {
    const char *const *texts;
    std::size_t count;
    const char *fallback;  // coded rule: the text of a value outside the table
};

// The shared tables of the adapter and the device, and the device's own.
extern const value_table board_kind_table;  // fallback "Single Adapter"
extern const value_table oem_table;
extern const value_table external_power_requirement_table;
extern const value_table pcie_bandwidth_compatibility_table;
extern const value_table pcie_link_speed_table;
extern const value_table powercut_holdup_type_table;
extern const value_table kiv_state_table;  // fallback "Detached"
extern const value_table write_throttling_reason_table;
extern const value_table eb_index_type_table;
extern const value_table reserve_status_table;
extern const value_table thermal_throttle_reason_table;
extern const value_table write_throttling_state_table;
extern const value_table fw_release_status_table;       // 1 "Internal", else "Public"
extern const value_table write_regulation_level_table;  // 1 "Active", else "Inactive"
extern const value_table vsu_state_table;               // 1 "Online", else "Offline"
extern const value_table vsu_type_table;                // 1 "cache device", else "block device"
extern const value_table minimal_mode_reason_table;     // bits 0-13
extern const value_table nand_module_mask_table;        // bits 0-2
extern const value_table kiv_capabilities_table;        // bit 0
extern const value_table current_info_table;            // bits 0-1
extern const value_table current_warnings_table;        // bits 0-12
extern const value_table current_errors_table;          // bits 0-9

// The text of a value outside a finite table.
inline constexpr const char *unknown_code_text = "Unknown";

// One value as the library answered it, told by the getter's type.
struct field_value {
    enum class type : std::uint8_t { unsigned_int, signed_int, real, text } kind;
    std::uint64_t u = 0;
    std::int64_t s = 0;
    float f = 0.0f;
    const char *text = "";
};

// The text of `value` under `rule`.
std::string format_field_value(const value_rule &rule, const field_value &value);

// The single formatters behind it.
std::string decimal_text(std::uint64_t value);
std::string real_text(double value);        // "12.50"
std::string hex_text(std::uint64_t value);  // "1aed"
// "<seconds> (<local %Y-%m-%d date>)"; the seconds alone when the time has no local date or
// the date does not fit its 11 bytes.
std::string timestamp_text(std::int64_t seconds);
std::string coded_text(const value_table &table, std::uint64_t value);
std::string bit_list_text(const value_table &table, std::uint64_t bits);

// Stores a heap copy of `text` (of `length` characters) in values[index]. Throws
// std::bad_alloc without memory.
void set_field_value(char **values, std::size_t index, const char *text, std::size_t length);
// Stores "Unavailable." (detail false) or "Unavailable: " followed by `message` (detail true;
// a null message counts as empty) in values[index]. Throws std::bad_alloc without memory.
void set_field_unavailable(char **values, std::size_t index, bool detail, const char *message);

// Frees every text of a values array and nulls the slots.
void free_field_values(char **values, std::size_t count);

}  // namespace qim
