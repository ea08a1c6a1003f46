// Fetching the card's binary media event log (see mel_log.hpp).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/uzcd.hpp"

// Fetches the log by asking with a buffer that starts at 8 bytes and growing it to whatever size
// the driver writes back in word 0, until a request succeeds. If the driver answers 5000 to the
// 8-byte request, the next round offers 5000. A log that has grown in between just causes another
// round.
mel_log *uzcd_mel_get_log(int fd) {
    mel_log *log = new (std::nothrow) mel_log;
    uint32_t size = sizeof(uzcd_mel_query_record);
    for (;;) {
        try {
            // A failed nothrow allocation joins the handler below, where deleting null does
            // nothing.
            if (log == nullptr) {
                throw std::bad_alloc();
            }
            log->bytes.assign(size, 0);
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "Out of memory in %s.\n", "uzcd_mel_get_log");
            delete log;
            errno = ENOMEM;
            return nullptr;
        }
        // Needed every round, because assign has just zeroed the buffer.
        std::memcpy(log->bytes.data(), &size, sizeof size);
        errno = 0;
        const int result = uzcd_request(fd, uzcd_code::mel_query, log->bytes.data());
        if (uzcd_succeeded(result)) {
            return log;
        }
        const int saved = errno;
        uint32_t needed;
        std::memcpy(&needed, log->bytes.data(), sizeof needed);
        // Only a strictly larger size justifies a retry, so the loop cannot repeat at the same
        // size.
        if (needed <= size) {
            std::fprintf(stderr, "unexpected TRELVAN_IOCTL_QUERY_MEL result %d (%d).\n", result,
                         saved);
            delete log;
            errno = saved;
            return nullptr;
        }
        size = needed;
    }
}

void mel_free_log(mel_log *log) {
    delete log;
}

mel_log_header mel_read_header(const uint8_t *bytes, std::size_t length) {
    mel_log_header header{};
    if (bytes != nullptr && length > 0) {
        std::memcpy(&header, bytes, length < sizeof header ? length : sizeof header);
    }
    header.serial[mel_serial_max] = '\0';
    return header;
}
