// The firmware update handle: construction, options, creation and validation (see
// kiv_update_handle.hpp). The plan is update_plan.cpp, the run update_stages.cpp.
#include "zarn/handles/update/kiv_update_handle.hpp"

#include <zarn/csr_kinds.h>
#include <zarn/fields.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>

#include <cstring>
#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/update/nor_layout.hpp"
#include "zarn/handles/update/update_checks.hpp"

namespace zarn {

namespace {

// Prepares a firmware update on a private copy of the caller's device and keeps its options in
// step with the plan. The constructor stores the defaults, copies the device and leaves any error
// in creation_, which kiv_update_create_from_tpk checks before it loads the archive. Later option
// changes go through the setters: some only store, others also call update_plan or drop a single
// component from the plan. The images held per component are opened and closed here, so that a
// component dropped from the plan does not keep its image open.
constexpr std::uint32_t part_number_size = 512;

// The options that only store: every program_* option but the option ROM's.
const update_program_option *find_program_option(std::uint32_t id) {
    for (const update_program_option &option : update_program_options) {
        // The option ROM is left out because its option is tied to the wipe option and has its own
        // case in set_bool_attribute. As a result, unplan_component does nothing for it.
        if (option.id == id && option.component != update_component_uefi) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

// Ties an option's id to its component and to its plan flag, held as a pointer to member. The same
// rows serve the defaults in the constructor, the lookup of an option and the clearing of its
// flag.
const update_program_option update_program_options[update_component_count] = {
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_FPGA, update_component_controller,
     &update_plan_flags::program_fpga},
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_SMP, update_component_smp, &update_plan_flags::program_smp},
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_SMPBASE, update_component_smpbase,
     &update_plan_flags::program_smpbase},
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_CTRLPDI, update_component_smpctrl,
     &update_plan_flags::program_ctrlpdi},
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_ADAPTPDI, update_component_smpadapt,
     &update_plan_flags::program_adaptpdi},
    {ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM, update_component_uefi,
     &update_plan_flags::program_optrom},
};

// A constructor has no error code to return, so failures go to creation_ and the creating function
// must look there, and at device(), before using the handle.
kiv_update_handle::kiv_update_handle(handle_base &device) {
    update_module_init();
    for (std::uint32_t id :
         {ZARN_FIELD_KIV_UPDATE_PRETEND, ZARN_FIELD_KIV_UPDATE_VIRTUAL_CONTROLLER_CONVERT,
          ZARN_FIELD_KIV_UPDATE_FORCING_DOWNGRADE, ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM,
          ZARN_FIELD_KIV_UPDATE_WIPE_OPTROM, ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED}) {
        write_bool_value(id, 0);
    }
    for (const update_program_option &option : update_program_options) {
        // Programming starts switched on for the components of the table except the option ROM,
        // which has to be asked for.
        write_bool_value(option.id, option.component != update_component_uefi ? 1 : 0);
    }
    write_u64_value(ZARN_FIELD_KIV_UPDATE_BYPASS_CHECK, 0);
    write_u64_value(ZARN_FIELD_KIV_UPDATE_OPTROM_ARCH, 0);
    write_string_value(ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER, "", part_number_size);
    write_u32_value(ZARN_FIELD_KIV_UPDATE_NOR_ADDRESS, nor_layout::default_address);
    write_u32_value(ZARN_FIELD_KIV_UPDATE_OPTROM_NOR_ADDRESS, nor_layout::default_address);
    for (std::uint32_t id :
         {ZARN_FIELD_KIV_UPDATE_ADAPTPDI_RESULT, ZARN_FIELD_KIV_UPDATE_CTRLPDI_RESULT,
          ZARN_FIELD_KIV_UPDATE_FPGA_RESULT, ZARN_FIELD_KIV_UPDATE_SMP_RESULT,
          ZARN_FIELD_KIV_UPDATE_SMPBASE_RESULT, ZARN_FIELD_KIV_UPDATE_VERSION_RESULT}) {
        write_u64_value(id, 0);
    }
    // The values are in the store from here on, so load_attribute_group has nothing left to fetch.
    set_group_loaded(1, true);

    std::uint64_t capabilities = 0;
    zarn_handle_t *source = to_opaque(&device);
    // The short circuit leaves capabilities at 0 when the device has none to report. Otherwise bit
    // 0 decides: 6 is refused, 7 is accepted.
    if (!zarn_has_kiv_capabilities(source, nullptr) ||
        ((capabilities = zarn_kiv_capabilities(source, nullptr)) & 1U) == 0) {
        record(err::firmware_update_unsupported);
        return;
    }
    zarn_handle_t *copy = nullptr;
    // Without the driver the copy is made as a CSR handle. Both calls are given creation_ for
    // their errors.
    if (zarn_is_driver_loaded()) {
        zarn_kiv_create_by_copy(source, &copy, &creation_);
    } else {
        zarn_csr_kiv_create_by_copy(source, &copy, &creation_);
    }
    handle_base *made = handle_from_opaque(copy);
    if (made != nullptr) {
        // Internal access is set on the copy, so the caller's own handle is not changed by this.
        made->set_internal_access(true);
        // The cast gives null for a copy of another kind, which kiv_update_create_from_tpk answers
        // with invalid_handle.
        device_ = dynamic_cast<kiv_base_handle *>(made);
    }
}

