/*
 * Decoder of the board record of an identification blob: one table row per tag, each naming
 * the attribute, how the element is read and how its value is converted.
 */
#include "zarn/handles/board_handle.hpp"

#include <zarn/fields.h>

#include "zarn/core/helper_functions.hpp"

namespace zarn {

namespace {

// The kinds board_kind, holdup and power can refuse a value and then leave the attribute unset;
// text, number and flag store whatever the element holds.
enum class board_value { text, board_kind, number, holdup, power, flag };

struct board_tag {
    std::uint8_t tag;
    std::uint32_t id;
    board_value read;
};

// Each tag appears in one row, and an element whose tag has no row is passed over. A new plain
// attribute needs only a row here.
constexpr board_tag board_tags[] = {
    {1, ZARN_FIELD_SERIAL_NUMBER, board_value::text},
    {2, ZARN_FIELD_BOARD_NAME, board_value::text},
    {3, ZARN_FIELD_BOARD_KIND, board_value::board_kind},
    {4, ZARN_FIELD_PART_NUMBER_EA, board_value::text},
    {5, ZARN_FIELD_PART_NUMBER_LEGACY, board_value::text},
    {6, ZARN_FIELD_REQUIRED_PCIE_BANDWIDTH_MBPS, board_value::number},
    {7, ZARN_FIELD_POWERCUT_HOLDUP_TYPE, board_value::holdup},
    {8, ZARN_FIELD_EXTERNAL_POWER_REQUIREMENT, board_value::power},
    {9, ZARN_FIELD_HAS_ADAPTER, board_value::flag},
};

// The element's hold-up code as the attribute counts it: the record's 1 and 2 are swapped.
bool holdup_type(std::uint8_t code, std::uint64_t *out) {
    constexpr std::uint64_t by_code[] = {0, 2, 1};
    // The bound is checked before indexing: code 1 gives 2, code 2 gives 1, and code 3 returns
    // false with *out untouched.
    if (code >= sizeof by_code / sizeof by_code[0]) {
        return false;
    }
    *out = by_code[code];
    return true;
}

void store_board_element(handle_base &handle, const board_tag &row, const std::uint8_t *el) {
    switch (row.read) {
        case board_value::text: {
            char text[identification_text_capacity];
            tlv_get_string(el, text, sizeof text);
            handle.write_string_value(row.id, text, identification_text_capacity);
            break;
        }
        case board_value::board_kind: {
            std::uint32_t kind = 0;
            if (helper_functions::board_kind_from_code(tlv_get_u16(el), &kind)) {
                handle.write_u64_value(row.id, kind);
            }
            break;
        }
        case board_value::number:
            handle.write_u32_value(row.id, tlv_get_u32(el));
            break;
        case board_value::holdup: {
            std::uint64_t type = 0;
            if (holdup_type(tlv_get_u8(el), &type)) {
                handle.write_u64_value(row.id, type);
            }
            break;
        }
        case board_value::power: {
            const std::uint8_t power = tlv_get_u8(el);
            // Codes 0 to 2 are stored unchanged; 3 and above leave the attribute unset.
            if (power <= 2) {
                handle.write_u64_value(row.id, power);
            }
            break;
        }
        case board_value::flag:
            handle.write_bool_value(row.id, tlv_get_bool(el) ? 1 : 0);
            break;
    }
}

}  // namespace

void decode_board_record(handle_base &handle, tlv_cursor *cursor,
                         const identification_skip_set &skip) {
    // Advances the caller's cursor through the elements until none is left. If a tag occurs twice,
    // both elements are written in order, the later one last.
    for (const std::uint8_t *el = tlv_first_element(cursor); el != nullptr;
         el = tlv_next_element(cursor)) {
        for (const board_tag &row : board_tags) {
            // The skip set holds attribute ids, not tags: with ZARN_FIELD_SERIAL_NUMBER in it, the
            // element with tag 1 is ignored while tag 2 still stores the board name.
            if (row.tag == tlv_tag(el) && skip.count(row.id) == 0) {
                store_board_element(handle, row, el);
            }
        }
    }
}

}  // namespace zarn
