// Entry buffers of the read and write requests: the header, then the data space.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qim/pps/pps.hpp"

uint8_t *pps_entry_data(pps_entry *entry) {
    return reinterpret_cast<uint8_t *>(entry) + pps_entry_header_size;
}

pps_entry *pps_entry_new(const pps_key_bytes &key, const void *data, uint32_t length,
                         uint32_t capacity) {
    // Sized in 64 bits: in 32-bit arithmetic a capacity near 4 GiB would wrap to a few bytes,
    // into which the driver would then write up to the capacity.
    const uint64_t size = uint64_t{std::max(capacity, length)} + pps_entry_header_size;
    const auto bytes = static_cast<size_t>(size);
    if (bytes != size) {
        return nullptr;  // more than this address space can hold
    }
    auto *entry = static_cast<pps_entry *>(std::calloc(1, bytes));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->key = key;
    entry->capacity = capacity;
    if (data != nullptr) {
        std::memcpy(pps_entry_data(entry), data, length);
        entry->length = length;
    }
    return entry;
}

void pps_entry_free(pps_entry **entry) {
    if (entry != nullptr) {
        std::free(*entry);
        *entry = nullptr;
    }
}
