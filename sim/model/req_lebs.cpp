// LEB totals ('h'28) and good-LEB counts ('h'114): where the data and metadata LEBs lie and
// how many of a range are good. Both need the media, so a card in minimal mode, failed or shut
// down answers EIO.
//
// Card keys: "lebs" {first_metadata, metadata_count, first_data, data_count, bad: [LEB, ...]}.
// By default the first 16 LEBs of channel 0 hold metadata and the rest data, all good.
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

// 'h'28, 80 bytes, both ways; nothing is read on the way in.
constexpr size_t first_data_at = 44, data_count_at = 48, first_metadata_at = 52,
                 metadata_count_at = 56;

// 'h'114, 16 bytes, both ways: u32 +0 channel, u16 +4 first LEB, u16 +6 zero, u32 +8 count
// in; u32 +12 good LEBs out.
constexpr size_t count_channel_at = 0, count_first_at = 4, count_pad_at = 6, count_count_at = 8,
                 count_good_at = 12;

}  // namespace

ZCDSIM_REQUEST(0xc050681c, leb_totals, zcdsim::Access::read_only) {
    if (!zcdsim::card::media_ready(req.card())) {
        return EIO;
    }
    const zcdsim::card::LebLayout l = zcdsim::card::leb_layout(req);
    zcdsim::Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    r.put_u16(first_data_at, static_cast<uint16_t>(l.first_data));
    r.put_u32(data_count_at, l.data_count);
    r.put_u16(first_metadata_at, static_cast<uint16_t>(l.first_metadata));
    r.put_u32(metadata_count_at, l.metadata_count);
    return 0;
}

// A range that is not wholly inside the channel, a bad channel or a non-zero pad answers
// EINVAL, so a record laid out differently does not pass unnoticed.
ZCDSIM_REQUEST(0xc0106872, count_good_lebs, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const zcdsim::Record &r = req.rec;
    const uint32_t first = r.u16(count_first_at);
    const uint32_t count = r.u32(count_count_at);
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    if (r.u32(count_channel_at) >= zcdsim::card::u64(card, "channels", 1) ||
        r.u16(count_pad_at) != 0 || uint64_t{first} + count > g.erase_blocks) {
        return EINVAL;
    }
    req.rec.put_u32(count_good_at, zcdsim::card::good_lebs(card, first, count));
    return 0;
}
