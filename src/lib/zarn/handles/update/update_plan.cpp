// The firmware update's archive load and plan (see kiv_update_handle.hpp): which components
// run, decided from the archive's images, the card's versions and the options.
#include <sys/stat.h>
#include <zarn/adapter.h>
#include <zarn/csr_kinds.h>
#include <zarn/fields.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>

#include <cstring>
#include <new>
#include <string>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/nor_layout.hpp"
#include "zarn/handles/update/smp_programmer.hpp"
#include "zarn/handles/update/update_checks.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// Revisions must lie above this number: 11790 itself leaves direct_tdo at 0, and 11791 sets it to
// 1.
constexpr std::uint32_t direct_tdo_after_revision = 11790;
constexpr std::uint32_t name_size = 512;

// These two parts get their own treatment in update_check_part: an unreachable one is planned
// anyway, and one whose path does not fit counts as up to date.
bool is_micro_controller(std::int32_t part) {
    return part == tpk_part_smpctrl || part == tpk_part_smpadapt;
}

// A device has written more than a tenth of its rated endurance (rated TB x 10^12 / 10),
// compared without the product, which overflows for absurd ratings.
bool too_worn(std::uint64_t written, std::uint32_t rated_tbytes) {
    // Rated terabytes times this constant is the limit. For a rating of 150 the limit is 15 x
    // 10^12 bytes: exactly that many give a quotient of 150 with no remainder and pass, and one
    // byte more is too worn. A rating of 0 passes only a device with nothing written.
    constexpr std::uint64_t tenth_of_terabyte = 100'000'000'000ULL;
    const std::uint64_t whole = written / tenth_of_terabyte;
    return whole > rated_tbytes || (whole == rated_tbytes && written % tenth_of_terabyte != 0);
}

// The wear test of one device: 0 when it passes; 12 recorded (test skipped) when a value is
// missing; 93 when it is too worn.
qim_error_code_t check_wear(handle_base &device, qim_error_t *record) {
    // Callers must test the answer and not the record, since a missing value leaves a code in
    // `record` while the answer is 0.
    if (device.require_attribute(ZARN_FIELD_TOTAL_PHYSICAL_BYTES_WRITTEN, record) != 0 ||
        device.require_attribute(ZARN_FIELD_RATED_ENDURANCE_TBYTES, record) != 0) {
        return 0;
    }
    std::uint64_t written = 0;
    std::uint32_t rated = 0;
    device_value(device, ZARN_FIELD_TOTAL_PHYSICAL_BYTES_WRITTEN, &written);
    device_value(device, ZARN_FIELD_RATED_ENDURANCE_TBYTES, &rated);
    return too_worn(written, rated) ? set_error_plain(err::unsuitable_for_vc_change, record) : 0;
}

}  // namespace

// The device handle of virtual controller 1 on the device's PCI bus, never the device's own
// node (merging a device with itself would double its statistics); null when none.
handle_base *find_partner_controller(kiv_base_handle &device) {
    std::uint8_t bus = 0;
    // Only a device that converts to a kiv_handle can have a partner, because its locator is
    // needed to leave out its own node below.
    kiv_handle *own = as_kiv_handle(&device);
    if (own == nullptr || !device_value(device, ZARN_FIELD_PCI_BUS, &bus)) {
        return nullptr;
    }
    zarn_handle_t *cursor = nullptr;
    while (zarn_kiv_iterate(&cursor, true, nullptr)) {
        kiv_handle *candidate = as_kiv_handle(handle_from_opaque(cursor));
        std::uint8_t candidate_bus = 0;
        std::uint16_t number = 0;
        // The locator comparison comes first, so no attributes are loaded for the device's own
        // node. A candidate that cannot report its bus or controller number is passed over.
        if (candidate != nullptr &&
            std::strcmp(candidate->device_locator(), own->device_locator()) != 0 &&
            device_value(*candidate, ZARN_FIELD_PCI_BUS, &candidate_bus) && candidate_bus == bus &&
            device_value(*candidate, ZARN_FIELD_VIRTUAL_CONTROLLER_NUMBER, &number) &&
            number == 1) {
            // The walk stops here, and the caller takes over the handle: update_plan destroys it
            // on each path once it is done with it.
            return candidate;
        }
    }
    return nullptr;
}

