/*
 * zarn::kiv_base_handle: the abstract base of the two device handle kinds (the driver's
 * device handle and the register-access variant), and the decoders that turn a device's
 * identification blob, FPGA version words, option ROM and firmware version into device
 * attributes.
 *
 * The class adds four register operations after persistent_paths, in this slot order:
 * device_locator, map_registers, register_context, unmap_registers (all pure here). The
 * decoders are plain functions on the handle: they only read and write its attribute store
 * and, for the option ROM, the card's NOR flash through the register context. They keep
 * nothing between calls.
 */
#ifndef ZARN_HANDLES_KIV_BASE_HANDLE_HPP
#define ZARN_HANDLES_KIV_BASE_HANDLE_HPP

#include <zarn/csr.h>
#include <zarn/error.h>

#include <cstddef>
#include <cstdint>

#include "qim/driver/tlv_codec.hpp"
#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/product_handle.hpp"

namespace zarn {

class kiv_base_handle : public product_handle {
  public:
    kiv_base_handle() = default;
    ~kiv_base_handle() override = default;

    // Every device kind opens and closes its own way.
    qim_error_code_t open(qim_error_t *err) override = 0;
    qim_error_code_t close(qim_error_t *err) override = 0;
    bool is_open(qim_error_t *err) override = 0;

    // The text that locates the device: the control device path, or the PCI address of the
    // register-access variant. Also the name of the device's driver ioctl lock.
    virtual const char *device_locator() const = 0;
    // Makes the register context available; nested, one unmap_registers per success.
    virtual qim_error_code_t map_registers(qim_error_t *err) = 0;
    // The context while it is mapped, null otherwise.
    virtual csr_context *register_context() = 0;
    // Undoes one map_registers; the last one releases the context.
    virtual qim_error_code_t unmap_registers(qim_error_t *err) = 0;
};

// ---- Driver and flash records read by the decoders (packed, little-endian) -----------------
#pragma pack(push, 1)

// 'h'157: the FPGA versions. Only the packed version and the revision are read.
struct fpga_version_record {
    std::uint32_t packed;  // major bits 20-29, minor 10-19, micro 0-9
    std::uint8_t unread[8];
    std::uint32_t revision;
};
static_assert(sizeof(fpga_version_record) == 16);
static_assert(offsetof(fpga_version_record, revision) == 12);

// The PCI expansion-ROM header at the option-ROM base (UEFI image).
struct optrom_header {
    std::uint16_t signature;        // 0xAA55, or 0x55AA (accepted, not enabled)
    std::uint16_t size_units;       // image size in 512-byte units, at most 2047
    std::uint32_t image_signature;  // 0x0EF1
    std::uint8_t unread[20];
};
static_assert(sizeof(optrom_header) == 28);
static_assert(offsetof(optrom_header, image_signature) == 4);

// The trailer right after the option-ROM image.
struct optrom_version_block {
    std::uint32_t magic;  // 0xEF10B001
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t micro;
    std::uint32_t revision;
    std::uint32_t kind;  // the image's version kind; not read by the device decoder
};
static_assert(sizeof(optrom_version_block) == 24);
static_assert(offsetof(optrom_version_block, revision) == 16);

#pragma pack(pop)

// The value of an FPGA version word that was never programmed.
inline constexpr std::uint32_t fpga_version_unprogrammed = 0xCAFECAFEu;

// The firmware barrier: devices below it get the barrier attributes.
inline constexpr firmware_version firmware_barrier{1, 2, 2, 17350, firmware_version::revision_only};

// ---- Decoders ------------------------------------------------------------------------------

// Decodes every product, board and media record of BLOB (tlv_blob_size bytes), then fills in
// `oem` from the PCI subsystem vendor id when no record gave one. True when a media record
// was found. Attributes in SKIP are never written.
bool walk_device_identification(kiv_base_handle &handle, const std::uint8_t *blob,
                                const identification_skip_set &skip);
// The media records of BLOB only; true when there was one.
bool walk_media_records(kiv_base_handle &handle, const std::uint8_t *blob,
                        const identification_skip_set &skip);
// The media record the walk's CURSOR stands on.
void decode_media_record(kiv_base_handle &handle, tlv_cursor *cursor,
                         const identification_skip_set &skip);

// Whether an FPGA image is present that is not yet active: 36 for a null PENDING (record
// untouched); the first failure of loading the four unactivated FPGA numbers (PENDING
// false); 17 without message when one is absent; else 0.
qim_error_code_t unactivated_fpga_pending(kiv_base_handle &handle, bool *pending, qim_error_t *err);

// Stores the unactivated FPGA and firmware versions of the 16-byte 'h'157 answer RECORD16:
// 0, or 18 with nothing stored when a word is unprogrammed. Fills no error record.
qim_error_code_t decode_fpga_versions(kiv_base_handle &handle, const std::uint8_t *record16);

// Reads the option-ROM header at BASE and, when it passes the checks (either signature order,
// the EFI signature, at most 2047 units), the trailer behind the image: true when the
// trailer starts with its magic. The caller opens and closes the NOR window.
bool read_optrom_trailer(const csr_context *csr, std::uint32_t base, optrom_header *header,
                         optrom_version_block *trailer);

// Reads the option-ROM base, header and trailer of the card (mapping the registers for the
// call when they are not mapped) and stores what they hold. Contents that fail the checks are
// no error; the answer is the mapping's failure, or 0 (or the unmapping's code).
qim_error_code_t load_optrom_info(kiv_base_handle &handle, qim_error_t *err);

// Stores the firmware and driver barrier attributes when the device's firmware revision
// (top two bits masked) is below the barrier's.
void set_firmware_barrier(kiv_base_handle &handle, const firmware_version &device_version);

}  // namespace zarn

#endif
