/*
 * zarn::kiv_update_handle: the firmware update of one card from one firmware archive (type
 * id 18, type name "kiv_update").
 *
 * Creation (update_create.cpp) copies the caller's device handle, opens the archive, reads
 * the card's part number and running firmware and plans the update (update_plan.cpp): for
 * each component it opens the archive's image and asks the component's version check
 * (update_checks.cpp) whether to program it. The plan's verdict stays in the creation record:
 * validate reports it and prepare refuses to start while it holds an error. The options'
 * setters re-plan where the table below says so. The run (update_stages.cpp) takes the
 * driver's locks in prepare, programs the planned components in seven stages on the worker
 * and releases everything in cleanup; the destructor runs the teardown.
 *
 * Options, stored in the attribute store (group 1, loaded at creation):
 *   169 attached_update_enabled  R  only with attached-update support (else 19); no re-plan
 *   170 bypass_check                 bit 0 not-newer accepted, 1 no ECC test, 2 no barrier;
 *                                    re-plans
 *   174 forcing_downgrade            the class slot stores it (no export)
 *   184 nor_address, 186 optrom_nor_address  R  all ones: the default place; no re-plan
 *   188 override_part_number     R  re-checks attached-update support, re-opens, re-plans
 *   190 pretend                      no re-plan
 *   191-193, 195, 196 program_*  R  false unplans the component at once; no re-plan
 *   194 program_optrom           R  true clears wipe_optrom and re-plans; false is ignored
 *   211 virtual_controller_convert  0 or 1 (above: 15); re-plans
 *   212 wipe_optrom              R  true clears program_optrom; re-plans
 *   185 optrom_arch, 197 program_version: refused with 5, like every other id.
 */
#ifndef ZARN_HANDLES_UPDATE_KIV_UPDATE_HANDLE_HPP
#define ZARN_HANDLES_UPDATE_KIV_UPDATE_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>
#include <memory>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_base_handle.hpp"
#include "zarn/handles/operation_handle.hpp"
#include "zarn/handles/update/progress_callback.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

// The images a plan can hold, one per stage that programs an image.
enum update_component : int {
    update_component_controller = 0,  // part CONTROLLER, or DP on a card with two controllers
    update_component_smp,
    update_component_smpbase,
    update_component_smpctrl,
    update_component_smpadapt,
    update_component_uefi,
    update_component_count,
};

// Bits of bypass_check.
struct update_bypass {
    static constexpr std::uint64_t accept_not_newer = 1;
    static constexpr std::uint64_t skip_ecc = 2;
    static constexpr std::uint64_t skip_barrier = 4;
    static constexpr std::uint64_t admit_failed = 7;  // all three together
};

// What the plan will run: a set flag means the stage runs and, except for the wipe, its image
// is open.
struct update_plan_flags {
    bool virtual_controller_convert = false;
    bool program_fpga = false;
    bool program_smp = false;
    bool program_smpbase = false;
    bool program_ctrlpdi = false;
    bool program_adaptpdi = false;
    bool program_optrom = false;
    bool wipe_optrom = false;
};

// The program_* option of each component and the plan flag it allows.
struct update_program_option {
    std::uint32_t id;
    update_component component;
    bool update_plan_flags::*flag;
};
extern const update_program_option update_program_options[update_component_count];

// The stages, numbered as update_stage reports them.
enum update_stage_number : std::uint32_t {
    update_stage_none = 0,
    update_stage_controller = 1,
    update_stage_smp = 2,
    update_stage_smpbase = 3,
    update_stage_ctrlpdi = 4,
    update_stage_adaptpdi = 5,
    update_stage_optrom = 6,
    update_stage_version = 7,
};

// The run's one percentage: each planned stage and the version stage take an equal share, the
// stages before STAGE count whole and STAGE its STAGE_PERCENT of a share.
std::uint8_t update_combined_percent(const update_plan_flags &plan, std::uint32_t stage,
                                     std::int16_t stage_percent);

