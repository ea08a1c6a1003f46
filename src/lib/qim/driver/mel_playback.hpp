// Writing a saved media event log (XML form) back into a card: the add-event record and its
// injection functions, the check that a log fits the selected card, and the playback of the
// log's events, one add-event request each (one per bank for initialization failures).
//
// Everything answers 0 on success. The check and the playback print one line on standard
// error for each refusal; the injection functions leave the driver's errno for the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/uzcd.hpp"

class TiXmlElement;

#pragma pack(push, 1)

// Caller-supplied information of an event (types 1..5).
struct mel_event_info {
    uint64_t erase_count;    // +0 all ones: not known
    uint64_t written_bytes;  // +8
    uint64_t timestamp;      // +16
};

// 'h'4: one event for the driver to append to the card's log. Zero-filled before use.
struct uzcd_mel_event_record {
    uint32_t leb;          // +0 (0 for initialization failures and FPGA upsets)
    uint32_t type;         // +4 mel_event_type
    uint8_t payload[960];  // +8 by type, see the injection functions
    mel_event_info info;   // +968
    char tool[8];          // +992 not terminated when it fills 8
    char reason[8];        // +1000 likewise
    uint8_t injected;      // +1008
    uint8_t reserved[7];   // +1009
};

#pragma pack(pop)

static_assert(sizeof(uzcd_mel_event_record) == uzcd_ioc_size(uzcd_code::mel_add_event));
static_assert(offsetof(uzcd_mel_event_record, payload) == 8);
static_assert(offsetof(uzcd_mel_event_record, info) == 968);
static_assert(offsetof(uzcd_mel_event_record, info) + offsetof(mel_event_info, timestamp) == 984);
static_assert(offsetof(uzcd_mel_event_record, tool) == 992);
static_assert(offsetof(uzcd_mel_event_record, reason) == 1000);
static_assert(offsetof(uzcd_mel_event_record, injected) == 1008);

// A chip map: bit (i mod 32) of word (i div 32) for chip i.
inline constexpr std::size_t mel_chip_map_words = mel_chip_count / 32;

// The record builders behind the injection functions: each zero-fills `record` and sets the
// fields of its type.
void mel_fill_ecc_correction(uzcd_mel_event_record *record, uint32_t leb,
                             const uint8_t counts[mel_chip_count], const mel_event_info *info,
                             bool injected);
void mel_fill_chip_failure(uzcd_mel_event_record *record, mel_event_type type, uint32_t leb,
                           const uint32_t map[mel_chip_map_words], const mel_event_info *info,
                           bool injected);
void mel_fill_init_failure(uzcd_mel_event_record *record, uint32_t pad, uint32_t bank,
                           uint32_t slice, const mel_event_info *info, bool injected);
void mel_fill_retirement(uzcd_mel_event_record *record, const char *tool, const char *reason,
                         uint16_t leb, const uint16_t pebs[mel_chip_count],
                         const mel_event_info *info, bool injected);
void mel_fill_fpga_upset(uzcd_mel_event_record *record, uint64_t timestamp, uint32_t sbeu,
                         uint32_t sbeu_fatal, uint32_t mbeu);

// The injection functions: each fills one record and issues one 'h'4 on `fd`; the request's
// result. A null `info` sends an unknown erase count (all ones), 0 written bytes and time 0.
int uzcd_mel_add_ecc_correction(int fd, uint32_t leb, const uint8_t counts[mel_chip_count],
                                const mel_event_info *info, bool injected);
int uzcd_mel_add_erase_failure(int fd, uint32_t leb, const uint32_t map[mel_chip_map_words],
                               const mel_event_info *info, bool injected);
int uzcd_mel_add_program_failure(int fd, uint32_t leb, const uint32_t map[mel_chip_map_words],
                                 const mel_event_info *info, bool injected);
int uzcd_mel_add_init_failure(int fd, uint32_t pad, uint32_t bank, uint32_t slice,
                              const mel_event_info *info, bool injected);
// At most 8 characters of `tool` and `reason` are sent.
int uzcd_mel_add_retirement(int fd, const char *tool, const char *reason, uint16_t leb,
                            const uint16_t pebs[mel_chip_count], const mel_event_info *info,
                            bool injected);
// The block number for every chip whose bit is set (0xFFFF for the others), and as the LEB.
int uzcd_mel_add_retirement_by_map(uzcd_channel *channel, const char *tool, const char *reason,
                                   uint16_t block, const uint32_t map[mel_chip_map_words],
                                   const mel_event_info *info, bool injected);
// Type 6 carries no information block and is never marked injected.
int uzcd_mel_add_fpga_upset(int fd, uint64_t timestamp, uint32_t sbeu, uint32_t sbeu_fatal,
                            uint32_t mbeu);

// 0 when the log element `root` may be played into the card behind `fd`: -22 for a missing
// root or a malformed attribute, -9 for a mismatch (version, serial, geometry), or the
// result of the request that could not ask the card.
int uzcd_mel_compatability_check(int fd, const TiXmlElement *root);

// Injects the "event" children of `root` in document order: 0 when all were injected (also
// for a null root), -22 at the first XML error, or the first refused injection's result.
// Events injected before a failure stay in the driver.
int uzcd_mel_playback_events(int fd, const TiXmlElement *root);

// Runs every XML rule of the playback over `root` without sending anything: 0, or -22 after
// the same line the playback would print. A caller that must not clear a card's log for a
// text it cannot play back runs this first.
int mel_validate_events(const TiXmlElement *root);

// A 32-bit decimal number of the XML form as "%u" and "%d" read one: white space skipped, an
// optional sign, then digits; the value is taken modulo 2^32 (a '-' negates), the same on
// every word size. False when no digit follows.
bool mel_read_decimal32(const char *text, uint32_t *out);

// The unsigned decimal number at the start of `text` (white space skipped); 0 for a null
// text or one that does not begin with a number.
uint64_t mel_parse_u64(const char *text);

// The playback's reading of "erase_count": a leading '-' reads signed 64 bits (widened),
// anything else unsigned 64 bits; absent, not a number or out of range: all ones.
uint64_t mel_parse_erase_count(const char *text);

// Where the playback sends its records: by default the 'h'4 request on a descriptor. The
// benchmark and the validation supply their own sink.
struct mel_event_sink {
    int (*send)(void *context, uzcd_mel_event_record *record);
    void *context;
};
int mel_playback_to_sink(const TiXmlElement *root, const mel_event_sink &sink);
