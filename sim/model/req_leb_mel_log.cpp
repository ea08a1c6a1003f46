// Media event log read ('h'14): the card's binary log, which the library reads to learn
// which LEBs were removed.
//
// The caller's buffer starts with its own size in word 0. A log that does not fit fails the
// request (EOVERFLOW, a choice: the library reads only word 0) with the log's size in word 0;
// otherwise the log is copied and the request succeeds.
//
// Card keys: "mel_log" (hex text of the whole binary log, copied as it stands, so a test
// can give a header whose total size disagrees with the data). Without it the log is a bare
// 165-byte header: u32 +0 total size, +4 pads, +8 planes, +12 banks, +16 erase blocks,
// +20 version, +24 program time, +28 serial text (137 bytes).
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "card_model.hpp"
#include "request.hpp"

namespace {

constexpr size_t header_size = 165, serial_at = 28, serial_size = 137;
constexpr uint32_t log_version = 0x03000000;

std::vector<uint8_t> card_log(zcdsim::Request &req) {
    const Json::Value &card = req.card();
    std::vector<uint8_t> log;
    if (card.isMember("mel_log")) {
        const std::string hex = zcdsim::card::text(card, "mel_log");
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            unsigned byte = 0;
            if (std::sscanf(hex.c_str() + i, "%2x", &byte) != 1) {
                break;
            }
            log.push_back(static_cast<uint8_t>(byte));
        }
        return log;
    }
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    log.assign(header_size, 0);
    zcdsim::Record r(log.data(), log.size());
    r.put_u32(0, header_size);
    r.put_u32(4, g.total_pads);
    r.put_u32(8, g.planes);
    r.put_u32(12, g.banks);
    r.put_u32(16, g.erase_blocks);
    r.put_u32(20, log_version);
    r.put_u32(24, 1397001600);
    r.put_text(serial_at, serial_size, zcdsim::card::text(card, "serial"));
    return log;
}

}  // namespace

ZCDSIM_REQUEST(0xc008680e, mel_query, zcdsim::Access::read_only) {
    zcdsim::Record &r = req.rec;
    const std::vector<uint8_t> log = card_log(req);
    if (log.size() > r.size()) {
        r.put_u32(0, static_cast<uint32_t>(log.size()));
        return EOVERFLOW;
    }
    r.put_bytes(0, log.data(), log.size());
    return 0;
}
