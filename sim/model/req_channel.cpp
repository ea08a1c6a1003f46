// Channel requests: channel information ('h'1) and the channel lock ('h'11 lock, 'h'12
// unlock). A card has "channels" command channels (1 by default); the lock is one per card,
// held by a process (see sim/README.md for the choices made here).
#include <cerrno>

#include <cstring>

#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::Access;

// 'h'1, 240 bytes: u32 +0 channel index in; the rest answered. Every field with its offset,
// its name in the card's "channel_info" object and the value of a card that sets nothing:
// a 24+1 pad card of 16 KiB pages, 256 pages per block.
struct InfoField {
    size_t offset;
    const char *name;
    uint32_t value;
};
constexpr InfoField info_fields[] = {
    {8, "erase_blocks", 2760},
    {12, "planes", 2},
    {24, "banks", 8},
    {28, "data_pads", 24},
    {32, "parity_pads", 1},
    {36, "total_pads", 25},
    {60, "pages_per_block", 256},
    {64, "block_bytes", 100663296},  // data pads x page bytes x pages per block
    {72, "raw_block_bytes", 112640000},
    {88, "phys_page_bytes", 16384},
    {92, "phys_oob_bytes", 1216},
    {96, "page_bytes", 393216},
    {100, "raw_page_bytes", 440000},
    {112, "sector_multiplier", 8},
    {128, "default_sector_bytes", 512},
    {148, "ecc_correctable_bits", 40},
    {152, "ecc_hardware_bits", 40},
    {160, "ecc_chunk_data_bytes", 1024},
    {164, "ecc_chunk_bytes", 1094},
    {172, "ecc_expected_bits", 8},
    {176, "reduced_write_threshold", 300},  // hundredths of a percent
    {180, "reserve_warning_threshold", 1000},
    {184, "read_only_threshold", 100},
    {188, "reserve_extra", 5},
};
constexpr size_t info_channel = 0;

// 'h'11 / 'h'12: one u32, the channel index.
constexpr size_t lock_channel = 0;

bool channel_valid(const Json::Value &card, uint32_t channel) {
    return channel < zcdsim::json_u32(card, "channels", 1);
}

}  // namespace

uint32_t zcdsim::card::channel_info_value(const Json::Value &card, const char *name) {
    for (const InfoField &f : info_fields) {
        if (std::strcmp(f.name, name) == 0) {
            return zcdsim::json_u32(card["channel_info"], f.name, f.value);
        }
    }
    return 0;
}

ZCDSIM_REQUEST(0xc0f06801, channel_info, Access::read_only) {
    Json::Value &card = req.card();
    if (!channel_valid(card, req.rec.u32(info_channel))) {
        return EINVAL;
    }
    const Json::Value &info = card["channel_info"];
    const bool own = info.isObject();  // most cards set nothing: no lookups for them
    for (const InfoField &f : info_fields) {
        req.rec.put_u32(f.offset, own ? zcdsim::json_u32(info, f.name, f.value) : f.value);
    }
    return 0;
}

ZCDSIM_REQUEST(0x4004680b, channel_lock, Access::writes_state) {
    if (!channel_valid(req.card(), req.rec.u32(lock_channel))) {
        return EINVAL;
    }
    Json::Value &holder = req.node_state()["channel_lock"];
    if (holder.isObject()) {
        const int32_t pid = holder.get("pid", 0).asInt();
        if (pid == req.pid) {
            return 0;  // the holder locking again
        }
        if (zcdsim::process_alive(pid)) {
            return EBUSY;
        }
    }
    holder = Json::Value(Json::objectValue);
    holder["pid"] = req.pid;
    holder["fd"] = req.fd;
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x4004680c, channel_unlock, Access::writes_state) {
    if (!channel_valid(req.card(), req.rec.u32(lock_channel))) {
        return EINVAL;
    }
    Json::Value &holder = req.node_state()["channel_lock"];
    if (!holder.isObject()) {
        return EINVAL;
    }
    const int32_t pid = holder.get("pid", 0).asInt();
    if (pid != req.pid && zcdsim::process_alive(pid)) {
        return EPERM;
    }
    holder = Json::Value(Json::nullValue);
    req.changed();
    return pid == req.pid ? 0 : EINVAL;  // a dead holder's lock is dropped, but was not ours
}
