/*
 * Driver module parameters: the four parameter requests, the fetch of every parameter, and
 * the safe rewrite of the driver options file.
 */
#include "qim/driver/driver_params.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_request_table.hpp"

namespace {

// The request functions exchange packed records with the driver, and uzcd_param_get_all chains
// three of them: the count gives the size of the name list, the list gives the names, and each
// name is then looked up for its full record. write_modprobe_options turns those records into one
// line of text and hands it to replace_options_file. uzcd_param_set ends in that same path when
// asked to persist, so the file is built from what the driver reports and not from the caller's
// record. These asserts tie the record layouts to the request codes, so a changed field stops the
// build.
static_assert(sizeof(driver_param_record) == uzcd_ioc_size(uzcd_code::param_get));
static_assert(sizeof(driver_param_set_record) == uzcd_ioc_size(uzcd_code::param_set));
static_assert(sizeof(driver_param_count_record) == uzcd_ioc_size(uzcd_code::param_count));
static_assert(sizeof(driver_param_names_header) == uzcd_ioc_size(uzcd_code::param_names));

// One byte of the name field is kept for the terminator, which leaves 80 characters.
constexpr std::size_t longest_name = driver_param_name_size - 1;
// Largest name list the buffers are sized for; keeps the size sums from wrapping on 32-bit.
constexpr std::uint32_t max_list_bytes = 1u << 24;

// Bytes of a value that belong to its kind.
std::size_t value_bytes(std::uint32_t kind) {
    switch (kind) {
        case driver_param_kind_int:
        case driver_param_kind_int_alt:
            return sizeof(std::uint32_t);
        case driver_param_kind_text:
            return driver_param_text_size;
        case driver_param_kind_array:
            return sizeof(driver_param_array);
        // An unknown kind has no value bytes, so uzcd_param_set copies nothing for it and sends
        // the value zeroed.
        default:
            return 0;
    }
}

std::string bounded_text(const char *text, std::size_t size) {
    // The fixed-size fields may be filled to the last byte without a terminator, so the scan stops
    // at `size`.
    return std::string(text, strnlen(text, size));
}

// A blank or a control character would end the entry early or start a new line of the
// options file; the module loader reads that file as root.
bool safe_in_options_file(const std::string &text) {
    // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as
    // negative signed chars they would compare below the blank and be refused. An empty text
    // passes too.
    for (const unsigned char c : text) {
        if (c <= ' ' || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::uint32_t array_count(const driver_param_array &array) {
    // The count comes from the driver, so it is capped at the 256 elements the record holds before
    // it is used as a loop bound: 3 stays 3, 300 becomes 256.
    return array.count < driver_param_array_max
               ? array.count
               : static_cast<std::uint32_t>(driver_param_array_max);
}

// An array is written when its element count or any of its elements differs.
bool array_differs(const driver_param_array &current, const driver_param_array &fallback) {
    // The raw counts are compared before the cap, so 300 against 256 counts as a difference
    // although both would be read as 256 elements.
    if (current.count != fallback.count) {
        return true;
    }
    const std::uint32_t n = array_count(current);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (current.values[i] != fallback.values[i]) {
            return true;
        }
    }
    return false;
}

// Appends the entry of `record` to `text` when it differs from its default. False when the
// entry cannot be written safely (it is then named in `refused`).
bool append_entry(const driver_param_record &record, std::string &text, std::string &refused) {
    // True here means "nothing to write", the same answer as for a written entry; just an unsafe
    // text stops the caller's loop.
    if (record.never_persist != 0) {
        return true;
    }
    const std::string module_name = bounded_text(record.module_name, driver_param_name_size);
    if (module_name.empty()) {
        return true;
    }
    std::string entry;
    switch (record.kind) {
        case driver_param_kind_int:
        case driver_param_kind_int_alt:
            if (record.value.integer == record.default_value.integer) {
                return true;
            }
            // The record holds the integer unsigned, and the cast writes it signed: 0xFFFFFFFF
            // becomes "=-1".
            entry =
                module_name + "=" + std::to_string(static_cast<std::int32_t>(record.value.integer));
            break;
        case driver_param_kind_text: {
            // The comparison ends at the first terminator or at the field's end, so leftover bytes
            // behind a terminator do not make a value look changed.
            if (std::strncmp(record.value.text, record.default_value.text,
                             driver_param_text_size) == 0) {
                return true;
            }
            const std::string value = bounded_text(record.value.text, driver_param_text_size);
            // The value is tested apart from the entry, and `refused` gets the driver's name for
            // the parameter, not the module name used in the file.
            if (!safe_in_options_file(value)) {
                refused = bounded_text(record.name, driver_param_name_size);
                return false;
            }
            entry = module_name + "=" + value;
            break;
        }
        case driver_param_kind_array: {
            if (!array_differs(record.value.array, record.default_value.array)) {
                return true;
            }
            // Elements are joined by commas without blanks, since a blank would end the entry: the
            // values 4, 0 and -1 give "name=4,0,-1".
            entry = module_name + "=";
            const std::uint32_t n = array_count(record.value.array);
            for (std::uint32_t i = 0; i < n; ++i) {
                if (i != 0) {
                    entry += ',';
                }
                entry += std::to_string(record.value.array.values[i]);
            }
            break;
        }
        default:
            return true;
    }
    // This test comes after the comparisons with the default, so an odd module name does not block
    // the file while its parameter is unchanged.
    if (!safe_in_options_file(module_name)) {
        refused = bounded_text(record.name, driver_param_name_size);
        return false;
    }
    text += entry + " ";
    return true;
}

// Writes `text` to a temporary file beside the options file and renames it over the options
// file, so the file is either the old one or the complete new one. 0, or 1 after perror.
int replace_options_file(const std::string &text) {
    // The temporary name must not end in ".conf": the module loader would read it.
    const std::string temporary =
        std::string(driver_options_path) + "." + std::to_string(getpid()) + ".tmp";
    // The process id keeps two processes that rewrite the file at once from writing into the same
    // temporary file.
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        std::perror("fopen");
        return 1;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fflush moves the stdio buffer to the kernel and fsync moves it to the disk. Both must come
    // before the rename, or a crash could leave the new name on incomplete data.
    written = written && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    if (!written) {
        std::perror("fwrite");
    }
    // The stream is closed even after a failed write, but a second message is printed only if the
    // write itself had succeeded. A close error also keeps the old file in place.
    if (std::fclose(file) != 0 && written) {
        std::perror("fclose");
        written = false;
    }
    if (written && std::rename(temporary.c_str(), driver_options_path) != 0) {
        std::perror("rename");
        written = false;
    }
    if (!written) {
        // Whatever step failed, the options file has not been replaced, and removing the temporary
        // file leaves no litter in the directory.
        unlink(temporary.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

bool driver_param_next_name(const char *names, std::size_t used, std::size_t &position,
                            char (&name)[driver_param_name_size]) {
    // A position at or past the end gives zero bytes left, which is then refused as an empty name
    // instead of wrapping the subtraction.
    const std::size_t left = position < used ? used - position : 0;
    const std::size_t length = strnlen(names + position, left);
    // `length == left` means that no terminator was found inside the list.
    if (length == 0 || length == left || length > longest_name) {
        return false;
    }
    std::memcpy(name, names + position, length);
    name[length] = '\0';
    // Steps over the name and its terminator. For "ab", NUL, "cd", NUL with `used` 6, the position
    // goes from 0 to 3 to 6, and the next call returns false.
    position += length + 1;
    return true;
}

bool driver_options_text(const driver_param_record *records, int count, std::string &text,
                         std::string &refused) {
    // With nothing changed the result is still a valid line holding the prefix alone. Two changed
    // parameters give "options kivara-zarn a=1 b=2 " and the line end. On false, `text` holds a
    // partial line and must not be written.
    text = std::string("options ") + driver_module_name + " ";
    for (int i = 0; i < count; ++i) {
        if (!append_entry(records[i], text, refused)) {
            return false;
        }
    }
    text += "\n";
    return true;
}

int uzcd_param_count(int fd, driver_param_count_record *count) {
    return uzcd_request(fd, uzcd_code::param_count, count);
}

int uzcd_param_names(int fd, driver_param_names_header *list) {
    // The caller's buffer must really have this many bytes behind the header, because they are all
    // read below as well as written.
    const std::uint32_t room = list->length;
    if (room > max_list_bytes) {
        return -ENOMEM;
    }
    auto *request = static_cast<std::uint8_t *>(std::malloc(sizeof *list + room));
    if (request == nullptr) {
        return -ENOMEM;
    }
    const driver_param_names_header head{room, 0};
    std::memcpy(request, &head, sizeof head);
    std::memcpy(request + sizeof head, list + 1, room);
    const int result = uzcd_request(fd, uzcd_code::param_names, request);
    if (result >= 0) {
        driver_param_names_header answered;
        std::memcpy(&answered, request, sizeof answered);
        // The copy is limited to the caller's room even if the driver answers with a greater
        // length. `list->length` still receives the unclamped answer, so callers must apply the
        // limit again before walking the names.
        const std::uint32_t used = answered.length < room ? answered.length : room;
        std::memcpy(list + 1, request + sizeof head, used);
        list->length = answered.length;
    }
    std::free(request);
    return result;
}

int uzcd_param_get(int fd, driver_param_record *record) {
    if (!uzcd_driver_loaded()) {
        // This result is positive, while the allocation failure below is negative, so callers must
        // test for non-zero and not just for a negative value.
        return EINVAL;
    }
    auto *copy = static_cast<driver_param_record *>(std::malloc(sizeof *record));
    if (copy == nullptr) {
        return -ENOMEM;
    }
    std::memcpy(copy, record, sizeof *record);
    const int result = uzcd_request(fd, uzcd_code::param_get, copy);
    // The answer is copied back whatever the result, so after a failure the caller should not rely
    // on the record being unchanged.
    std::memcpy(record, copy, sizeof *record);
    std::free(copy);
    return result;
}

int uzcd_param_set(int fd, driver_param_record *record, std::uint32_t flags) {
    driver_param_set_record set;
    // Clears the reserved bytes and the part of the value its kind does not use, so no stack
    // contents reach the driver.
    std::memset(&set, 0, sizeof set);
    std::memcpy(set.name, record->name, sizeof set.name);
    set.kind = record->kind;
    std::memcpy(&set.value, &record->value, value_bytes(record->kind));

    const bool loaded = uzcd_driver_loaded();
    int result;
    if (loaded) {
        result = uzcd_request(fd, uzcd_code::param_set, &set);
    } else {
        result = (flags & driver_param_accept_no_driver) != 0 ? 0 : EINVAL;
    }
    // The driver's view of name, kind and value goes back to the caller before the result is
    // examined, on failure too.
    std::memcpy(record->name, set.name, sizeof set.name);
    record->kind = set.kind;
    std::memcpy(&record->value, &set.value, value_bytes(set.kind));
    if (result != 0 || (flags & driver_param_persist) == 0) {
        return result;
    }

    auto *current = static_cast<driver_param_record *>(std::calloc(1, sizeof(driver_param_record)));
    if (current == nullptr) {
        return -ENOMEM;
    }
    // The set record has no never_persist field, so the parameter is fetched again by name to
    // learn it. Without a driver the zeroed record stands in and reads as persistable.
    std::memcpy(current->name, record->name, sizeof current->name);
    if (loaded) {
        const int got = uzcd_param_get(fd, current);
        if (got != 0) {
            std::free(current);
            return got;
        }
    } else if ((flags & driver_param_accept_no_driver) == 0) {
        std::free(current);
        return EINVAL;
    }
    const bool persist = current->never_persist == 0;
    std::free(current);
    if (persist) {
        // A failure to write the file is reported by the writer and does not fail the set.
        write_modprobe_options(fd);
    }
    return 0;
}

int uzcd_param_get_all(int fd, driver_param_record **records) {
    *records = nullptr;
    driver_param_count_record count{};
    int result = uzcd_param_count(fd, &count);
    if (result < 0) {
        return result;
    }
    const std::uint32_t room = count.list_bytes;
    if (room > max_list_bytes) {
        return -ENOMEM;
    }
    auto *list = static_cast<driver_param_names_header *>(
        std::malloc(sizeof(driver_param_names_header) + room + 1));
    if (list == nullptr) {
        return -ENOMEM;
    }
    list->length = room;
    list->zero = 0;
    result = uzcd_param_names(fd, list);
    if (result < 0) {
        std::free(list);
        return result;
    }
    // Walk only inside what the driver answered: a short list, a missing terminator or an
    // overlong name fails the fetch instead of leading the walk past the list.
    const char *names = reinterpret_cast<const char *>(list + 1);
    const std::size_t used = list->length < room ? list->length : room;
    // No parameters is a success with `*records` still null, which the caller may pass to
    // std::free.
    if (count.count == 0) {
        std::free(list);
        return 0;
    }
    auto *all =
        static_cast<driver_param_record *>(std::calloc(count.count, sizeof(driver_param_record)));
    // calloc also refuses a count whose product with the record size would overflow.
    if (all == nullptr) {
        std::free(list);
        return -ENOMEM;
    }
    std::size_t position = 0;
    for (std::uint32_t i = 0; i < count.count; ++i) {
        if (!driver_param_next_name(names, used, position, all[i].name)) {
            std::free(all);
            std::free(list);
            return -EINVAL;
        }
        result = uzcd_param_get(fd, &all[i]);
        if (result != 0) {
            std::free(all);
            std::free(list);
            // uzcd_param_get can fail with a positive number, which the caller would take for a
            // parameter count; 22 is therefore returned as -22.
            return result < 0 ? result : -result;
        }
    }
    std::free(list);
    *records = all;
    // The cast cannot overflow: each name took at least two bytes of a list capped at 16777216, so
    // at most 8388608 records get here.
    return static_cast<int>(count.count);
}

int write_modprobe_options(int fd) {
    driver_param_record *records = nullptr;
    const int count = uzcd_param_get_all(fd, &records);
    // A failed fetch and an empty one both end here, so an existing options file is not replaced
    // by a line without entries. Freeing a null pointer is harmless.
    if (count <= 0) {
        std::free(records);
        return 1;
    }
    std::string text;
    std::string refused;
    const bool safe = driver_options_text(records, count, text, refused);
    std::free(records);
    if (!safe) {
        std::fprintf(stderr,
                     "error: driver parameter %s holds a blank or a control character; %s is "
                     "left unchanged\n",
                     refused.c_str(), driver_options_path);
        return 1;
    }
    return replace_options_file(text);
}
