/*
 * The version checks of the firmware update's components: whether an archive image may and
 * should replace what the card runs. Each check reads the running version, writes the
 * update handle's before and after texts and answers, in the record it clears first, 0
 * (program it), 53 (the image is not newer) or an error. Nothing is written to the card.
 *
 *   controller  parts CONTROLLER and DP: driver state, ECC level, barrier     19 53 54 55
 *   smp         parts SMP and SMPBASE, both asked at 0x88 / 0x8A             53 56
 *   pdi         parts SMPCTRL and SMPADAPT, over the micro-controller link     52 53 56
 *   option ROM  part UEFI, programming (with the image's version) or wiping   53 89
 */
#ifndef ZARN_HANDLES_UPDATE_UPDATE_CHECKS_HPP
#define ZARN_HANDLES_UPDATE_UPDATE_CHECKS_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/update/kiv_update_handle.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn {

// Writes VERSION's text (at most 31 characters) as string attribute ID of HANDLE: three or
// four numbers joined by dots, a build number alone, "" for no version; a null VERSION
// writes nothing.
void set_version_text_attribute(handle_base &handle, std::uint32_t id, const tpk_version *version);

qim_error_code_t check_controller_firmware(kiv_update_handle &update, bool skip_ecc,
                                           bool skip_barrier, qim_error_t *err);
qim_error_code_t check_smp_version(kiv_update_handle &update, std::int32_t part, qim_error_t *err);
qim_error_code_t check_pdi_version(kiv_update_handle &update, std::int32_t part, qim_error_t *err);
// VERSION null: the wipe's check. Sets the update's default option-ROM address.
qim_error_code_t check_option_rom(kiv_update_handle &update, const tpk_version *version,
                                  qim_error_t *err);

// The device's value of attribute ID, its group loaded first: true when present.
bool device_value(handle_base &device, std::uint32_t id, std::uint8_t *out);
bool device_value(handle_base &device, std::uint32_t id, std::uint16_t *out);
bool device_value(handle_base &device, std::uint32_t id, std::uint32_t *out);
bool device_value(handle_base &device, std::uint32_t id, std::uint64_t *out);
bool device_value(handle_base &device, std::uint32_t id, const char **out);

// The SMP's version number (24 bits: b0.b1.b2) as a four-part version whose revision is the
// number itself.
tpk_version smp_version_from_number(std::uint32_t number);

// Whether an option-ROM address lies where the card can hold one.
constexpr bool optrom_address_valid(std::uint32_t address) {
    return address >= nor_layout::optrom_lowest_address &&
           address <= nor_layout::optrom_highest_address;
}

}  // namespace zarn

#endif
