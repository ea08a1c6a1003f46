/*
 * Typed attribute access: the cores behind every exported getter, availability test and
 * setter, the display name and value type of an attribute id, and the restricted rule.
 *
 * Every exported accessor is a one-line call of a core with the attribute's fixed id and
 * the kind's two callbacks (see kind_block.hpp):
 *   getter        zarn_<attr>(h, e)       -> get_attribute_<type>(h, id, e, kind_check, attr_check)
 *   availability  zarn_has_<attr>(h, e)   -> has_attribute(h, id, e, attr_check)   (record kept)
 *   setter        zarn_set_<attr>(h, v, e) -> kind check, then set_attribute_<type>(...)
 * Either callback may be null and is then skipped.
 *
 * Getters answer the type's default (0, 0.0, "" -- a constant text no handle owns) whenever
 * they cannot answer; a value absent after a successful load is no failure (record at 0),
 * only the availability test tells the two apart.
 */
#ifndef ZARN_HANDLES_TYPED_ACCESS_HPP
#define ZARN_HANDLES_TYPED_ACCESS_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

namespace zarn {

class handle_base;

// Kind check: zeroes the record, then 1 for a null handle, 20 for a kind it does not serve.
using kind_check_fn = qim_error_code_t (*)(zarn_handle_t *handle, qim_error_t *err);
// Attribute check (never called with a null handle): 20 when the kind lacks the id, 17
// when a restricted attribute is refused, else 0 with the record untouched.
using attribute_check_fn = qim_error_code_t (*)(zarn_handle_t *handle, std::uint32_t id,
                                                qim_error_t *err);

// Display name for messages: "internal data" for an id above the catalogue, and for a
// restricted attribute while the library is locked; otherwise the catalogue name.
const char *attribute_name(std::uint32_t id);

// The raw catalogue name ("internal data" for the nameless rows and for ids out of range);
// used by the attribute checks and the setter core, which name a refused attribute by its
// own name.
const char *attribute_catalogue_name(std::uint32_t id);

// The id's value type (0 none, 1 u16, 2 u64, 3 s64, 4 string, 5 u32, 6 float, 7 u8).
// An id above the catalogue sets error 4 ("Invalid attribute <id> specified for object .")
// and answers 0.
std::int32_t attribute_type(std::uint32_t id, qim_error_t *err);

// Whether the restricted rule refuses `id` on `handle`: restricted in the catalogue, the
// library locked and the handle's internal access off.
bool restricted_refused(const handle_base &handle, std::uint32_t id);

// Getter cores.
std::uint8_t get_attribute_u8(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                              kind_check_fn kind_check, attribute_check_fn attribute_check);
std::uint16_t get_attribute_u16(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check);
std::uint32_t get_attribute_u32(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check);
std::int64_t get_attribute_s64(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                               kind_check_fn kind_check, attribute_check_fn attribute_check);
std::uint64_t get_attribute_u64(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check);
float get_attribute_float(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                          kind_check_fn kind_check, attribute_check_fn attribute_check);
const char *get_attribute_string(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                 kind_check_fn kind_check, attribute_check_fn attribute_check);

// Availability core: false with 1 (null handle), the check's code, the load's code, or 17
// (no value); true leaves the record as it was.
bool has_attribute(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                   attribute_check_fn attribute_check);

// Setter cores: a failed kind or attribute check becomes 17 "<catalogue name> is not
// available."; a null handle 1; otherwise the handle's typed setter slot.
qim_error_code_t set_attribute_u8(zarn_handle_t *handle, std::uint32_t id, std::uint8_t value,
                                  qim_error_t *err, kind_check_fn kind_check,
                                  attribute_check_fn attribute_check);
qim_error_code_t set_attribute_u16(zarn_handle_t *handle, std::uint32_t id, std::uint16_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check);
qim_error_code_t set_attribute_u32(zarn_handle_t *handle, std::uint32_t id, std::uint32_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check);
qim_error_code_t set_attribute_s64(zarn_handle_t *handle, std::uint32_t id, std::int64_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check);
qim_error_code_t set_attribute_u64(zarn_handle_t *handle, std::uint32_t id, std::uint64_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check);
qim_error_code_t set_attribute_float(zarn_handle_t *handle, std::uint32_t id, float value,
                                     qim_error_t *err, kind_check_fn kind_check,
                                     attribute_check_fn attribute_check);
qim_error_code_t set_attribute_string(zarn_handle_t *handle, std::uint32_t id, const char *value,
                                      qim_error_t *err, kind_check_fn kind_check,
                                      attribute_check_fn attribute_check);

}  // namespace zarn

#endif
