// The firmware update's run: the state check and the driver locks, the virtual-controller
// change, the seven stages, their combined progress, cleanup and teardown (see
// kiv_update_handle.hpp).
#include <zarn/fields.h>
#include <zarn/lifecycle.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_ioctl_lock_handle.hpp"
#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/kiv_update_handle.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_layout.hpp"
#include "zarn/handles/update/smp_programmer.hpp"
#include "zarn/handles/update/update_checks.hpp"
#include "zarn/handles/update/vc_stats.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"
#include "zarn/handles/update/xsvf_player.hpp"

namespace zarn {

namespace {

// Carries out an update whose plan, images and options already sit in the handle. prepare resets
// the progress and takes the locks that fit the device's state; execute then changes the virtual
// controllers if planned, walks a table of stages and ends with the version stage. A failing stage
// does not stop the later ones: its result field records the failure, and the first error code is
// returned at the end. Stage and percentage are stored under the state mutex and combined into one
// figure. cleanup gives back locks, registers and node and reports errors; teardown silently
// releases what is left.
constexpr std::uint32_t stage_progress_interval = 200;  // clock() ticks between reports
constexpr std::uint32_t optrom_wipe_bytes = 0x10000;
constexpr std::uint32_t version_block_bytes = 168;
constexpr std::uint64_t result_succeeded = 1;
constexpr std::uint64_t result_failed = 2;

// The context is the handle itself, which execute puts into the callback as this. The two counts
// are dropped because the handle keeps only a percentage.
void update_stage_progress(std::uint32_t, std::uint32_t, std::int16_t percent, void *context) {
    static_cast<kiv_update_handle *>(context)->set_stage_percent(percent);
}

// A stage's work: 0, or the stage's error code.
using stage_work = qim_error_code_t (*)(kiv_update_handle &update, const progress_callback &);

// Member pointers let one loop test the plan's flags and store each outcome in its own field. The
// number must be the value that execute puts into stage_, since update_combined_percent finds the
// running stage by it.
struct stage_row {
    std::uint32_t number;
    bool update_plan_flags::*flag;
    bool update_plan_flags::*also;  // a second flag that plans the stage, or null
    std::uint32_t result;
    stage_work work;
};

// Null when the update has no device, so a caller that touches a register directly has to test the
// result first, as execute, cleanup and update_teardown do.
const csr_context *registers(kiv_update_handle &update) {
    return update.device() != nullptr ? update.device()->register_context() : nullptr;
}

// The image format picks the path: a NOR image is written through the NOR window, the other known
// format is played over JTAG. The answer starts at -1, so a window that does not open counts as a
// programming failure.
qim_error_code_t program_controller_work(kiv_update_handle &update,
                                         const progress_callback &progress) {
    const tpk_image &image = update.image(update_component_controller);
    const csr_context *csr = registers(update);
    int answer = -1;
    if (image.format == tpk_format_nor) {
        std::uint32_t address = nor_layout::default_address;
        update.read_u32_value(ZARN_FIELD_KIV_UPDATE_NOR_ADDRESS, &address);
        if (nor_window_open(csr) == 0) {
            answer = nor_program(csr, image.data, image.size, address, &progress);
            nor_window_close(csr);
        }
    } else if (image.format == tpk_format_other) {
        // The player reports failure with a negative number; zero and positive answers are folded
        // into 0 to match the test below.
        answer = jtag_program_xsvf(csr, image.data, image.size, &progress) < 0 ? -1 : 0;
    } else {
        return err::firmware_type_unsupported;
    }
    if (answer != 0) {
        return err::firmware_programming_failed;
    }
    // Reached only after programming succeeded, so a failed attempt does not announce its image's
    // version in these two registers.
    write_programmed_version_reg(
        csr,
        packed_programmed_version(image.version.major, image.version.minor, image.version.micro));
    write_programmed_revision_reg(csr, image.version.revision);
    return 0;
}

// Shared by the two SMP stages, which differ only in the image and the pair of addresses. A
// negative answer from smp_program is the failure; other values become 0.
qim_error_code_t program_smp_image(kiv_update_handle &update, update_component component,
                                   std::uint8_t application, std::uint8_t boot,
                                   const progress_callback &progress) {
    const tpk_image &image = update.image(component);
    return smp_program(registers(update), image.data, image.size, &progress, application, boot) < 0
               ? err::smp_programming_failed
               : 0;
}

qim_error_code_t program_smp_work(kiv_update_handle &update, const progress_callback &progress) {
    return program_smp_image(update, update_component_smp, smp_address::smp_application,
                             smp_address::smp_boot, progress);
}

qim_error_code_t program_smpbase_work(kiv_update_handle &update,
                                      const progress_callback &progress) {
    return program_smp_image(update, update_component_smpbase, smp_address::base_application,
                             smp_address::base_boot, progress);
}

qim_error_code_t program_ctrlpdi_work(kiv_update_handle &update,
                                      const progress_callback &progress) {
    const tpk_image &image = update.image(update_component_smpctrl);
    return ctrl_pdi_program(registers(update), image.data, image.size, &progress) < 0
               ? err::smp_programming_failed
               : 0;
}

// The adapter's micro-controller is reached relayed through the controller's.
qim_error_code_t program_adaptpdi_work(kiv_update_handle &update,
                                       const progress_callback &progress) {
    const tpk_image &image = update.image(update_component_smpadapt);
    return adapt_pdi_program(registers(update), image.data, image.size, &progress) < 0
               ? err::smp_programming_failed
               : 0;
}

// Builds the whole region in memory first, either zeros for a wipe or the padded image with its
// trailer, and then programs it in one call. The address is checked before the buffer is built or
// the window opened.
qim_error_code_t program_optrom_work(kiv_update_handle &update, const progress_callback &progress) {
    std::uint32_t address = nor_layout::default_address;
    update.read_u32_value(ZARN_FIELD_KIV_UPDATE_OPTROM_NOR_ADDRESS, &address);
    // The general default address doubles as the mark for "no address chosen", so it is replaced
    // by the option ROM's own default and cannot itself be picked as a target.
    if (address == nor_layout::default_address) {
        address = update.default_optrom_address();
    }
    if (!optrom_address_valid(address)) {
        return err::uefi_programming_failed;
    }
    std::vector<std::uint8_t> buffer;
    // The wipe wins when both flags are set: 65536 zero bytes are written and the image is not
    // looked at.
    if (update.plan().wipe_optrom) {
        buffer.assign(optrom_wipe_bytes, 0);
    } else {
        const tpk_image &image = update.image(update_component_uefi);
        // The trailer is counted before rounding up, so it fits even when the image alone ends
        // exactly on a pad boundary. A used length that is already a multiple stays as it is; one
        // byte more adds a whole pad.
        const std::uint32_t used = image.size + optrom_format::trailer_bytes;
        const std::uint32_t padded = (used + nor_layout::optrom_pad_bytes - 1) /
                                     nor_layout::optrom_pad_bytes * nor_layout::optrom_pad_bytes;
        // 0xFF is the erased state of NOR flash, so the padding after the trailer looks like
        // unwritten space.
        buffer.assign(padded, 0xFF);
        std::memcpy(buffer.data(), image.data, image.size);
        const std::uint32_t trailer[6] = {
            optrom_format::trailer_magic, image.version.major,
            image.version.minor,          image.version.micro,
            image.version.revision,       static_cast<std::uint32_t>(image.version.form)};
        // The trailer stands directly behind the image, not at the end of the padded buffer. It is
        // six 32-bit words, 24 bytes, and trailer_bytes must cover at least that many or the copy
        // could pass the end of the buffer.
        std::memcpy(buffer.data() + image.size, trailer, sizeof trailer);
    }
    const csr_context *csr = registers(update);
    if (nor_window_open(csr) != 0) {
        return err::uefi_programming_failed;  // another user keeps the window
    }
    const int answer = nor_program(csr, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                   address, &progress);
    nor_window_close(csr);
    return answer != 0 ? err::uefi_programming_failed : 0;
}

// Stages 1 to 6 in run order.
constexpr stage_row stage_rows[] = {
    {update_stage_controller, &update_plan_flags::program_fpga, nullptr,
     ZARN_FIELD_KIV_UPDATE_FPGA_RESULT, program_controller_work},
    {update_stage_smpbase, &update_plan_flags::program_smpbase, nullptr,
     ZARN_FIELD_KIV_UPDATE_SMPBASE_RESULT, program_smpbase_work},
    {update_stage_smp, &update_plan_flags::program_smp, nullptr, ZARN_FIELD_KIV_UPDATE_SMP_RESULT,
     program_smp_work},
    {update_stage_ctrlpdi, &update_plan_flags::program_ctrlpdi, nullptr,
     ZARN_FIELD_KIV_UPDATE_CTRLPDI_RESULT, program_ctrlpdi_work},
    {update_stage_adaptpdi, &update_plan_flags::program_adaptpdi, nullptr,
     ZARN_FIELD_KIV_UPDATE_ADAPTPDI_RESULT, program_adaptpdi_work},
    {update_stage_optrom, &update_plan_flags::program_optrom, &update_plan_flags::wipe_optrom,
     ZARN_FIELD_KIV_UPDATE_OPTROM_RESULT, program_optrom_work},
};

// Holds a POSIX mutex for the lifetime of the object.
class held_mutex {
  public:
    explicit held_mutex(pthread_mutex_t *mutex) noexcept : mutex_(mutex) {
        pthread_mutex_lock(mutex_);
    }
    ~held_mutex() { pthread_mutex_unlock(mutex_); }
    // A copy would unlock the same mutex a second time, so copying is ruled out.
    held_mutex(const held_mutex &) = delete;
    held_mutex &operator=(const held_mutex &) = delete;

