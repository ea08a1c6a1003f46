// Identification of the flash part and its block maps.
#include <cstdio>

#include "zarn/handles/update/nor_bus.hpp"
#include "zarn/handles/update/nor_flash.hpp"

namespace zarn {

namespace {

constexpr std::uint32_t large_block_words = 0x10000;  // 128 KiB
constexpr std::uint32_t small_block_words = 0x4000;   // 32 KiB
// Together with the small blocks this makes 259 entries, one less than the map's capacity of 260,
// so the last entry stays zero and ends the map.
constexpr int large_blocks = 255;
constexpr int small_blocks = 4;

// Appends COUNT blocks of SIZE_WORDS words from byte offset START at index *NEXT.
void append_blocks(nor_block_map &map, int *next, std::uint32_t start, int count,
                   std::uint32_t size_words) {
    for (int i = 0; i < count; ++i) {
        // Offsets count bytes and sizes count 16-bit words, hence the factor 2.
        map.blocks[*next].offset = start + static_cast<std::uint32_t>(i) * size_words * 2;
        map.blocks[*next].size_words = size_words;
        ++*next;
    }
}

}  // namespace

int nor_block_map::count() const {
    int n = 0;
    // The size marks the end, not the offset, because the first block's offset is 0 too; the
    // capacity test comes first so a full map is not read past its end.
    while (n < capacity && blocks[n].size_words != 0) {
        ++n;
    }
    return n;
}

int nor_block_map::index_of_start(std::uint32_t byte_address) const {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        if (blocks[i].offset == byte_address) {
            return i;
        }
    }
    return -1;
}

std::uint16_t nor_read_id(const csr_context *csr) {
    nor_bus::command_at(csr, 0, nor_command::read_identifier);
    nor_bus::read_cycle(csr);  // manufacturer code, not used
    nor_bus::set_address(csr, 1);
    const std::uint16_t id = nor_bus::read_cycle(csr);
    // Without this the part would keep answering reads with identifier data instead of flash
    // contents.
    nor_bus::write_cycle(csr, nor_command::read_array);
    return id;
}

std::unique_ptr<nor_block_map> nor_make_block_map(std::uint16_t device_id) {
    auto map = std::make_unique<nor_block_map>();
    int next = 0;
    // 255 * 0x10000 * 2 = 0x1FE0000, the byte offset where the top-boot part's four small blocks
    // begin; they end at 0x2000000.
    const std::uint32_t large_area = large_blocks * large_block_words * 2;
    switch (device_id) {
        case nor_part::top_boot:
            append_blocks(*map, &next, 0, large_blocks, large_block_words);
            append_blocks(*map, &next, large_area, small_blocks, small_block_words);
            break;
        case nor_part::bottom_boot:
            append_blocks(*map, &next, 0, small_blocks, small_block_words);
            // The large blocks start after 4 * 0x4000 * 2 = 0x20000 bytes.
            append_blocks(*map, &next, small_blocks * small_block_words * 2, large_blocks,
                          large_block_words);
            break;
        default:
            std::fprintf(stderr, "Error: Unknown flash part.  Device ID=0x%04x\n",
                         static_cast<unsigned>(device_id));
            // On null, nor_erase_all gives up before it erases anything.
            return nullptr;
    }
    return map;
}

}  // namespace zarn
