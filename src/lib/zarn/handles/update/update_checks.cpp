// The component version checks of the firmware update (see update_checks.hpp).
#include "zarn/handles/update/update_checks.hpp"

#include <zarn/fields.h>

#include <cstdio>
#include <memory>

#include "zarn/core/error.hpp"
#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/pmp_client.hpp"
#include "zarn/handles/update/smp_programmer.hpp"

namespace zarn {

namespace {

// Room for 31 characters and the terminator. Four ten-digit numbers with their dots would need 43,
// so snprintf cuts such a text at 31 characters and still terminates it.
constexpr std::uint32_t version_text_size = 32;
// The level check_controller_firmware assumes for a card whose ECC attribute cannot be loaded, and
// the only card level that ecc_matches lets move to another one.
constexpr std::uint16_t ecc_level_default = 11;
constexpr std::uint16_t ecc_level_high = 39;
// Bytes of a micro-controller's identification: its kind, and its version.
constexpr std::size_t pdi_id_kind = 2, pdi_id_revision = 15, pdi_id_micro = 16, pdi_id_minor = 17,
                      pdi_id_major = 18;

// The sign follows the second argument: 1 means `b` is newer than `a`, 0 means they are equal.
// Callers pass the running version first, so 1 reads as "the image is newer". Swapping the
// arguments would turn every verdict round. Only the controller check passes `mask` as true.
int compare(const tpk_version &a, const tpk_version &b, bool mask) {
    return helper_functions::version_compare(a, b, mask);
}

tpk_version four_part(std::uint32_t major, std::uint32_t minor, std::uint32_t micro,
                      std::uint32_t revision) {
    return {major, minor, micro, revision, firmware_version::four_part};
}

// The running controller firmware as the creation stored it.
tpk_version running_firmware(const kiv_update_handle &update) {
    tpk_version v = four_part(0, 0, 0, 0);
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MAJOR_VER, &v.major);
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MINOR_VER, &v.minor);
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MICRO_VER, &v.micro);
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_FW_BEFORE_REVISION, &v.revision);
    return v;
}

// The barrier the device reports: three numbers (with the revision when present, four), a
// build number alone, or none (false).
bool device_barrier(handle_base &device, tpk_version *barrier) {
    std::uint32_t major = 0, minor = 0, micro = 0, revision = 0;
    // The revision is read first because it decides the form either way. Numbers 5, 1, 8 with
    // revision 20 give a four-part barrier, and without it a three-part one. If any of the three
    // numbers is missing, a revision still gives a barrier of its own; with neither, `barrier` is
    // left untouched.
    const bool has_revision = device_value(device, ZARN_FIELD_FW_BARRIER_REVISION, &revision);
    if (device_value(device, ZARN_FIELD_FW_BARRIER_MAJOR_VER, &major) &&
        device_value(device, ZARN_FIELD_FW_BARRIER_MINOR_VER, &minor) &&
        device_value(device, ZARN_FIELD_FW_BARRIER_MICRO_VER, &micro)) {
        *barrier = {major, minor, micro, has_revision ? revision : 0,
                    has_revision ? firmware_version::four_part : firmware_version::three_part};
        return true;
    }
    if (has_revision) {
        *barrier = {0, 0, 0, revision, firmware_version::revision_only};
        return true;
    }
    return false;
}

// Whether the card's ECC level admits the image's.
bool ecc_matches(std::uint32_t card, std::uint32_t image, std::uint32_t running_major,
                 std::uint32_t image_major) {
    // Equal levels pass whatever the versions. Otherwise a card at 11 takes an image at 39 only
    // when going from major 5 to 6 or 7; the reverse, a card at 39 with an image at 11, is
    // refused.
    if (card == image) {
        return true;
    }
    // Firmware 6 and 7 bring the stronger ECC to cards that ran 5 with the default one.
    return card == ecc_level_default && image == ecc_level_high && running_major == 5 &&
           (image_major == 6 || image_major == 7);
}

// Shared body of the numeric device_value overloads, with the typed reader passed as a member
// pointer. The attribute's group is loaded before the read, and a failed load skips the read, so
// `out` then keeps the caller's default. Several callers ignore the answer and rely on that.
template <typename T>
bool read_loaded(handle_base &device, std::uint32_t id, T *out,
                 bool (handle_base::*read)(std::uint32_t, T *) const) {
    return device.ensure_attribute_loaded(id, nullptr) == 0 && (device.*read)(id, out);
}

}  // namespace

