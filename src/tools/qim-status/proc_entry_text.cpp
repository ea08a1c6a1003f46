// The block and control device names in the driver's short /proc entries.
#include "proc_entry_text.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qim {

// Builds "/dev/" paths from driver entry text, ending the name at the first colon or dropping
// trailing white space.
void data_device_path(const char *text, char *buffer, std::size_t size) {
    const std::size_t name = std::strcspn(text, ":");
    if (size > 0) {
        // Without a colon the precision covers the whole text. A path that does not fit is cut
        // short.
        std::snprintf(buffer, size, "/dev/%.*s", static_cast<int>(name), text);
    }
}

int client_device_path(char *text, std::size_t length, char *buffer, std::size_t size) {
    // The cast keeps bytes above 127 from reaching isspace as negative values.
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) {
        --length;
    }
    text[length] = '\0';
    if (std::strcmp(text, "<NULL>") == 0) {
        return -2;
    }
    if (size > 0) {
        std::snprintf(buffer, size, "/dev/%s", text);
    }
    return 0;
}

}  // namespace qim
