// Block erase (with one unlock of a locked block) and the whole-flash erase.
#include <cstdio>

#include "zarn/handles/update/nor_bus.hpp"
#include "zarn/handles/update/nor_flash.hpp"

namespace zarn {

namespace {

// One confirmed command at the block's word address: clear status, SETUP, confirm, the status
// poll, then back to read-array mode. False when the flash never became ready.
bool confirmed_command(const csr_context *csr, std::uint32_t block, std::uint16_t setup,
                       std::uint16_t *status) {
    nor_bus::set_address(csr, block >> 1);
    nor_bus::write_cycle(csr, nor_command::clear_status);
    nor_bus::write_cycle(csr, setup);
    nor_bus::write_cycle(csr, nor_command::confirm);
    const bool ready = nor_bus::wait_ready(csr, block, status);
    nor_bus::write_cycle(csr, nor_command::read_array);
    return ready;
}

}  // namespace

namespace nor_bus {

step_result erase_block(const csr_context *csr, std::uint32_t block) {
    std::uint16_t status = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (!confirmed_command(csr, block, nor_command::erase_setup, &status)) {
            return step_result::timed_out;
        }
        if ((status & nor_status::locked) == 0) {
            break;
        }
        std::uint16_t unlock = 0;
        if (!confirmed_command(csr, block, nor_command::lock_setup, &unlock)) {
            return step_result::timed_out;
        }
        if ((unlock & nor_status::program_error) != 0) {
            std::fprintf(stderr, "Error: unlock failed addr %08x  status 0x%x\n", block,
                         static_cast<unsigned>(unlock));
            return step_result::failed;
        }
        // First pass: erase once more now that the block is unlocked; second pass: judge the
        // erase that was just made.
    }
    if ((status & (nor_status::erase_error | nor_status::locked)) != 0) {
        std::fprintf(stderr, "Error: erase failed: block %08x  status 0x%x\n", block,
                     static_cast<unsigned>(status));
        return step_result::failed;
    }
    return step_result::ok;
}

}  // namespace nor_bus

int nor_erase_block(const csr_context *csr, std::uint32_t block) {
    return nor_bus::erase_block(csr, block) == nor_bus::step_result::ok ? 0 : -1;
}

int nor_erase_all(const csr_context *csr, const progress_callback *progress) {
    progress_pacer pacer(progress);
    const auto map = nor_make_block_map(nor_read_id(csr));
    if (!map) {
        return -1;
    }
    const int blocks = map->count();
    // Every block is erased even after a failure, and any failure fails the whole run: a
    // caller that clears the card must not take a half-erased flash for a clean one.
    int result = 0;
    for (int i = 0; i < blocks; ++i) {
        if (nor_erase_block(csr, map->blocks[i].offset) != 0) {
            result = -1;
        }
        pacer.report_if_due(static_cast<std::uint16_t>(100 * i / blocks));
    }
    return result;
}

}  // namespace zarn
