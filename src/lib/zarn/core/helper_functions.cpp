// Shared helper functions of the handle kinds (see helper_functions.hpp).
#include "zarn/core/helper_functions.hpp"

#include <cstdio>

namespace zarn {

// The result describes `other` relative to this version: 1 means that `other` is higher.
int firmware_version::version_record_compare(const firmware_version &other,
                                             bool mask_revision) const {
    return helper_functions::version_compare(*this, other, mask_revision);
}

int helper_functions::version_compare(firmware_version a, firmware_version b, bool mask_revision) {
    // Testing b first decides the case where both are invalid: the result is -1, not 0. Swapping
    // the arguments therefore does not always flip the sign, which rules this out as a sort order.
    if (b.form == firmware_version::invalid) {
        return -1;
    }
    if (a.form == firmware_version::invalid) {
        return 1;
    }
    if (a.form == firmware_version::revision_only || b.form == firmware_version::revision_only) {
        // Build numbers may carry flag bits on top; the mask compares the number alone.
        const std::uint32_t mask = mask_revision ? 0x3FFFFFFFu : 0xFFFFFFFFu;
        // With the mask, 0xC0000005 compares as 5. Without it the top bit makes the number
        // negative, so it ranks below every plain build number.
        const auto rev_a = static_cast<std::int32_t>(a.revision & mask);
        const auto rev_b = static_cast<std::int32_t>(b.revision & mask);
        return rev_a > rev_b ? -1 : (rev_b > rev_a ? 1 : 0);
    }
    // The first differing number decides: 1.10.0 against 1.9.5 stops at 10 versus 9 and gives -1.
    // The revision is compared for three-part versions too, so it must stay 0 there to have no
    // effect.
    const std::uint32_t parts_a[] = {a.major, a.minor, a.micro, a.revision};
    const std::uint32_t parts_b[] = {b.major, b.minor, b.micro, b.revision};
    for (int i = 0; i < 4; ++i) {
        if (parts_a[i] != parts_b[i]) {
            return parts_b[i] > parts_a[i] ? 1 : -1;
        }
    }
    return 0;
}

bool helper_functions::pcie_speed_index(std::uint32_t speed_code, std::uint32_t *speed_index) {
    if (speed_code < 1 || speed_code > 3) {
        return false;
    }
    // A null output pointer is allowed, which turns the call into a mere check of the code.
    if (speed_index != nullptr) {
        *speed_index = speed_code - 1;
    }
    return true;
}

float helper_functions::pcie_bandwidth_mbps(std::uint32_t speed_index, std::uint8_t lanes) {
    // Transfer rate per lane in GT/s and the share of it left after line coding (8b/10b up to
    // 5 GT/s, 128b/130b at 8 GT/s).
    constexpr float rates[] = {2.5f, 5.0f, 8.0f};
    constexpr float efficiency[] = {0.8f, 0.8f, 128.0f / 130.0f};
    // Must come before the table lookups, as both arrays have just three entries.
    if (speed_index > 2) {
        return 0.0f;
    }
    // Index 0 with 4 lanes gives 4 * 2.5 * 0.8 = 8 gigabits per second; dividing by 8 and
    // multiplying by 1000 makes that 1000 megabytes per second.
    const double bits_per_second_g =
        static_cast<double>(lanes) * rates[speed_index] * efficiency[speed_index];
    return static_cast<float>(bits_per_second_g * 0.125 * 1000.0);
}

// The higher grade is tested first. With minimum 1000 and required 2000, a bandwidth of 1500 fails
// the first test, passes the second and gives 1.
int helper_functions::classify_pcie_bandwidth(float bandwidth, float minimum, float required) {
    // Written as "not below" so that a NaN on either side counts as reaching the value.
    if (!(bandwidth < required)) {
        return 2;
    }
    if (!(bandwidth < minimum)) {
        return 1;
    }
    return 0;
}

int helper_functions::pcie_error_flag(std::uint32_t error_flags, int error_kind) {
    // Keeps the shift below within 0 to 3; kind 0 would otherwise shift by a negative amount,
    // which is undefined.
    if (error_kind < 1 || error_kind > 4) {
        return 0;
    }
    return static_cast<int>((error_flags >> (error_kind - 1)) & 1u);
}

float helper_functions::milli_to_unit(std::uint32_t value) {
    // The double divisor keeps the fraction: 1500 becomes 1.5, where integer division would give
    // 1.
    return static_cast<float>(value / 1000.0);
}

bool helper_functions::board_kind_from_code(std::uint32_t code, std::uint32_t *board_kind) {
    // Code 0 has to be refused, since subtracting 1 from it would wrap to the largest 32-bit
    // value.
    if (code < 1 || code > 16) {
        return false;
    }
    if (board_kind != nullptr) {
        *board_kind = code - 1;
    }
    return true;
}

bool helper_functions::expected_device_count(std::uint32_t board_kind, std::uint16_t *count) {
    std::uint16_t devices = 0;
    // These are board kinds counted from 0, as board_kind_from_code delivers them, whereas
    // format_location_in_adapter switches on the codes counted from 1. Kinds 3 and 4 here are
    // codes 4 and 5 there.
    switch (board_kind) {
        case 1:
        case 2:
        case 13:
            devices = 2;
            break;
        case 3:
        case 4:
            devices = 8;
            break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 12:
        case 15:
            return false;  // boards whose device count is not fixed
        default:
            devices = 1;  // 0, 10, 11, 14 and every kind above 15
            break;
    }
    if (count != nullptr) {
        *count = devices;
    }
    return true;
}

std::string helper_functions::format_pci_address(std::uint8_t bus, std::uint8_t device,
                                                 std::uint8_t function) {
    // The longest possible text, "ff:ff.ff", needs 9 bytes with its terminator, so nothing is cut.
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", static_cast<unsigned>(bus),
                  static_cast<unsigned>(device), static_cast<unsigned>(function));
    return text;
}

