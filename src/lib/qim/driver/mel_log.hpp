// The card's media event log as the driver hands it out (the binary log), the request that
// fetches it, and its conversion into the XML form the library gives to callers.
//
// The binary log is one packed little-endian buffer: a 165-byte header, then entities back
// to back up to the header's total size. Every entity starts with a u16 tag (class << 8 |
// kind) and a u16 size that counts the whole entity. The entities start at the odd offset
// 165, so every field is read by byte copy, never through a cast.
//
// The log comes from the driver and is read defensively: the walk stays inside the bytes
// the fetch received and inside each entity, whatever the sizes and counts in it claim.
//
// Diagnostics go to standard error and end with "in <function>.".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qim/driver/uzcd_request_table.hpp"

class TiXmlDocument;
class TiXmlElement;

#pragma pack(push, 1)

// 'h'14 going in: word 0 offers the buffer's size; the driver answers with the size the log
// needs there, or with the whole log.
struct uzcd_mel_query_record {
    uint32_t size;  // +0
    uint32_t pads;  // +4 (the log's first header field once the log is there)
};

// The header of the binary log.
struct mel_log_header {
    uint32_t total_size;    // +0 bytes of the whole log, header included
    uint32_t pads;          // +4
    uint32_t planes;        // +8
    uint32_t banks;         // +12
    uint32_t erase_blocks;  // +16
    uint32_t version;       // +20 log version: major << 24 | minor << 16 | micro << 8
    uint32_t program_time;  // +24
    char serial[137];       // +28 NUL-terminated (not trusted to be)
};

#pragma pack(pop)

static_assert(sizeof(uzcd_mel_query_record) == uzcd_ioc_size(uzcd_code::mel_query));
static_assert(sizeof(mel_log_header) == 165);
static_assert(offsetof(mel_log_header, version) == 20);
static_assert(offsetof(mel_log_header, serial) == 28);

inline constexpr std::size_t mel_header_size = sizeof(mel_log_header);
// Longest serial text read from the header: the field less its terminator.
inline constexpr std::size_t mel_serial_max = sizeof(mel_log_header::serial) - 1;
// Every chip array and chip map of the system covers chips 0..479.
inline constexpr unsigned mel_chip_count = 480;
// Newest log version this library reads and writes.
inline constexpr uint32_t mel_supported_version = 3;

enum mel_entity_class : uint8_t {
    mel_class_event = 0,
    mel_class_action = 1,
    mel_class_info = 2,
    mel_class_skipped = 3,
};

enum mel_event_type : uint8_t {
    mel_event_ecc_correction = 1,
    mel_event_erase_failure = 2,
    mel_event_program_failure = 3,
    mel_event_init_failure = 4,
    mel_event_retirement = 5,
    mel_event_fpga_upset = 6,
};

enum mel_action_kind : uint8_t {
    mel_action_remove = 1,
    mel_action_retire_chips = 2,
};

enum mel_info_kind : uint8_t {
    mel_info_erase_count = 1,
    mel_info_written_bytes = 2,
    mel_info_timestamp = 3,
    mel_info_injected = 4,
};

// A fetched binary log: exactly the bytes the fetch offered the driver. The header's total
// size may claim more or less than that.
struct mel_log {
    std::vector<uint8_t> bytes;
};

// The card's binary log, fetched with 'h'14 on `fd`: an 8-byte first request learns the size,
// and the buffer grows to what the driver asks for until the log fits. Null after one line
// on standard error (errno: the request's, or ENOMEM) when the driver fails otherwise or
// memory runs out. Free with mel_free_log.
mel_log *uzcd_mel_get_log(int fd);
// Null is allowed.
void mel_free_log(mel_log *log);

// The header as far as the fetched bytes reach; bytes beyond them read as 0, and the
// serial is always terminated within its field.
mel_log_header mel_read_header(const uint8_t *bytes, std::size_t length);

// The log's root element in `document`: with no element in the document yet, an XML
// declaration and a top-level `name` with "version" (signed) and "major", "minor", "micro"
// from `version`; otherwise a bare `name` appended to the first top-level element.
TiXmlElement *mel_root_element(TiXmlDocument *document, const char *name, uint32_t version);

// Converts the binary log into the XML form inside `document`: 0, or -1 after one line on
// standard error (what was built before the bad entity stays in the document).
int uzcd_mel_parse_log(TiXmlDocument *document, const mel_log *log);

// The XML text of the log: byte for byte what converting it into an empty document and
// printing that with TiXmlPrinter gives (`indented`: the printer's default of four spaces a
// level and one element a line; otherwise its stream printing, all on one line). Only one
// event is held at a time, never the whole document. 0, or -1 after the conversion's line,
// with `out` empty.
int mel_log_to_text(const mel_log *log, bool indented, std::string *out);

// The "media_event_log" element of a parsed document: the top-level one, or its own
// "media_event_log" child when it has one; null when there is no top-level one.
TiXmlElement *mel_find_root(TiXmlDocument *document);
