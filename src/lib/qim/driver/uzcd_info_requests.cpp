// Information requests whose wrappers build or convert their records: LEB information,
// good-LEB counts, write regulation, part of the device information.
#include <cerrno>
#include <cstring>

#include "qim/driver/uzcd_requests.hpp"

// Fills or clears request records, sends them to the driver and converts the answers into what
// callers want, such as a flag, a count or a percentage. The LEB flag reader builds on
// uzcd_leb_info, and write regulation derives a level for each group from its average. Storing a
// word by memcpy lets the offset be unaligned.
void uzcd_detail::put_u32(void *record, uint32_t offset, uint32_t value) {
    std::memcpy(static_cast<uint8_t *>(record) + offset, &value, sizeof value);
}

int uzcd_leb_info(int fd, uint32_t channel, uint16_t leb, uzcd_leb_record *record) {
    std::memset(record, 0, sizeof *record);
    record->channel = channel;
    record->leb = leb;
    return uzcd_request(fd, uzcd_code::leb_info, record);
}

int uzcd_leb_lwl_retired(int fd, uint16_t leb, uint8_t *retired) {
    uzcd_leb_record record;
    const int result = uzcd_leb_info(fd, 0, leb, &record);
    // Written even when the request fails, so callers must test the result before using the flag.
    if (retired != nullptr) {
        *retired = record.lwl_retired != 0 ? 1 : 0;
    }
    return result;
}

int uzcd_device_info_part(int fd, uint8_t *part) {
    uint8_t record[uzcd_ioc_size(uzcd_code::device_info_part)] = {};
    const int result = uzcd_device_info(fd, 0, &record);
    // The slice is copied out only on success; after a failure the caller's buffer is unchanged.
    if (result >= 0 && part != nullptr) {
        std::memcpy(part, record + uzcd_device_info_part_offset, uzcd_device_info_part_length);
    }
    return result;
}

int uzcd_count_good_lebs(int fd, uint32_t channel, uint16_t first, uint32_t count) {
    uzcd_good_leb_count_record record{channel, first, 0, count, 0};
    if (uzcd_request(fd, uzcd_code::count_good_lebs, &record) < 0) {
        return -1;
    }
    // Zero is a valid count here, so only a negative result means failure.
    return static_cast<int>(record.good);
}

// Takes the average in thousandths of a percent: 1999 gives 10, 2000 gives 20 and 10000 gives 30.
// Only an average of exactly 0 gives level 0.
uint32_t uzcd_write_regulation_level(uint32_t average) {
    if (average == 0) {
        return 0;
    }
    if (average < 2000) {
        return 10;
    }
    if (average < 10000) {
        return 20;
    }
    return 30;
}

int uzcd_write_regulation(int fd, uzcd_write_regulation_record *record) {
    if (record == nullptr) {
        errno = EINVAL;
        return -1;
    }
    uzcd_write_regulation_answer answer{};
    const int result = uzcd_request(fd, uzcd_code::write_regulation, &answer);
    // The driver answers into a local record, so a failure leaves the caller's record untouched.
    if (result < 0) {
        return result;
    }
    for (unsigned g = 0; g < uzcd_write_regulation_groups; ++g) {
        const uzcd_write_regulation_answer_group &in = answer.group[g];
        uzcd_write_regulation_group_values &out = record->group[g];
        // An average of 2500 becomes 2.5 percent here and level 20 below.
        out.average_percent = static_cast<float>(in.average) / 1000.0f;
        out.window_seconds = static_cast<uint16_t>(in.window & 0xffffu);
        out.reserved6[0] = 0;
        out.reserved6[1] = 0;
        out.update_accumulator = in.update_accumulator;
        out.update_count = in.update_count;
        out.level = uzcd_write_regulation_level(in.average);
    }
    return result;
}