// Decides whether the option ROM can be updated for the current part number: the archive must be
// open, the device must support an option-ROM base, and the archive must hold a UEFI image for
// that part number. It must run after the override part number is written and archive_opened_ is
// set, because it reads both.
void update_evaluate_attached_support(kiv_update_handle &update) {
    const char *part_number = nullptr;
    std::uint8_t base_supported = 0;
    bool supported = false;
    if (update.archive_opened_ &&
        update.read_string_value(ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER, &part_number) &&
        device_value(*update.device_, ZARN_FIELD_OPTROM_BASE_SUPPORTED, &base_supported) &&
        base_supported != 0) {
        // The image is opened only to learn that it exists and is closed at once.
        // update_check_part opens it again for the real check.
        tpk_image probe;
        supported = tpk_open(&update.archive_, &probe, part_number, tpk_part_uefi) == 0;
        if (supported) {
            tpk_close(&probe);
        }
    }
    update.attached_supported_ = supported;
    update.write_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, supported ? 1 : 0);
    if (!supported) {
        return;
    }
    // An earlier "unsupported" verdict no longer holds once a UEFI image has been found, and left
    // in place it would stop update_plan early.
    if (update.creation_.code == err::uefi_unsupported) {
        clear_error_record(&update.creation_);
    }
    // A device whose option ROM is enabled gets it programmed by default. Otherwise the option
    // keeps whatever value it had.
    std::uint8_t enabled = 0;
    if (device_value(*update.device_, ZARN_FIELD_OPTROM_ENABLED, &enabled) && enabled != 0) {
        update.write_bool_value(ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM, 1);
    }
}

