// The image the card's XMEGA micro-controllers are programmed from (little-endian): u32 format
// version 1, u32 (not read), u32 section count 1 to 9, then per section u32 kind, u32 offset of
// its data from the image start, u32 length. Kinds: 1 application flash, 2 boot flash, 3 user
// signature row, 4 fuses; others are passed over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn {

struct xmega_section_kind {
    static constexpr std::uint32_t application = 1;
    static constexpr std::uint32_t boot = 2;
    static constexpr std::uint32_t user_signature = 3;
    static constexpr std::uint32_t fuses = 4;
};

constexpr std::size_t xmega_max_sections = 9;

struct xmega_section {
    std::uint32_t kind = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct xmega_image {
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    std::size_t count = 0;
    xmega_section sections[xmega_max_sections];  // the fuses first, the rest in image order
};

// Reads the header: false for an image of 131 bytes or less, another version, no or more than
// 9 sections, or no fuse section.
bool xmega_image_parse(const std::uint8_t *bytes, std::size_t size, xmega_image &image);

// True when the section's data lies inside the image (without wrapping).
bool xmega_section_inside(const xmega_image &image, const xmega_section &section);

// The memory a section goes to: base address, size, write and read-back commands; false for
// kinds that are passed over.
struct xmega_memory {
    std::uint32_t base;
    std::uint32_t size;
    std::uint8_t write_command;
    std::uint8_t read_command;
};
bool xmega_memory_of(std::uint32_t kind, xmega_memory &memory);

}  // namespace zarn
