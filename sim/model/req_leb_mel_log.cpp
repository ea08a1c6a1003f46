// The card's media event log: read ('h'14), clear ('h'7), mode and persist ('h'6) and
// add-event ('h'4), which the driver decodes back into entities of the binary log.
//
// Read: the caller's buffer starts with its own size in word 0. A log that does not fit
// fails the request (EOVERFLOW, a choice: the library reads only word 0) with the log's size
// in word 0; otherwise the log is copied and the request succeeds.
//
// Binary log (little-endian, packed): header of 165 bytes: u32 +0 total size, +4 pads,
// +8 planes, +12 banks, +16 erase blocks, +20 version, +24 program time, +28 serial text
// (137 bytes); then entities from +165, each u16 tag (class << 8 | kind), u16 size of the
// whole entity, payload.
//
// Add-event record (1016 bytes): +0 u32 LEB, +4 u32 type, +8 960-byte payload, +968 u64
// erase count, +976 u64 written bytes, +984 u64 timestamp, +992 tool (8), +1000 reason (8),
// +1008 u8 injected. Types 1-5 append their event and then an info entity for each of:
// erase count (when not all ones), written bytes, timestamp (when not 0), injected (when
// not 0). Type 6 appends the FPGA upset alone. Another type: EINVAL. An event whose entries
// would not fit the entity's u16 size: E2BIG (a choice).
//
// Card keys:
//   "mel_log"        hex text of the whole live log, used as it stands (a test may give a
//                    header whose total size disagrees with the data); absent: a bare header
//                    from the card's geometry and "serial", log version "mel_version" (3)
//   "mel_mode"       the last value 'h'6 was given
//   "mel_persisted"  hex of the log as the last 'h'6 with 0 found it
//   "mel_injected"   array of the hex of every add-event record received, in order
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "card_model.hpp"
#include "hex_text.hpp"
#include "request.hpp"

namespace {

using zcdsim::Record;

constexpr size_t header_size = 165, serial_at = 28, serial_size = 137;
constexpr uint32_t default_log_version = 3;
constexpr uint32_t default_program_time = 1397001600;

// Add-event record layout.
constexpr size_t ev_leb = 0, ev_type = 4, ev_payload = 8, ev_erase_count = 968, ev_written = 976,
                 ev_timestamp = 984, ev_tool = 992, ev_reason = 1000, ev_injected = 1008;
constexpr unsigned chips = 480;

using zcdsim::from_hex;
using zcdsim::to_hex;

std::vector<uint8_t> card_log(zcdsim::Request &req) {
    const Json::Value &card = req.card();
    if (card.isMember("mel_log")) {
        return from_hex(zcdsim::card::text(card, "mel_log"));
    }
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    std::vector<uint8_t> log(header_size, 0);
    Record r(log.data(), log.size());
    r.put_u32(0, header_size);
    r.put_u32(4, g.total_pads);
    r.put_u32(8, g.planes);
    r.put_u32(12, g.banks);
    r.put_u32(16, g.erase_blocks);
    r.put_u32(20,
              static_cast<uint32_t>(zcdsim::card::u64(card, "mel_version", default_log_version)));
    r.put_u32(24, default_program_time);
    r.put_text(serial_at, serial_size, zcdsim::card::text(card, "serial"));
    return log;
}

void store_log(zcdsim::Request &req, std::vector<uint8_t> &log) {
    if (log.size() >= 4) {
        Record(log.data(), log.size()).put_u32(0, static_cast<uint32_t>(log.size()));
    }
    req.card()["mel_log"] = to_hex(log.data(), log.size());
    req.changed();
}

// Builds one entity: tag, size, then the payload appended by the caller.
class entity {
  public:
    entity(unsigned cls, unsigned kind) {
        put16(static_cast<uint16_t>(cls << 8 | kind));
        put16(0);
    }
    void put16(uint16_t v) { put(v, 2); }
    void put32(uint32_t v) { put(v, 4); }
    void put64(uint64_t v) { put(v, 8); }
    void put_raw(const uint8_t *bytes, size_t n) { bytes_.insert(bytes_.end(), bytes, bytes + n); }
    // False when the entity is too long for its u16 size.
    bool append_to(std::vector<uint8_t> &log) {
        if (bytes_.size() > 0xFFFF) {
            return false;
        }
        bytes_[2] = static_cast<uint8_t>(bytes_.size());
        bytes_[3] = static_cast<uint8_t>(bytes_.size() >> 8);
        log.insert(log.end(), bytes_.begin(), bytes_.end());
        return true;
    }

