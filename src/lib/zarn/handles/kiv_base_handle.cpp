/*
 * Device base handle: the decoders of media records, FPGA versions, the option ROM and the
 * firmware barrier.
 */
#include "zarn/handles/kiv_base_handle.hpp"

#include <zarn/fields.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "qim/driver/uzcd_request_table.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn {

// Turns raw device data into attributes of the handle: tagged media elements go through a lookup
// table, a packed version record is split into bit fields, and the option ROM is read through the
// register context. The two walk functions share one record loop and one cursor, which the record
// decoders move along the elements. Results land in the handle's typed stores, so a reader has to
// ask the store the decoder wrote to. Option ROM access keeps a fixed order: map the registers,
// open the NOR window, read, close the window, and unmap only what was mapped here.
static_assert(sizeof(fpga_version_record) == uzcd_ioc_size(uzcd_code::fpga_versions),
              "the FPGA version record is the size in the code of its request");

namespace {

constexpr std::size_t text_buffer = 128;  // element texts: at most 127 characters
// Fits the longest FPGA version text: three 10-bit numbers give at most "1023.1023.1023", 14
// characters plus the terminator.
constexpr std::uint32_t version_text_capacity = 16;
constexpr std::uint32_t barrier_text_capacity = 32;
constexpr std::uint64_t decimal_million = 1000000;
// Kept out of media_elements because this one element feeds two attributes, the mask and the count
// derived from it.
constexpr std::uint8_t module_mask_tag = 15;

bool skipped(const identification_skip_set &skip, std::uint32_t id) {
    return skip.count(id) != 0;
}

// How a media element is read and stored.
enum class media_value {
    millions_u64,  // number x 1,000,000 as u64
    number_u32,    // number as u32
    flag,          // flag into the bool store
    u16,           // u16 as u16
    count_u8,      // u8 kept whole in the bool store
};

struct media_element {
    std::uint8_t tag;
    std::uint32_t id;
    media_value value;
};

// Tags without a row here, such as 10 or 14, are passed over silently by decode_media_record. The
// third column picks both the conversion and the store, so it has to match how readers of that
// attribute fetch it.
constexpr media_element media_elements[] = {
    {1, ZARN_FIELD_SHIPPED_CAPACITY_BYTES, media_value::millions_u64},
    {2, ZARN_FIELD_SHIPPED_SECTOR_SIZE_BYTES, media_value::number_u32},
    {3, ZARN_FIELD_RATED_ENDURANCE_TBYTES, media_value::number_u32},
    {4, ZARN_FIELD_DUAL_PLANE_ENABLED, media_value::flag},
    {5, ZARN_FIELD_SM_MODE_ENABLED, media_value::flag},
    {6, ZARN_FIELD_LIFETIME_EXT_CAPABLE, media_value::flag},
    {7, ZARN_FIELD_LIFETIME_EXT_ALLOW_DISABLE, media_value::flag},
    {8, ZARN_FIELD_LIFETIME_EXT_ALLOW_ENABLE, media_value::flag},
    {9, ZARN_FIELD_LIFETIME_EXT_ALLOW_CONFIG, media_value::flag},
    {11, ZARN_FIELD_RESTRICTED_RANGE_BASE, media_value::u16},
    {12, ZARN_FIELD_RESTRICTED_RANGE_EXTENT, media_value::u16},
    {13, ZARN_FIELD_THERMAL_THRESHOLD_DEG_C, media_value::u16},
    {23, ZARN_FIELD_MAX_OVERFORMAT_SIZE_BYTES, media_value::millions_u64},
    {24, ZARN_FIELD_VIRTUAL_CONTROLLER_CONFIGURED_COUNT, media_value::count_u8},
};

const media_element *media_element_of(std::uint8_t tag) {
    for (const media_element &e : media_elements) {
        if (e.tag == tag) {
            return &e;
        }
    }
    return nullptr;
}

void store_media_value(kiv_base_handle &handle, const media_element &what,
                       const std::uint8_t *element) {
    switch (what.value) {
        case media_value::millions_u64:
            // The product cannot overflow: even the largest raw number, 4294967295, gives about
            // 4.3e15, far inside 64 bits. A raw 960 is stored as 960000000.
            handle.write_u64_value(what.id, std::uint64_t{tlv_get_u32(element)} * decimal_million);
            break;
        case media_value::number_u32:
            handle.write_u32_value(what.id, tlv_get_u32(element));
            break;
        case media_value::flag:
            handle.write_bool_value(what.id, tlv_get_bool(element) ? 1 : 0);
            break;
        case media_value::u16:
            handle.write_u16_value(what.id, tlv_get_u16(element));
            break;
        case media_value::count_u8:
            // Unlike a flag, this is not reduced to 0 or 1: a count of 16 is stored as 16.
            handle.write_bool_value(what.id, tlv_get_u8(element));
            break;
    }
}

// Walks the records of BLOB; calls decode_media_record for media records and, when
// ALL_KINDS, the product and board decoders for theirs. True when a media record was seen.
bool walk_records(kiv_base_handle &handle, const std::uint8_t *blob,
                  const identification_skip_set &skip, bool all_kinds) {
    bool media = false;
    tlv_cursor cursor{};
    // The cursor passed to the decoders below is the loop's own, so they move it through the
    // elements of the current record before the loop asks for the next one.
    for (const std::uint8_t *record = tlv_first_record(blob, &cursor); record != nullptr;
         record = tlv_next_record(&cursor)) {
        switch (tlv_record_kind(record)) {
            case tlv_kind_product:
                if (all_kinds) {
                    decode_product_record(handle, &cursor, skip);
                }
                break;
            case tlv_kind_board:
                if (all_kinds) {
                    decode_board_record(handle, &cursor, skip);
                }
                break;
            case tlv_kind_media:
                decode_media_record(handle, &cursor, skip);
                // Set for the record's presence alone, even when the skip set suppressed its
                // attributes or none of its tags were known.
                media = true;
                break;
            default:
                break;
        }
    }
    return media;
}

std::string dotted(std::uint32_t major, std::uint32_t minor, std::uint32_t micro) {
    // Large enough for any input: three 32-bit numbers of up to 10 digits, two dots and the
    // terminator take 33 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, micro);
    return text;
}

// What the option ROM at BASE holds, stored when header and trailer pass their checks.
void read_optrom_versions(kiv_base_handle &handle, const csr_context *csr, std::uint32_t base) {
    optrom_header header{};
    optrom_version_block block{};
    // Contents that fail the checks leave the version attributes and the enabled flag as they
    // were; nothing is reset here.
    if (!read_optrom_trailer(csr, base, &header, &block)) {
        return;
    }
    handle.write_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION,
                              dotted(block.major, block.minor, block.micro).c_str(),
                              version_text_capacity);
    handle.write_u32_value(ZARN_FIELD_OPTROM_CURRENT_REVISION, block.revision);
    handle.write_u32_value(ZARN_FIELD_OPTROM_CURRENT_MAJOR_VER, block.major);
    handle.write_u32_value(ZARN_FIELD_OPTROM_CURRENT_MINOR_VER, block.minor);
    handle.write_u32_value(ZARN_FIELD_OPTROM_CURRENT_MICRO_VER, block.micro);
    // The trailer check accepts both signature orders, but only the regular one counts as enabled.
    // An image with the swapped signature therefore gets its version stored together with an
    // enabled value of 0.
    handle.write_bool_value(ZARN_FIELD_OPTROM_ENABLED,
                            header.signature == optrom_format::signature ? 1 : 0);
}

}  // namespace

