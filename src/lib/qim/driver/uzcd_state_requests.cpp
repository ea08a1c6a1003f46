// Requests that change or report device state: event-log mode, locator light, status,
// LEB map, the ioctl lock, attach and detach, identification areas.
#include <cerrno>

#include "qim/driver/uzcd_requests.hpp"

// Builds a small record on the stack for each state change or query, sends it through uzcd_request
// and, for queries, takes the answer back out of that same record. The locator light and the ioctl
// lock each have one request code for all their operations, so the first word of the record
// selects what the driver does. No state is kept between calls. Wrappers that check their channel
// or header pointer do so before any request is issued, and optional outputs may be null.
int uzcd_mel_set_mode(int fd, uint8_t mode) {
    uzcd_word_record word{mode};
    return uzcd_request(fd, uzcd_code::mel_set_mode, &word);
}

int uzcd_channel_mel_persist(uzcd_channel *channel) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return uzcd_mel_set_mode(channel->device->fd, 0);
}

// The mode is changed only after a successful clear, so a failed clear leaves the log mode as it
// was and its errno intact.
int uzcd_mel_clear(int fd) {
    const int result = uzcd_request(fd, uzcd_code::mel_clear, nullptr);
    if (result < 0) {
        return result;
    }
    return uzcd_mel_set_mode(fd, 1);
}

// Shares its request code with the identification read; the record's contents tell the driver
// which of the two is meant.
int uzcd_virtual_controller_change(int fd, uzcd_vc_change_mode mode, uint16_t argument) {
    uzcd_vc_change_record record{};
    record.mode = mode;
    record.argument = argument;
    return uzcd_request(fd, uzcd_code::read_identification, &record);
}

namespace {

int beacon_request(int fd, uzcd_beacon_record *record) {
    return uzcd_request(fd, uzcd_code::beacon_get, record);
}

// Acquire, release, query and clear all pass through here with the same code; only the operation
// word differs.
int ioctl_lock_request(int fd, uzcd_ioctl_lock_record *record) {
    return uzcd_request(fd, uzcd_code::ioctl_lock_acquire, record);
}

}  // namespace

int uzcd_beacon_get(int fd, uint8_t *state) {
    uzcd_beacon_record record{uzcd_beacon_op_query, 0};
    const int result = beacon_request(fd, &record);
    // The driver overwrites the operation word with its answer, so the state is read from the
    // field that carried the query.
    if (result >= 0 && state != nullptr) {
        *state = static_cast<uint8_t>(record.operation & 0xffu);
    }
    return result;
}

int uzcd_beacon_on(int fd) {
    uzcd_beacon_record record{uzcd_beacon_op_on, 0};
    return beacon_request(fd, &record);
}

int uzcd_beacon_off(int fd) {
    uzcd_beacon_record record{uzcd_beacon_op_off, 0};
    return beacon_request(fd, &record);
}

int uzcd_status(int fd, uint32_t channel, uzcd_status_record *record) {
    record->channel = channel;
    return uzcd_request(fd, uzcd_code::status, record);
}

int uzcd_channel_leb_map_check(uzcd_channel *channel) {
    if (channel == nullptr) {
        // Returned as a positive value like a request failure, and errno itself is not set here.
        return EINVAL;
    }
    uzcd_leb_map_record record{channel->index, 0};
    if (uzcd_request(channel->device->fd, uzcd_code::channel_leb_map_check, &record) < 0) {
        return errno;  // positive, so the caller tells it from "no map"
    }
    return record.answer == 0 ? uzcd_no_leb_map : 0;
}

int uzcd_ioctl_lock_acquire(int fd, uint32_t pid) {
    uzcd_ioctl_lock_record record{uzcd_ioctl_lock_op_acquire, pid};
    return ioctl_lock_request(fd, &record);
}

int uzcd_ioctl_lock_release(int fd) {
    uzcd_ioctl_lock_record record{uzcd_ioctl_lock_op_release, 0};
    return ioctl_lock_request(fd, &record);
}

int uzcd_ioctl_lock_query(int fd, uint32_t *holder) {
    uzcd_ioctl_lock_record record{uzcd_ioctl_lock_op_query, 0};
    const int result = ioctl_lock_request(fd, &record);
    // This runs before the result is looked at, so a caller must check the return value before
    // reading 0 as "no holder".
    if (holder != nullptr) {
        *holder = record.pid;
    }
    return result;
}

int uzcd_ioctl_lock_clear(int fd) {
    uzcd_ioctl_lock_record record{uzcd_ioctl_lock_op_clear, 0};
    return ioctl_lock_request(fd, &record);
}

int uzcd_attach(int fd, uint32_t flags) {
    uzcd_word_record word{flags};
    return uzcd_request(fd, uzcd_code::attach, &word);
}

int uzcd_attach_plain(int fd) {
    return uzcd_attach(fd, 0);
}

int uzcd_attach_all_online(int fd) {
    return uzcd_attach(fd, 1);
}

int uzcd_detach(int fd) {
    uzcd_word_record word{0};
    return uzcd_request(fd, uzcd_code::detach, &word);
}

int uzcd_detach_start(int fd, uint8_t *ready) {
    uzcd_word_record word{0};
    const int result = uzcd_request(fd, uzcd_code::detach_start, &word);
    if (result >= 0 && ready != nullptr) {
        *ready = static_cast<uint8_t>(word.value & 0xffu);
    }
    return result;
}

int uzcd_clear_identification(int fd, const uzcd_area_header *header) {
    if (header == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The header is copied into a local record, so the caller's const header is never handed to
    // the driver.
    uzcd_identification_record record{};
    record.header = *header;
    return uzcd_request(fd, uzcd_code::clear_identification, &record);
}
