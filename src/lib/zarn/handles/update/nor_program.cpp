// Buffered programming of an image into the NOR flash: compare, erase and program block by
// block with retries, then read everything back.
#include <cstdio>

#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/nor_bus.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn {

namespace {

constexpr int retries_per_block = 5;
constexpr std::uint32_t chunk_words = 32;  // the part's write buffer

// The image as 16-bit little-endian words. The high byte of the last word of an odd-sized
// image lies beyond the image and counts as erased (0xFF).
class image_words {
  public:
    image_words(const void *image, std::uint32_t bytes)
        : bytes_(static_cast<const unsigned char *>(image)), size_(bytes) {}

    std::uint16_t at(std::uint32_t byte_offset) const {
        const std::uint16_t low = bytes_[byte_offset];
        const std::uint16_t high = byte_offset + 1 < size_ ? bytes_[byte_offset + 1] : 0xFF;
        return static_cast<std::uint16_t>(high << 8 | low);
    }
    const unsigned char *position(std::uint32_t byte_offset) const { return bytes_ + byte_offset; }
    std::uint32_t size() const { return size_; }

  private:
    const unsigned char *bytes_;
    std::uint32_t size_;
};

// The part of the image that falls into one block: image offsets [first, end).
struct block_span {
    std::uint32_t block = 0;  // byte address of the block
    std::uint32_t first = 0;  // image offset of the block's first byte
    std::uint32_t end = 0;    // image offset just past the block's last covered byte
};

block_span span_of(const nor_block &block, std::uint32_t address, std::uint32_t bytes) {
    block_span span;
    span.block = block.offset;
    span.first = block.offset - address;
    const std::uint32_t block_end = block.end() - address;
    span.end = block_end < bytes ? block_end : bytes;
    return span;
}

std::uint16_t percent_of(std::uint64_t done, std::uint32_t bytes) {
    return static_cast<std::uint16_t>(done * 100 / (2 * static_cast<std::uint64_t>(bytes)));
}

// True when every image word of the span reads back equal.
bool span_matches(const csr_context *csr, const image_words &image, const block_span &span,
                  std::uint32_t address) {
    for (std::uint32_t off = span.first; off < span.end; off += 2) {
        if (nor_read_word(csr, address + off) != image.at(off)) {
            return false;
        }
    }
    return true;
}

using nor_bus::step_result;

// Programs the span in chunks of the write buffer's size.
step_result program_span(const csr_context *csr, const image_words &image, const block_span &span,
                         std::uint32_t address) {
    const std::uint32_t block_word = span.block >> 1;
    for (std::uint32_t chunk = span.first; chunk < span.end; chunk += chunk_words * 2) {
        const std::uint32_t chunk_end =
            chunk + chunk_words * 2 < span.end ? chunk + chunk_words * 2 : span.end;
        const std::uint32_t words = (chunk_end - chunk + 1) / 2;
        nor_bus::command_at(csr, block_word, nor_command::clear_status);
        if (!nor_bus::wait_write_buffer(csr, span.block)) {
            return step_result::timed_out;
        }
        nor_bus::write_cycle(csr, words - 1);
        for (std::uint32_t off = chunk; off < chunk_end; off += 2) {
            nor_bus::set_address(csr, (address + off) >> 1);
            nor_bus::write_cycle(csr, image.at(off));
        }
        nor_bus::command_at(csr, block_word, nor_command::confirm);
        std::uint16_t status = 0;
        const bool ready = nor_bus::wait_ready(csr, span.block, &status);
        nor_bus::write_cycle(csr, nor_command::read_array);
        if (!ready) {
            return step_result::timed_out;
        }
        if ((status & nor_status::program_error) != 0) {
            return step_result::failed;
        }
    }
    return step_result::ok;
}

// Brings one block's span to the image: unchanged blocks are only read. Every erase and
// program attempt, failed or not, uses one of the block's retries and is followed by a new
// comparison, so a block sees at most six attempts.
bool write_block(const csr_context *csr, const image_words &image, const block_span &span,
                 std::uint32_t address) {
    int retries = retries_per_block;
    while (!span_matches(csr, image, span, address)) {
        step_result step = nor_bus::erase_block(csr, span.block);
        if (step == step_result::ok) {
            step = program_span(csr, image, span, address);
        }
        if (step == step_result::timed_out) {
            return false;
        }
        if (retries == 0) {
            return false;
        }
        --retries;
    }
    return true;
}

}  // namespace

int nor_program(const csr_context *csr, const void *image, std::uint32_t bytes,
                std::uint32_t address, const progress_callback *progress) {
    progress_pacer pacer(progress);
    const auto map = nor_make_block_map(nor_read_id(csr));
    if (!map) {
        return -1;
    }
    if (address == nor_layout::default_address) {
        address = nor_layout::default_controller_address(bytes);
    }
    const int first = map->index_of_start(address);
    if (first < 0) {
        std::fprintf(stderr, "Error: Target address 0x%08x is not block aligned.\n", address);
        return -1;
    }
    // Refuse before anything is erased: the passes end with the map, and the tail of a longer
    // image would be neither written nor verified.
    const int blocks = map->count();
    const std::uint64_t flash_end = map->blocks[blocks - 1].end();
    if (static_cast<std::uint64_t>(address) + bytes > flash_end) {
        std::fprintf(stderr, "Error: Image of %u bytes at 0x%08x runs past the end of the flash.\n",
                     bytes, address);
        return -1;
    }

    const image_words words(image, bytes);
    for (int i = first; i < blocks && map->blocks[i].offset - address < bytes; ++i) {
        const block_span span = span_of(map->blocks[i], address, bytes);
        if (!write_block(csr, words, span, address)) {
            return -1;
        }
        pacer.report_if_due(percent_of(span.end, bytes));
    }

    for (int i = first; i < blocks && map->blocks[i].offset - address < bytes; ++i) {
        const block_span span = span_of(map->blocks[i], address, bytes);
        for (std::uint32_t off = span.first; off < span.end; off += 2) {
            if (nor_read_word(csr, address + off) != words.at(off)) {
                const std::uint16_t flash = nor_read_word(csr, address + off);
                std::fprintf(stderr, "Error: NOR comparison error: BUF %p[%04x] NOR %08x[%04x]\n",
                             static_cast<const void *>(words.position(off)),
                             static_cast<unsigned>(words.at(off)), address + off,
                             static_cast<unsigned>(flash));
                return 1;
            }
        }
        pacer.report_if_due(percent_of(static_cast<std::uint64_t>(span.end) + bytes, bytes));
    }

    csr_write32(csr, 1, csr->block_8000 + firmware_register::nor_programmed);
    return 0;
}

}  // namespace zarn