// The type of `out` picks the overload, so the width of the caller's variable decides which reader
// runs. 8-bit values go through read_bool_value, numbers such as the PCI bus as well as flags.
bool device_value(handle_base &device, std::uint32_t id, std::uint8_t *out) {
    return read_loaded(device, id, out, &handle_base::read_bool_value);
}
bool device_value(handle_base &device, std::uint32_t id, std::uint16_t *out) {
    return read_loaded(device, id, out, &handle_base::read_u16_value);
}
bool device_value(handle_base &device, std::uint32_t id, std::uint32_t *out) {
    return read_loaded(device, id, out, &handle_base::read_u32_value);
}
bool device_value(handle_base &device, std::uint32_t id, std::uint64_t *out) {
    return read_loaded(device, id, out, &handle_base::read_u64_value);
}
// Only a pointer is handed out, no copy is made here. update_load_archive therefore copies the
// text into a std::string before it destroys the adapter handle the text may have come from.
bool device_value(handle_base &device, std::uint32_t id, const char **out) {
    return device.ensure_attribute_loaded(id, nullptr) == 0 && device.read_string_value(id, out);
}

void set_version_text_attribute(handle_base &handle, std::uint32_t id, const tpk_version *version) {
    if (version == nullptr) {
        return;
    }
    // Starts empty so that a form the switch does not know still writes "" instead of leaving an
    // older text in the attribute.
    char text[version_text_size] = "";
    switch (version->form) {
        case firmware_version::three_part:
            std::snprintf(text, sizeof text, "%u.%u.%u", version->major, version->minor,
                          version->micro);
            break;
        case firmware_version::four_part:
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", version->major, version->minor,
                          version->micro, version->revision);
            break;
        case firmware_version::revision_only:
            std::snprintf(text, sizeof text, "%u", version->revision);
            break;
        default:
            break;
    }
    handle.write_string_value(id, text, version_text_size);
}

tpk_version smp_version_from_number(std::uint32_t number) {
    // Drops the bits above the 24 of the version so that they cannot reach the revision.
    // 0xFF010203 becomes 0x010203, which gives 1.2.3 with revision 66051.
    number &= 0xFFFFFF;
    return four_part(number >> 16 & 0xFF, number >> 8 & 0xFF, number & 0xFF, number);
}

qim_error_code_t check_controller_firmware(kiv_update_handle &update, bool skip_ecc,
                                           bool skip_barrier, qim_error_t *err) {
    clear_error_record(err);
    kiv_base_handle &device = *update.device();
    const tpk_image &image = update.image(update_component_controller);
    // The attached test matters only with the driver loaded, which is when lock_needed() is set.
    // The state attribute is required here rather than defaulted, so a device that cannot report
    // it ends the check with that error.
    if (update.lock_needed()) {
        if (const qim_error_code_t code = device.require_attribute(ZARN_FIELD_KIV_STATE, err)) {
            return code;
        }
        std::uint64_t state = 0;
        device_value(device, ZARN_FIELD_KIV_STATE, &state);
        std::uint8_t attached_enabled = 0;
        update.read_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, &attached_enabled);
        // An XSVF stream reprograms the controller under the running driver.
        if (state == kiv_state_attached && attached_enabled != 0 &&
            image.format == tpk_format_other) {
            return set_error_formatted(err::feature_unsupported_by_hardware, err,
                                       "attached update");
        }
    }
    const tpk_version running = running_firmware(update);
    // The ECC test comes before the texts are written, so a mismatch leaves the before and after
    // versions of the controller unset. `skip_ecc` comes from the update's bypass mask.
    if (!skip_ecc) {
        std::uint32_t card_ecc = ecc_level_default;
        device_value(device, ZARN_FIELD_ECC_CORRECTABLE_BITS, &card_ecc);
        if (!ecc_matches(card_ecc, image.ecc, running.major, image.version.major)) {
            return set_error_plain(err::firmware_ecc_mismatch, err);
        }
    }
    // Written before the versions are compared, so the handle shows both versions even when the
    // answer is that the firmware is up to date or held back by a barrier.
    set_version_text_attribute(update, ZARN_FIELD_KIV_UPDATE_CONTROLLER_BEFORE_VER, &running);
    set_version_text_attribute(update, ZARN_FIELD_KIV_UPDATE_CONTROLLER_AFTER_VER, &image.version);
    update.write_u32_value(ZARN_FIELD_KIV_UPDATE_FW_AFTER_MAJOR_VER, image.version.major);
    update.write_u32_value(ZARN_FIELD_KIV_UPDATE_FW_AFTER_MINOR_VER, image.version.minor);
    update.write_u32_value(ZARN_FIELD_KIV_UPDATE_FW_AFTER_MICRO_VER, image.version.micro);
    update.write_u32_value(ZARN_FIELD_KIV_UPDATE_FW_AFTER_REVISION, image.version.revision);

    const int c = compare(running, image.version, true);
    // The image is newer. A barrier can still refuse it, but only when the running firmware is
    // older than the barrier and the image is newer than it. An image equal to the barrier
    // compares as 0 and passes, so a card can step through the barrier version first.
    if (c > 0) {
        tpk_version barrier{};
        if (skip_barrier || !device_barrier(device, &barrier)) {
            return 0;
        }
        // The image lies beyond a barrier the running firmware has not passed yet.
        if (compare(barrier, image.version, true) == 1 && compare(running, barrier, true) == 1) {
            return set_error_plain(err::firmware_upgrade_not_allowed, err);
        }
        return 0;
    }
    // Only an equal version gets this exemption. An older image falls through to the up-to-date
    // answer even during a conversion. update_plan sets the flag before it calls this check.
    if (c == 0 && update.plan().virtual_controller_convert) {
        return 0;  // the same firmware is written again for the new configuration
    }
    return set_error_plain(err::firmware_up_to_date, err);
}

