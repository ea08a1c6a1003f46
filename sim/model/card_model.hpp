// The per-card model: how a card's profile becomes the answers of the information requests.
//
// A card's state is its object under nodes.N.card of the state document. Every request family
// (req_<family>.cpp) reads one section of it ("info", "status", "lebs", "sensors", ...), each
// key optional: a section's effective values are the model's defaults, derived from the rest of
// the card where that keeps the card consistent (sizes from the geometry, good-LEB counts from
// the bad-LEB list, alerts from the readings and set points), overridden by the profile's keys.
// The keys of every section are listed in sim/model/card_model.md.
//
// Records are written by byte offset from a table of fields per record, never from the
// library's structs.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "record.hpp"
#include "request.hpp"

namespace zcdsim::card {

// ---- values of a section -------------------------------------------------------------

// DEFAULTS with every member of the card's section NAME put over it (one level deep: an
// object member of the section replaces the default's member as a whole).
Json::Value section(const Json::Value &card, const char *name, Json::Value defaults);

// A value made from the state document alone (a section over its defaults, say) for NODE,
// made by MAKE on first use and kept until the document's revision moves: a request that
// reads it on every call builds it once per node and state. WHAT names the way it is made
// (one name, one recipe). Handlers run one at a time under the engine's lock; the reference
// stays valid until the revision moves. Not for values that depend on the clock, mapped
// files or the request's own record.
const Json::Value &kept(const System &sys, int node, std::string_view what,
                        const std::function<Json::Value()> &make);

// Numbers of a JSON object, with FALLBACK when the key is absent or not a number. Booleans
// count as 0 and 1; negative numbers are taken in two's complement by the unsigned readers.
uint64_t u64(const Json::Value &obj, const char *key, uint64_t fallback = 0);
int64_t s64(const Json::Value &obj, const char *key, int64_t fallback = 0);
double real(const Json::Value &obj, const char *key, double fallback = 0);
std::string text(const Json::Value &obj, const char *key, const std::string &fallback = {});
// The text KEY of OBJ as it stands in the document, or FALLBACK when absent or no text: for
// answers that copy it, without a copy of their own.
std::string_view text_view(const Json::Value &obj, const char *key, std::string_view fallback = {});

// ---- a section's values over its defaults, read in place -------------------------------
//
// What section() and then a reader give, without building the merged object: the card's
// sections are read on every information request, mostly once per process, so a merge per
// answer would cost more than the request itself.

// The member KEY of OBJ, or null when OBJ is no object or lacks it (one lookup).
const Json::Value *member(const Json::Value &obj, const char *key);
// The card's section NAME when it is an object, else a null value (nothing over the
// defaults).
const Json::Value &section_of(const Json::Value &card, const char *name);
// The value KEY of section SEC over DEFAULT: a member the section has is read as the readers
// above read it (0 or "" when it is no number or text), else DEFAULT.
uint64_t u64_over(const Json::Value &sec, const char *key, uint64_t dflt);
double real_over(const Json::Value &sec, const char *key, double dflt);
std::string_view text_over(const Json::Value &sec, const char *key, std::string_view dflt);
// Two sections, SEC over UNDER over DEFAULT (a section put over another section).
uint64_t u64_over(const Json::Value &sec, const Json::Value &under, const char *key, uint64_t dflt);

// The members of SEC that KEYS name, found in one pass over SEC's members: FOUND[i] is set
// for each key SEC has, the others are left as they are (so a second section found after a
// first one goes over it). A table that reads many keys of a section that sets few pays for
// the section's members rather than for a lookup per key.
void find_members(const Json::Value &sec, const std::string_view *keys, size_t count,
                  const Json::Value **found);
// A member so found read as u64_over / real_over read it, or DEFAULT when there is none.
uint64_t u64_or(const Json::Value *member, uint64_t dflt);
double real_or(const Json::Value *member, double dflt);

// ---- field tables --------------------------------------------------------------------

enum class Width : uint8_t { u8, u16, u32, u64 };

// One integer field of a record: where it is, how wide, and the key of the section value
// that fills it (negative values are stored in two's complement).
struct Field {
    size_t offset;
    Width width;
    const char *key;
};

// Writes every field of the table from VALUES (a missing key writes 0).
void put_fields(Record &rec, const Json::Value &values, const Field *fields, size_t count);
template <size_t N>
void put_fields(Record &rec, const Json::Value &values, const Field (&fields)[N]) {
    put_fields(rec, values, fields, N);
}

// Writes V into the field of WIDTH at OFFSET (narrowed to the width).
inline void put_width(Record &rec, size_t offset, Width width, uint64_t v) {
    switch (width) {
        case Width::u8:
            rec.put_u8(offset, static_cast<uint8_t>(v));
            break;
        case Width::u16:
            rec.put_u16(offset, static_cast<uint16_t>(v));
            break;
        case Width::u32:
            rec.put_u32(offset, static_cast<uint32_t>(v));
            break;
        case Width::u64:
            rec.put_u64(offset, v);
            break;
    }
}

// One integer field and the value it has when no section names its key.
struct DefaultField {
    size_t offset;
    Width width;
    const char *key;
    uint64_t value;
};
// Writes every field of the table from section SEC over UNDER over the field's default.
void put_fields(Record &rec, const Json::Value &sec, const Json::Value &under,
                const DefaultField *fields, size_t count);
template <size_t N>
void put_fields(Record &rec, const Json::Value &sec, const DefaultField (&fields)[N]) {
    put_fields(rec, sec, Json::Value::nullSingleton(), fields, N);
}
template <size_t N>
void put_fields(Record &rec, const Json::Value &sec, const Json::Value &under,
                const DefaultField (&fields)[N]) {
    put_fields(rec, sec, under, fields, N);
}

// ---- version texts -----------------------------------------------------------------------

// Reads up to COUNT numbers of a "a.b.c" text into PARTS as sscanf with "%u.%u.%u" reads
// them (space before a number skipped, a sign taken, an overflowing number saturated as
// strtoul does); PARTS after the first mismatch keep their value. Answers how many were read.
size_t scan_version(std::string_view text, unsigned *parts, size_t count);

// Zeroes the record from FROM to its end (answers overwrite what the caller passed in).
void clear_from(Record &rec, size_t from);

// ---- sensor words ----------------------------------------------------------------------

// Raw 16-bit sensor words of the controller's system monitor: the reading sits in the upper
// ten bits. Temperature: reading × 503.975 / 1024 − 273.15 °C; voltage: reading × 3 / 1024 V.
// The encoders round to the nearest reading and clamp to the word.
uint16_t temperature_word(double celsius);
uint16_t voltage_word(double volts);
double temperature_of(uint16_t word);
double voltage_of(uint16_t word);

// ---- the card ------------------------------------------------------------------------

// The adapter entry of the card (by its "adapter" id), or a null value when it has none.
const Json::Value &adapter_of(const System &sys, const Json::Value &card);

// The card of REQ's node and its adapter (as above), found once per node and state revision:
// nearly every information request reads both, and finding them takes several lookups in the
// document. For handlers that only read; the references stay valid until the revision moves.
const Json::Value &card_of(const Request &req);
const Json::Value &adapter_of(const Request &req);

// The card's name as the driver reports it: "zcd<node>" unless the profile names it.
std::string device_name(const Json::Value &card, int node);

// Geometry of channel 0 as the channel information request answers it.
struct Geometry {
    uint32_t erase_blocks = 0;          // LEBs of the channel
    uint64_t block_bytes = 0;           // user bytes of one LEB
    uint32_t default_sector_bytes = 0;  // sector size of a format that names none
    uint32_t planes = 0;
    uint32_t banks = 0;
    uint32_t total_pads = 0;
};
// Asks the card's own channel information handler, so the answers of every request agree
// with the geometry the channel model reports.
Geometry geometry(Request &req);

// LEB layout: metadata LEBs first, data LEBs after them, and the LEBs that are bad.
struct LebLayout {
    uint32_t first_metadata = 0;
    uint32_t metadata_count = 0;
    uint32_t first_data = 0;
    uint32_t data_count = 0;
};
LebLayout leb_layout(Request &req);
// Good LEBs among COUNT LEBs from FIRST: those not in the card's bad-LEB list.
uint32_t good_lebs(const Json::Value &card, uint32_t first, uint32_t count);

// Largest size of a default format in bytes: the data LEBs' user bytes less the reserve the
// card keeps ("format.reserve_pct", 20 by default), in whole 4 KiB units.
uint64_t factory_size(Request &req);

// ---- the clock -----------------------------------------------------------------------

// Seconds since the epoch as the calling process's clock shows them (virtual when on).
int64_t now_seconds();

// ---- values other requests answer ---------------------------------------------------

// The channel information value NAME ('h'1, e.g. "total_pads") the card answers: its
// "channel_info" key, else the model's default (req_channel.cpp).
uint32_t channel_info_value(const Json::Value &card, const char *name);
// The erase count of LEB the card answers ('h'136): its "erase_counts" entry, else the
// model's default (req_leb_erase_counts.cpp).
uint32_t erase_count(const Json::Value &card, uint32_t leb);

}  // namespace zcdsim::card
