// Request codes of the card driver: how a 32-bit ioctl number is put together from its
// direction, record size, type and number, and how it is taken apart again. The driver fixes
// every code; the request table states them in full and checks them against these helpers.
#pragma once

#include <cstdint>

enum class uzcd_dir : uint32_t {
    none = 0,   // no record
    write = 1,  // the library hands the record to the driver
    read = 2,   // the driver fills the record
    both = 3,   // the driver reads the record and answers in it
};

inline constexpr uint32_t uzcd_ioc_nr_bits = 8;
inline constexpr uint32_t uzcd_ioc_type_bits = 8;
inline constexpr uint32_t uzcd_ioc_size_bits = 14;
inline constexpr uint32_t uzcd_ioc_type_shift = uzcd_ioc_nr_bits;
inline constexpr uint32_t uzcd_ioc_size_shift = uzcd_ioc_type_shift + uzcd_ioc_type_bits;
inline constexpr uint32_t uzcd_ioc_dir_shift = uzcd_ioc_size_shift + uzcd_ioc_size_bits;

constexpr uint32_t uzcd_ioc(uzcd_dir dir, uint32_t size, char type, uint32_t nr) {
    return (static_cast<uint32_t>(dir) << uzcd_ioc_dir_shift) |
           ((size & ((1u << uzcd_ioc_size_bits) - 1)) << uzcd_ioc_size_shift) |
           (static_cast<uint32_t>(static_cast<unsigned char>(type)) << uzcd_ioc_type_shift) |
           (nr & 0xffu);
}

constexpr uzcd_dir uzcd_ioc_dir(uint32_t code) {
    return static_cast<uzcd_dir>(code >> uzcd_ioc_dir_shift);
}
constexpr uint32_t uzcd_ioc_size(uint32_t code) {
    return (code >> uzcd_ioc_size_shift) & ((1u << uzcd_ioc_size_bits) - 1);
}
constexpr char uzcd_ioc_type(uint32_t code) {
    return static_cast<char>((code >> uzcd_ioc_type_shift) & 0xffu);
}
constexpr uint32_t uzcd_ioc_nr(uint32_t code) {
    return code & 0xffu;
}
