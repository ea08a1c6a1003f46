/*
 * Decoder of the product record of an identification blob, the two OEM maps, and the walk
 * over an adapter's identification blob.
 */
#include "zarn/handles/product_handle.hpp"

#include <zarn/fields.h>

#include <cstring>
#include <string>

#include "zarn/core/helper_functions.hpp"

namespace zarn {

namespace {

struct product_text_tag {
    std::uint8_t tag;
    std::uint32_t id;
};

// Tags whose text is stored as it is.
constexpr product_text_tag product_texts[] = {
    {1, ZARN_FIELD_PRODUCT_NAME},       {2, ZARN_FIELD_PRODUCT_NAME_SHORT},
    {3, ZARN_FIELD_PART_NUMBER_SKU},    {4, ZARN_FIELD_PART_NUMBER_PA},
    {5, ZARN_FIELD_PART_NUMBER_MA},     {6, ZARN_FIELD_OEM_SKU},
    {7, ZARN_FIELD_OEM_SERIAL_NUMBER},  {9, ZARN_FIELD_OEM_PART_NUMBER_REPLACEMENT},
    {10, ZARN_FIELD_QIM_SERIAL_NUMBER}, {11, ZARN_FIELD_MIN_DRIVER_VERSION},
};
constexpr std::uint8_t pa_tag = 4;
constexpr std::uint8_t oem_tag = 8;

struct code_pair {
    std::uint16_t key;
    std::uint64_t oem;
};

// Enterprise numbers of the OEMs (low 16 bits of the number in the record).
constexpr code_pair enterprise_map[] = {
    {30018, 0}, {11, 1}, {2, 2}, {42, 3}, {111, 4}, {119, 5}, {10876, 6}, {674, 7}, {9, 8},
};

constexpr code_pair subsystem_vendor_map[] = {
    {0x1AED, 0},
    {0x103C, 1},
    {0x1014, 2},
    {0x1028, 7},
};

bool lookup(const code_pair *map, std::size_t n, std::uint16_t key, std::uint64_t *oem) {
    for (std::size_t i = 0; i < n; ++i) {
        if (map[i].key == key) {
            *oem = map[i].oem;
            return true;
        }
    }
    return false;
}

// Low 16 bits of the decimal number at the start of `text` (leading blanks and a sign
// allowed, stopping at the first character that is not a digit). Computed modulo 2^16, so
// an overlong number gives the low bits of its exact value.
std::uint16_t decimal_low_bits(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = (value * 10 + static_cast<std::uint32_t>(*text - '0')) & 0xFFFF;
    }
    if (negative) {
        value = (0x10000 - value) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(value);
}

// The legacy part number of a PA text: without its first '-', cut at its first '_'.
std::string legacy_from_pa(const char *pa) {
    std::string text = pa;
    const std::size_t dash = text.find('-');
    if (dash != std::string::npos) {
        text.erase(dash, 1);
    }
    const std::size_t underscore = text.find('_');
    if (underscore != std::string::npos) {
        text.erase(underscore);
    }
    return text;
}

bool skipped(const identification_skip_set &skip, std::uint32_t id) {
    return skip.count(id) != 0;
}

}  // namespace

void decode_product_record(handle_base &handle, tlv_cursor *cursor,
                           const identification_skip_set &skip) {
    bool oem_refused = false;  // an unknown enterprise number ends OEM storing for the record
    for (const std::uint8_t *el = tlv_first_element(cursor); el != nullptr;
         el = tlv_next_element(cursor)) {
        const std::uint8_t tag = tlv_tag(el);
        char text[identification_text_capacity];
        tlv_get_string(el, text, sizeof text);
        if (tag == oem_tag) {
            if (skipped(skip, ZARN_FIELD_OEM)) {
                continue;
            }
            std::uint64_t oem = 0;
            if (!lookup(enterprise_map, std::size(enterprise_map), decimal_low_bits(text), &oem)) {
                oem_refused = true;
            } else if (!oem_refused) {
                handle.write_u64_value(ZARN_FIELD_OEM, oem);
            }
            continue;
        }
        for (const product_text_tag &row : product_texts) {
            if (row.tag == tag && !skipped(skip, row.id)) {
                handle.write_string_value(row.id, text, identification_text_capacity);
            }
        }
        if (tag == pa_tag && !handle.has_string_value(ZARN_FIELD_PART_NUMBER_LEGACY) &&
            !skipped(skip, ZARN_FIELD_PART_NUMBER_LEGACY)) {
            // Stored with the capacity of every decoded text: the first store fixes the
            // buffer, and a board record decoded later must not be cut to this one's length.
            handle.write_string_value(ZARN_FIELD_PART_NUMBER_LEGACY, legacy_from_pa(text).c_str(),
                                      identification_text_capacity);
        }
    }
}

bool oem_from_subsystem_vendor(std::uint16_t subsystem_vendor, std::uint64_t *oem) {
    return lookup(subsystem_vendor_map, std::size(subsystem_vendor_map), subsystem_vendor, oem);
}

int walk_adapter_identification(handle_base &handle, const std::uint8_t *blob,
                                const identification_skip_set &skip) {
    tlv_cursor cursor{};
    for (const std::uint8_t *record = tlv_first_record(blob, &cursor); record != nullptr;
         record = tlv_next_record(&cursor)) {
        switch (tlv_record_kind(record)) {
            case tlv_kind_product:
                decode_product_record(handle, &cursor, skip);
                break;
            case tlv_kind_board:
                decode_board_record(handle, &cursor, skip);
                break;
            default:
                break;
        }
        std::uint64_t board_kind = 0;
        std::uint16_t count = 0;
        if (!skipped(skip, ZARN_FIELD_NUM_EXPECTED_KIV) &&
            handle.read_u64_value(ZARN_FIELD_BOARD_KIND, &board_kind) &&
            helper_functions::expected_device_count(static_cast<std::uint32_t>(board_kind),
                                                    &count)) {
            handle.write_u16_value(ZARN_FIELD_NUM_EXPECTED_KIV, count);
        }
    }
    return 0;
}

}  // namespace zarn
