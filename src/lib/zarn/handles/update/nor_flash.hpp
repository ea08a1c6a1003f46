// The card's NOR flash, reached through three controller registers that drive the flash bus
// cycle by cycle: identification, block maps, erase, buffered program with read-back
// verification, and plain reads.
//
// Every operation is a sequence of register accesses on the card's register context. The
// caller opens the NOR window (nor_window_open, which also takes the card's window lock)
// before any flash operation and closes it afterwards; the operations leave the window
// enabled and the flash in read-array mode.
//
// The operations print their diagnostics on standard error ("Error: ..." lines) and answer 0
// or a negative number; callers map that to an SDK error of their own.
#pragma once

#include <zarn/csr.h>

#include <cstdint>
#include <memory>

#include "zarn/handles/update/progress_callback.hpp"

namespace zarn {

// Controller registers of the NOR window, offsets in the register block at 0x8000.
struct nor_register {
    static constexpr std::uint32_t address = 0x1400;  // word address of the next bus cycle
    static constexpr std::uint32_t data = 0x1404;     // value written / low 16 bits read
    static constexpr std::uint32_t control = 0x1408;  // see nor_control
};

struct nor_control {
    static constexpr std::uint32_t off = 0;
    static constexpr std::uint32_t idle = 1;
    static constexpr std::uint32_t write_strobe = 3;
    static constexpr std::uint32_t read_strobe = 5;
    static constexpr int strobe_writes = 9;  // a strobe is nine writes of its value
};

// Commands and status bits of the flash parts.
struct nor_command {
    static constexpr std::uint16_t read_array = 0xFF;
    static constexpr std::uint16_t read_identifier = 0x90;
    static constexpr std::uint16_t read_status = 0x70;
    static constexpr std::uint16_t clear_status = 0x50;
    static constexpr std::uint16_t erase_setup = 0x20;
    static constexpr std::uint16_t confirm = 0xD0;
    static constexpr std::uint16_t lock_setup = 0x60;
    static constexpr std::uint16_t buffered_program = 0xE8;
};

struct nor_status {
    static constexpr std::uint32_t ready = 0x80;
    static constexpr std::uint32_t erase_error = 0x20;
    static constexpr std::uint32_t program_error = 0x10;  // also: unlock failed
    static constexpr std::uint32_t locked = 0x02;
};

// One erase block: byte offset in the flash and size in 16-bit words.
struct nor_block {
    std::uint32_t offset = 0;
    std::uint32_t size_words = 0;

    std::uint32_t size_bytes() const { return size_words * 2; }
    std::uint32_t end() const { return offset + size_bytes(); }
};

// The blocks of one part in map order, ended by a {0, 0} entry.
struct nor_block_map {
    static constexpr int capacity = 260;
    nor_block blocks[capacity] = {};

    // Number of blocks before the {0, 0} end.
    int count() const;
    // Index of the block that starts at BYTE_ADDRESS, or -1.
    int index_of_start(std::uint32_t byte_address) const;
};

// Device ids of the supported parts.
struct nor_part {
    static constexpr std::uint16_t top_boot = 0x8919;     // small blocks at the top
    static constexpr std::uint16_t bottom_boot = 0x891C;  // small blocks at the bottom
};

// Window control. Only one user may drive a card's window at a time, across threads and
// processes: two users interleave their bus cycles, so a status reader's option-ROM read
// comes back garbled, and a read between an update's program cycles corrupts the image.
// nor_window_open therefore takes the card's window lock (an advisory lock on the open
// description of the card's control node, so two handles of one process exclude each other
// too) before it enables the window, waiting at most WAIT_MS for another holder: readers
// pass nor_window_reader_wait_ms and leave their value unavailable when it runs out, so
// they never hold up a programmer; programmers wait the longer default. A context made
// without a node (a BAR mapped from /dev/mem) has nothing to lock and is not serialised.
// Answers 0 with the window enabled and the lock held, or -1 with errno EBUSY (still held
// by another user; the window is left alone) or the failed lock's errno.
inline constexpr std::uint32_t nor_window_reader_wait_ms = 2000;
inline constexpr std::uint32_t nor_window_programmer_wait_ms = 120000;
int nor_window_open(const csr_context *csr,
                    std::uint32_t wait_ms = nor_window_programmer_wait_ms);  // control <- 1
// address <- 0, control <- 0, then the lock is released.
void nor_window_close(const csr_context *csr);

// The 16-bit device id of the part.
std::uint16_t nor_read_id(const csr_context *csr);

// The block map of the part with DEVICE_ID, or null after "Error: Unknown flash part.  Device
// ID=0x%04x" on standard error.
std::unique_ptr<nor_block_map> nor_make_block_map(std::uint16_t device_id);

// Erases the block at byte address BLOCK, unlocking it once when it is locked: 0, or -1 with
// a message.
int nor_erase_block(const csr_context *csr, std::uint32_t block);

// Erases every block of the part in map order, continuing past failures: 0 when every block
// was erased, -1 when any failed or the part is unknown. Reports 100 * i / blocks after block
// i through PROGRESS (may be null), paced by its interval.
int nor_erase_all(const csr_context *csr, const progress_callback *progress);

// Programs the BYTES bytes of IMAGE at byte address ADDRESS (nor_layout::default_address: the
// default controller-image address for that size). Only blocks whose content differs are
// erased and programmed, with up to five retries per block; then everything is read back.
// Answers 0 when written and verified (and sets register 0x88 to 1), 1 when the verification
// found a difference, -1 on failure (nothing is rolled back). An odd byte count programs the
// last word with 0xFF as its high byte. PROGRESS (may be null) gets 0-50 % for programming
// and 50-100 % for the verification.
int nor_program(const csr_context *csr, const void *image, std::uint32_t bytes,
                std::uint32_t address, const progress_callback *progress);

// Reads COUNT bytes from byte address ADDRESS into BUFFER, one word at a time. Exactly COUNT
// bytes are stored; the answer is COUNT.
std::uint32_t nor_read(const csr_context *csr, std::uint32_t address, std::uint32_t count,
                       void *buffer);
// The 16-bit word at byte address ADDRESS.
std::uint16_t nor_read_word(const csr_context *csr, std::uint32_t address);
// True when the version block starts with its marker.
bool nor_version_marker_present(const csr_context *csr);

// Every wait for the flash (status ready, write buffer available) ends after this many
// microseconds of the realtime clock with an "Error:" line and a failure. 10 s by default;
// tests shorten it.
constexpr std::uint64_t nor_default_poll_timeout_us = 10'000'000;
void nor_set_poll_timeout_us(std::uint64_t microseconds);
std::uint64_t nor_poll_timeout_us();

}  // namespace zarn
