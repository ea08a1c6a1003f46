// Real record lengths: the size field of the code, except for the records whose variable
// data follows a fixed part and whose length the fixed part gives.
#include <cstring>

#include "record.hpp"
#include "request.hpp"

namespace zcdsim {

namespace {

// Bounds a length read from the caller's record, so that a garbage word cannot make the
// simulator read or write far outside the caller's buffer.
constexpr size_t max_record = 16u << 20;

uint32_t word(const uint8_t *arg, size_t off) {
    uint32_t v = 0;
    std::memcpy(&v, arg + off, sizeof v);  // little-endian host, as the records are
    return v;
}

struct VariableLength {
    uint32_t code;
    size_t (*length)(const uint8_t *arg);
};

// Each rule reads the fixed part, which is at least as long as the size in the code.
constexpr VariableLength variable_lengths[] = {
    // raw flash command block: 3960 bytes, then the data (length at +96)
    {0xcf786802, [](const uint8_t *a) -> size_t { return 3960 + size_t{word(a, 96)}; }},
    // media event log read: word 0 is the size of the caller's buffer
    {0xc008680e, [](const uint8_t *a) -> size_t { return word(a, 0) < 8 ? 8 : word(a, 0); }},
    // parameter names: {length, 0, bytes}
    {0x4008683a, [](const uint8_t *a) -> size_t { return 8 + size_t{word(a, 0)}; }},
    // proc-key request: 280 bytes, then the data (size at +256)
    {0xc1186866, [](const uint8_t *a) -> size_t { return 280 + size_t{word(a, 256)}; }},
    // per-LEB erase counts: {0, n, 8 zero bytes} and n u32
    {0x80106888, [](const uint8_t *a) -> size_t { return 16 + 4 * size_t{word(a, 4)}; }},
    // configuration store write: capacity at +8, data length at +12
    {0x401068e2,
     [](const uint8_t *a) -> size_t {
         return 16 + size_t{word(a, 8) > word(a, 12) ? word(a, 8) : word(a, 12)};
     }},
    // configuration store read: capacity at +8
    {0x801068e3, [](const uint8_t *a) -> size_t { return 16 + size_t{word(a, 8)}; }},
};

// Which code numbers have a rule: every request asks, and almost none has one.
struct RuleNumbers {
    uint64_t bits[4] = {};
    constexpr RuleNumbers() {
        for (const auto &rule : variable_lengths) {
            bits[code_number(rule.code) / 64] |= uint64_t{1} << (code_number(rule.code) % 64);
        }
    }
    constexpr bool has(uint32_t code) const {
        return (bits[code_number(code) / 64] >> (code_number(code) % 64) & 1) != 0;
    }
};
constexpr RuleNumbers rule_numbers;

}  // namespace

size_t real_length(uint32_t code, const uint8_t *arg) {
    if (arg == nullptr) {
        return 0;
    }
    if (!rule_numbers.has(code)) {
        return code_size(code);
    }
    for (const auto &rule : variable_lengths) {
        if (rule.code == code) {
            const size_t n = rule.length(arg);
            return n > max_record ? max_record : n;
        }
    }
    return code_size(code);
}

}  // namespace zcdsim
