// The driver's statistics record ('h'152 read, 'h'153 write) and the setting of LEB erase
// counts ('h'137): what a change of the card's virtual controllers carries over.
//
// Card keys:
//   "statistics"          hex of the 16028-byte record the card holds (default: all zero)
//   "statistics_written"  [hex of every record 'h'153 stored, in order]
//   "erase_counts"        per-LEB counts ('h'136 answers them); 'h'137 writes into it, LEBs
//                         between the end of the list and the LEB written get the default
//   "erase_count_writes"  [{"first", "last", "count"} of every 'h'137, in order]
//
// 'h'137 record (16 bytes): u32 +0 zero, u16 +4 first LEB, u16 +6 last LEB, u32 +8 count,
// u32 +12 zero. Choices where the driver is open: non-zero reserved words, a first LEB above
// the last, or a last LEB at or beyond the channel's erase blocks answer EINVAL; both
// requests need the media (EIO in minimal, failed or shutdown state).
#include <cerrno>
#include <string>
#include <vector>

#include "card_model.hpp"
#include "card_state.hpp"
#include "hex_text.hpp"
#include "request.hpp"
#include "section_fields.hpp"

namespace {

constexpr size_t stats_bytes = 16028;
constexpr size_t erase_first = 4, erase_last = 6, erase_count = 8, erase_zero0 = 0,
                 erase_zero12 = 12;

// The card's record: its "statistics" bytes, cut or zero-filled to the record's size.
std::vector<uint8_t> stored_record(const Json::Value &card) {
    std::vector<uint8_t> out = zcdsim::from_hex(zcdsim::card::text_view(card, "statistics"));
    out.resize(stats_bytes, 0);
    return out;
}

}  // namespace

ZCDSIM_REQUEST(0xbe9c6898, get_statistics, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const std::vector<uint8_t> record = stored_record(card);
    req.rec.put_bytes(0, record.data(), record.size());
    return 0;
}

ZCDSIM_REQUEST(0x7e9c6899, set_statistics, zcdsim::Access::writes_state) {
    Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    std::vector<uint8_t> record(stats_bytes);
    for (size_t i = 0; i < stats_bytes; ++i) {
        record[i] = req.rec.u8(i);
    }
    const std::string hex = zcdsim::to_hex(record.data(), record.size());
    card["statistics"] = hex;
    card["statistics_written"].append(hex);
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x40106889, set_leb_erase_count, zcdsim::Access::writes_state) {
    Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const zcdsim::Record &r = req.rec;
    const uint32_t first = r.u16(erase_first), last = r.u16(erase_last);
    const uint32_t count = r.u32(erase_count);
    if (r.u32(erase_zero0) != 0 || r.u32(erase_zero12) != 0 || first > last ||
        last >= zcdsim::card::channel_info_value(card, "erase_blocks")) {
        return EINVAL;
    }
    Json::Value &counts = card["erase_counts"];
    if (!counts.isArray()) {
        counts = Json::Value(Json::arrayValue);
    }
    while (counts.size() <= last) {
        counts.append(zcdsim::card::erase_count(card, counts.size()));
    }
    for (uint32_t leb = first; leb <= last; ++leb) {
        counts[leb] = count;
    }
    Json::Value write(Json::objectValue);
    write["first"] = first;
    write["last"] = last;
    write["count"] = count;
    card["erase_count_writes"].append(write);
    req.changed();
    return 0;
}
