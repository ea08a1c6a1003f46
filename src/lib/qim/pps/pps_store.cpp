// Store operations on single entries: probe, information, read, write, delete, control.
#include <cerrno>
#include <cstring>

#include "qim/driver/uzcd_requests.hpp"
#include "qim/pps/pps_store.hpp"

namespace {

constexpr uint16_t unset_second_id = 0;

pps_key_bytes key_of(uint16_t type, uint16_t first_id, uint16_t second_id) {
    // The zeroing matters for reserved4, which no line below sets and which must go out as zero.
    pps_key_bytes key{};
    key.type = type;
    key.first_id = first_id;
    key.second_id = second_id;
    return key;
}

// Read and write check, in this order: driver and record, their own arguments, the key, the
// PCI refusal; so a bad key neither opens nor sends anything.
pps_result entry_precheck(const pps_device *device, bool arguments_given, uint16_t type,
                          uint16_t first_id, uint16_t second_id) {
    // Each later check runs only while the result is still pps_ok, so the first failure is the one
    // reported.
    pps_result result = pps_store_precheck(device);
    // A second id of 0 is refused here for read and write, before the key rule, which would let it
    // pass. Type 6, first id 1, second id 0 gives pps_invalid_argument from pps_read, while
    // pps_delete sends the same key.
    if (result == pps_ok && (second_id == unset_second_id || !arguments_given)) {
        result = pps_invalid_argument;
    }
    if (result == pps_ok) {
        result = pps_check_key(type, first_id, second_id);
    }
    // Refused here already so that pps_read and pps_write do not allocate an entry for a device
    // that pps_on_open_device would turn away.
    if (result == pps_ok && pps_device_is_pci(device)) {
        result = pps_pci_locator;
    }
    return result;
}

}  // namespace

pps_result pps_store_precheck(const pps_device *device) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    return pps_version_valid(device) ? pps_ok : pps_invalid_argument;
}

// Sends the information request just to see whether it succeeds; the words it returns are dropped.
// Unlike the other operations it does not ask first whether the driver is loaded.
pps_result pps_probe(pps_device *device) {
    if (!pps_version_valid(device)) {
        return pps_invalid_argument;
    }
    return pps_on_open_device(device, [](int fd) {
        pps_info_record record{};
        if (uzcd_pps_info(fd, &record) >= 0) {
            return pps_ok;
        }
        // Does its own mapping because the shared table would turn ENOENT into pps_not_found and
        // ENXIO into pps_no_device, whereas a probe reports its own codes. It runs inside the
        // callback, before closing the device can change errno.
        switch (errno) {
            case ENOENT:
                return pps_probe_no_store;
            case ENXIO:
                return pps_probe_no_device;
            default:
                return pps_failed;
        }
    });
}

pps_result pps_get_info(pps_device *device, pps_info *info) {
    pps_result result = pps_store_precheck(device);
    if (result != pps_ok) {
        return result;
    }
    // The output record is also an input: the caller must have set its version before the call.
    if (!pps_version_valid(info)) {
        return pps_invalid_argument;
    }
    return pps_on_open_device(device, [info](int fd) {
        pps_info_record record{};
        const pps_result sent = pps_result_from_errno(uzcd_pps_info(fd, &record));
        // The caller's record is filled after success alone. Words 1 and 3 come out just as their
        // product, so 3 and 4 give 12, and word 5 is not passed on.
        if (sent == pps_ok) {
            info->word0 = record.word[0];
            info->word2 = record.word[2];
            info->word4 = record.word[4];
            info->fixed = pps_info_fixed;
            info->word1_times_word3 = record.word[1] * record.word[3];
        }
        return sent;
    });
}

pps_result pps_delete(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id) {
    // There is no PCI check here because no buffer is at stake: pps_on_open_device refuses such a
    // device before opening it.
    pps_result result = pps_store_precheck(device);
    if (result == pps_ok) {
        result = pps_check_key(type, first_id, second_id);
    }
    if (result != pps_ok) {
        return result;
    }
    return pps_on_open_device(device, [&](int fd) {
        pps_key record{};
        record.key = key_of(type, first_id, second_id);
        return pps_result_from_errno(uzcd_pps_delete(fd, &record));
    });
}

pps_result pps_read(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id,
                    void *buffer, uint32_t size, uint32_t *length) {
    pps_result result =
        entry_precheck(device, buffer != nullptr && size != 0, type, first_id, second_id);
    if (result != pps_ok) {
        return result;
    }
    // The entry goes out without data but with size bytes of room behind its header, and the
    // driver fills header and data in that one buffer.
    pps_entry *entry = pps_entry_new(key_of(type, first_id, second_id), nullptr, 0, size);
    if (entry == nullptr) {
        return pps_no_memory;
    }
    result = pps_on_open_device(device, [&](int fd) {
        const pps_result sent = pps_result_from_errno(uzcd_pps_read(fd, entry));
        // Also after a refusal for want of space: the driver then tells the length it needs.
        if (length != nullptr) {
            *length = entry->length;
        }
        if (sent != pps_ok) {
            return sent;
        }
        // Guards the copy even when the request succeeded. With size 64 and a reported length of
        // 100, *length becomes 100, the result is pps_too_small and the buffer is left untouched.
        if (entry->length > size) {
            return pps_too_small;
        }
        std::memcpy(buffer, pps_entry_data(entry), entry->length);
        return pps_ok;
    });
    // Returns inside the callback leave just the callback, so every outcome, a failed open
    // included, comes through here and the entry is freed once.
    pps_entry_free(&entry);
    return result;
}

pps_result pps_write(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id,
                     const void *data, uint32_t length) {
    pps_result result =
        entry_precheck(device, data != nullptr && length != 0, type, first_id, second_id);
    if (result != pps_ok) {
        return result;
    }
    // Length and capacity are equal: the entry has exactly the room its data needs.
    pps_entry *entry = pps_entry_new(key_of(type, first_id, second_id), data, length, length);
    if (entry == nullptr) {
        return pps_no_memory;
    }
    result = pps_on_open_device(
        device, [entry](int fd) { return pps_result_from_errno(uzcd_pps_write(fd, entry)); });
    pps_entry_free(&entry);
    return result;
}

pps_result pps_control(pps_device *device, const pps_control_args *control) {
    pps_result result = pps_store_precheck(device);
    // The control arguments carry a version of their own, checked after the device so that a
    // missing driver is reported first.
    if (result == pps_ok && !pps_version_valid(control)) {
        result = pps_invalid_argument;
    }
    if (result != pps_ok) {
        return result;
    }
    return pps_on_open_device(device, [control](int fd) {
        // The values are copied one by one into a zeroed block, since the caller's structure has
        // another layout and reserved1 must be zero.
        pps_control_block block{};
        block.value8 = control->value8;
        block.value_a = control->value_a;
        block.value_b = control->value_b;
        return pps_result_from_errno(uzcd_pps_control(fd, &block));
    });
}