  private:
    void put(uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    std::vector<uint8_t> bytes_;
};

bool map_bit(const Record &r, unsigned chip) {
    return ((r.u32(ev_payload + 4 * (chip / 32)) >> (chip % 32)) & 1u) != 0;
}

// The event entity of an add-event record, or EINVAL for an unknown type.
int decode_event(const Record &r, entity &e) {
    const uint16_t leb = static_cast<uint16_t>(r.u32(ev_leb));
    std::vector<std::pair<uint16_t, uint16_t>> entries;  // chip, PEB
    switch (r.u32(ev_type)) {
        case 1: {
            e.put16(leb);
            std::vector<unsigned> hit;
            for (unsigned c = 0; c < chips; ++c) {
                if (r.u8(ev_payload + c) != 0) {
                    hit.push_back(c);
                }
            }
            e.put32(static_cast<uint32_t>(hit.size()));
            for (unsigned c : hit) {
                e.put16(static_cast<uint16_t>(c));
                e.put16(0);
                e.put32(r.u8(ev_payload + c));
            }
            return 0;
        }
        case 2:
        case 3:
            for (unsigned c = 0; c < chips; ++c) {
                if (map_bit(r, c)) {
                    entries.emplace_back(static_cast<uint16_t>(c), 0);
                }
            }
            e.put16(leb);
            break;
        case 4:
            return 0;
        case 5: {
            for (unsigned c = 0; c < chips; ++c) {
                const uint16_t peb = r.u16(ev_payload + 2 * c);
                if (peb != 0xFFFF) {
                    entries.emplace_back(static_cast<uint16_t>(c), peb);
                }
            }
            e.put16(leb);
            e.put_raw(r.data() + ev_tool, 8);
            e.put_raw(r.data() + ev_reason, 8);
            break;
        }
        case 6:
            e.put32(static_cast<uint32_t>(r.u64(ev_payload)));
            e.put32(0);
            e.put32(r.u32(ev_payload + 8));
            e.put32(r.u32(ev_payload + 12));
            e.put32(r.u32(ev_payload + 16));
            return 0;
        default:
            return EINVAL;
    }
    e.put32(static_cast<uint32_t>(entries.size()));
    for (const auto &[chip, peb] : entries) {
        e.put16(chip);
        e.put16(peb);
    }
    return 0;
}

}  // namespace

ZCDSIM_REQUEST(0xc008680e, mel_query, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const std::vector<uint8_t> log = card_log(req);
    if (log.size() > r.size()) {
        r.put_u32(0, static_cast<uint32_t>(log.size()));
        return EOVERFLOW;
    }
    r.put_bytes(0, log.data(), log.size());
    return 0;
}

ZCDSIM_REQUEST(0x43f86804, mel_add_event, zcdsim::Access::writes_state) {
    const Record &r = req.rec;
    const uint32_t type = r.u32(ev_type);
    entity event(0, type & 0xFF);
    if (const int err = decode_event(r, event); err != 0) {
        return err;
    }
    std::vector<uint8_t> log = card_log(req);
    if (log.size() < header_size) {
        log.resize(header_size, 0);
    }
    if (!event.append_to(log)) {
        return E2BIG;
    }
    if (type != 6) {
        const uint64_t erase_count = r.u64(ev_erase_count);
        const uint64_t written = r.u64(ev_written);
        const uint64_t timestamp = r.u64(ev_timestamp);
        const struct {
            bool present;
            unsigned kind;
            uint64_t value;
        } infos[] = {{erase_count != ~uint64_t{0}, 1, erase_count},
                     {written != 0, 2, written},
                     {timestamp != 0, 3, timestamp}};
        for (const auto &info : infos) {
            if (info.present) {
                entity e(2, info.kind);
                e.put64(info.value);
                e.append_to(log);
            }
        }
        if (r.u8(ev_injected) != 0) {
            entity(2, 4).append_to(log);
        }
    }
    store_log(req, log);
    req.card()["mel_injected"].append(to_hex(r.data(), r.size()));
    return 0;
}

ZCDSIM_REQUEST(0x00006807, mel_clear, zcdsim::Access::writes_state) {
    std::vector<uint8_t> log = card_log(req);
    log.resize(header_size, 0);
    store_log(req, log);
    return 0;
}

ZCDSIM_REQUEST(0x40046806, mel_set_mode, zcdsim::Access::writes_state) {
    const uint32_t mode = req.rec.u32(0);
    Json::Value &card = req.card();
    card["mel_mode"] = mode;
    if (mode == 0) {
        const std::vector<uint8_t> log = card_log(req);
        card["mel_persisted"] = to_hex(log.data(), log.size());
    }
    req.changed();
    return 0;
}