  private:
    pthread_mutex_t *mutex_;
};

// The second flag exists for the option ROM row, which runs for programming as well as for wiping.
bool stage_planned(const update_plan_flags &plan, const stage_row &row) {
    return plan.*(row.flag) || (row.also != nullptr && plan.*(row.also));
}

// The version stage depends on the layout code in a device register and not on the plan. Without
// registers the answer is false, which also keeps execute from using a null pointer there.
bool version_stage_allowed(kiv_update_handle &update) {
    const csr_context *csr = registers(update);
    return csr != nullptr &&
           (read_fw_layout_reg(csr) & fw_layout_code_mask) == fw_layout_with_optrom_base;
}

}  // namespace

// Out-of-range reports are pulled to the nearest end, so -5 is stored as 0 and 130 as 100;
// update_combined_percent relies on this when it converts the value to unsigned.
void kiv_update_handle::set_stage_percent(std::int16_t percent) {
    held_mutex lock(state_mutex());
    stage_percent_ = std::clamp<std::int16_t>(percent, 0, 100);
}

// Decides from the device state whether the update may go on, then takes the ioctl lock. Only a
// detached device also needs its channel locked. On failure after the channel lock was taken,
// everything acquired here is given back, so the caller has nothing to undo.
qim_error_code_t update_check_state_and_lock(kiv_update_handle &update, qim_error_t *err) {
    if (!update.lock_needed_) {
        return 0;
    }
    kiv_handle *device = as_kiv_handle(update.device_);
    if (device == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    std::uint64_t bypass = 0;
    update.read_u64_value(ZARN_FIELD_KIV_UPDATE_BYPASS_CHECK, &bypass);
    // Comparing with the full mask means that every bit of admit_failed has to be set, not just
    // one of them.
    const bool failed_allowed =
        (bypass & update_bypass::admit_failed) == update_bypass::admit_failed;
    const bool attached_enabled = update.option(ZARN_FIELD_KIV_UPDATE_ATTACHED_UPDATE_ENABLED);
    std::uint64_t state = 0;
    if (const qim_error_code_t code = read_device_state(*device, &state, err)) {
        return code;
    }
    bool attached = false;
    switch (state) {
        case kiv_state_detached:
            if (const qim_error_code_t code = device->lock_channel(err)) {
                return code;
            }
            // Set only after the lock call succeeded, so give_back and cleanup unlock the channel
            // only if this update holds it.
            update.channel_locked_ = true;
            break;
        case kiv_state_attached:
            if (!attached_enabled) {
                return set_error_plain(err::device_not_detached, err);
            }
            attached = true;
            break;
        case kiv_state_attaching:
            return set_error_plain(err::device_not_detached, err);
        case kiv_state_minimal:
            break;
        // A failed device is admitted only through the bypass option; a detached, minimal or
        // permitted attached device does not need it.
        case kiv_state_failed:
            if (!failed_allowed) {
                return set_error_plain(err::invalid_device_state, err);
            }
            break;
        default:
            return set_error_plain(err::invalid_device_state, err);
    }
    (void)attached;
    // Works on the handle's fields, so ioctl_lock_ must be filled in before it is called. Its own
    // errors are dropped in favour of the one that led here.
    const auto give_back = [&update, device] {
        if (update.channel_locked_) {
            device->unlock_channel(nullptr);
            update.channel_locked_ = false;
        }
        zarn_handle_t *lock = to_opaque(update.ioctl_lock_);
        zarn_destroy(&lock, nullptr);
        update.ioctl_lock_ = nullptr;
    };
    kiv_ioctl_lock_handle *lock = nullptr;
    bool acquired = false;
    if (kiv_ioctl_lock_create_by_name(&lock, nullptr, device->device_locator()) != 0 ||
        lock->ioctl_lock_acquire(&acquired, nullptr) != 0) {
        // Stored even on failure, so that give_back also destroys a lock object that was created
        // but whose acquire call failed.
        update.ioctl_lock_ = lock;
        give_back();
        return set_error_formatted(err::internal_failure, err, "");
    }
    update.ioctl_lock_ = lock;
    // The acquire call can succeed without obtaining the lock. That case gets its own error code,
    // apart from the internal failure above.
    if (!acquired) {
        give_back();
        return set_error_plain(err::ioctl_lock_failed, err);
    }
    update.ioctl_lock_held_ = true;
    return 0;
}

// The progress is reset first, in a block of its own so that the mutex is free again before the
// device is queried. An error kept from creation is returned before any lock is taken.
qim_error_code_t kiv_update_handle::prepare(qim_error_t *result) {
    {
        held_mutex lock(state_mutex());
        stage_ = update_stage_none;
        stage_percent_ = 0;
    }
    if (creation_.code != 0) {
        return error_record_copy(result, &creation_);
    }
    return update_check_state_and_lock(*this, result);
}

// Saves the collected statistics to NOR first and asks the driver for the change afterwards, so a
// failed save stops the update with the controllers unchanged. Nothing happens when no change is
// planned or the update only pretends.
qim_error_code_t convert_virtual_controllers(kiv_update_handle &update, qim_error_t *err) {
    if (!update.plan_.virtual_controller_convert || update.option(ZARN_FIELD_KIV_UPDATE_PRETEND)) {
        return 0;
    }
    kiv_handle *device = as_kiv_handle(update.device_);
    if (device == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    if (update.statistics_) {
        if (const qim_error_code_t code = device->map_registers(err)) {
            return code;
        }
        const csr_context *csr = device->register_context();
        // Stays -1 when the window does not open, so that case is reported like a failed write.
        int written = -1;
        if (nor_window_open(csr) == 0) {
            written = nor_program(csr, update.statistics_.get(), vc_stats_block_bytes,
                                  nor_layout::statistics_block, nullptr);
            nor_window_close(csr);
        }
        // Unmapped before the result is tested, so the mapping made above is given back on both
        // outcomes.
        device->unmap_registers(nullptr);
        if (written != 0) {
            return set_error_plain(err::firmware_programming_failed, err);
        }
    }
    // The driver refuses the change while the lock is held; it is taken again right after.
    kiv_ioctl_lock_handle *lock = as_kiv_ioctl_lock_handle(update.ioctl_lock_);
    if (lock != nullptr && update.ioctl_lock_held_) {
        lock->ioctl_lock_release(nullptr);
        update.ioctl_lock_held_ = false;
    }
    qim_error_code_t code = 0;
    // The change is requested only if the node opened. The arguments false and 2 ask for a merge
    // with argument 2. A failure is kept in code instead of returned, because the node must still
    // be closed and the lock taken again.
    if (device->open(nullptr) != 0 || apply_virtual_controller_change(*device, false, 2) != 0) {
        code = set_error_plain(err::firmware_programming_failed, err);
    }
    device->close(nullptr);
    bool acquired = false;
    if (lock != nullptr && lock->ioctl_lock_acquire(&acquired, nullptr) == 0 && acquired) {
        update.ioctl_lock_held_ = true;  // else cleanup must not release what it lacks
    }
    return code;
}

// A pretended run goes through the same planned stages and writes success for each, but calls no
// stage's work and leaves the update lock bit alone.
qim_error_code_t kiv_update_handle::execute(qim_error_t *result) {
    const bool pretend = option(ZARN_FIELD_KIV_UPDATE_PRETEND);
    const csr_context *csr = registers(*this);
    if (!pretend && csr != nullptr) {
        set_update_lock_bit(csr);
        // Remembered so that only a bit set by this run is cleared, whether here, in cleanup or in
        // update_teardown.
        update_lock_bit_set_ = true;
    }
    // Returning here skips every stage and leaves the lock bit set; its flag makes cleanup clear
    // it.
    if (const qim_error_code_t code = convert_virtual_controllers(*this, result)) {
        return code;
    }
    qim_error_code_t first = 0;
    for (const stage_row &row : stage_rows) {
        if (!stage_planned(plan_, row)) {
            continue;
        }
        {
            held_mutex lock(state_mutex());
            stage_ = row.number;
            stage_percent_ = 0;
        }
        stage_progress_ =
            progress_callback{0, 0, update_stage_progress, stage_progress_interval, this};
        const qim_error_code_t code = pretend ? 0 : row.work(*this, stage_progress_);
        // A failed stage also ends at 100, because the percentage tells how far the run is;
        // success or failure is read from the result field.
        set_stage_percent(100);
        write_u64_value(row.result, code != 0 ? result_failed : result_succeeded);
        // Only the first code is kept. If the controller and option ROM stages both fail, the
        // caller gets the controller's code while both result fields show failure.
        if (code != 0 && first == 0) {
            first = code;
        }
    }
    if (version_stage_allowed(*this)) {
        {
            held_mutex lock(state_mutex());
            stage_ = update_stage_version;
            stage_percent_ = 0;
        }
        qim_error_code_t code = 0;
        if (!pretend) {
            // The marker is read through the window too: a read with it closed sees no marker.
            if (nor_window_open(csr) != 0) {
                code = err::fw_version_programming_failed;  // another user keeps the window
            } else {
                // Only a block that carries the marker is overwritten, with 168 bytes of 0xFF;
                // without a marker the stage succeeds and writes nothing.
                if (nor_version_marker_present(csr)) {
                    const std::vector<std::uint8_t> erased(version_block_bytes, 0xFF);
                    if (nor_program(csr, erased.data(), version_block_bytes,
                                    nor_layout::version_block, nullptr) != 0) {
                        code = err::fw_version_programming_failed;
                    }
                }
                nor_window_close(csr);
            }
        }
        set_stage_percent(100);
        write_u64_value(ZARN_FIELD_KIV_UPDATE_VERSION_RESULT,
                        code != 0 ? result_failed : result_succeeded);
        if (code != 0 && first == 0) {
            first = code;
        }
    }
    if (update_lock_bit_set_) {
        clear_update_lock_bit(csr);
        update_lock_bit_set_ = false;
    }
    return first != 0 ? set_error_plain(first, result) : 0;
}

// Gives each planned stage, and the version stage, an equal share of 100. With controller and SMP
// planned, d is 3 and q is 33, so SMP at 50 percent gives 33 + 50 / 3 = 49. A stage that is
// unknown or not planned gives 0.
std::uint8_t update_combined_percent(const update_plan_flags &plan, std::uint32_t stage,
                                     std::int16_t stage_percent) {
    // The leading 1 is the version stage, counted even if the device's layout later rules it out.
    // Programming and wiping the option ROM share one stage and count once.
    const std::uint32_t d = 1u + (plan.program_fpga ? 1 : 0) + (plan.program_smp ? 1 : 0) +
                            (plan.program_smpbase ? 1 : 0) + (plan.program_ctrlpdi ? 1 : 0) +
                            (plan.program_adaptpdi ? 1 : 0) +
                            (plan.program_optrom || plan.wipe_optrom ? 1 : 0);
    const std::uint32_t q = 100 / d;
    if (stage == update_stage_none) {
        return 0;
    }
    std::uint32_t before = 0;
    // The version stage has no row in the table. Marking it found in advance lets the loop run to
    // its end and add the shares of all planned stages.
    bool found = stage == update_stage_version;
    for (const stage_row &row : stage_rows) {
        if (row.number == stage) {
            if (!stage_planned(plan, row)) {
                return 0;
            }
            found = true;
            break;
        }
        before += stage_planned(plan, row) ? q : 0;
    }
    if (!found) {
        return 0;
    }
    // Both divisions round down, so a finished run can stop short of 100: with d at 3 the version
    // stage ends at 66 + 33 = 99.
    const std::uint32_t percent = before + static_cast<std::uint32_t>(stage_percent) / d;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(percent, 100));
}

std::uint8_t kiv_update_handle::progress_percent() {
    return update_combined_percent(plan_, stage_, stage_percent_);
}

// Tries each release in turn and reports afterwards, so one failure does not keep the next
// resource held. Each step has its own record, and the earliest failing step's is returned.
qim_error_code_t kiv_update_handle::cleanup(qim_error_t *result) {
    qim_error_t records[4] = {};
    qim_error_code_t state_error = 0;
    if (lock_needed_) {
        kiv_handle *device = as_kiv_handle(device_);
        std::uint64_t state = kiv_state_detached;
        qim_error_t state_record{};
        if (device != nullptr) {
            state_error = read_device_state(*device, &state, &state_record);
        }
        // Even when the state cannot be read the locks go: otherwise the driver keeps the
        // ioctl lock under this process until someone clears it.
        kiv_ioctl_lock_handle *lock = as_kiv_ioctl_lock_handle(ioctl_lock_);
        if (lock != nullptr && ioctl_lock_held_) {
            lock->ioctl_lock_release(&records[0]);
        }
        // Cleared even if the release failed, so a second cleanup does not try it again.
        ioctl_lock_held_ = false;
        if (device != nullptr && channel_locked_) {
            device->unlock_channel(&records[1]);
        }
        channel_locked_ = false;
        zarn_handle_t *opaque = to_opaque(ioctl_lock_);
        zarn_destroy(&opaque, nullptr);
        ioctl_lock_ = nullptr;
        // A failed state read takes precedence over errors from releasing the locks. The register
        // and node flags are still set at this point, so update_teardown does those steps.
        if (state_error != 0) {
            return error_record_copy(result, &state_record);
        }
    }
    if (device_ != nullptr) {
        const csr_context *csr = registers(*this);
        // Comes before the unmapping, since clearing the bit goes through the registers.
        if (csr != nullptr && update_lock_bit_set_) {
            clear_update_lock_bit(csr);
            update_lock_bit_set_ = false;
        }
        if (registers_mapped_) {
            device_->unmap_registers(&records[2]);
            registers_mapped_ = false;
        }
        if (device_open_) {
            device_->close(&records[3]);
            device_open_ = false;
        }
    }
    for (const qim_error_t &record : records) {
        if (record.code != 0) {
            return error_record_copy(result, &record);
        }
    }
    return 0;
}

// Releases whatever is still held and drops the errors, as its caller, the destructor, cannot
// return them. The flags and pointers that cleanup has reset keep it from repeating that work.
void update_teardown(kiv_update_handle &update) {
    for (int c = 0; c < update_component_count; ++c) {
        update.close_image(static_cast<update_component>(c));
    }
    if (update.archive_opened_) {
        tpk_fini(&update.archive_);
        update.archive_opened_ = false;
    }
    if (update.ioctl_lock_ != nullptr) {
        zarn_handle_t *lock = to_opaque(update.ioctl_lock_);
        zarn_destroy(&lock, nullptr);
        update.ioctl_lock_ = nullptr;
    }
    if (update.device_ != nullptr) {
        const csr_context *csr = registers(update);
        if (csr != nullptr && update.update_lock_bit_set_) {
            clear_update_lock_bit(csr);
        }
        if (update.registers_mapped_) {
            update.device_->unmap_registers(nullptr);
        }
        if (update.device_open_) {
            update.device_->close(nullptr);
        }
        // The device goes last because clearing the bit, unmapping and closing above all work
        // through it.
        zarn_handle_t *device = to_opaque(update.device_);
        zarn_destroy(&device, nullptr);
        update.device_ = nullptr;
    }
    update.statistics_.reset();
}

kiv_update_handle::~kiv_update_handle() {
    update_teardown(*this);
}

}  // namespace zarn
