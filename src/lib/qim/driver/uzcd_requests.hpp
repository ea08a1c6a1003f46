// The driver request wrappers. Every wrapper takes the node's descriptor first (channel
// wrappers take a uzcd_channel and use its node and index) and issues its request through
// the request frame (uzcd_request): errno cleared, ioctl, post-request hook. It answers 0 (or
// the driver's non-negative answer) on success and -1 with errno on failure, unless its
// comment says otherwise. No wrapper retries; the operations retry busy answers themselves.
//
// Wrappers that hand the caller's record through unchanged are generated from the request
// table; the record type is checked against the size in the request code at compile time.
#pragma once

#include <cstdint>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_request_table.hpp"

// Generated pass-through wrappers: int uzcd_<name>(int fd, Record *record).
#define UZCD_WRAPPER_pass(name, code, fit, record)                \
    template <typename Record>                                    \
    requires uzcd_record_for<Record, record, code, uzcd_fit::fit> \
    inline int uzcd_##name(int fd, Record *caller_record) {       \
        return uzcd_request(fd, code, caller_record);             \
    }
#define UZCD_WRAPPER_custom(name, code, fit, record)
#define UZCD_WRAPPER_none(name, code, fit, record)
#define UZCD_GENERATE_WRAPPER(name, type, nr, code, dir, size, fit, record, shape) \
    UZCD_WRAPPER_##shape(name, code, fit, record)
UZCD_REQUEST_TABLE(UZCD_GENERATE_WRAPPER)
#undef UZCD_GENERATE_WRAPPER
#undef UZCD_WRAPPER_pass
#undef UZCD_WRAPPER_custom
#undef UZCD_WRAPPER_none

// ---- Node, version and channel -------------------------------------------------------------

// 'h'1: sets word 0 of the caller's record to `channel` and issues the request.
int uzcd_channel_info(int fd, uint32_t channel, uzcd_channel_info_record *record);

// 'h'22, issued directly (not through the frame) and without clearing errno. Clears the
// whole buffer and copies at most length - 2 characters of the driver's text, always
// terminated: 0. A failed request leaves "No version info provided" (cut to fit): -1.
// A buffer of length 0 is left untouched and one of length 1 gets only the terminator;
// both answer -1 with errno EINVAL and make no request.
int uzcd_driver_version_string(int fd, char *buffer, uint32_t length);

// 'h'50: zeroes the record first; on failure "No version info provided" stands at +40 and
// the answer is -1.
int uzcd_driver_version(int fd, uzcd_version_record *record);
// Opens `path` read-write (-1 when it cannot), runs uzcd_driver_version, closes.
int uzcd_driver_version_by_path(const char *path, uzcd_version_record *record);

// ---- Device state, locks and operations ----------------------------------------------------

// 'h'6: event-log mode, 1 after a clear, 0 to persist.
int uzcd_mel_set_mode(int fd, uint8_t mode);
// 'h'6 with 0 on the channel's node.
int uzcd_channel_mel_persist(uzcd_channel *channel);
// 'h'7, then, only when it succeeded, 'h'6 with 1: the result of the last request issued.
int uzcd_mel_clear(int fd);

// 'h'17: on success the low byte of the answer goes to `*state`; untouched on failure.
int uzcd_beacon_get(int fd, uint8_t *state);
int uzcd_beacon_on(int fd);
int uzcd_beacon_off(int fd);

// 'h'21: sets word 0 of the caller's record to `channel`.
int uzcd_status(int fd, uint32_t channel, uzcd_status_record *record);

// 'h'41: not a request result. The positive errno when the request fails, -2 when the
// device keeps no persistent LEB map, 0 when it does.
inline constexpr int uzcd_no_leb_map = -2;
int uzcd_channel_leb_map_check(uzcd_channel *channel);

// 'h'51: the driver's per-device ioctl lock.
int uzcd_ioctl_lock_acquire(int fd, uint32_t pid);
int uzcd_ioctl_lock_release(int fd);
// The holder's process id goes to `*holder` whether or not the request succeeded (0 when
// it failed, as the record was zeroed).
int uzcd_ioctl_lock_query(int fd, uint32_t *holder);
int uzcd_ioctl_lock_clear(int fd);

// 'h'149 with the caller's flags; 'h'150 with 0.
int uzcd_attach(int fd, uint32_t flags);
// 'h'149 with no flags, and with only flag 0x01 (every VSU online).
int uzcd_attach_plain(int fd);
int uzcd_attach_all_online(int fd);
int uzcd_detach(int fd);
// 'h'151 with 0; on success the low byte of the answer (non-zero: ready) goes to `*ready`,
// untouched on failure.
int uzcd_detach_start(int fd, uint8_t *ready);

