/*
 * zarn::vsu_factory_handle: creates a new VSU on an attached card (handle type id 24, type
 * name "vsu_factory") and hands back a VSU handle for it.
 *
 * Not a long operation: its one driver request ('h'232) runs inside execute on the
 * caller's thread. The factory works on its own copy of the caller's device handle, with
 * internal access on, and destroys that copy with itself; the VSU handles it hands out hold
 * copies of their own and outlive it.
 *
 * Parameters (all restricted, attribute group 1, held from construction):
 *   395 logical_sector_count         u64, must be set
 *   396 maximum_usable_sector_count  u64, 0
 *   397 minimum_usable_sector_count  u64, 0
 *   398 persistent_uid               UUID text of at most 36 characters; unset: a new UUID
 *                                    per execute; a text that is no UUID fails execute (36)
 *   399 requires_clean_address_space u8, 0
 *   400 sector_size_bytes            u32, the card's sector size; only that value is
 *                                    accepted, and none at all when the card reports none
 *   401 vsu_type                     u64, must be set; 0 and 1 are the driver's two types
 */
#ifndef ZARN_HANDLES_VSU_FACTORY_HANDLE_HPP
#define ZARN_HANDLES_VSU_FACTORY_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstddef>
#include <cstdint>

#include "qim/driver/uzcd_ioc.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class kiv_handle;

// 'h'232: the new VSU's parameters in, its number out.
#pragma pack(push, 1)
struct vsu_create_record {
    std::uint8_t uuid[16];                 // +0 persistent UUID, binary
    std::uint64_t logical_sector_count;    // +16
    std::uint64_t minimum_usable_sectors;  // +24
    std::uint64_t maximum_usable_sectors;  // +32
    std::uint32_t sector_size;             // +40
    std::uint32_t type_code;               // +44 1 for vsu_type 0, 2 for 1, else 0
    std::uint8_t requires_clean_space;     // +48
    std::uint8_t reserved49[3];            // +49
    std::uint32_t vsu_number;              // +52 answer
};
#pragma pack(pop)
static_assert(sizeof(vsu_create_record) == uzcd_ioc_size(uzcd_code::vsu_create));
static_assert(offsetof(vsu_create_record, logical_sector_count) == 16);
static_assert(offsetof(vsu_create_record, minimum_usable_sectors) == 24);
static_assert(offsetof(vsu_create_record, maximum_usable_sectors) == 32);
static_assert(offsetof(vsu_create_record, sector_size) == 40);
static_assert(offsetof(vsu_create_record, type_code) == 44);
static_assert(offsetof(vsu_create_record, requires_clean_space) == 48);
static_assert(offsetof(vsu_create_record, vsu_number) == 52);

// The driver's type code of a vsu_type value.
std::uint32_t vsu_type_code(std::uint64_t vsu_type);

// Longest persistent_uid text accepted: a UUID in its 36-character form.
inline constexpr std::size_t vsu_uid_text_length = 36;

class vsu_factory_handle : public kind_class<ZARN_HANDLE_TYPE_VSU_FACTORY, handle_base> {
  public:
    // Takes ownership of `device` (a copy made for the factory) and gives it internal access.
    explicit vsu_factory_handle(kiv_handle *device);
    ~vsu_factory_handle() override;
    vsu_factory_handle(const vsu_factory_handle &) = delete;
    vsu_factory_handle &operator=(const vsu_factory_handle &) = delete;

    // 399 stored unchanged; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // 400: 33 unless the card reports a sector size and `value` equals it.
    qim_error_code_t set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                       qim_error_t *err) override;
    // 395, 396, 397 and 401 stored unchanged.
    qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                       qim_error_t *err) override;
    // 398: 36 for null or a text longer than 36 characters, the earlier value kept. A text
    // is never cut: a shortened UUID text may parse as another UUID.
    qim_error_code_t set_string_attribute(std::uint32_t id, const char *value,
                                          qim_error_t *err) override;
    // Nothing to load: the parameters live in the handle. Answers 0.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // Creates the VSU: *out null first; 72 unless the card is attached (also when its state
    // cannot be read), 12 for a missing parameter, the open's failure, 36 for a
    // persistent_uid that is no UUID (nothing sent), the mapped errno of 'h'232, else the
    // VSU handle's creation code with the handle in *out.
    qim_error_code_t execute(zarn_handle_t **out, qim_error_t *err);

    kiv_handle &device() const { return *device_; }
    bool card_reports_sector_size() const { return card_has_sector_size_; }

  private:
    // The record of one creation, from the parameters; false for a uid that is no UUID.
    bool fill_record(vsu_create_record &record) const;

    kiv_handle *device_;
    std::uint32_t sector_size_ = 0;
    bool card_has_sector_size_ = false;
};

// 1 for a null handle or one that is not a device handle (nothing allocated); the copy's
// failure with *out null; 6 with *out null without memory; else 0 and the new factory.
qim_error_code_t vsu_factory_create(handle_base *device, vsu_factory_handle **out,
                                    qim_error_t *err);

// Null for null and for any other class.
vsu_factory_handle *as_vsu_factory_handle(handle_base *handle);

}  // namespace zarn

#endif
