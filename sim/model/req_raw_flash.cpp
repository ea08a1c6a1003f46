// Raw flash commands below the block device: the command block 'h'2 (erase one erase block,
// write one page) and the geometry queries 'h'128 (pages in a block) and 'h'129 (where a page
// lies and how long its writes are). Accepted erases and writes are counted per block in the
// mapped bookkeeping of raw_flash_state.hpp; page writes are logged with their length and
// whether their data was all zero.
//
// Card keys (all optional) under "raw_flash":
//   "pages_per_block": n    default: channel_info.pages_per_block
//   "page_length": n        the length 'h'129 answers, default: channel_info.page_bytes
//   "page_lengths": [{"block": b, "page": p, "length": L}]   per page; L = -1 leaves the
//                           length unanswered, as a driver that gives none
//   "erase_fails": [b...], "write_fails": [b...]   those blocks' erases / writes fail (EIO)
//   "rejected_blocks": [b...]   'h'128 and 'h'129 for those blocks fail (EINVAL)
//   "result": [15 words]    the result area of an accepted command (default: all zero)
//
// Choices where the driver is open: a page lies at block * pages_per_block + page; only the
// erase (class 0, words 3 and 5) and the page write (class 6, words 2 and 1) are modelled,
// any other class or word is EINVAL, as is a block at or past the channel's erase-block
// count; the address words at +76 and +80 are not looked at. A refused command answers its
// errno in result word 0 and zero in the rest.
#include <cerrno>
#include <cstring>

#include "raw_flash_state.hpp"
#include "request.hpp"