// Two kinds of result leave here. A non-zero answer means the load itself failed. A problem the
// caller may still cure, such as a missing part number, is recorded in creation_ while the answer
// is 0, and update_plan can take it up again later.
qim_error_code_t update_load_archive(kiv_update_handle &update, const char *path) {
    clear_error_record(&update.creation_);
    update.lock_needed_ = zarn_is_driver_loaded();
    kiv_base_handle &device = *update.device_;
    // The handle type must match the driver's state: a ZARN_HANDLE_TYPE_KIV handle with the driver
    // loaded, a ZARN_HANDLE_TYPE_CSR_KIV one without it. The two errors tell the caller which way
    // round it is wrong.
    if (update.lock_needed_ && device.type_id() != ZARN_HANDLE_TYPE_KIV) {
        return err::driver_loaded;
    }
    if (!update.lock_needed_ && device.type_id() != ZARN_HANDLE_TYPE_CSR_KIV) {
        return err::driver_not_loaded;
    }
    if (!update_module_init()) {
        return err::synchronization_failed;
    }
    if (device.open(nullptr) != 0) {
        return err::invalid_handle;
    }
    // Set only once the open has succeeded. The archive failures below return with the device
    // still open and this flag true, while a failed register mapping closes the device and clears
    // it.
    update.device_open_ = true;

    const char *part_number = nullptr;
    // Holds a copy because the text may belong to the adapter handle, which is destroyed before
    // the part number is written to the update.
    std::string found;
    if (device_value(device, ZARN_FIELD_PART_NUMBER_LEGACY, &part_number)) {
        found = part_number;
    } else {
        zarn_handle_t *adapter = nullptr;
        // The adapter is created through the same access as the device: the driver's when it is
        // loaded, the register one when not.
        const qim_error_code_t made =
            update.lock_needed_ ? zarn_adapter_create(to_opaque(&device), &adapter, nullptr)
                                : zarn_csr_adapter_create(to_opaque(&device), &adapter, nullptr);
        if (made == 0 && adapter != nullptr &&
            device_value(*handle_from_opaque(adapter), ZARN_FIELD_PART_NUMBER_LEGACY,
                         &part_number)) {
            found = part_number;
        }
        zarn_destroy(&adapter, nullptr);
    }
    // The same name is stored twice: once as what was detected and once as the override, which is
    // the one archive images are looked up by. With no name the load goes on, but the recorded
    // code keeps update_plan from running at the end.
    if (!found.empty()) {
        update.write_string_value(ZARN_FIELD_KIV_UPDATE_PART_NUMBER, found.c_str(), name_size);
        update.write_string_value(ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER, found.c_str(),
                                  name_size);
    } else {
        set_error_formatted(err::missing_requirement, &update.creation_, "part_number",
                            "[no part number on the device or its adapter]");
    }

    static constexpr std::uint32_t current_ids[] = {
        ZARN_FIELD_FW_CURRENT_MAJOR_VER, ZARN_FIELD_FW_CURRENT_MINOR_VER,
        ZARN_FIELD_FW_CURRENT_MICRO_VER, ZARN_FIELD_FW_CURRENT_REVISION};
    // Matched to current_ids by index, so both lists must keep the order major, minor, micro,
    // revision.
    static constexpr std::uint32_t before_ids[] = {
        ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MAJOR_VER, ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MINOR_VER,
        ZARN_FIELD_KIV_UPDATE_FW_BEFORE_MICRO_VER, ZARN_FIELD_KIV_UPDATE_FW_BEFORE_REVISION};
    std::uint32_t current[4] = {};
    // All four numbers are read before any is written, so a device missing one leaves no partial
    // before version. That case also ends before the archive is opened or the registers are
    // mapped.
    for (int i = 0; i < 4; ++i) {
        if (!device_value(device, current_ids[i], &current[i])) {
            update.record(err::firmware_version_unavailable);
            return 0;  // the plan holds the verdict; nothing else is done
        }
    }
    for (int i = 0; i < 4; ++i) {
        update.write_u32_value(before_ids[i], current[i]);
    }
    update.plan_ = update_plan_flags{};

    // Without an archive the program options are switched off, so that update_plan does not ask
    // for one. The wipe option is not touched, since a wipe needs no image.
    if (path == nullptr) {
        for (std::uint32_t id :
             {ZARN_FIELD_KIV_UPDATE_PROGRAM_FPGA, ZARN_FIELD_KIV_UPDATE_PROGRAM_SMP,
              ZARN_FIELD_KIV_UPDATE_PROGRAM_SMPBASE, ZARN_FIELD_KIV_UPDATE_PROGRAM_CTRLPDI,
              ZARN_FIELD_KIV_UPDATE_PROGRAM_ADAPTPDI, ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM,
              ZARN_FIELD_KIV_UPDATE_PROGRAM_VERSION}) {
            update.write_bool_value(id, 0);
        }
        update.attached_supported_ = false;
        update.write_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, 0);
    } else {
        // The separate stat lets a missing file be told from one that exists but cannot be read as
        // an archive.
        struct stat status {};
        if (::stat(path, &status) != 0) {
            return err::tpk_not_found;
        }
        if (tpk_init(&update.archive_, path) != 0) {
            return err::tpk_invalid;
        }
        // Must come before the call below, which treats an unopened archive as no support.
        update.archive_opened_ = true;
        update_evaluate_attached_support(update);
    }

    // The mapping has to precede the plan, because the SMP, micro-controller and option-ROM checks
    // reach the card through the register context.
    if (device.map_registers(nullptr) != 0) {
        device.close(nullptr);
        update.device_open_ = false;
        return err::invalid_handle;
    }
    update.registers_mapped_ = true;
    // Uses the before revision stored above, so the setting follows the firmware now running and
    // not the image's.
    if (csr_context *csr = device.register_context()) {
        std::uint32_t revision = 0;
        update.read_u32_value(ZARN_FIELD_KIV_UPDATE_FW_BEFORE_REVISION, &revision);
        csr->direct_tdo = revision > direct_tdo_after_revision ? 1 : 0;
    }
    if (update.creation_.code == 0) {
        update_plan(update);
    }
    return 0;
}