bool helper_functions::format_location_in_adapter(std::uint32_t board_code, std::uint16_t port,
                                                  std::string *text) {
    std::string location;
    bool known = true;
    switch (board_code) {
        case 1:
        case 11:
        case 12:
        case 15:  // one device per board
            location = std::to_string(port) + " Center";
            break;
        case 2:
        case 3:
        case 14:  // two devices, one above the other
            // Any port other than 0 and 1 yields "Unknown", yet the function still returns true
            // because the board itself is known.
            location = port == 0 ? "0 Upper" : port == 1 ? "1 Lower" : "Unknown";
            break;
        case 4:
        case 5:  // eight devices: ports 0-3 on the lower row, 4-7 on the upper one
            location =
                port < 4 ? std::to_string(port) + " Lower" : std::to_string(port - 4) + " Upper";
            break;
        default:
            // Codes above 16 are newer boards: known, but without a location text.
            known = board_code > 16;
            break;
    }
    // Written even when the result is false, so the caller's earlier text is replaced by an empty
    // one.
    if (text != nullptr) {
        *text = location;
    }
    return known;
}

std::string helper_functions::bytes_to_hex(const void *buffer, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0xA7 becomes "a7". Reading the buffer as unsigned char keeps the table
        // index within 0 to 15.
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0x0F]);
    }
    return hex;
}

void helper_functions::forward_progress(zarn_progress_callback_t callback, std::uint32_t a,
                                        std::uint32_t b, void *c, std::int16_t percent) {
    if (callback != nullptr) {
        // Only the upper end is limited: 130 is passed on as 100, a negative percentage unchanged.
        // The callback takes the percentage before `c`, unlike this function's own parameter
        // order.
        callback(a, b, percent > 100 ? static_cast<std::int16_t>(100) : percent, c);
    }
}

}  // namespace zarn
