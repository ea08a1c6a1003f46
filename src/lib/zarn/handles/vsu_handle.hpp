/*
 * zarn::vsu_handle: one VSU, the block unit the driver exposes on an attached device
 * (handle type id 23, type name "vsu").
 *
 * A VSU handle keeps a private copy of its device handle (the parent), so the caller may
 * destroy the device handle it iterated over. With a VSU-aware driver every VSU is named
 * by its 32-bit id ('h'233..'h'237); a driver that does not know VSUs (its VSU walk answers
 * EIO or ENXIO) shows the device as one legacy VSU, whose attributes come from device-level
 * requests and from the parent's own attributes.
 *
 * An iteration passes one driver cursor from handle to handle: the handle of the last step
 * owns it until the next step takes it over. Handles made by numeric id or by copy have no
 * cursor; an iteration step given such a handle as its previous one ends the walk.
 *
 * The kind's operations below are called by the exported functions of <zarn/vsu.h> after
 * they cleared the record and built the schema.
 */
#ifndef ZARN_HANDLES_VSU_HANDLE_HPP
#define ZARN_HANDLES_VSU_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qim/driver/uzcd_records.hpp"
#include "zarn/handles/access_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class kiv_handle;

// ---- Driver records of the kind -------------------------------------------------------------

// 'h'233 delete and 'h'236 erase.
struct vsu_id_record {
    std::uint32_t id;    // +0
    std::uint32_t zero;  // +4
};
static_assert(sizeof(vsu_id_record) == 8);

// 'h'235 walk step.
struct vsu_cursor_record {
    std::uint32_t first_step;      // +0 1 in the step that starts a walk, else 0
    std::uint32_t id;              // +4 answer: the VSU this step reached
    std::uint8_t continuation[8];  // +8 the driver's position, passed back unchanged
};
static_assert(sizeof(vsu_cursor_record) == 16);
static_assert(offsetof(vsu_cursor_record, continuation) == 8);

// 'h'234 information.
inline constexpr std::size_t vsu_name_capacity = 264;
struct vsu_info_record {
    std::uint32_t id;                     // +0 request
    std::uint32_t kind;                   // +4 1 or 2
    std::uint8_t uuid[16];                // +8
    std::uint64_t sector_count;           // +24
    std::uint32_t sector_size;            // +32
    std::uint8_t reserved36[4];           // +36
    char name[vsu_name_capacity];         // +40 empty without a block device
    std::uint64_t min_physical_reserved;  // +304
    std::uint64_t max_physical_allowed;   // +312
    std::uint8_t reserved320[8];          // +320
};
static_assert(sizeof(vsu_info_record) == 328);
static_assert(offsetof(vsu_info_record, sector_count) == 24);
static_assert(offsetof(vsu_info_record, sector_size) == 32);
static_assert(offsetof(vsu_info_record, name) == 40);
static_assert(offsetof(vsu_info_record, min_physical_reserved) == 304);
static_assert(offsetof(vsu_info_record, max_physical_allowed) == 312);

// 'h'237 sector use.
struct vsu_sector_use_record {
    std::uint32_t id;            // +0 request
    std::uint8_t reserved4[4];   // +4
    std::uint64_t in_use;        // +8
    std::uint8_t reserved16[8];  // +16
};
static_assert(sizeof(vsu_sector_use_record) == 24);
static_assert(offsetof(vsu_sector_use_record, in_use) == 8);

// ---- Decoders (answers to attribute values) -----------------------------------------------

// The values of a 'h'234 answer: vsu_type, persistent_uid, sizes, reserved/allowed sectors
// and, when the name is not empty, device_name.
void decode_vsu_info(handle_base &handle, const vsu_info_record &record);

// vsu_state from the device status: 0 while the mode word is above 1; else 1 for state
// code 6, 0 for 1, 2, 4, 5 and 7, nothing for the other codes.
void decode_vsu_state(handle_base &handle, const uzcd_status_record &record);

