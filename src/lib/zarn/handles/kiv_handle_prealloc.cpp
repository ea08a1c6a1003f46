// The preallocation list of the driver: list edits, the parameter's read and write, and the
// semaphore that serialises the read-modify-write (see kiv_handle_prealloc.hpp).
#include "zarn/handles/kiv_handle_prealloc.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include "qim/driver/driver_params.hpp"
#include "zarn/handles/fini_registry.hpp"

namespace zarn {

namespace {

// Position of the first item equal to `serial`, or npos.
std::size_t find_item(std::string_view list, std::string_view serial) {
    // An empty serial would otherwise match the empty item that a leading comma leaves, as in
    // ",123". A '*' disables matching even for serials spelled out beside it.
    if (serial.empty() || list.empty() || list.find('*') != std::string_view::npos) {
        return std::string_view::npos;
    }
    std::size_t start = 0;
    // Whole items are compared, so "12" is not found in "123,45". With "12,345" the items start at
    // 0 and 3, and the next start, 7, lies past the size of 6 and ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (list.substr(start, end - start) == serial) {
            return start;
        }
        start = end + 1;
    }
    return std::string_view::npos;
}

// The errno of a failed parameter request, or the layer's own answer when it set none, so
// that a failure never maps to success.
int failure_number(int result) {
    // Relies on the caller setting errno to 0 before the request; a stale value would be reported
    // as the cause.
    if (errno != 0) {
        return errno;
    }
    // Turns a result of -22 into 22. Callers come here only with a nonzero result, so the answer
    // is nonzero too.
    return result < 0 ? -result : result;
}

// The two flags are separate because an attempt can fail: attempted without created means there is
// no semaphore and none is tried again until destroy_prealloc_sema resets both.
os_sem_slot prealloc_sema = nullptr;
bool sema_attempted = false;
bool sema_created = false;

void destroy_prealloc_sema() {
    if (!sema_attempted) {
        return;
    }
    if (sema_created) {
        os_sem_destroy(&prealloc_sema);
    }
    sema_attempted = false;
    sema_created = false;
}

}  // namespace

bool serial_in_list(std::string_view serial, std::string_view list) {
    return find_item(list, serial) != std::string_view::npos;
}

void remove_serial_from_list(std::string &list, std::string_view serial) {
    // Each erase shifts the positions, so the search restarts from the front. Removing "7" from
    // "7,8,7" gives "8,7" and then "8". The serial must not be a view into the list being edited.
    for (std::size_t at = find_item(list, serial); at != std::string::npos;
         at = find_item(list, serial)) {
        const std::size_t end = at + serial.size();
        if (end < list.size()) {
            list.erase(at, serial.size() + 1);  // the item and the comma behind it
        } else if (at > 0) {
            list.erase(at - 1);  // the last item and the comma before it
        } else {
            list.clear();
        }
    }
}

bool serial_listable(std::string_view serial) {
    if (serial.empty()) {
        return false;
    }
    for (const char c : serial) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; the cast lets them pass.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || c == '*' || c == ' ' || byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string list_with_serial(std::string_view list, std::string_view serial) {
    std::string result(list);
    // Adding "123" to an empty list gives ",123", which find_item reads as an empty item followed
    // by the serial. Duplicates are not checked here.
    result += ',';
    result += serial;
    return result;
}

bool prealloc_list_fits(const std::string &list) {
    return list.size() + 1 <= driver_param_text_size;
}

int read_prealloc_list(int fd, std::string *list) {
    auto record = std::make_unique<driver_param_record>();
    std::memset(record.get(), 0, sizeof *record);
    std::memcpy(record->name, prealloc_param_name, sizeof prealloc_param_name);
    record->kind = driver_param_kind_text;
    // Cleared so that failure_number sees only an errno set by this request.
    errno = 0;
    const int result = uzcd_param_get(fd, record.get());
    if (result != 0) {
        return failure_number(result);
    }
    // The length is bounded because a value filling the whole field may have no terminator. On
    // failure *list keeps its old content.
    const char *text = record->value.text;
    *list = std::string(text, strnlen(text, driver_param_text_size));
    return 0;
}

int write_prealloc_list(int fd, const std::string &list) {
    // Guards the copy below, which writes the text and its terminator into the fixed field of the
    // record.
    if (!prealloc_list_fits(list)) {
        return EINVAL;
    }
    auto record = std::make_unique<driver_param_record>();
    std::memset(record.get(), 0, sizeof *record);
    std::memcpy(record->name, prealloc_param_name, sizeof prealloc_param_name);
    record->kind = driver_param_kind_text;
    std::memcpy(record->value.text, list.c_str(), list.size() + 1);
    errno = 0;
    const int result = uzcd_param_set(fd, record.get(), driver_param_persist);
    return result != 0 ? failure_number(result) : 0;
}

void ensure_prealloc_sema() {
    if (sema_attempted) {
        return;
    }
    // Set before the creation so that a failure is not retried on each call. The callback is
    // registered even then, because it also resets the flags.
    sema_attempted = true;
    sema_created = os_sem_create(&prealloc_sema, 1) == 0;
    add_fini_callback(&destroy_prealloc_sema);
}

bool prealloc_sema_created() {
    return sema_created;
}

os_sem_slot *prealloc_sema_slot() {
    // The address is given whether or not the creation worked, so check prealloc_sema_created
    // before using the slot.
    return &prealloc_sema;
}

}  // namespace zarn