qim_error_code_t check_smp_version(kiv_update_handle &update, std::int32_t part, qim_error_t *err) {
    clear_error_record(err);
    const bool base = part == tpk_part_smpbase;
    const tpk_image &image = update.image(base ? update_component_smpbase : update_component_smp);
    // The image keeps its SMP version as one number in the revision field. It is unpacked the same
    // way as the running number below, so that the two compare like with like.
    const tpk_version after = smp_version_from_number(image.version.revision);
    set_version_text_attribute(
        update,
        base ? ZARN_FIELD_KIV_UPDATE_SMPBASE_AFTER_VER : ZARN_FIELD_KIV_UPDATE_SMP_AFTER_VER,
        &after);
    // Both parts are asked at the SMP's own addresses.
    const csr_context *csr = update.device()->register_context();
    // An SMP waiting in its boot loader is accepted without a comparison, and its before text
    // stays unwritten. This must be asked before the probe below, which addresses the application
    // and would otherwise decide the matter.
    if (csr != nullptr &&
        smp_in_boot_loader(csr, smp_address::smp_application, smp_address::smp_boot)) {
        return 0;
    }
    // update_check_part does not treat this answer as a failure: the SMP image stays open but is
    // not planned.
    if (csr == nullptr || !smp_probe(csr, smp_address::smp_application)) {
        return set_error_plain(err::smp_unreachable, err);
    }
    const tpk_version running = smp_version_from_number(
        smp_read_version(csr, smp_address::smp_application, smp_address::smp_boot));
    set_version_text_attribute(
        update,
        base ? ZARN_FIELD_KIV_UPDATE_SMPBASE_BEFORE_VER : ZARN_FIELD_KIV_UPDATE_SMP_BEFORE_VER,
        &running);
    if (compare(running, after, false) == 1) {
        return 0;
    }
    return set_error_plain(err::firmware_up_to_date, err);
}

qim_error_code_t check_pdi_version(kiv_update_handle &update, std::int32_t part, qim_error_t *err) {
    clear_error_record(err);
    const bool adapter = part == tpk_part_smpadapt;
    const tpk_image &image =
        update.image(adapter ? update_component_smpadapt : update_component_smpctrl);
    const csr_context *csr = update.device()->register_context();
    pmp_connection *connection = csr != nullptr ? pmp_open(csr, true) : nullptr;
    if (connection == nullptr) {
        return set_error_plain(err::smp_unreachable, err);
    }
    // Frees the connection on each of the returns below, of which there are many. It is set up
    // only after the null test, so pmp_free is never handed a null pointer.
    std::unique_ptr<pmp_connection, void (*)(pmp_connection *)> closed(connection, pmp_free);
    smp_link_path path{};
    std::uint8_t adapter_id[pmp_identification_length] = {};
    std::uint8_t controller_id[pmp_identification_length] = {};
    // The running version is in the identification of the part's own node; the adapter's is
    // known before the controller's node is asked.
    const bool four = image.version.form == firmware_version::four_part;
    const auto write_versions = [&update, &image, adapter, four](const std::uint8_t *id) {
        const tpk_version running{
            id[pdi_id_major], id[pdi_id_minor], id[pdi_id_micro], four ? id[pdi_id_revision] : 0u,
            four ? firmware_version::four_part : firmware_version::three_part};
        set_version_text_attribute(update,
                                   adapter ? ZARN_FIELD_KIV_UPDATE_SMPADAPT_BEFORE_VER
                                           : ZARN_FIELD_KIV_UPDATE_SMPCTRL_BEFORE_VER,
                                   &running);
        set_version_text_attribute(update,
                                   adapter ? ZARN_FIELD_KIV_UPDATE_SMPADAPT_AFTER_VER
                                           : ZARN_FIELD_KIV_UPDATE_SMPCTRL_AFTER_VER,
                                   &image.version);
        return running;
    };
    tpk_version running{};
    if (adapter) {
        if (pmp_find_adapter(*connection, path, adapter_id) != 0) {
            return set_error_plain(err::smp_unreachable, err);
        }
        running = write_versions(adapter_id);
    }
    // The controller's node is needed for both parts, since its kind feeds the path test below. An
    // adapter update therefore also fails when the controller does not answer, though its version
    // texts are already written by then.
    if (pmp_find_controller(*connection, path, controller_id) != 0) {
        return set_error_plain(err::smp_unreachable, err);
    }
    if (!adapter) {
        running = write_versions(controller_id);
    }
    // Controllers of these kinds sit on a path of their own; any hop other than 1 means the
    // part is not the one this card's images are for.
    const std::uint8_t kind = controller_id[pdi_id_kind];
    // The adapter is tested whatever kind its controller has. If the own path cannot be copied,
    // the test is skipped and the versions alone decide. A path of 1, 1 passes, while 1, 2 answers
    // that the part is missing.
    const bool path_test = adapter || kind == 0xE1 || kind == 0xDC || kind == 0xD7 || kind == 0xE0;
    smp_link_path own{};
    if (path_test && pmp_copy_own_path(*connection, own)) {
        for (std::uint8_t i = 0; i < own.length; ++i) {
            if (own.bytes[i] != 1) {
                return set_error_plain(err::tpk_part_missing, err);
            }
        }
    }
    // Compared last, so a path that does not fit wins over a newer version.
    if (compare(running, image.version, false) == 1) {
        return 0;
    }
    return set_error_plain(err::firmware_up_to_date, err);
}

