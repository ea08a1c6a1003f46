// Wrappers the driver interface offers although nothing in the system calls them.
#include <cerrno>

#include "qim/driver/uzcd_requests.hpp"

// Thin wrappers that each issue one request, most of them under a bare number. Arguments are
// passed by the address of the by-value parameter, so whatever the driver writes back there is
// lost to the caller. The channel variants reject a null channel with EINVAL before they use its
// node.
int uzcd_request_0(int fd, uint32_t *value) {
    *value = 0;
    return uzcd_request(fd, uzcd_code::request_0, value);
}

int uzcd_request_8(int fd, uint32_t argument) {
    return uzcd_request(fd, uzcd_code::request_8, &argument);
}

int uzcd_request_9(int fd, uint32_t argument) {
    return uzcd_request(fd, uzcd_code::request_9, &argument);
}

int uzcd_channel_request_10(uzcd_channel *channel, uint32_t value) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return uzcd_request(channel->device->fd, uzcd_code::channel_request_10, &value);
}

int uzcd_request_15(int fd) {
    return uzcd_request(fd, uzcd_code::request_15, nullptr);
}

// The scratch word only gives the driver somewhere to write; its content is dropped.
int uzcd_request_42(int fd) {
    uint32_t scratch = 0;
    return uzcd_request(fd, uzcd_code::request_42, &scratch);
}

int uzcd_request_57(int fd, uint32_t value) {
    return uzcd_request(fd, uzcd_code::request_57, &value);
}

int uzcd_request_96(int fd) {
    return uzcd_request(fd, uzcd_code::request_96, nullptr);
}

int uzcd_request_147(int fd) {
    return uzcd_request(fd, uzcd_code::request_147, nullptr);
}

int uzcd_channel_count_good_lebs(uzcd_channel *channel, uint16_t first, uint32_t count) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return uzcd_count_good_lebs(channel->device->fd, channel->index, first, count);
}

int uzcd_channel_leb_info_check(uzcd_channel *channel, uint16_t leb, uint32_t *unmapped) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Needs no initialiser, as uzcd_leb_info zeroes the record before filling in the channel and
    // LEB number.
    uzcd_leb_record record;
    const int result = uzcd_leb_info(channel->device->fd, channel->index, leb, &record);
    // The output is inverted against the state word: state 0 gives 1, any other state gives 0. It
    // stays untouched on failure.
    if (result >= 0 && unmapped != nullptr) {
        *unmapped = record.state == 0 ? 1 : 0;
    }
    return result;
}