// Checks one component and keeps its plan flag and image in step. `planned` is both input and
// output: a part planned by an earlier run keeps its open image and is only checked again. Most
// refusals answer 0 with the flag down, so one part does not stop the others; the codes returned
// are those update_plan may record.
qim_error_code_t update_check_part(kiv_update_handle &update, bool wanted, std::int32_t part,
                                   bool wipe, const char *part_number, update_component component,
                                   bool &planned, bool *forcing_downgrade) {
    if (!wanted) {
        if (planned) {
            planned = false;
            update.close_image(component);
        }
        return 0;
    }
    // A conversion may change which part the controller component needs, DP instead of CONTROLLER
    // or the reverse, so an image kept from the earlier plan is closed and opened anew.
    if (planned && update.reopen_) {
        planned = false;
        update.close_image(component);
    }
    // A record of its own, so that a verdict on one component does not overwrite the handle's.
    // Only the controller's is copied over, in the default case below.
    qim_error_t answer{};
    qim_error_code_t code = 0;
    if (wipe) {
        // Raised before the check for a wipe, as it is for a UEFI image below, and lowered again
        // when the check answers uefi_unsupported.
        update.write_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, 1);
        code = check_option_rom(update, nullptr, &answer);
    } else {
        // An image that cannot be opened leaves the part unplanned. UEFI gets its own code because
        // update_plan records it as a lack of support.
        if (!planned && !update.open_image(component, part_number, part)) {
            return part == tpk_part_uefi ? err::uefi_unsupported : err::tpk_part_missing;
        }
        const tpk_image &image = update.images_[component].image;
        std::uint64_t bypass = 0;
        update.read_u64_value(ZARN_FIELD_KIV_UPDATE_BYPASS_CHECK, &bypass);
        switch (part) {
            case tpk_part_controller:
            case tpk_part_dp:
                code =
                    check_controller_firmware(update, (bypass & update_bypass::skip_ecc) != 0,
                                              (bypass & update_bypass::skip_barrier) != 0, &answer);
                break;
            case tpk_part_smp:
            case tpk_part_smpbase:
                code = check_smp_version(update, part, &answer);
                break;
            case tpk_part_smpctrl:
            case tpk_part_smpadapt:
                code = check_pdi_version(update, part, &answer);
                break;
            default: {
                update.write_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, 1);
                // An image that claims an option-ROM header must be as long as the header
                // says; one too short to hold a header has none.
                std::uint16_t words[3] = {};
                // The first six bytes are copied out instead of read through a cast pointer, so
                // the data needs no alignment. The size test comes first to keep the copy inside
                // the image.
                if (image.size >= sizeof words) {
                    std::memcpy(words, image.data, sizeof words);
                }
                // Both signatures must match before the length counts. A header of n units must
                // then describe exactly n times size_unit bytes; a mismatch is invalid and drops
                // the stage. A count above largest_size_units is not held to the length and goes
                // on to the version check.
                if (image.size >= sizeof words && words[0] == optrom_format::signature &&
                    words[2] == optrom_format::efi_signature &&
                    words[1] <= optrom_format::largest_size_units &&
                    std::uint32_t{words[1]} * optrom_format::size_unit != image.size) {
                    code = set_error_plain(err::tpk_invalid, &answer);
                } else {
                    code = check_option_rom(update, &image.version, &answer);
                }
                break;
            }
        }
    }
    std::uint64_t bypass = 0;
    update.read_u64_value(ZARN_FIELD_KIV_UPDATE_BYPASS_CHECK, &bypass);
    const bool controller = part == tpk_part_controller || part == tpk_part_dp;
    switch (code) {
        case 0:
            planned = true;
            return 0;
        case err::firmware_up_to_date:
            // With the accept bit set, an image that is equal or older is planned all the same.
            // The downgrade is reported only through the pointer, and only the controller's call
            // passes one.
            if ((bypass & update_bypass::accept_not_newer) != 0) {
                planned = true;
                if (forcing_downgrade != nullptr) {
                    *forcing_downgrade = true;
                }
                return 0;
            }
            planned = false;
            update.close_image(component);
            return code;
        case err::tpk_part_missing:
            // Returned by check_pdi_version when the path does not fit. The images are not meant
            // for this card, so nothing is left to update for the part.
            if (is_micro_controller(part)) {
                planned = false;
                update.close_image(component);
                return err::firmware_up_to_date;
            }
            return 0;
        case err::smp_unreachable:
            // A micro-controller that does not answer is planned, although its running version
            // could not be compared.
            if (is_micro_controller(part)) {
                planned = true;
            }
            return 0;  // an SMP image stays open, unplanned
        case err::uefi_unsupported:
            if (part == tpk_part_uefi) {
                update.write_bool_value(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED, 0);
                planned = false;
                update.close_image(component);
                return code;
            }
            return 0;
        // Any other refusal closes the image. The controller's is copied to the handle with its
        // details and returned; for the other parts it answers 0, so the rest of the plan goes on.
        default:
            planned = false;
            update.close_image(component);
            if (controller) {
                error_record_copy(&update.creation_, &answer);
                return code;
            }
            return 0;
    }
}

