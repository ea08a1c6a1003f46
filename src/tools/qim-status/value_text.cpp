// Value texts of qim-status: the value tables and the formatters that turn the library's
// answers into the texts stored in a record.
#include "value_text.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

#include <zarn/util.h>

#include "problem_printers.hpp"

namespace qim {
namespace {

// Holds the texts as constant arrays indexed by code or bit number, wraps each in a value_table,
// and turns raw answers into strings through format_field_value, which picks one formatter by the
// rule's kind. The resulting text is then stored by set_field_value as a malloc copy in a values
// slot, and free_field_values releases it. The problem tables differ: their texts are joined from
// wrapped lines while the tables are being initialized. Array order is the contract throughout,
// since an entry's position is the code or bit it stands for.
const char *const board_kind_texts[] = {
    "Single Adapter",
    "Dual Adapter",
    "Tamrel Adapter",
    "Pelgrin Base Adapter",
    "Pelgrin Mezz Adapter",
    "Stavik",
    "Rundel",
    "Farrox",
    "Partner Mezzanine",
    "Controller",
    "Partner Adapter",
    "2.5 inch Fused",
    "NAND Module",
    "Dual Controller Adapter",
    "Single Controller Adapter",
    "Partner 2 Mezzanine",
};
// Code 0 is the maker itself, 1 to 8 the partner firms.
const char *const oem_texts[] = {zarn_maker_word, "OEM 1", "OEM 2", "OEM 3", "OEM 4",
                                 "OEM 5",         "OEM 6", "OEM 7", "OEM 8"};
const char *const external_power_requirement_texts[] = {"None", "Optional", "Required"};
const char *const pcie_bandwidth_compatibility_texts[] = {"Incompatible", "Suboptimal", "Optimal"};
const char *const pcie_link_speed_texts[] = {"2.5", "5.0", "8.0"};
const char *const powercut_holdup_type_texts[] = {"None", "Self", "External"};
const char *const kiv_state_texts[] = {"Detached", "Attaching",    "Attached", "Detaching",
                                       "Busy",     "Minimal Mode", "Failed",   "Shutdown"};
// The position is the reason code, 0 to 9. The last entry is two adjacent literals that join into
// one text, so a comma between them would add an eleventh entry and give code 10 half a message.
const char *const write_throttling_reason_texts[] = {
    "No reason given.",
    "Write throttling set by user.",
    "Out of index space.",
    "Out of available memory.",
    "NAND chip hardware failure experienced.",
    "Close to wearout. Formatting to a smaller size will free up reserve.",
    "No auxiliary power cable is connected.",
    "Internal failure.",
    "Kivara exceeds the PCIe power specification",
    "Groomer could not free enough blocks to continue. Review the errors in the driver logs "
    "and correct this prior to rebooting.",
};
const char *const eb_index_type_texts[] = {"None", "Full", "Brief"};
const char *const reserve_status_texts[] = {"Healthy", "WARNING: Nearing reserve space wear-out",
                                            "Reserve space depleted"};
const char *const thermal_throttle_reason_texts[] = {"None", "FPGA Junction", "NAND Temperature"};
const char *const write_throttling_state_texts[] = {
    "None", "REDUCED WRITE MODE. PERFORMANCE SEVERELY DEGRADED.",
    "READ-ONLY MODE. ALL WRITES WILL FAIL!"};
const char *const fw_release_status_texts[] = {"Public", "Internal"};
const char *const write_regulation_level_texts[] = {"Inactive", "Active"};
const char *const vsu_state_texts[] = {"Offline", "Online"};
const char *const vsu_type_texts[] = {"block device", "cache device"};
// Used as a bit list, so several reasons can show at once: a mask of 0x102 has bits 1 and 8 set
// and gives "Device requires supplemental power | Device is in SMP bootloader mode".
const char *const minimal_mode_reason_texts[] = {
    "The firmware on this device is not compatible with the currently installed version of "
    "the driver",
    "Device requires supplemental power",
    "Device has been configured for dual-plane mode but does not support dual-plane mode",
    "The Kivara is currently running in a minimal state because it was placed in that state by "
    "a user",
    "Device has encountered an internal error and is currently running in a minimal state",
    "Only a limited number of this type of device may be used on this system",
    "Device will not function on the current operating system",
    "Device is currently running in a minimal state because there is not enough memory to load "
    "the driver",
    "Device is in SMP bootloader mode",
    "Device is missing midprom data",
    "Device has unsupported NAND",
    "The currently installed version of the driver is not compatible with this device",
    "Device has a hardware failure",
    "General channel initialization failure",
};
const char *const nand_module_mask_texts[] = {"NM 0", "NM 1", "NM 2"};
const char *const kiv_capabilities_texts[] = {"Update Firmware"};

// The problem lists keep their messages as wrapped lines (problem_printers.cpp); their field
// texts are those lines joined by single blanks, made once at start.
template <std::size_t N>
struct joined_messages {
    // Owns the joined strings that texts points into. A copied object would still point into the
    // original's strings, so the objects are built in place and handed out by reference.
    std::string storage[N];
    const char *texts[N];
    explicit joined_messages(const problem_message (&messages)[N]) {
        for (std::size_t bit = 0; bit < N; ++bit) {
            for (std::size_t line = 0; line < messages[bit].line_count; ++line) {
                if (line != 0)
                    storage[bit] += ' ';
                storage[bit] += messages[bit].lines[line];
            }
            // Taken only after the last line is appended, because appending can reallocate the
            // string and leave an earlier pointer dangling.
            texts[bit] = storage[bit].c_str();
        }
    }
};

const joined_messages<info_bit_count> &info_texts() {
    // Built on the first call, which comes from the initializer of current_info_table below.
    // Static storage keeps the address of the texts array valid for that table after this function
    // returns.
    static const joined_messages<info_bit_count> texts(info_messages);
    return texts;
}
const joined_messages<warning_bit_count> &warning_texts() {
    static const joined_messages<warning_bit_count> texts(warning_messages);
    return texts;
}
const joined_messages<error_bit_count> &error_texts() {
    static const joined_messages<error_bit_count> texts(error_messages);
    return texts;
}

// Deduces the entry count from the array type, so a row added to a text array widens its table
// without a second number to update.
template <std::size_t N>
constexpr value_table table_of(const char *const (&texts)[N], const char *fallback) {
    return value_table{texts, N, fallback};
}

// Uses malloc because free_field_values releases the slots with std::free. The source needs no
// terminating zero, as exactly length bytes are copied and the zero is added here.
char *copy_of(const char *text, std::size_t length) {
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

// Codes 0 to 15 have entries; 16 and above read as "Single Adapter", so an unlisted board kind
// cannot be told from code 0 in the text.
const value_table board_kind_table = table_of(board_kind_texts, "Single Adapter");
const value_table oem_table = table_of(oem_texts, unknown_code_text);
const value_table external_power_requirement_table =
    table_of(external_power_requirement_texts, unknown_code_text);
const value_table pcie_bandwidth_compatibility_table =
    table_of(pcie_bandwidth_compatibility_texts, unknown_code_text);
const value_table pcie_link_speed_table = table_of(pcie_link_speed_texts, unknown_code_text);
const value_table powercut_holdup_type_table =
    table_of(powercut_holdup_type_texts, unknown_code_text);
const value_table kiv_state_table = table_of(kiv_state_texts, "Detached");
const value_table write_throttling_reason_table =
    table_of(write_throttling_reason_texts, unknown_code_text);
const value_table eb_index_type_table = table_of(eb_index_type_texts, unknown_code_text);
const value_table reserve_status_table = table_of(reserve_status_texts, unknown_code_text);
const value_table thermal_throttle_reason_table =
    table_of(thermal_throttle_reason_texts, unknown_code_text);
const value_table write_throttling_state_table =
    table_of(write_throttling_state_texts, unknown_code_text);
const value_table fw_release_status_table = table_of(fw_release_status_texts, "Public");
const value_table write_regulation_level_table = table_of(write_regulation_level_texts, "Inactive");
const value_table vsu_state_table = table_of(vsu_state_texts, "Offline");
const value_table vsu_type_table = table_of(vsu_type_texts, "block device");
// The tables with a null fallback are bit lists, and bit_list_text never reads the fallback.
const value_table minimal_mode_reason_table = table_of(minimal_mode_reason_texts, nullptr);
const value_table nand_module_mask_table = table_of(nand_module_mask_texts, nullptr);
const value_table kiv_capabilities_table = table_of(kiv_capabilities_texts, nullptr);
const value_table current_info_table{info_texts().texts, info_bit_count, nullptr};
const value_table current_warnings_table{warning_texts().texts, warning_bit_count, nullptr};
const value_table current_errors_table{error_texts().texts, error_bit_count, nullptr};

std::string decimal_text(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, which with the terminating zero takes 21 bytes.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    return buffer;
}

std::string real_text(double value) {
    // The largest float needs 42 characters in this form.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::string hex_text(std::uint64_t value) {
    // Sixteen hex digits and the terminating zero need 17 bytes. No "0x" prefix is written.
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, value);
    return buffer;
}

std::string timestamp_text(std::int64_t seconds) {
    std::string text = std::to_string(seconds);
    // time_t is 64 bits on every build (32-bit x86 included), so the value is not cut here;
    // a time without a local calendar date, or one whose year does not fit "%Y-%m-%d" in 11
    // bytes, keeps the seconds alone.
    static_assert(sizeof(std::time_t) == sizeof(std::int64_t), "a 64-bit time_t is required");
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Fails when the year does not fit the int in std::tm. The result depends on the local time
    // zone: 86400 gives "86400 (1970-01-02)" in UTC but the day before in zones west of it.
    if (localtime_r(&when, &local) == nullptr)
        return text;
    char date[11];
    // A four-digit year fills the 11 bytes exactly, ten characters and the zero. Year 10000 needs
    // one more, so strftime returns 0 and the contents of date must not be read.
    if (std::strftime(date, sizeof date, "%Y-%m-%d", &local) == 0)
        return text;
    text += " (";
    text += date;
    text += ')';
    return text;
}

std::string coded_text(const value_table &table, std::uint64_t value) {
    // The range test has to come first, since it keeps an unknown code from indexing past the
    // array.
    if (value < table.count && table.texts[value] != nullptr)
        return table.texts[value];
    // With kiv_state_table a code of 9 gives that table's "Detached"; with a table that has no
    // fallback it gives "Unknown".
    return table.fallback != nullptr ? table.fallback : unknown_code_text;
}

std::string bit_list_text(const value_table &table, std::uint64_t bits) {
    std::string text;
    // The limit of 64 keeps the shift defined, as shifting a 64-bit value by 64 or more is not.
    // Set bits beyond the table are dropped silently.
    for (std::size_t bit = 0; bit < table.count && bit < 64; ++bit) {
        if ((bits >> bit & 1u) == 0 || table.texts[bit] == nullptr)
            continue;
        // Only a text after the first gets a separator: mask 5 with nand_module_mask_table gives
        // "NM 0 | NM 2", and mask 0 gives an empty string.
        if (!text.empty())
            text += " | ";
        text += table.texts[bit];
    }
    return text;
}

std::string format_field_value(const value_rule &rule, const field_value &value) {
    using type = field_value::type;
    // Used by the coded and bit-list rules only, and read from u whatever the value's kind says,
    // so such values must arrive in u. With low_word set, 0x100000002 is looked up as 2.
    const std::uint64_t code = rule.low_word ? (value.u & 0xFFFFFFFFu) : value.u;
    switch (rule.kind) {
        case value_rule_kind::text:
            return value.text != nullptr ? value.text : "";
        case value_rule_kind::decimal:
            // The kind decides which member holds the number; a signed value read from u would
            // print as that member's default 0.
            return value.kind == type::signed_int ? std::to_string(value.s) : decimal_text(value.u);
        case value_rule_kind::real:
            return real_text(value.f);
        case value_rule_kind::hex:
            return hex_text(value.u);
        case value_rule_kind::timestamp:
            return timestamp_text(
                value.kind == type::signed_int ? value.s : static_cast<std::int64_t>(value.u));
        case value_rule_kind::coded:
            // The table pointer is not tested, so a coded or bit-list rule must carry one.
            return coded_text(*rule.table, code);
        case value_rule_kind::bit_list:
            return bit_list_text(*rule.table, code);
        case value_rule_kind::none:
            break;
    }
    // Reached for the none rule, which yields an empty text rather than an absent value.
    return {};
}

void set_field_value(char **values, std::size_t index, const char *text, std::size_t length) {
    // The previous pointer is overwritten without being freed, so a slot should be empty when it
    // is filled. If the copy throws, the slot keeps what it had.
    values[index] = copy_of(text, length);
}

void set_field_unavailable(char **values, std::size_t index, bool detail, const char *message) {
    static const std::string plain = "Unavailable.";
    static const std::string with_detail = "Unavailable: ";
    if (!detail) {
        set_field_value(values, index, plain.c_str(), plain.size());
        return;
    }
    // An empty or null message leaves the text ending in the colon and blank.
    const std::string text = with_detail + (message != nullptr ? message : "");
    set_field_value(values, index, text.c_str(), text.size());
}

void free_field_values(char **values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::free(values[i]);
        // Nulling makes a second call harmless, because free accepts null, and lets the slots be
        // filled again. The array itself stays with its owner.
        values[i] = nullptr;
    }
}

}  // namespace qim