class kiv_update_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_UPDATE, operation_handle> {
  public:
    // Options at their defaults; copies DEVICE when it reports update capability (errors of
    // the copy, or 88, go to the creation record).
    explicit kiv_update_handle(handle_base &device);
    // The teardown (update_teardown).
    ~kiv_update_handle() override;

    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    qim_error_code_t set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                       qim_error_t *err) override;
    qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                       qim_error_t *err) override;
    qim_error_code_t set_string_attribute(std::uint32_t id, const char *value,
                                          qim_error_t *err) override;
    // Every value is written by the handle itself: nothing to load, 0.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    qim_error_code_t prepare(qim_error_t *result) override;
    qim_error_code_t execute(qim_error_t *result) override;
    qim_error_code_t cleanup(qim_error_t *result) override;
    std::uint8_t progress_percent() override;

    // The plan's verdict.
    const qim_error_t &creation_record() const { return creation_; }
    const update_plan_flags &plan() const { return plan_; }
    kiv_base_handle *device() const { return device_; }
    const tpk_image &image(update_component component) const { return images_[component].image; }
    std::uint32_t default_optrom_address() const { return default_optrom_address_; }
    std::uint32_t stage() const { return stage_; }
    bool lock_needed() const { return lock_needed_; }

    // Stage progress, from the stages' progress callback (update_stage_progress).
    void set_stage_percent(std::int16_t percent);

  private:
    struct component_image {
        tpk_image image;
        bool open = false;  // apart from the plan flag: a 56 leaves an image open, unplanned
    };

    friend qim_error_code_t update_load_archive(kiv_update_handle &update, const char *path);
    friend void update_plan(kiv_update_handle &update);
    friend qim_error_code_t update_check_part(kiv_update_handle &update, bool wanted,
                                              std::int32_t part, bool wipe, const char *part_number,
                                              update_component component, bool &planned,
                                              bool *forcing_downgrade);
    friend qim_error_code_t check_option_rom(kiv_update_handle &update, const tpk_version *version,
                                             qim_error_t *err);
    friend void update_evaluate_attached_support(kiv_update_handle &update);
    friend void update_teardown(kiv_update_handle &update);
    friend qim_error_code_t update_check_state_and_lock(kiv_update_handle &update,
                                                        qim_error_t *err);
    friend qim_error_code_t convert_virtual_controllers(kiv_update_handle &update,
                                                        qim_error_t *err);

    // The option as stored (false when absent).
    bool option(std::uint32_t id) const;
    // Closes the component's image when it is open.
    void close_image(update_component component);
    // Opens the component's image of PART for PART_NUMBER (closing an earlier one first):
    // true when it opened.
    bool open_image(update_component component, const char *part_number, std::int32_t part);
    // Unplans the component of a program_* option, closing its image.
    void unplan_component(std::uint32_t option_id);
    // Records CODE with its plain message as the plan's verdict.
    void record(qim_error_code_t code);

    kiv_base_handle *device_ = nullptr;  // own copy, internal access on
    bool device_open_ = false;
    bool registers_mapped_ = false;
    qim_error_t creation_{};
    tpk_archive archive_{};
    bool archive_opened_ = false;
    component_image images_[update_component_count];
    update_plan_flags plan_;
    std::uint8_t smp_config_low_ = 0;
    std::uint8_t smp_config_high_ = 0;
    bool lock_needed_ = false;
    handle_base *ioctl_lock_ = nullptr;
    bool ioctl_lock_held_ = false;
    bool channel_locked_ = false;
    // Bit 0 of 0x1264 was set by execute and not yet cleared: a run that never marked the card
    // (pretend, not started) leaves the register alone.
    bool update_lock_bit_set_ = false;
    std::uint32_t stage_ = update_stage_none;
    std::int16_t stage_percent_ = 0;
    progress_callback stage_progress_{};
    bool smpbase_missing_ = false;
    bool attached_supported_ = false;
    bool reopen_ = false;
    std::uint32_t default_optrom_address_ = 0;
    std::unique_ptr<std::uint8_t[]> statistics_;
};

// Null for null and for any other class.
kiv_update_handle *as_kiv_update_handle(handle_base *handle);

// The creation body: 1 for a null device; 6 without memory; the construction's or the
// archive load's failure (handle destroyed, *out null); else 0 with the handle in *out, its
// plan's verdict held for validate. PATH may be null: nothing is planned.
qim_error_code_t kiv_update_create_from_tpk(handle_base *device, const char *path,
                                            kiv_update_handle **out, qim_error_t *err);
// Copies the plan's verdict into ERR and answers its code; 1 for any other kind.
qim_error_code_t kiv_update_validate(handle_base *update, qim_error_t *err);

// Once per process: the manifest lock and the PDI programming lock, with
// update_module_cleanup registered for shutdown. True when the PDI lock exists.
bool update_module_init();
void update_module_cleanup();

}  // namespace zarn

#endif
