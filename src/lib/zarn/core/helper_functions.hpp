// Pure helper functions shared by several handle kinds: firmware version comparison, PCIe
// link arithmetic, board-kind facts, and the texts of a PCI address and of a device's place
// on its adapter.
#pragma once

#include <zarn/util.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarn {

// One firmware version. `form` tells which numbers mean something.
struct firmware_version {
    enum form_code : std::int32_t {
        invalid = -1,       // no version
        three_part = 0,     // major.minor.micro
        four_part = 1,      // major.minor.micro.revision
        revision_only = 2,  // only the build number in `revision`
    };

    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t micro = 0;
    std::uint32_t revision = 0;
    std::int32_t form = invalid;

    // helper_functions::version_compare(*this, other, mask_revision).
    int version_record_compare(const firmware_version &other, bool mask_revision) const;
};
static_assert(sizeof(firmware_version) == 20, "five 32-bit fields, no padding");

// Static functions only; no instance is ever made.
class helper_functions {
  public:
    helper_functions() = delete;

    // How b stands to a: 1 when b is higher, -1 when lower (or b invalid), 0 when equal;
    // 1 when only a is invalid. When either is revision-only, only the revisions count (as
    // signed 32-bit numbers, top two bits cleared when mask_revision is set); otherwise the
    // four numbers count in order, unsigned and unmasked.
    static int version_compare(firmware_version a, firmware_version b, bool mask_revision);

    // Link speed code 1, 2, 3 (2.5, 5, 8 GT/s) to speed index 0, 1, 2; false and index
    // untouched for any other code.
    static bool pcie_speed_index(std::uint32_t speed_code, std::uint32_t *speed_index);

    // Usable link bandwidth in megabytes per second; 0 for an unknown speed index.
    static float pcie_bandwidth_mbps(std::uint32_t speed_index, std::uint8_t lanes);

    // 2 when the bandwidth reaches `required`, 1 when it reaches `minimum`, else 0. A NaN
    // comparison counts as reaching the value.
    static int classify_pcie_bandwidth(float bandwidth, float minimum, float required);

    // Error kind 1 to 4 (correctable, non-fatal, fatal, unsupported request) to bit 0 to 3 of
    // the PCIe Device Status error bits; 0 for any other kind.
    static int pcie_error_flag(std::uint32_t error_flags, int error_kind);

    // Milli-units to units.
    static float milli_to_unit(std::uint32_t value);

    // Board-kind code 1 to 16 to board kind 0 to 15; false for other codes.
    static bool board_kind_from_code(std::uint32_t code, std::uint32_t *board_kind);

    // Number of devices a board of this kind carries; false (count untouched) for the kinds
    // whose count is not fixed.
    static bool expected_device_count(std::uint32_t board_kind, std::uint16_t *count);

    // "bb:dd.f" in lower-case hexadecimal, e.g. "05:00.0".
    static std::string format_pci_address(std::uint8_t bus, std::uint8_t device,
                                          std::uint8_t function);

    // The device's place on its adapter by board-kind code and port, e.g. "0 Center" or
    // "2 Upper". False (and an empty text) for the boards that give no location.
    static bool format_location_in_adapter(std::uint32_t board_code, std::uint16_t port,
                                           std::string *text);

    // Every byte as two lower-case hexadecimal digits, in buffer order.
    static std::string bytes_to_hex(const void *buffer, std::size_t length);

    // Calls the callback, when there is one, with a, b, the percentage capped at 100, and c.
    static void forward_progress(zarn_progress_callback_t callback, std::uint32_t a,
                                 std::uint32_t b, void *c, std::int16_t percent);
};

}  // namespace zarn
