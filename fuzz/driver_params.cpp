// The driver's parameter answers: the name list of 'h'58 walked as the library walks it, the
// records of 'h'54 turned into the options file the module loader reads as root, and the
// preallocation list held in one text parameter. The options text must stay one line of
// "name=value" entries whatever the records hold.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qim/driver/driver_params.hpp"
#include "zarn/handles/kiv_handle_prealloc.hpp"

using namespace zarn;

namespace {

// Takes bytes from the front of the input; what is missing reads as zero.
struct input {
    const std::uint8_t *at;
    std::size_t left;

    std::uint8_t byte() {
        if (left == 0) {
            return 0;
        }
        --left;
        return *at++;
    }
    void bytes(void *out, std::size_t n) {
        const std::size_t taken = n < left ? n : left;
        std::memcpy(out, at, taken);
        at += taken;
        left -= taken;
    }
};

void walk_names(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const unsigned count = data[0];
    const char *names = reinterpret_cast<const char *>(data + 1);
    const std::size_t used = size - 1;
    std::size_t position = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t before = position;
        char name[driver_param_name_size];
        if (!driver_param_next_name(names, used, position, name)) {
            if (position != before) {
                __builtin_trap();
            }
            return;
        }
        const std::size_t length = std::strlen(name);
        if (length == 0 || length >= driver_param_name_size || position != before + length + 1 ||
            position > used || std::memcmp(name, names + before, length) != 0) {
            __builtin_trap();
        }
    }
}

// A record from the input: kind, flags, the two names, then the default and current value
// in the kind's form (a text as a length and its bytes, an array as a count and its values).
void read_record(input &in, driver_param_record &record) {
    record.kind = in.byte() % 5;
    const std::uint8_t flags = in.byte();
    record.never_persist = flags & 1;
    in.bytes(record.name, in.byte() % driver_param_name_size);
    in.bytes(record.module_name, in.byte() % driver_param_name_size);
    for (int which = 0; which < 2; ++which) {
        if (record.kind == driver_param_kind_text) {
            const std::size_t n = (in.byte() | in.byte() << 8) % (driver_param_text_size + 1);
            in.bytes(which == 0 ? record.default_value.text : record.value.text, n);
        } else if (record.kind == driver_param_kind_array) {
            driver_param_array &array =
                which == 0 ? record.default_value.array : record.value.array;
            in.bytes(&array.count, sizeof array.count);
            const std::size_t n = array.count < driver_param_array_max ? array.count : 16;
            in.bytes(array.values, n * sizeof array.values[0]);
        } else {
            in.bytes(which == 0 ? &record.default_value.integer : &record.value.integer, 4);
        }
    }
}

void build_options(const std::uint8_t *data, std::size_t size) {
    input in{data, size};
    const int count = in.byte() % 8;
    std::vector<driver_param_record> records(static_cast<std::size_t>(count));
    for (driver_param_record &record : records) {
        std::memset(&record, 0, sizeof record);
        read_record(in, record);
    }
    std::string text;
    std::string refused;
    if (!driver_options_text(records.data(), count, text, refused)) {
        return;
    }
    const std::string head = "options kivara-zarn ";
    if (text.compare(0, head.size(), head) != 0 || text.back() != '\n') {
        __builtin_trap();
    }
    for (std::size_t i = head.size(); i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < ' ' || c == 0x7f || (c == ' ' && text[i - 1] == ' ')) {
            __builtin_trap();
        }
    }
}

void edit_prealloc_list(const std::uint8_t *data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char *>(data), size);
    const std::size_t split = all.find('\n');
    if (split == std::string_view::npos) {
        return;
    }
    std::string list(all.substr(0, split));
    const std::string_view serial = all.substr(split + 1);
    const bool plain = list.find('*') == std::string::npos;
    if (serial_listable(serial) && plain &&
        !serial_in_list(serial, list_with_serial(list, serial))) {
        __builtin_trap();
    }
    remove_serial_from_list(list, serial);
    if (serial_in_list(serial, list)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    walk_names(data, size);
    build_options(data, size);
    edit_prealloc_list(data, size);
    return 0;
}