namespace {

using zcdsim::Access;
using zcdsim::Record;

// 'h'2: 3960-byte command block, the data after it.
constexpr size_t result_at = 0, result_words = 15, channel_at = 60, class_at = 64,
                 operation_at = 68, page_address_at = 84, block_at = 88, length_at = 96,
                 data_at = 3960;
constexpr uint32_t class_erase = 0, class_page_write = 6;

// 'h'128, 16 bytes; 'h'129, 32 bytes.
constexpr size_t pages_block_at = 0, pages_count_at = 2;
constexpr size_t query_block_at = 0, query_page_at = 2, query_length_at = 4, query_address_at = 8,
                 query_third_at = 12;

// 'h'1 as the card answers it.
constexpr uint32_t channel_info_code = 0xc0f06801;
constexpr size_t info_erase_blocks = 8, info_pages_per_block = 60, info_page_bytes = 96;

struct Layout {
    uint32_t erase_blocks = 0;
    uint32_t pages_per_block = 0;
    uint32_t page_length = 0;
};

Layout layout(zcdsim::Request &req) {
    uint8_t bytes[240] = {};
    zcdsim::Request ask{req.sys, req.node, channel_info_code, Record(bytes, sizeof bytes),
                        req.pid, req.fd};
    Layout l;
    const zcdsim::HandlerEntry *h = zcdsim::find_request(channel_info_code);
    if (h != nullptr && h->handler(ask) == 0) {
        l.erase_blocks = ask.rec.u32(info_erase_blocks) & 0xFFFF;
        l.pages_per_block = ask.rec.u32(info_pages_per_block);
        l.page_length = ask.rec.u32(info_page_bytes);
    }
    const Json::Value &raw = req.card()["raw_flash"];
    l.pages_per_block = zcdsim::json_u32(raw, "pages_per_block", l.pages_per_block);
    l.page_length = zcdsim::json_u32(raw, "page_length", l.page_length);
    return l;
}

bool listed(const Json::Value &raw, const char *key, uint32_t block) {
    for (const Json::Value &b : raw[key]) {
        if (b.isUInt() && b.asUInt() == block) {
            return true;
        }
    }
    return false;
}

// The per-page length entry of (block, page), or null.
const Json::Value *page_entry(const Json::Value &raw, uint32_t block, uint32_t page) {
    for (const Json::Value &e : raw["page_lengths"]) {
        if (zcdsim::json_u32(e, "block", ~0u) == block &&
            zcdsim::json_u32(e, "page", ~0u) == page) {
            return &e;
        }
    }
    return nullptr;
}

int refuse(Record &r, zcdsim::raw::FlashState *st, int err) {
    r.zero(result_at, result_words * 4);
    r.put_u32(result_at, static_cast<uint32_t>(err));
    if (st != nullptr) {
        ++st->totals.refused;
    }
    return err;
}

bool all_zero(const Record &r, size_t from, uint32_t length) {
    if (!r.fits(from, length)) {
        return false;
    }
    const uint8_t *p = r.data() + from;
    for (uint32_t i = 0; i < length; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

ZCDSIM_REQUEST(0xcf786802, raw_command, Access::read_only) {
    Record &r = req.rec;
    zcdsim::raw::FlashState *st = zcdsim::raw::state(req.sys, req.node);
    if (st == nullptr) {
        return EIO;
    }
    const Json::Value &raw = req.card()["raw_flash"];
    const Layout l = layout(req);
    if (r.u32(channel_at) >= zcdsim::json_u32(req.card(), "channels", 1)) {
        return refuse(r, st, EINVAL);
    }
    const uint32_t cls = r.u32(class_at);
    const uint32_t op1 = r.u32(operation_at), op2 = r.u32(operation_at + 4);
    const uint16_t block = r.u16(block_at);
    const bool erase = cls == class_erase && op1 == 3 && op2 == 5;
    const bool write = cls == class_page_write && op1 == 2 && op2 == 1;
    if ((!erase && !write) || block >= l.erase_blocks) {
        return refuse(r, st, EINVAL);
    }
    if (listed(raw, erase ? "erase_fails" : "write_fails", block)) {
        return refuse(r, st, EIO);
    }
    zcdsim_raw_block &counts = st->blocks[block];
    if (erase) {
        ++counts.erases;
        ++st->totals.erases;
    } else {
        const uint32_t length = r.u32(length_at);
        zcdsim_raw_write &entry = st->log[st->writes_logged % ZCDSIM_RAW_WRITE_LOG];
        std::memset(&entry, 0, sizeof entry);
        entry.block = block;
        entry.page_address = r.u32(page_address_at);
        entry.length = length;
        entry.all_zero = all_zero(r, data_at, length) ? 1 : 0;
        entry.erases_before = counts.erases;
        ++st->writes_logged;
        ++counts.page_writes;
        counts.zero_page_writes += entry.all_zero;
        ++st->totals.page_writes;
    }
    r.zero(result_at, result_words * 4);
    const Json::Value &result = raw["result"];
    for (Json::ArrayIndex i = 0; i < result_words && i < result.size(); ++i) {
        r.put_u32(result_at + 4 * i, result[i].asUInt());
    }
    return 0;
}

ZCDSIM_REQUEST(0x80106880, raw_pages_in_block, Access::read_only) {
    const uint16_t block = req.rec.u16(pages_block_at);
    const Layout l = layout(req);
    if (block >= l.erase_blocks || listed(req.card()["raw_flash"], "rejected_blocks", block)) {
        return EINVAL;
    }
    req.rec.put_u16(pages_count_at, static_cast<uint16_t>(l.pages_per_block));
    return 0;
}

ZCDSIM_REQUEST(0x80206881, raw_page_query, Access::read_only) {
    Record &r = req.rec;
    const uint16_t block = r.u16(query_block_at);
    const uint16_t page = r.u16(query_page_at);
    const Layout l = layout(req);
    const Json::Value &raw = req.card()["raw_flash"];
    if (block >= l.erase_blocks || page >= l.pages_per_block ||
        listed(raw, "rejected_blocks", block)) {
        return EINVAL;
    }
    r.put_u32(query_address_at, block * l.pages_per_block + page);
    r.put_u32(query_third_at, 0);
    uint32_t length = l.page_length;
    if (const Json::Value *e = page_entry(raw, block, page)) {
        const Json::Value &v = (*e)["length"];
        if (v.isInt() && v.asInt() < 0) {
            return 0;  // no length answered: the caller's -1 stays
        }
        length = zcdsim::json_u32(*e, "length", length);
    }
    r.put_u32(query_length_at, length);
    return 0;
}