bool kiv_update_handle::option(std::uint32_t id) const {
    std::uint8_t value = 0;
    // An option that cannot be read counts as off.
    return read_bool_value(id, &value) && value != 0;
}

void kiv_update_handle::record(qim_error_code_t code) {
    set_error_plain(code, &creation_);
}

// May be called for a component with nothing open: tpk_close runs only under the open flag, and
// the image is reset to a blank one either way.
void kiv_update_handle::close_image(update_component component) {
    component_image &held = images_[component];
    if (held.open) {
        tpk_close(&held.image);
        held.open = false;
    }
    held.image = tpk_image{};
}

bool kiv_update_handle::open_image(update_component component, const char *part_number,
                                   std::int32_t part) {
    // The earlier image is closed first, so a component holds at most one. If tpk_open fails, the
    // flag stays false and a later close_image does not pass the image to tpk_close.
    close_image(component);
    component_image &held = images_[component];
    held.open = tpk_open(&archive_, &held.image, part_number, part) == 0;
    return held.open;
}

void kiv_update_handle::unplan_component(std::uint32_t option_id) {
    const update_program_option *option = find_program_option(option_id);
    // Acts only on a component that is planned. Flag and image go together, so that the plan does
    // not name a component whose image is closed.
    if (option != nullptr && plan_.*(option->flag)) {
        plan_.*(option->flag) = false;
        close_image(option->component);
    }
}

qim_error_code_t kiv_update_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                       qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED:
            // Checked before the value is looked at, so switching the option off is refused as
            // well on hardware without support.
            if (!attached_supported_) {
                return set_error_formatted(err::feature_unsupported_by_hardware, err,
                                           "attached update");
            }
            write_bool_value(id, value);
            return 0;
        case ZARN_FIELD_KIV_UPDATE_FORCING_DOWNGRADE:
        case ZARN_FIELD_KIV_UPDATE_PRETEND:
            write_bool_value(id, value);
            return 0;
        case ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM:
            // Turning the option ROM off is not an option: a false value changes nothing.
            if (value != 0) {
                // Programming and wiping the option ROM exclude each other, so switching one on
                // clears the other. Both are stored before update_plan runs, which then meets a
                // settled pair.
                write_bool_value(id, 1);
                write_bool_value(ZARN_FIELD_KIV_UPDATE_WIPE_OPTROM, 0);
                update_plan(*this);
            }
            return 0;
        case ZARN_FIELD_KIV_UPDATE_VIRTUAL_CONTROLLER_CONVERT:
            // Only 0 and 1 are stored; a value of 2 is refused before anything changes.
            if (value > 1) {
                return set_error_plain(err::unsupported_os, err);
            }
            write_bool_value(id, value);
            update_plan(*this);
            return 0;
        case ZARN_FIELD_KIV_UPDATE_WIPE_OPTROM:
            write_bool_value(id, value);
            // Switching the wipe off does not switch programming back on.
            if (value != 0) {
                write_bool_value(ZARN_FIELD_KIV_UPDATE_PROGRAM_OPTROM, 0);
            }
            update_plan(*this);
            return 0;
        default:
            if (find_program_option(id) != nullptr) {
                write_bool_value(id, value);
                // Switching off takes effect on the plan at once. Switching on only stores the
                // value, as update_plan is not called here.
                if (value == 0) {
                    unplan_component(id);
                }
                return 0;
            }
            // 185 comes here only from inside the library; like 197 it has no effect.
            return operation_handle::set_bool_attribute(id, value, err);
    }
}