// 'h'39: the caller's 16-byte header in an otherwise zeroed identification record.
int uzcd_clear_identification(int fd, const uzcd_area_header *header);

// ---- Information requests ------------------------------------------------------------------

// 'h'5: zeroes the caller's record and sets the channel and LEB number.
// 'h'38 with the change record: asks the driver to merge (uzcd_vc_change_merge) or split
// (uzcd_vc_change_split) the card's virtual controllers.
int uzcd_virtual_controller_change(int fd, uzcd_vc_change_mode mode, uint16_t argument);

int uzcd_leb_info(int fd, uint32_t channel, uint16_t leb, uzcd_leb_record *record);
// 'h'5 on channel 0: `*retired` becomes 1 when word 3 of the answer is non-zero, else 0,
// written whatever the request's result.
int uzcd_leb_lwl_retired(int fd, uint16_t leb, uint8_t *retired);

// 'h'27: sets word 0 of the caller's record to `word0` (0 for the device information).
template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::device_info, uzcd_fit::exact>
int uzcd_device_info(int fd, uint32_t word0, Record *record);
// 'h'27 into an own zeroed record; copies the 160 bytes from +568 into `part`.
inline constexpr uint32_t uzcd_device_info_part_offset = 568;
inline constexpr uint32_t uzcd_device_info_part_length = 160;
int uzcd_device_info_part(int fd, uint8_t *part);

// 'h'28: LEB totals. The second argument is ignored (kept for the callers' signature).
template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::leb_totals, uzcd_fit::exact>
int uzcd_leb_totals(int fd, uint32_t ignored, Record *record);

// 'h'114: not a request result. The number of good LEBs in [first, first + count), or -1
// when the request fails (errno says why).
int uzcd_count_good_lebs(int fd, uint32_t channel, uint16_t first, uint32_t count);

// 'h'134 into an own record, converted into the caller's on success only; the request
// frame's result. Level: 0 for an average of 0, 10 below 2 %, 20 below 10 %, 30 above.
int uzcd_write_regulation(int fd, uzcd_write_regulation_record *record);
// The level class of one group average in thousandths of a percent.
uint32_t uzcd_write_regulation_level(uint32_t average);

// ---- Wrappers the interface offers without a user ------------------------------------------

// 'h'0: zeroes `*value` and reads into it.
int uzcd_request_0(int fd, uint32_t *value);
// 'h'8, 'h'9: a pointer to the argument.
int uzcd_request_8(int fd, uint32_t argument);
int uzcd_request_9(int fd, uint32_t argument);
// 'h'10 on the channel's node with a pointer to `value`.
int uzcd_channel_request_10(uzcd_channel *channel, uint32_t value);
// 'h'15, 'h'96, 'h'147: no record. 'h'42: a scratch word.
int uzcd_request_15(int fd);
int uzcd_request_42(int fd);
int uzcd_request_96(int fd);
int uzcd_request_147(int fd);
// 'h'57 with a pointer to `value`.
int uzcd_request_57(int fd, uint32_t value);
// 'h'112: sets words 0 and 1 of the caller's record.
template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::request_112, uzcd_fit::exact>
int uzcd_request_112(int fd, uint32_t word0, uint32_t word1, Record *record);
// 'h'114 with the channel's node and index.
int uzcd_channel_count_good_lebs(uzcd_channel *channel, uint16_t first, uint32_t count);
// 'h'5 with the channel's node and index into an own record; on success `*unmapped`
// becomes 1 when word 2 of the answer is zero, else 0.
int uzcd_channel_leb_info_check(uzcd_channel *channel, uint16_t leb, uint32_t *unmapped);

// ---- Template definitions ------------------------------------------------------------------

namespace uzcd_detail {
// Writes `value` into bytes `offset`..`offset`+3 of a record of unknown layout.
void put_u32(void *record, uint32_t offset, uint32_t value);
}  // namespace uzcd_detail

template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::device_info, uzcd_fit::exact>
int uzcd_device_info(int fd, uint32_t word0, Record *record) {
    uzcd_detail::put_u32(record, 0, word0);
    return uzcd_request(fd, uzcd_code::device_info, record);
}

template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::leb_totals, uzcd_fit::exact>
int uzcd_leb_totals(int fd, uint32_t /*ignored*/, Record *record) {
    return uzcd_request(fd, uzcd_code::leb_totals, record);
}

template <typename Record>
requires uzcd_record_for<Record, void, uzcd_code::request_112, uzcd_fit::exact>
int uzcd_request_112(int fd, uint32_t word0, uint32_t word1, Record *record) {
    uzcd_detail::put_u32(record, 0, word0);
    uzcd_detail::put_u32(record, 4, word1);
    return uzcd_request(fd, uzcd_code::request_112, record);
}
