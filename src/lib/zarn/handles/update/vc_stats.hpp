/*
 * The statistics carry-over across a change of a card's virtual controllers.
 *
 * Merging two virtual controllers into one, or splitting one into two, is a firmware update
 * followed by a low-level format of every resulting device, and the driver forgets the
 * media's history on the way: its statistics record, the erase count of every LEB and the
 * media event log. Before the change the update collects that history (save: one device;
 * merge: the device and its partner, combined) into one block that it stores in the card's
 * NOR; after the change each resulting device's format reads the block back, adapts it to
 * that device (a split keeps its half) and writes it into the driver.
 *
 * The block (vc_stats_block_bytes) is one zlib stream of the payload, zero-filled to its end:
 *   +0                     the statistics record as 'h'152 returns it (device_stats_record)
 *   +16028                 u32 n, the number of LEBs
 *   +16032                 n u32 erase counts, LEB 0 first; vc_stats_unknown_count for a
 *                          LEB whose count is unknown or which is bad
 *   +16032 + 4n            the event log's XML text on one line, NUL-terminated
 *
 * Device handles given here must read restricted attributes (the operations' own copies,
 * with internal access): the LEB walk and the LEB count are restricted.
 */
#ifndef ZARN_HANDLES_UPDATE_VC_STATS_HPP
#define ZARN_HANDLES_UPDATE_VC_STATS_HPP

#include <zarn/csr.h>
#include <zarn/error.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qim/driver/uzcd_request_table.hpp"
#include "zarn/handles/update/nor_layout.hpp"

class TiXmlDocument;
class TiXmlElement;

namespace zarn {

class kiv_handle;

inline constexpr std::uint32_t vc_stats_block_bytes = nor_layout::statistics_block_bytes;
inline constexpr std::uint32_t vc_stats_unknown_count = 0xFFFFFFFFu;
// The collection's working array holds n + 1 words of 16384, one of them kept spare.
inline constexpr std::uint32_t vc_stats_max_lebs = 16382;
// The restore inflates into a buffer of this size; a payload that needs more is refused.
inline constexpr std::size_t vc_stats_inflate_bytes = 0x1000000;

// The driver's statistics record ('h'152 reads it, 'h'153 writes it). Its u64 totals are not
// 8-aligned, so the fields are reached by byte offset.
struct device_stats_record {
    static constexpr std::size_t bytes_size = 16028;
    // Must be equal in two records that are merged.
    static constexpr std::size_t check_first_at = 0, check_last_at = 16024;
    // The four running totals: summed on a merge, halved on a split.
    static constexpr std::size_t totals_at[4] = {28, 36, 44, 52};

    std::uint8_t bytes[bytes_size];

