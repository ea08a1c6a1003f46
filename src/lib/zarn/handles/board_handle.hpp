/*
 * zarn::board_handle: the abstract handle of anything that carries a board record in its
 * identification blob (devices and adapters), and the decoder of that record.
 *
 * The decoders of the identification blob write attributes into the calling handle's store;
 * an attribute whose id is in the caller's skip set is never written, so a group that gets a
 * value from elsewhere (the serial number from the device information) keeps it.
 *
 * The class has no data of its own: it keeps handle_base's open, close and is_open (error
 * 20) and leaves type_id, load_attribute_group, type_name and attribute_group_of pure.
 */
#ifndef ZARN_HANDLES_BOARD_HANDLE_HPP
#define ZARN_HANDLES_BOARD_HANDLE_HPP

#include <cstdint>
#include <set>

#include "qim/driver/tlv_codec.hpp"
#include "zarn/handles/access_handle.hpp"

namespace zarn {

// Attribute ids the identification decoders must not write.
using identification_skip_set = std::set<std::uint32_t>;

class board_handle : public access_handle {
  public:
    board_handle() = default;
    ~board_handle() override = default;
};

// Capacity of every text the identification decoders store (127 characters and the end).
inline constexpr std::uint32_t identification_text_capacity = 128;

// Decodes the board record (kind 2) the cursor stands on, as tlv_first_record or
// tlv_next_record left it: serial number, board name and kind, part numbers EA and legacy,
// PCIe bandwidth, power-cut hold-up type, external power and the adapter flag. Values that
// do not convert (an unknown board-kind code, hold-up or power value) are not stored.
void decode_board_record(handle_base &handle, tlv_cursor *cursor,
                         const identification_skip_set &skip);

}  // namespace zarn

#endif