bool walk_device_identification(kiv_base_handle &handle, const std::uint8_t *blob,
                                const identification_skip_set &skip) {
    const bool media = walk_records(handle, blob, skip, true);
    // Tested after the walk so that an OEM value already in the store wins over the one derived
    // from the vendor id. The vendor id is requested without an error record: if it cannot be had,
    // or maps to no OEM, the attribute stays absent and the return value is unaffected.
    if (!handle.has_u64_value(ZARN_FIELD_OEM) && !skipped(skip, ZARN_FIELD_OEM) &&
        handle.require_attribute(ZARN_FIELD_PCI_SUBSYS_VENDOR_ID, nullptr) == 0) {
        std::uint16_t vendor = 0;
        std::uint64_t oem = 0;
        if (handle.read_u16_value(ZARN_FIELD_PCI_SUBSYS_VENDOR_ID, &vendor) &&
            oem_from_subsystem_vendor(vendor, &oem)) {
            handle.write_u64_value(ZARN_FIELD_OEM, oem);
        }
    }
    return media;
}

bool walk_media_records(kiv_base_handle &handle, const std::uint8_t *blob,
                        const identification_skip_set &skip) {
    return walk_records(handle, blob, skip, false);
}

void decode_media_record(kiv_base_handle &handle, tlv_cursor *cursor,
                         const identification_skip_set &skip) {
    // Starts at zero for each record, so a media record without the mask element stores mask 0 and
    // count 0. With several media records, the last one decides both.
    std::uint8_t module_mask = 0;
    for (const std::uint8_t *element = tlv_first_element(cursor); element != nullptr;
         element = tlv_next_element(cursor)) {
        const std::uint8_t tag = tlv_tag(element);
        if (tag == module_mask_tag) {
            // Only remembered here; the mask and the count are written after the loop, each under
            // its own skip check, so skipping one does not lose the other.
            module_mask = tlv_get_u8(element);
            continue;
        }
        const media_element *what = media_element_of(tag);
        if (what != nullptr && !skipped(skip, what->id)) {
            store_media_value(handle, *what, element);
        }
    }
    // Has to follow the element loop: the default 0 is written only when neither this record nor
    // anything earlier stored a value, so it cannot overwrite a decoded flag.
    if (!handle.has_bool_value(ZARN_FIELD_DUAL_PLANE_ENABLED) &&
        !skipped(skip, ZARN_FIELD_DUAL_PLANE_ENABLED)) {
        handle.write_bool_value(ZARN_FIELD_DUAL_PLANE_ENABLED, 0);
    }
    if (!skipped(skip, ZARN_FIELD_NAND_MODULE_MASK)) {
        handle.write_u64_value(ZARN_FIELD_NAND_MODULE_MASK, module_mask);
    }
    if (!skipped(skip, ZARN_FIELD_NAND_MODULE_COUNT)) {
        // The count is the number of set bits: a mask of 0x0B (binary 1011) gives 3 modules.
        handle.write_u16_value(ZARN_FIELD_NAND_MODULE_COUNT,
                               static_cast<std::uint16_t>(std::popcount(module_mask)));
    }
}