// Can run again after options change, so it first clears verdicts that this run will decide
// afresh. It then settles the conversion, since that picks the controller part, checks the
// components in turn, and last turns an empty plan into "up to date".
void update_plan(kiv_update_handle &update) {
    update.smpbase_missing_ = false;
    kiv_base_handle &device = *update.device_;
    std::uint8_t configured = 1;
    device_value(device, ZARN_FIELD_VIRTUAL_CONTROLLER_CONFIGURED_COUNT, &configured);
    bool multi = configured >= 2;

    // The code is kept in a local because the record may be cleared right below, while the next
    // test still needs to know what it held.
    const qim_error_code_t held = update.creation_.code;
    if (held == err::firmware_up_to_date || held == err::firmware_upgrade_not_allowed ||
        held == err::firmware_ecc_mismatch || held == err::smp_unreachable) {
        clear_error_record(&update.creation_);
    }
    const char *part_number = nullptr;
    const bool named =
        update.read_string_value(ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER, &part_number) &&
        part_number[0] != '\0';
    // A new override part number can cure these three, so they are dropped when there is one.
    // Without a name the earlier verdict stands and no plan is made.
    if (held == err::missing_requirement || held == err::tpk_part_missing ||
        held == err::virtual_controllers_unsupported) {
        if (!named) {
            return;
        }
        clear_error_record(&update.creation_);
    }
    if (update.creation_.code != 0) {
        return;
    }
    bool any_wanted = false;
    for (const update_program_option &row : update_program_options) {
        any_wanted = any_wanted || update.option(row.id);
    }
    // Options that need an image cannot be planned without an archive. A wipe alone passes here as
    // long as no row of the table is set.
    if (any_wanted && !update.archive_opened_) {
        update.record(err::tpk_not_found);
        return;
    }

    // Virtual-controller conversion: the plan is made for the configuration after it.
    std::uint8_t convert = 0;
    update.read_bool_value(ZARN_FIELD_KIV_UPDATE_VIRTUAL_CONTROLLER_CONVERT, &convert);
    // Turning the conversion off discards the merged statistics. With it on, statistics from an
    // earlier run are kept and the merge is not repeated.
    if (convert == 0) {
        update.statistics_.reset();
    } else if (!update.statistics_) {
        if (const qim_error_code_t worn = check_wear(device, &update.creation_); worn != 0) {
            return;
        }
        handle_base *partner = find_partner_controller(device);
        zarn_handle_t *partner_opaque = to_opaque(partner);
        // The partner handle belongs to this function, so each way out after it was found has to
        // call this, or the handle leaks.
        const auto drop_partner = [&partner_opaque] { zarn_destroy(&partner_opaque, nullptr); };
        if (partner != nullptr && check_wear(*partner, &update.creation_) != 0) {
            drop_partner();
            return;
        }
        std::uint8_t active = 1;
        device_value(device, ZARN_FIELD_VIRTUAL_CONTROLLER_ACTIVE_COUNT, &active);
        // More than one active controller means there are statistics to merge, so the partner must
        // be found. With one active, no merge is done and the configured count alone decides on
        // the conversion.
        if (active > 1) {
            if (partner == nullptr) {
                update.record(err::vc_merge_incomplete);
                return;
            }
            // The nothrow form turns a failed allocation into a recorded error, which leaves time
            // to release the partner first.
            std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                                       std::uint8_t[vc_stats_block_bytes]);
            if (!buffer) {
                drop_partner();
                update.record(err::out_of_memory);
                return;
            }
            kiv_handle *own = as_kiv_handle(&device);
            kiv_handle *other = as_kiv_handle(partner);
            const qim_error_code_t merged =
                own != nullptr && other != nullptr
                    ? vc_stats_merge(*own, *other, &update.creation_, buffer.get())
                    : set_error_plain(err::invalid_handle, &update.creation_);
            // Released before the result is looked at, so a failed merge and a good one both give
            // the handle up.
            drop_partner();
            if (merged != 0) {
                return;
            }
            // Stored only after a merge that succeeded. A failed one leaves statistics_ empty, so
            // the next run tries again.
            update.statistics_ = std::move(buffer);
            update.reopen_ = true;
        } else {
            drop_partner();
            if (configured > 1) {
                update.reopen_ = true;
                update.plan_.virtual_controller_convert = true;
            }
        }
    }
    if (convert != 0 && update.statistics_) {
        update.plan_.virtual_controller_convert = true;
    }
    // The plan is for the layout after the conversion. With two controllers configured, `multi`
    // starts true and flips to false, so the CONTROLLER image is looked for instead of the DP one.
    if (update.plan_.virtual_controller_convert) {
        multi = !multi;
    }

    bool forcing = false;
    update_plan_flags &plan = update.plan_;
    const std::int32_t controller_part = multi ? tpk_part_dp : tpk_part_controller;
    const qim_error_code_t controller = update_check_part(
        update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_FPGA), controller_part, false,
        part_number, update_component_controller, plan.program_fpga, &forcing);
    // For a multi-controller layout a missing image means the archive has no DP part for this
    // card, which is reported as missing support and not as a missing part.
    if (controller == err::tpk_part_missing) {
        update.record(multi ? err::virtual_controllers_unsupported : err::tpk_part_missing);
    }
    update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_SMP), tpk_part_smp, false,
                      part_number, update_component_smp, plan.program_smp, nullptr);
    // Only a missing SMPBASE image is remembered; it triggers the configuration test further down.
    // The SMP's own answer above is not used, and neither are those of the two micro-controller
    // parts.
    if (update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_SMPBASE),
                          tpk_part_smpbase, false, part_number, update_component_smpbase,
                          plan.program_smpbase, nullptr) == err::tpk_part_missing) {
        update.smpbase_missing_ = true;
    }
    update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_CTRLPDI),
                      tpk_part_smpctrl, false, part_number, update_component_smpctrl,
                      plan.program_ctrlpdi, nullptr);
    update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_ADAPTPDI),
                      tpk_part_smpadapt, false, part_number, update_component_smpadapt,
                      plan.program_adaptpdi, nullptr);
    if (update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM),
                          tpk_part_uefi, false, part_number, update_component_uefi,
                          plan.program_optrom, nullptr) == err::uefi_unsupported) {
        update.record(err::uefi_unsupported);
    }
    // Uses the same part and component as the programming call, but with `wipe` set no image is
    // opened and only the address is checked.
    if (update_check_part(update, update.option(ZARN_FIELD_KIV_UPDATE_WIPE_OPTROM), tpk_part_uefi,
                          true, part_number, update_component_uefi, plan.wipe_optrom,
                          nullptr) == err::uefi_unsupported) {
        update.record(err::uefi_unsupported);
    }
    update.write_bool_value(ZARN_FIELD_KIV_UPDATE_FORCING_DOWNGRADE, forcing ? 1 : 0);

    // With no SMPBASE image, the SMP image is dropped when the low four bits of the configuration
    // byte are not zero: 0x42 drops it, 0x40 keeps it. Without a register context, or when the
    // byte cannot be read, the image stays planned.
    if ((plan.program_smp || plan.program_smpbase) && update.smpbase_missing_) {
        const csr_context *csr = device.register_context();
        if (csr != nullptr &&
            smp_read_config_byte(csr, smp_address::smp_application, smp_address::smp_boot,
                                 &update.smp_config_low_, &update.smp_config_high_) &&
            (update.smp_config_low_ & 0x0F) != 0) {
            plan.program_smp = false;
            update.close_image(update_component_smp);
        }
    }
    const bool any_planned = plan.program_fpga || plan.program_smp || plan.program_smpbase ||
                             plan.program_ctrlpdi || plan.program_adaptpdi || plan.program_optrom ||
                             plan.wipe_optrom;
    // An empty plan counts as up to date only when no other code is held, so a more telling error
    // is not replaced.
    if (update.creation_.code == 0 && !any_planned) {
        update.record(err::firmware_up_to_date);
    }
    std::uint32_t base = nor_layout::default_address;
    // Counterpart of check_option_rom, which answers 0 for a wipe at base 0 and so gets it
    // planned. When the wipe is all there is, that case is reported as up to date here.
    const bool only_wipe = plan.wipe_optrom && !plan.program_fpga && !plan.program_smp &&
                           !plan.program_smpbase && !plan.program_ctrlpdi &&
                           !plan.program_adaptpdi && !plan.program_optrom;
    if (only_wipe && device_value(device, ZARN_FIELD_OPTROM_BASE_ADDR, &base) && base == 0) {
        update.record(err::firmware_up_to_date);
    }
    // Reopening applies to a single run; the next one may keep the images this run has opened.
    update.reopen_ = false;
}

}  // namespace zarn
