/*
 * Codec of the identification blob a card keeps in its identification areas.
 *
 * The blob (1032 bytes, as the driver returns it from byte 24 of an identification record)
 * is an 8-byte header followed by a 1024-byte record area. The area holds records one after
 * another, each a 4-byte header {format 2, kind, u16 length L}, L - 2 bytes of tagged
 * elements {tag, n, n data bytes} and a CRC-16 over the elements. Erased bytes read 0xFF.
 *
 * The reader walks records and elements with a cursor and checks every bound before it
 * reads, so a damaged blob ends the walk instead of leading the reader outside the area.
 * The writer builds blobs (used by test fixtures and the simulator); it never writes past
 * the area and leaves the blob unchanged when an addition does not fit.
 *
 * All integers are little-endian. Nothing here prints or allocates.
 */
#ifndef QIM_DRIVER_TLV_CODEC_HPP
#define QIM_DRIVER_TLV_CODEC_HPP

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t tlv_blob_size = 1032;    // header + record area
inline constexpr std::size_t tlv_header_size = 8;     // u16 used length, 6 unused bytes
inline constexpr std::size_t tlv_area_size = 1024;    // the record area
inline constexpr std::uint8_t tlv_record_format = 2;  // the only record format there is

// Record kinds.
inline constexpr std::uint8_t tlv_kind_product = 1;
inline constexpr std::uint8_t tlv_kind_board = 2;
inline constexpr std::uint8_t tlv_kind_media = 3;

// Position of a walk: the current record's offset in the area and the current element's
// offset counted from the record's first element.
struct tlv_cursor {
    std::uint16_t record_offset;
    std::uint16_t element_offset;
    const std::uint8_t *blob;
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR).
std::uint16_t tlv_checksum(const std::uint8_t *data, std::size_t length);

// ---- Reading ----------------------------------------------------------------------------

// Starts a walk of `blob` at record offset 0; the record there if it is valid, else null.
const std::uint8_t *tlv_first_record(const std::uint8_t *blob, tlv_cursor *cursor);

// Moves to the record after the current one. When that is not a valid record the cursor
// stays on the current record and null is returned (so a second call fails again).
const std::uint8_t *tlv_next_record(tlv_cursor *cursor);

// Kind byte of a record returned by the walk.
std::uint8_t tlv_record_kind(const std::uint8_t *record);

// First element of the cursor's record, or null (no element, or the record is not valid).
const std::uint8_t *tlv_first_element(tlv_cursor *cursor);

// The element after the current one, or null at the end of the record or at a damaged
// element (which ends the walk of that record).
const std::uint8_t *tlv_next_element(tlv_cursor *cursor);

// The element at the cursor's current offset, or null when none is valid there.
const std::uint8_t *tlv_current_element(const tlv_cursor *cursor);

// The first element of the cursor's record with `tag` (the walk from the first element), or
// null; the cursor is left on the element found, or where the walk ended.
const std::uint8_t *tlv_find_element(tlv_cursor *cursor, std::uint8_t tag);

// Starts a walk of `blob` and returns the first record of `kind`, or null; when none
// matches, the cursor stays on the last valid record.
const std::uint8_t *tlv_find_record(const std::uint8_t *blob, tlv_cursor *cursor,
                                    std::uint8_t kind);

// Copies the element's n data bytes into `buffer`: n, or 0 (nothing copied) when `size` is
// below n.
std::size_t tlv_copy_element(const std::uint8_t *element, void *buffer, std::size_t size);

// Element getters; `element` is one returned by the walk.
std::uint8_t tlv_tag(const std::uint8_t *element);
bool tlv_get_bool(const std::uint8_t *element);
std::uint8_t tlv_get_u8(const std::uint8_t *element);
// n below 2: data byte 0; otherwise the u16 at the data.
std::uint16_t tlv_get_u16(const std::uint8_t *element);
// n above 3: the u32 at the data; n of 2 or 3: the u16 there; n below 2: data byte 0.
std::uint32_t tlv_get_u32(const std::uint8_t *element);
// Copies min(n, size - 1) data bytes and a terminating zero (nothing when size is 0).
void tlv_get_string(const std::uint8_t *element, char *buffer, std::size_t size);

// ---- Writing ----------------------------------------------------------------------------
// A writer is the blob itself: its used length lives in the header. Every add function
// appends to `record`, the record opened last with tlv_begin_record, and answers 0, or -1
// with the blob unchanged when the addition does not fit or `record` is not that record.

// Used length 0, the record area erased to 0xFF.
void tlv_init(std::uint8_t *blob);

// Used length of the record area as the header keeps it.
std::uint16_t tlv_used_length(const std::uint8_t *blob);

// Opens a record of `kind` at the used length; null when the used length is above 1017.
std::uint8_t *tlv_begin_record(std::uint8_t *blob, std::uint8_t kind);

int tlv_add_u8(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint8_t value);
int tlv_add_u16(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint16_t value);
int tlv_add_u32(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint32_t value);
// n at most 253, and used length + n + 2 at most 1024.
int tlv_add_bytes(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, const void *data,
                  std::size_t n);
int tlv_add_string(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, const char *text,
                   std::size_t length);
// Appends a copy of an existing element (tag, n and data).
int tlv_add_element(std::uint8_t *blob, std::uint8_t *record, const std::uint8_t *element);

// Stores the checksum after the record's elements; -1 when its two bytes do not fit.
int tlv_end_record(std::uint8_t *blob, std::uint8_t *record);

// Closes the area with one 0 byte; -1 when it does not fit.
int tlv_end_area(std::uint8_t *blob);

#endif