qim_error_code_t unactivated_fpga_pending(kiv_base_handle &handle, bool *pending,
                                          qim_error_t *err) {
    if (pending == nullptr) {
        return err::invalid_input;
    }
    // The order matters below: entries 0 to 2 are the version parts and entry 3 is the revision.
    constexpr std::uint32_t ids[] = {
        ZARN_FIELD_FPGA_UNACTIVATED_MAJOR_VER, ZARN_FIELD_FPGA_UNACTIVATED_MINOR_VER,
        ZARN_FIELD_FPGA_UNACTIVATED_MICRO_VER, ZARN_FIELD_FPGA_UNACTIVATED_REVISION};
    for (std::uint32_t id : ids) {
        if (const qim_error_code_t code = handle.require_attribute(id, err)) {
            *pending = false;
            return code;
        }
    }
    std::uint32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        // A value can still be absent although require_attribute succeeded, so each read is
        // checked again; this path leaves the error record unfilled.
        if (!handle.read_u32_value(ids[i], &values[i])) {
            *pending = false;
            return err::not_available;
        }
    }
    // One non-zero part is enough for the version, but the revision must be non-zero too: 0.0.3
    // with revision 5 is pending, while 1.0.0 with revision 0 and 0.0.0 with revision 5 are not.
    const bool version = values[0] != 0 || values[1] != 0 || values[2] != 0;
    *pending = version && values[3] != 0;
    return 0;
}

qim_error_code_t decode_fpga_versions(kiv_base_handle &handle, const std::uint8_t *record16) {
    fpga_version_record record{};
    // Copied rather than cast, so the caller's byte buffer needs no particular alignment.
    std::memcpy(&record, record16, sizeof record);
    // Checked before the first write, so a rejected record never leaves a half-updated set of
    // attributes.
    if (record.packed == fpga_version_unprogrammed ||
        record.revision == fpga_version_unprogrammed) {
        return err::not_implemented;
    }
    // The shift binds tighter than the mask. For example, 0x00100803 splits into major 1, minor 2
    // and micro 3; bits 30 and 31 are dropped.
    const std::uint32_t major = record.packed >> 20 & 0x3FF;
    const std::uint32_t minor = record.packed >> 10 & 0x3FF;
    const std::uint32_t micro = record.packed & 0x3FF;
    const std::string text = dotted(major, minor, micro);
    handle.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MAJOR_VER, major);
    handle.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MINOR_VER, minor);
    handle.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MICRO_VER, micro);
    // The same numbers are stored under the firmware ids as well, so a change to one set needs the
    // same change in the other.
    handle.write_u32_value(ZARN_FIELD_FW_UNACTIVATED_MAJOR_VER, major);
    handle.write_u32_value(ZARN_FIELD_FW_UNACTIVATED_MINOR_VER, minor);
    handle.write_u32_value(ZARN_FIELD_FW_UNACTIVATED_MICRO_VER, micro);
    handle.write_string_value(ZARN_FIELD_FPGA_UNACTIVATED_VERSION, text.c_str(),
                              version_text_capacity);
    handle.write_string_value(ZARN_FIELD_FW_UNACTIVATED_VERSION, text.c_str(),
                              version_text_capacity);
    handle.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_REVISION, record.revision);
    handle.write_u32_value(ZARN_FIELD_FW_UNACTIVATED_REVISION, record.revision);
    return 0;
}