qim_error_code_t check_option_rom(kiv_update_handle &update, const tpk_version *version,
                                  qim_error_t *err) {
    qim_error_t local{};
    if (err == nullptr) {
        err = &local;  // a recorded 89 must survive until the answer
    }
    clear_error_record(err);
    const bool wiping = version == nullptr;
    std::uint32_t base = nor_layout::default_address;
    device_value(*update.device(), ZARN_FIELD_OPTROM_BASE_ADDR, &base);

    // Picks the address for when the caller has set none. The device's own base is used unless it
    // is 0 or unprogrammed. Programming then takes the address named by the image, while a wipe
    // takes the default base if unprogrammed and ends early if 0, leaving the stored default
    // address as it was.
    std::uint32_t fallback = base;
    if (!wiping) {
        if (base == 0 || base == nor_layout::optrom_unprogrammed_base) {
            fallback = update.image(update_component_uefi).optrom;
        }
    } else if (base == nor_layout::optrom_unprogrammed_base) {
        fallback = nor_layout::optrom_default_base;
    } else if (base == 0) {
        return 0;  // nothing to wipe
    }
    // The fallback must be valid even when the update names an explicit address, because it is
    // stored on the handle either way.
    if (!optrom_address_valid(fallback)) {
        return set_error_plain(err::uefi_unsupported, err);
    }
    update.default_optrom_address_ = fallback;

    // default_address stands for "not set" here and gives way to the fallback; any other value is
    // the caller's choice.
    std::uint32_t address = nor_layout::default_address;
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_OPTROM_NOR_ADDRESS, &address);
    if (address == nor_layout::default_address) {
        address = fallback;
    }
    // The error is recorded but not returned yet, so that programming still writes the image's
    // version text below before it answers with this code.
    if (!optrom_address_valid(address)) {
        set_error_plain(err::uefi_unsupported, err);
    }
    if (wiping) {
        return err->code;
    }
    set_version_text_attribute(update, ZARN_FIELD_KIV_UPDATE_UEFI_AFTER_VER, version);
    const csr_context *csr = update.device()->register_context();
    if (err->code != 0 || csr == nullptr) {
        // Nothing can be programmed at that address; its content is not read either.
        return err->code;
    }
    optrom_header header{};
    optrom_version_block trailer{};
    // A window another user keeps past the wait is not driven: the image counts as having
    // nothing to compare with, and the stage that writes it needs the window in any case.
    bool found = false;
    // The window is held only for the read and closed again whether or not a trailer was found,
    // before anything is compared.
    if (nor_window_open(csr) == 0) {
        found = read_optrom_trailer(csr, address, &header, &trailer);
        nor_window_close(csr);
    }
    if (!found) {
        return 0;  // nothing to compare: the image is written
    }
    // The trailer's kind becomes the version's form, which decides how the before text is printed.
    // A kind that matches no known form gives an empty text.
    const tpk_version current{trailer.major, trailer.minor, trailer.micro, trailer.revision,
                              static_cast<std::int32_t>(trailer.kind)};
    set_version_text_attribute(update, ZARN_FIELD_KIV_UPDATE_UEFI_BEFORE_VER, &current);
    if (compare(current, *version, false) == 1) {
        return 0;
    }
    return set_error_plain(err::firmware_up_to_date, err);
}

}  // namespace zarn
