// The fixed places in the card's 32 MiB NOR flash and the formats found there: the controller
// image, the option ROM with its header and trailer, the version block and the statistics
// carry-over block.
#pragma once

#include <cstdint>

namespace zarn {

struct nor_layout {
    static constexpr std::uint32_t flash_bytes = 32u << 20;

    // An address option of all ones asks for the default place.
    static constexpr std::uint32_t default_address = 0xFFFFFFFFu;

    // Controller image: the low half of the flash, except for the two image sizes that are
    // known to belong at 16 MiB.
    static constexpr std::uint32_t controller_image_low = 0x800000;
    static constexpr std::uint32_t controller_image_high = 0x1000000;
    static constexpr std::uint32_t large_image_threshold = 9232443;  // longer: high
    static constexpr std::uint32_t high_image_exact_size = 7694092;  // exactly this: high

    // Option ROM. 0xCAFECAFE in the base register stands for the default base.
    static constexpr std::uint32_t optrom_default_base = 0x1E00000;
    static constexpr std::uint32_t optrom_unprogrammed_base = 0xCAFECAFEu;
    static constexpr std::uint32_t optrom_lowest_address = 0xA00000;
    static constexpr std::uint32_t optrom_highest_address = 0xFFFFFFF;
    static constexpr std::uint32_t optrom_pad_bytes = 16u << 10;  // image + trailer padded to this

    // Version block: holds the marker while it holds firmware-version data.
    static constexpr std::uint32_t version_block = 0x1DC0000;
    static constexpr std::uint32_t version_marker = 0xCAFED00Du;

    // Statistics carry-over block.
    static constexpr std::uint32_t statistics_block = 0x1DE0000;
    static constexpr std::uint32_t statistics_block_bytes = 0x20000;

    // Byte address of a controller image of IMAGE_BYTES bytes when no address was given.
    static constexpr std::uint32_t default_controller_address(std::uint32_t image_bytes) {
        return image_bytes > large_image_threshold || image_bytes == high_image_exact_size
                   ? controller_image_high
                   : controller_image_low;
    }
};

// PCI expansion-ROM header of the option ROM (UEFI kind), as the first bytes of the image.
struct optrom_format {
    static constexpr std::uint16_t signature = 0xAA55;
    static constexpr std::uint16_t signature_swapped = 0x55AA;  // accepted, but not enabled
    static constexpr std::uint32_t efi_signature = 0x0EF1;
    static constexpr std::uint32_t size_unit = 512;  // image size is counted in these
    static constexpr std::uint16_t largest_size_units = 2047;
    static constexpr std::uint32_t header_bytes = 28;
    // The trailer stands right after the image: magic, then major, minor, micro, revision
    // and image kind (little-endian u32 each).
    static constexpr std::uint32_t trailer_magic = 0xEF10B001u;
    static constexpr std::uint32_t trailer_bytes = 24;
};

}  // namespace zarn