    std::uint32_t u32_at(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    std::uint64_t u64_at(std::size_t offset) const {
        std::uint64_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    void set_u64_at(std::size_t offset, std::uint64_t v) {
        std::memcpy(bytes + offset, &v, sizeof v);
    }
};
static_assert(sizeof(device_stats_record) == uzcd_ioc_size(uzcd_code::get_statistics));
static_assert(sizeof(device_stats_record) == uzcd_ioc_size(uzcd_code::set_statistics));
static_assert(vc_stats_block_bytes == 131072);

// Where the pieces of the payload stand.
struct vc_stats_payload_layout {
    static constexpr std::size_t leb_count_at = device_stats_record::bytes_size;  // 16028
    static constexpr std::size_t counts_at = leb_count_at + 4;                    // 16032
};

// What a block carries, unpacked.
struct vc_stats_payload {
    device_stats_record record{};
    std::vector<std::uint32_t> counts;  // one per LEB
    std::string mel_text;
};

// ---- The block codec (vc_stats_block.cpp) ---------------------------------------------------

// The payload bytes of RECORD, COUNTS and TEXT (with its NUL).
std::vector<std::uint8_t> vc_stats_payload_bytes(const device_stats_record &record,
                                                 const std::vector<std::uint32_t> &counts,
                                                 const std::string &text);
// Compresses the payload into BLOCK (vc_stats_block_bytes): 0; 6 out of memory; 11 when the
// compressor fails or runs out of room; 93 when the complete stream is longer than the block.
qim_error_code_t vc_stats_pack(std::uint8_t *block, const device_stats_record &record,
                               const std::vector<std::uint32_t> &counts, const std::string &text,
                               qim_error_t *err);
// Inflates BLOCK and splits the payload: 0; 6 out of memory; 95 when the block does not
// inflate into vc_stats_inflate_bytes; 11 when the payload is shorter than its own counts
// say, or its text has no end.
qim_error_code_t vc_stats_unpack(const std::uint8_t *block, vc_stats_payload *out,
                                 qim_error_t *err);

// Statistics of two devices as one: 11 (nothing written) when the check fields differ;
// otherwise the record with the larger first total (DEVICE's on a tie) with every total
// replaced by the sum.
qim_error_code_t vc_stats_merge_records(const device_stats_record &device,
                                        const device_stats_record &partner,
                                        device_stats_record *out, qim_error_t *err);
// A split's half: every total shifted right by one.
void vc_stats_halve_record(device_stats_record *record);
// Erase counts of two devices as one, the larger count per LEB (so an unknown one wins):
// 11 when the LEB counts differ.
qim_error_code_t vc_stats_merge_counts(const std::vector<std::uint32_t> &device,
                                       const std::vector<std::uint32_t> &partner,
                                       std::vector<std::uint32_t> *out, qim_error_t *err);

// ---- The event log's XML form (vc_stats_mel.cpp) -------------------------------------------

// The next child element NAME of PARENT after PREVIOUS (the first one when PREVIOUS is null);
// with REMOVE set, PREVIOUS is removed from PARENT first, so a walk with REMOVE set removes
// every child it visits.
TiXmlElement *xml_next_child_removing(TiXmlElement *parent, const char *name,
                                      TiXmlElement *previous, bool remove);
// Every "action" element of every event removed (the save).
void vc_stats_strip_actions(TiXmlDocument *document);
// The partner's events appended to the device's, each side's chips renumbered into its own
// groups of four of the merged numbering, the pads doubled, every action removed.
void vc_stats_merge_logs(TiXmlDocument *device, const TiXmlDocument &partner);
// Controller VC's half of the log: its chips kept and renumbered, the others' dropped with
// every event left without any, the pads halved, actions removed, and for VC not 0 the serial
// suffixed with "P<vc>".
void vc_stats_split_log(TiXmlDocument *document, std::uint16_t vc);
// The document on one line, without indentation.
std::string vc_stats_print(const TiXmlDocument &document);

// ---- Reading and writing one device (vc_stats_device.cpp) ----------------------------------

// 'h'152 into RECORD: 1 when the device has no open node, else the request's result.
int read_device_statistics(device_stats_record *record, kiv_handle &device);
// One count per LEB of the device, unknown (or bad) LEBs vc_stats_unknown_count: 0, the LEB
// count's own failure, or 93 for more than vc_stats_max_lebs LEBs (before any LEB is read).
qim_error_code_t collect_leb_erase_counts(std::vector<std::uint32_t> *counts, kiv_handle &device,
                                          qim_error_t *err);
// The device's event log as XML text on one line; null (error in ERR) when it cannot be read.
std::unique_ptr<std::string> read_mel_xml_text(kiv_handle &device, qim_error_t *err);
// Replaces the device's event log by TEXT: 0 or the event-log handle's first failure.
qim_error_code_t write_mel_xml_to_device(kiv_handle &device, qim_error_t *err, const char *text);

// ---- The three operations (vc_stats_save.cpp, vc_stats_restore.cpp) ------------------------

// Fills BLOCK with the history of one detached device: 0; 9 the device does not open; 8 not
// detached; 11 a piece cannot be read or its log does not parse; 93, 6, 11 from the pack.
qim_error_code_t vc_stats_save(kiv_handle &device, qim_error_t *err, std::uint8_t *block);
// Fills BLOCK with the combined history of two detached devices: as the save, and 96 (with
// the partner's path) when the partner is not detached, 11 for records or LEB counts that do
// not match, 6 for a log that does not parse.
qim_error_code_t vc_stats_merge(kiv_handle &device, kiv_handle &partner, qim_error_t *err,
                                std::uint8_t *block);
// Writes the history of BLOCK into the device, in the order statistics, erase counts, event
// log (whatever was written before a failure stays): 0; 6, 95, 11 from the unpack; 95 the
// statistics cannot be written; 11 the LEB count differs or an erase count cannot be set, or
// (split) the log does not parse; the event-log handle's failure. With SPLIT set, the device
// gets controller VC's half.
qim_error_code_t vc_stats_restore(kiv_handle &device, qim_error_t *err, const std::uint8_t *block,
                                  bool split, std::uint16_t vc);

// ---- NOR and the change itself (vc_stats_nor.cpp) ------------------------------------------

// LENGTH bytes at OFFSET of the statistics block, the NOR window opened and closed around the
// read: 0, or 22 (nothing read) when the range leaves the block.
int vc_stats_read_nor(const csr_context *csr, void *buffer, std::uint32_t length,
                      std::uint32_t offset);
// Programs LENGTH bytes at OFFSET of the statistics block, window opened and closed around
// it: 22 when the range leaves the block, else the NOR program's answer.
int vc_stats_write_nor(const csr_context *csr, const void *data, std::uint32_t length,
                       std::uint32_t offset);
// Asks the driver to split (SPLIT set) or merge the device's controllers: 1 when the device
// has no open node, else the request's result.
int apply_virtual_controller_change(kiv_handle &device, bool split, std::uint16_t argument);

// ---- The format's restore step (vc_stats_restore_step.cpp) ---------------------------------

// The process-wide semaphore that admits one read of the statistics block at a time. Made
// once, on the first call (the format handle's construction); freed by zarn_fini. A failed
// creation makes every later wait fail with 13.
void ensure_nor_read_sema();
// The attempts of the restore a format runs before its format request on a device in the
// middle of a virtual-controller change: up to 5 while an attempt ends with 95, sleeping n
// seconds after attempt n on a device whose controller number is not 0. One attempt: the
// controller number and active count (12 when missing), the block read from NOR under the
// semaphore (13, 14; 95 when the read is refused), then vc_stats_restore, split when more
// than one controller is active.
// READ, when given, stands in for the whole-block NOR read (0 or a refusal), under the same
// semaphore.
using vc_stats_block_reader = int (*)(const csr_context *csr, std::uint8_t *block);
qim_error_code_t vc_stats_restore_from_nor(kiv_handle &device, qim_error_t *err,
                                           vc_stats_block_reader read = nullptr);

}  // namespace zarn

#endif
