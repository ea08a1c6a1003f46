/*
 * zarn::kiv_sure_erase_handle: the sure-erase operation (type id 17, type name
 * "kiv_sure_erase"). It wipes every erase block of a detached card and then formats the card
 * again, or, when asked, leaves it without identification data and firmware.
 *
 * The operation works on its own copy of the caller's device handle (internal access set,
 * destroyed with the operation); its progress polls go through a second, private copy made
 * on the first poll, so that the polling thread never uses the worker's descriptor.
 *
 * Run:
 *   prepare  (caller)  channel opened (9), channel lock taken, card detached (8; the lock is
 *                      dropped again), lock held (10)
 *   execute  (worker)  the media event log (which holds the LEB map) saved as XML and
 *                      cleared (70, 71: nothing erased, and no clear without a saved copy);
 *                      every erase block erased, with purge written with zeros page by page
 *                      and erased again; the log played back and persisted; the lock
 *                      dropped; then either the re-format (98, 66, the driver's verdict) or
 *                      the identification and firmware clear (7, 67, 68)
 *   cleanup  (wait)    the progress copy released and destroyed, the device copy's lock,
 *                      channel and open dropped
 * Progress: 0-49 through the erase, 50-99 through the re-format, 100 once the run is done.
 *
 * Options (attribute group 1, held from construction; any non-zero byte counts as set):
 *   165 default_format_parameters   re-format with the driver's defaults
 *   166 make_inoperable             clear identification and firmware instead of re-format
 *   167 purge                       write zeros into every page between two erases
 */
#ifndef ZARN_HANDLES_KIV_SURE_ERASE_HANDLE_HPP
#define ZARN_HANDLES_KIV_SURE_ERASE_HANDLE_HPP

#include <zarn/csr.h>
#include <zarn/error.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/operation_handle.hpp"

class TiXmlDocument;

namespace zarn {

class kiv_handle;

// The header of the identification clear that the sure-erase sends: u32 words 160, 0, 0, 0.
inline constexpr std::uint32_t sure_erase_identification_word = 160;

// The options as stored now.
struct sure_erase_choices {
    bool default_format_parameters = false;
    bool make_inoperable = false;
    bool purge = false;
};

class kiv_sure_erase_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_SURE_ERASE, operation_handle> {
  public:
    // Takes ownership of `device` (the operation's own copy) and gives it internal access.
    explicit kiv_sure_erase_handle(kiv_handle *device);
    // Destroys the device copy (and a progress copy no cleanup released).
    ~kiv_sure_erase_handle() override;
    kiv_sure_erase_handle(const kiv_sure_erase_handle &) = delete;
    kiv_sure_erase_handle &operator=(const kiv_sure_erase_handle &) = delete;

    // Stores 165, 166 and 167 unchanged; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // The options live in the handle: error 18, never needed since group 1 is held.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    qim_error_code_t prepare(qim_error_t *result) override;
    qim_error_code_t execute(qim_error_t *result) override;
    qim_error_code_t cleanup(qim_error_t *result) override;
    std::uint8_t progress_percent() override;

    sure_erase_choices choices() const;
    kiv_handle &device() const { return devices_.device(); }

  private:
    // The steps of execute, each answering 0 or the code it set in `result`.
    qim_error_code_t save_leb_map(TiXmlDocument &saved, qim_error_t *result);
    qim_error_code_t clear_leb_map(qim_error_t *result);
    // The number of blocks whose (last) erase the driver took.
    std::uint32_t erase_blocks(const std::vector<std::uint8_t> *zeros);
    bool erase_block(std::uint16_t block, const std::vector<std::uint8_t> *zeros);
    void restore_leb_map(TiXmlDocument &saved);
    qim_error_code_t reformat(bool default_parameters, qim_error_t *result);
    qim_error_code_t make_inoperable(qim_error_t *result);

    kiv_run_devices devices_;
    // Written by the worker, read by whichever thread polls.
    std::atomic<std::uint8_t> progress_{0};
};

// Null for null and for any other class.
kiv_sure_erase_handle *as_kiv_sure_erase_handle(handle_base *handle);

// Clears the card's firmware through the register context: with a NOR part, the whole NOR
// erased and the service micro-controller restarted; without one (id 0), the built-in
// clearing program played over JTAG. 0, or -1 when the branch that ran failed.
int sure_erase_clear_firmware(const csr_context *registers);

}  // namespace zarn

#endif