// VSU kind 1 or format kind 1 -> vsu_type 0, kind 2 -> 1; false for any other kind.
bool vsu_type_of_kind(std::uint32_t kind, std::uint64_t *vsu_type);

// The block-device path of a VSU named `name` (not empty). A name beginning with "qimkiv"
// is reached through its unit id, `uid` (null when it could not be had); every other name
// is shown with " (location unknown)".
std::string vsu_device_path(const char *name, const char *uid);

// ---- The handle -----------------------------------------------------------------------------

class vsu_handle : public kind_class<ZARN_HANDLE_TYPE_VSU, access_handle> {
  public:
    // A VSU of the device `parent` (any handle; only a device handle gives a usable
    // parent copy). `vsu_aware` false makes the legacy single VSU.
    vsu_handle(handle_base *parent, std::uint64_t id, bool vsu_aware = true);
    ~vsu_handle() override;

    qim_error_code_t open(qim_error_t *err) override;
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // After an attach: reloads the block-device path of a VSU that is not of kind 1 and
    // gives the system 300 ms to show it. Reports nothing.
    void refresh_after_attach();

    std::uint64_t numeric_id() const { return numeric_id_; }
    bool vsu_aware() const { return vsu_aware_ != 0; }
    zarn_handle_t *parent() const { return parent_; }
    // The parent copy as a device handle; null when the copy failed.
    kiv_handle *parent_device() const;
    vsu_cursor_record *cursor() const { return cursor_.get(); }
    std::unique_ptr<vsu_cursor_record> take_cursor() { return std::move(cursor_); }
    void give_cursor(std::unique_ptr<vsu_cursor_record> cursor) { cursor_ = std::move(cursor); }

  private:
    // Runs the group's loader of groups/vsu.def for the handle's mode.
    qim_error_code_t load_group(std::uint16_t group, qim_error_t *err);
    // Loads the three groups that one VSU information answer fills.
    qim_error_code_t load_info(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_state(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_sector_use(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_legacy_name(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_legacy_kind(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_legacy_format(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_device_path(std::uint16_t group, qim_error_t *err);
    // Stores nothing and records no status.
    qim_error_code_t load_nothing(std::uint16_t group, qim_error_t *err);
    // Opens the parent and requires it to be attached; on failure the parent is closed
    // again and the code answered.
    qim_error_code_t open_attached_parent(qim_error_t *err);

    std::uint64_t numeric_id_;
    std::unique_ptr<vsu_cursor_record> cursor_;
    zarn_handle_t *parent_ = nullptr;
    std::uint32_t vsu_aware_;
};

// ---- Kind operations (bodies of the exported functions) -----------------------------------

// Null for null and for any other class.
vsu_handle *as_vsu_handle(handle_base *handle);

// One step of the walk over the VSUs of `parent`. `previous` is the caller's VSU handle
// variable: in, the handle of the last step (or null); out, the next VSU handle or null.
// With release_previous the previous handle is destroyed on every path, also when the step
// ends before it asks the driver (no parent, parent not open or not an attached device).
bool vsu_iterate(vsu_handle **previous, handle_base *parent, bool release_previous,
                 qim_error_t *err);
// 0 and a new handle, or 6 with *out null.
qim_error_code_t vsu_create_by_numeric_id(handle_base *parent, std::uint64_t id, vsu_handle **out,
                                          qim_error_t *err);
// 1 with *out null for a source that is not a VSU handle; 6 without memory.
qim_error_code_t vsu_create_by_copy(handle_base *source, vsu_handle **out, qim_error_t *err);
qim_error_code_t vsu_erase(vsu_handle &vsu, qim_error_t *err);
qim_error_code_t vsu_delete(vsu_handle &vsu, qim_error_t *err);
// The process-wide switch of the block-device path lookup (on when the library loads).
qim_error_code_t vsu_set_gather_os_storage_fields(bool on);
bool vsu_gather_os_storage_fields();

}  // namespace zarn

#endif
