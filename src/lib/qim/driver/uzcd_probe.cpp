// Finding the driver: the probe, the version text, the node kind and the report a utility
// prints when the running driver does not match it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

void close_quietly(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Keeps the first three dot-separated parts of a version text ("3.2.15.1699 x" -> "3.2.15");
// a text with fewer than three dots stays whole.
void cut_at_third_dot(char *text) {
    char *dot = text;
    for (int dots = 0; dots < 3; ++dots) {
        dot = std::strchr(dot, '.');
        if (dot == nullptr) {
            return;
        }
        if (dots < 2) {
            ++dot;
        }
    }
    *dot = '\0';
}

}  // namespace

int uzcd_driver_probe(void) {
    bool refused = false;
    for (uint32_t index = 0; index < uzcd_probe_node_count; ++index) {
        int error = 0;
        uzcd_device *node = uzcd_open_index_r(index, &error);
        if (node != nullptr) {
            uzcd_release(node);
            return 0;
        }
        refused = refused || error == EACCES;
    }
    return refused ? EACCES : ENODEV;
}

bool uzcd_driver_loaded(void) {
    const int saved = errno;
    const bool loaded = uzcd_driver_probe() == 0;
    errno = saved;
    return loaded;
}

int uzcd_driver_version_text(char *buffer, uint32_t length) {
    if (!uzcd_driver_loaded()) {
        return uzcd_no_version_text;
    }
    for (uint32_t index = 0; index < uzcd_probe_node_count; ++index) {
        uzcd_device *node = uzcd_open_index(index);
        if (node == nullptr) {
            continue;
        }
        const int fetched = uzcd_driver_version_string(node->fd, buffer, length);
        uzcd_release(node);
        if (fetched == 0) {
            return 0;
        }
    }
    return uzcd_no_version_text;
}

int uzcd_running_driver_version_text(char *buffer, uint32_t length) {
    // The report exists to name a driver that fails the check, so the nodes are opened
    // plainly here, without it.
    for (uint32_t index = 0; index < uzcd_probe_node_count; ++index) {
        char path[256];
        std::snprintf(path, sizeof path, "%s%d", uzcd_node_prefix, static_cast<int>(index));
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int fetched = uzcd_driver_version_string(fd, buffer, length);
        close_quietly(fd);
        if (fetched == 0) {
            return 0;
        }
    }
    return uzcd_no_version_text;
}

void report_driver_incompatible(const char *program_name) {
    const char *name = program_name != nullptr ? program_name : "";
    char text[255];
    const char *running = "Version is not available";
    if (uzcd_running_driver_version_text(text, sizeof text) == 0) {
        cut_at_third_dot(text);
        running = text;
    }
    std::fprintf(stderr, "Error: This version of %s is not compatible with the running driver.\n",
                 name);
    std::fprintf(stderr, "Please install a %s that matches the driver's version.\n", name);
    std::fprintf(stderr, "%s version: %s.%s.%s\n", name, uzcd_wanted_driver_major_text,
                 uzcd_wanted_driver_minor_text, uzcd_wanted_driver_micro_text);
    std::fprintf(stderr, "ZARN driver version: %s\n", running);
}

int uzcd_check_node_kind(const char *path, uint32_t wanted_kind) {
    if (path == nullptr) {
        errno = EINVAL;
        return 2;
    }
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return 2;
    }
    int answer = 2;
    uzcd_node_record record{};
    if (wanted_kind == 2 || wanted_kind == 3) {
        record.zero = 0;
        if (uzcd_node_kind(fd, &record) >= 0) {
            answer = record.kind == wanted_kind ? 0 : 1;
        }
    } else {
        errno = EINVAL;  // no request for a kind nobody defines
    }
    close_quietly(fd);
    return answer;
}