bool read_optrom_trailer(const csr_context *csr, std::uint32_t base, optrom_header *header,
                         optrom_version_block *trailer) {
    // Both output structs may be written even when the answer is false, so callers may rely on
    // them only after true.
    nor_read(csr, base, sizeof *header, header);
    const bool signed_ok = header->signature == optrom_format::signature ||
                           header->signature == optrom_format::signature_swapped;
    // The size is limited before it is used to form an address: at most 2047 units of 512 bytes,
    // so the trailer is looked for no further than 1048064 bytes past the base.
    if (!signed_ok || header->image_signature != optrom_format::efi_signature ||
        header->size_units > optrom_format::largest_size_units) {
        return false;
    }
    // With a size of 4 units, the trailer is read from base + 2048.
    nor_read(csr, base + std::uint32_t{header->size_units} * optrom_format::size_unit,
             sizeof *trailer, trailer);
    return trailer->magic == optrom_format::trailer_magic;
}

qim_error_code_t load_optrom_info(kiv_base_handle &handle, qim_error_t *err) {
    csr_context *csr = handle.register_context();
    // Remembers who mapped the registers: a mapping that already existed belongs to the caller and
    // must survive this call.
    const bool mapped_here = csr == nullptr;
    if (mapped_here) {
        if (const qim_error_code_t code = handle.map_registers(err)) {
            return code;
        }
        csr = handle.register_context();
    }
    if (csr != nullptr) {
        const std::uint32_t layout = read_fw_layout_reg(csr) & fw_layout_code_mask;
        std::uint32_t base = read_optrom_base_reg(csr);
        // Without a usable base both attributes are stored as 0 and the flash is not touched.
        if (layout != fw_layout_with_optrom_base || base == 0) {
            handle.write_bool_value(ZARN_FIELD_OPTROM_ENABLED, 0);
            handle.write_bool_value(ZARN_FIELD_OPTROM_BASE_SUPPORTED, 0);
        } else {
            // Replaced before it is stored, so the base address attribute shows the default
            // address actually read, not the unprogrammed register value.
            if (base == nor_layout::optrom_unprogrammed_base) {
                base = nor_layout::optrom_default_base;
            }
            // Stored before the window is opened, so support and base address are known even when
            // the versions cannot be read.
            handle.write_bool_value(ZARN_FIELD_OPTROM_BASE_SUPPORTED, 1);
            handle.write_u32_value(ZARN_FIELD_OPTROM_BASE_ADDR, base);
            // A programmer holding the window outlasts a short wait: the versions are
            // then unavailable rather than read in the middle of its bus cycles.
            if (nor_window_open(csr, nor_window_reader_wait_ms) == 0) {
                // Header and trailer are both read under this one hold of the window, and the
                // close is reached only after a successful open.
                read_optrom_versions(handle, csr, base);
                nor_window_close(csr);
            }
        }
    }
    // The unmapping gets no error record, so its failure comes back as a bare code; attributes
    // stored above stay.
    return mapped_here ? handle.unmap_registers(nullptr) : 0;
}

void set_firmware_barrier(kiv_base_handle &handle, const firmware_version &device_version) {
    // 1: the barrier stands above the device's version.
    if (device_version.version_record_compare(firmware_barrier, true) != 1) {
        // For a device at or above the barrier nothing is written, and values from an earlier call
        // are not cleared.
        return;
    }
    handle.write_u32_value(ZARN_FIELD_FW_BARRIER_MAJOR_VER, firmware_barrier.major);
    handle.write_u32_value(ZARN_FIELD_FW_BARRIER_MINOR_VER, firmware_barrier.minor);
    handle.write_u32_value(ZARN_FIELD_FW_BARRIER_MICRO_VER, firmware_barrier.micro);
    handle.write_u32_value(ZARN_FIELD_FW_BARRIER_REVISION, firmware_barrier.revision);
    handle.write_u32_value(ZARN_FIELD_DRIVER_BARRIER_MAJOR_VER, 1);
    handle.write_u32_value(ZARN_FIELD_DRIVER_BARRIER_MINOR_VER, 2);
    handle.write_u32_value(ZARN_FIELD_DRIVER_BARRIER_MICRO_VER, 4);
    handle.write_u32_value(ZARN_FIELD_DRIVER_BARRIER_BUILD_VER, 0);
    // Repeats the four driver numbers above as text, so both must be changed together.
    handle.write_string_value(ZARN_FIELD_DRIVER_BARRIER_VERSION, "1.2.4.0", barrier_text_capacity);
}

}  // namespace zarn
