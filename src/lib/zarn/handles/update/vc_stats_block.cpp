// The carry-over block: the payload's bytes, its zlib stream, and the two ways statistics
// of separate devices become one (see vc_stats.hpp).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// Copies bytewise, so the target may lie at any offset in the payload; the value keeps the host's
// byte order, which get_u32 expects back.
void put_u32(std::uint8_t *at, std::uint32_t v) {
    std::memcpy(at, &v, sizeof v);
}

std::uint32_t get_u32(const std::uint8_t *at) {
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

// The text starts right after the last count, so its position follows from the stored number of
// counts. With 3 counts and the text "abc" the payload takes counts_at + 12 + 3 + 1 bytes; the
// last byte stays zero from the vector's fill and ends the text for vc_stats_unpack.
std::vector<std::uint8_t> vc_stats_payload_bytes(const device_stats_record &record,
                                                 const std::vector<std::uint32_t> &counts,
                                                 const std::string &text) {
    using L = vc_stats_payload_layout;
    std::vector<std::uint8_t> payload(L::counts_at + 4 * counts.size() + text.size() + 1, 0);
    std::memcpy(payload.data(), record.bytes, sizeof record.bytes);
    put_u32(payload.data() + L::leb_count_at, static_cast<std::uint32_t>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        put_u32(payload.data() + L::counts_at + 4 * i, counts[i]);
    }
    std::memcpy(payload.data() + L::counts_at + 4 * counts.size(), text.data(), text.size());
    return payload;
}

// The block must have room for vc_stats_block_bytes. It is written only once the stream is known
// to fit, so a failure leaves it as it was.
qim_error_code_t vc_stats_pack(std::uint8_t *block, const device_stats_record &record,
                               const std::vector<std::uint32_t> &counts, const std::string &text,
                               qim_error_t *err) {
    try {
        std::vector<std::uint8_t> payload = vc_stats_payload_bytes(record, counts, text);
        // Room for the whole payload, so that a payload that does not compress still ends
        // its stream and is told apart (too large) from a compressor that failed.
        std::vector<std::uint8_t> out(std::max<std::size_t>(payload.size(), vc_stats_block_bytes),
                                      0);
        // Both vectors exist before deflateInit, so nothing up to deflateEnd can throw and leak
        // zlib's state.
        z_stream z{};
        if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            return set_error_plain(err::internal_failure, err);
        }
        z.next_in = payload.data();
        z.avail_in = static_cast<uInt>(payload.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int finished = deflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        deflateEnd(&z);
        if (finished != Z_STREAM_END) {
            return set_error_plain(err::internal_failure, err);
        }
        if (produced > vc_stats_block_bytes) {
            return set_error_plain(err::unsuitable_for_vc_change, err);
        }
        // Copies the full block, not just the produced bytes: the rest of it is zeros, and inflate
        // finds the stream's end by itself, so no length is stored.
        std::memcpy(block, out.data(), vc_stats_block_bytes);
        return 0;
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
}

// Checks the whole layout before touching out; only an allocation failure while filling it can
// leave it half written. A stream that does not inflate gives vc_change_failed, which
// vc_stats_restore_from_nor retries, while a bad layout gives internal_failure, which ends its
// loop.
qim_error_code_t vc_stats_unpack(const std::uint8_t *block, vc_stats_payload *out,
                                 qim_error_t *err) {
    using L = vc_stats_payload_layout;
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[vc_stats_inflate_bytes]);
    if (data == nullptr) {
        return set_error_plain(err::out_of_memory, err);
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return set_error_plain(err::vc_change_failed, err);
    }
    z.next_in = const_cast<Bytef *>(block);
    z.avail_in = vc_stats_block_bytes;
    z.next_out = data.get();
    z.avail_out = static_cast<uInt>(vc_stats_inflate_bytes);
    // Z_STREAM_END requires the complete stream to fit in the buffer, so a payload longer than
    // vc_stats_inflate_bytes is refused here too.
    const int finished = inflate(&z, Z_FINISH);
    const std::size_t size = z.total_out;
    inflateEnd(&z);
    if (finished != Z_STREAM_END) {
        return set_error_plain(err::vc_change_failed, err);
    }

    // The payload is what a save or merge wrote, but nothing past the inflated bytes is read
    // whatever its counts say.
    const std::uint8_t *p = data.get();
    if (size < L::counts_at) {
        return set_error_plain(err::internal_failure, err);
    }
    const std::uint32_t n = get_u32(p + L::leb_count_at);
    // Divides the room instead of multiplying n, which could wrap where size_t has 32 bits. With
    // 10 bytes after the header, 10 / 4 = 2, so n = 3 is refused and n = 2 leaves 2 bytes for the
    // text.
    if ((size - L::counts_at) / 4 < n) {
        return set_error_plain(err::internal_failure, err);
    }
    const std::size_t text_at = L::counts_at + 4 * std::size_t{n};
    // The search ends at the inflated size because the rest of the buffer was never initialised.
    // Counts that use up all the room leave nothing to search, which is refused as well.
    const void *end = std::memchr(p + text_at, 0, size - text_at);
    if (end == nullptr) {
        return set_error_plain(err::internal_failure, err);
    }
    try {
        std::memcpy(out->record.bytes, p, sizeof out->record.bytes);
        out->counts.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            out->counts[i] = get_u32(p + L::counts_at + 4 * std::size_t{i});
        }
        out->mel_text.assign(reinterpret_cast<const char *>(p + text_at),
                             static_cast<const std::uint8_t *>(end) - (p + text_at));
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
    return 0;
}

// Out must be a separate record: it is overwritten before the sums read both inputs.
qim_error_code_t vc_stats_merge_records(const device_stats_record &device,
                                        const device_stats_record &partner,
                                        device_stats_record *out, qim_error_t *err) {
    using R = device_stats_record;
    if (device.u32_at(R::check_first_at) != partner.u32_at(R::check_first_at) ||
        device.u32_at(R::check_last_at) != partner.u32_at(R::check_last_at)) {
        return set_error_plain(err::internal_failure, err);
    }
    // The side with the larger first total supplies every field outside the totals; a tie goes to
    // the device. With first totals 10 and 12 the partner's record is copied, and that total
    // becomes 22.
    const bool partner_leads = partner.u64_at(R::totals_at[0]) > device.u64_at(R::totals_at[0]);
    *out = partner_leads ? partner : device;
    for (const std::size_t at : R::totals_at) {
        out->set_u64_at(at, device.u64_at(at) + partner.u64_at(at));
    }
    return 0;
}

// Used on a split, where the totals are shared out in halves. The shift rounds down, so a total of
// 7 becomes 3.
void vc_stats_halve_record(device_stats_record *record) {
    for (const std::size_t at : device_stats_record::totals_at) {
        record->set_u64_at(at, record->u64_at(at) >> 1);
    }
}

// Pairs the LEBs by index and keeps the higher count, so 120 and 95 give 120; lists of different
// length cannot be paired and are refused.
qim_error_code_t vc_stats_merge_counts(const std::vector<std::uint32_t> &device,
                                       const std::vector<std::uint32_t> &partner,
                                       std::vector<std::uint32_t> *out, qim_error_t *err) {
    if (device.size() != partner.size()) {
        return set_error_plain(err::internal_failure, err);
    }
    out->resize(device.size());
    for (std::size_t i = 0; i < device.size(); ++i) {
        (*out)[i] = std::max(device[i], partner[i]);
    }
    return 0;
}

}  // namespace zarn
