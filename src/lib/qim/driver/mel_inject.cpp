// The add-event record and its injection functions (see mel_playback.hpp).
#include <cstring>

#include "qim/driver/mel_playback.hpp"

namespace {

// Zeroes the record and sets the two leading fields. It must run before any other field is
// written, since the memset would wipe them; payload bytes, names and reserved bytes that a type
// does not use therefore stay 0.
void start_record(uzcd_mel_event_record *record, mel_event_type type, uint32_t leb) {
    std::memset(record, 0, sizeof *record);
    record->leb = leb;
    record->type = type;
}

// Without caller information the erase count is all ones rather than 0, so that it reads as not
// known instead of as a block never erased.
void set_info(uzcd_mel_event_record *record, const mel_event_info *info, bool injected) {
    if (info != nullptr) {
        record->info = *info;
    } else {
        record->info = mel_event_info{~uint64_t{0}, 0, 0};
    }
    record->injected = injected ? 1 : 0;
}

// Up to 8 characters, not terminated when they fill the field.
void copy_name(char (&field)[8], const char *text) {
    // Writes no terminator and no padding, relying on the field being zeroed already: "flash"
    // leaves three zero bytes, "diagnostic" is cut to "diagnost". A null text leaves the field
    // empty.
    for (std::size_t i = 0; text != nullptr && i < sizeof field && text[i] != '\0'; ++i) {
        field[i] = text[i];
    }
}

int send(int fd, uzcd_mel_event_record *record) {
    return uzcd_request(fd, uzcd_code::mel_add_event, record);
}

}  // namespace

void mel_fill_ecc_correction(uzcd_mel_event_record *record, uint32_t leb,
                             const uint8_t counts[mel_chip_count], const mel_event_info *info,
                             bool injected) {
    start_record(record, mel_event_ecc_correction, leb);
    // One byte per chip, so the counts take the first 480 of the 960 payload bytes.
    std::memcpy(record->payload, counts, mel_chip_count);
    set_info(record, info, injected);
}

void mel_fill_chip_failure(uzcd_mel_event_record *record, mel_event_type type, uint32_t leb,
                           const uint32_t map[mel_chip_map_words], const mel_event_info *info,
                           bool injected) {
    start_record(record, type, leb);
    // Shared by erase and program failures, which differ only in `type`. The map is 15 words, 60
    // bytes.
    std::memcpy(record->payload, map, mel_chip_map_words * sizeof map[0]);
    set_info(record, info, injected);
}

void mel_fill_init_failure(uzcd_mel_event_record *record, uint32_t pad, uint32_t bank,
                           uint32_t slice, const mel_event_info *info, bool injected) {
    start_record(record, mel_event_init_failure, 0);
    // Gathered in an array so that one copy lays pad, bank and slice at payload offsets 0, 4 and
    // 8. The bank here is a single bank number, not a mask.
    const uint32_t fields[3] = {pad, bank, slice};
    std::memcpy(record->payload, fields, sizeof fields);
    set_info(record, info, injected);
}

void mel_fill_retirement(uzcd_mel_event_record *record, const char *tool, const char *reason,
                         uint16_t leb, const uint16_t pebs[mel_chip_count],
                         const mel_event_info *info, bool injected) {
    start_record(record, mel_event_retirement, leb);
    // 480 entries of two bytes fill the payload exactly, which is why the tool and reason texts
    // have fields of their own.
    std::memcpy(record->payload, pebs, mel_chip_count * sizeof pebs[0]);
    copy_name(record->tool, tool);
    copy_name(record->reason, reason);
    set_info(record, info, injected);
}

void mel_fill_fpga_upset(uzcd_mel_event_record *record, uint64_t timestamp, uint32_t sbeu,
                         uint32_t sbeu_fatal, uint32_t mbeu) {
    // set_info is not called for this type, so the whole information block stays 0, including the
    // erase count, which the other builders set to all ones when it is unknown.
    start_record(record, mel_event_fpga_upset, 0);
    const uint32_t counters[3] = {sbeu, sbeu_fatal, mbeu};
    std::memcpy(record->payload, &timestamp, sizeof timestamp);
    // The counters follow the 8-byte timestamp directly, at payload offsets 8, 12 and 16.
    std::memcpy(record->payload + sizeof timestamp, counters, sizeof counters);
}

int uzcd_mel_add_ecc_correction(int fd, uint32_t leb, const uint8_t counts[mel_chip_count],
                                const mel_event_info *info, bool injected) {
    // Left uninitialized because the builder zero-fills it; the same holds for the other injection
    // functions.
    uzcd_mel_event_record record;
    mel_fill_ecc_correction(&record, leb, counts, info, injected);
    return send(fd, &record);
}

int uzcd_mel_add_erase_failure(int fd, uint32_t leb, const uint32_t map[mel_chip_map_words],
                               const mel_event_info *info, bool injected) {
    uzcd_mel_event_record record;
    mel_fill_chip_failure(&record, mel_event_erase_failure, leb, map, info, injected);
    return send(fd, &record);
}

int uzcd_mel_add_program_failure(int fd, uint32_t leb, const uint32_t map[mel_chip_map_words],
                                 const mel_event_info *info, bool injected) {
    uzcd_mel_event_record record;
    mel_fill_chip_failure(&record, mel_event_program_failure, leb, map, info, injected);
    return send(fd, &record);
}

int uzcd_mel_add_init_failure(int fd, uint32_t pad, uint32_t bank, uint32_t slice,
                              const mel_event_info *info, bool injected) {
    uzcd_mel_event_record record;
    mel_fill_init_failure(&record, pad, bank, slice, info, injected);
    return send(fd, &record);
}

int uzcd_mel_add_retirement(int fd, const char *tool, const char *reason, uint16_t leb,
                            const uint16_t pebs[mel_chip_count], const mel_event_info *info,
                            bool injected) {
    uzcd_mel_event_record record;
    mel_fill_retirement(&record, tool, reason, leb, pebs, info, injected);
    return send(fd, &record);
}

int uzcd_mel_add_retirement_by_map(uzcd_channel *channel, const char *tool, const char *reason,
                                   uint16_t block, const uint32_t map[mel_chip_map_words],
                                   const mel_event_info *info, bool injected) {
    uint16_t pebs[mel_chip_count];
    for (unsigned chip = 0; chip < mel_chip_count; ++chip) {
        // Chip 37 is bit 5 of word 1: with that bit set and block 7, pebs[37] becomes 7, while a
        // chip with a clear bit gets 0xFFFF.
        pebs[chip] = ((map[chip / 32] >> (chip % 32)) & 1u) ? block : 0xFFFF;
    }
    // The descriptor is reached through the channel's device, so both pointers must be valid.
    return uzcd_mel_add_retirement(channel->device->fd, tool, reason, block, pebs, info, injected);
}

int uzcd_mel_add_fpga_upset(int fd, uint64_t timestamp, uint32_t sbeu, uint32_t sbeu_fatal,
                            uint32_t mbeu) {
    uzcd_mel_event_record record;
    mel_fill_fpga_upset(&record, timestamp, sbeu, sbeu_fatal, mbeu);
    return send(fd, &record);
}