qim_error_code_t kiv_update_handle::set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                                      qim_error_t *err) {
    // Both addresses are stored without a range check and without making a new plan.
    if (id == ZARN_FIELD_KIV_UPDATE_NOR_ADDRESS || id == ZARN_FIELD_KIV_UPDATE_OPTROM_NOR_ADDRESS) {
        write_u32_value(id, value);
        return 0;
    }
    return operation_handle::set_u32_attribute(id, value, err);
}

qim_error_code_t kiv_update_handle::set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                                      qim_error_t *err) {
    if (id == ZARN_FIELD_KIV_UPDATE_BYPASS_CHECK) {
        write_u64_value(id, value);
        // The plan is made again after the store, so it is built with the new value in place.
        update_plan(*this);
        return 0;
    }
    return operation_handle::set_u64_attribute(id, value, err);
}

qim_error_code_t kiv_update_handle::set_string_attribute(std::uint32_t id, const char *value,
                                                         qim_error_t *err) {
    if (id != ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER) {
        return operation_handle::set_string_attribute(id, value, err);
    }
    write_string_value(id, value, part_number_size);
    // The device is null when its copy failed in the constructor; the part number is stored even
    // then.
    if (device_ != nullptr) {
        update_evaluate_attached_support(*this);
    }
    // Set before update_plan so that this very call already finds the request.
    reopen_ = true;
    update_plan(*this);
    return 0;
}

qim_error_code_t kiv_update_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

kiv_update_handle *as_kiv_update_handle(handle_base *handle) {
    return dynamic_cast<kiv_update_handle *>(handle);
}

// The out pointer must not be null: it is cleared before any check, so a failed creation leaves
// null in it. The new handle is destroyed on the failures that follow its allocation.
qim_error_code_t kiv_update_create_from_tpk(handle_base *device, const char *path,
                                            kiv_update_handle **out, qim_error_t *err) {
    *out = nullptr;
    if (device == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    kiv_update_handle *update = new (std::nothrow) kiv_update_handle(*device);
    if (update == nullptr) {
        return set_error_plain(err::out_of_memory, err);
    }
    zarn_handle_t *opaque = to_opaque(update);
    if (update->creation_record().code != 0 || update->device() == nullptr) {
        // The error is taken before zarn_destroy because the creation record lies inside the
        // handle. A null device without a recorded error becomes invalid_handle, so the caller
        // does not get 0 with no handle.
        const qim_error_code_t code = update->creation_record().code != 0
                                          ? error_record_copy(err, &update->creation_record())
                                          : set_error_plain(err::invalid_handle, err);
        zarn_destroy(&opaque, nullptr);
        return code;
    }
    if (const qim_error_code_t code = update_load_archive(*update, path)) {
        set_error_plain(code, err);
        zarn_destroy(&opaque, nullptr);
        return code;
    }
    *out = update;
    return 0;
}

qim_error_code_t kiv_update_validate(handle_base *handle, qim_error_t *err) {
    kiv_update_handle *update = as_kiv_update_handle(handle);
    if (update == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    // Answers from the record kept since creation instead of examining the device anew.
    return error_record_copy(err, &update->creation_record());
}

}  // namespace zarn
