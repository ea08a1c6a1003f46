// Header and sections of an XMEGA image.
#include "zarn/handles/update/xmega_image.hpp"

#include "zarn/handles/update/pdi_bridge.hpp"

namespace zarn {

namespace {

// Turns a raw image into a checked section table and maps each section kind to the memory it is
// written to. No data is copied: the parsed image points into the caller's bytes, which must
// outlive it. Parsing checks only the header, so a section's range has to pass
// xmega_section_inside, and its length the size from xmega_memory_of, before its data is used.
constexpr std::size_t shortest_image = 132;
constexpr std::uint32_t image_version = 1;
constexpr std::size_t header_length = 12;
constexpr std::size_t section_entry = 12;

std::uint32_t u32_at(const std::uint8_t *p) {
    // The casts come before the shifts because a plain byte of 0x80 or more, shifted by 24, would
    // not fit an int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool xmega_image_parse(const std::uint8_t *bytes, std::size_t size, xmega_image &image) {
    if (bytes == nullptr || size < shortest_image || u32_at(bytes) != image_version) {
        return false;
    }
    const std::uint32_t count = u32_at(bytes + 8);
    if (count > xmega_max_sections) {
        return false;
    }
    // From here on the caller's image is overwritten, even if a missing fuse section still makes
    // the result false.
    image = xmega_image{};
    image.bytes = bytes;
    image.size = size;
    image.count = count;
    // COUNT is no valid index, so it marks that no fuse section was found yet; the first one found
    // is kept.
    std::size_t fuses = count;
    for (std::size_t i = 0; i < count; ++i) {
        // The longest table ends at 12 + 9 * 12 = 120 bytes, below the 132-byte minimum, so these
        // reads stay inside the image.
        const std::uint8_t *e = bytes + header_length + section_entry * i;
        image.sections[i] = {u32_at(e), u32_at(e + 4), u32_at(e + 8)};
        if (fuses == count && image.sections[i].kind == xmega_section_kind::fuses) {
            fuses = i;
        }
    }
    if (fuses == count) {
        return false;  // also an image without sections
    }
    // The fuses go first; the others keep their order.
    const xmega_section first = image.sections[fuses];
    for (std::size_t i = fuses; i > 0; --i) {
        image.sections[i] = image.sections[i - 1];
    }
    image.sections[0] = first;
    return true;
}

bool xmega_section_inside(const xmega_image &image, const xmega_section &section) {
    // Subtracting avoids the wrap that offset + length could have: with size 200, offset 190 and
    // length 20, 20 <= 10 fails.
    return section.offset <= image.size && section.length <= image.size - section.offset;
}

bool xmega_memory_of(std::uint32_t kind, xmega_memory &memory) {
    struct entry {
        std::uint32_t kind;
        xmega_memory memory;
    };
    static constexpr entry table[] = {
        {xmega_section_kind::application,
         {pdi_address::application, 128 * 1024, nvm_command::write_application_page,
          nvm_command::read_nvm}},
        {xmega_section_kind::boot,
         {pdi_address::boot, 8 * 1024, nvm_command::write_boot_page, nvm_command::read_nvm}},
        {xmega_section_kind::user_signature,
         {pdi_address::user_signature, 512, nvm_command::write_user_signature,
          nvm_command::read_user_signature}},
        {xmega_section_kind::fuses,
         {pdi_address::fuses, 8, nvm_command::write_fuse, nvm_command::read_fuses}},
    };
    for (const entry &e : table) {
        if (e.kind == kind) {
            memory = e.memory;
            return true;
        }
    }
    return false;
}

}  // namespace zarn
