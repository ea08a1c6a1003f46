/*
 * zarn::kiv_ioctl_lock_handle: the driver's per-card ioctl lock, which a process takes under
 * its process id so that no other process configures the card meanwhile (handle type id 15,
 * type name "kiv_ioctl_lock"). The firmware update holds it for its whole run.
 *
 * The handle owns a device handle made from the control device node's name at construction
 * (none when that failed: every operation then answers 2). Each operation opens that device,
 * sends one 'h'51 request and closes it again, so between operations no node is open. The
 * lock's state is the driver's alone and is asked anew every time; the handle remembers only
 * owner_pid (160, restricted, group 1): 0 from construction, this process's id after a
 * successful acquire, the holder's id after a query that found the lock held.
 *
 * Destroying the handle neither releases nor clears a lock it acquired: the lock belongs to
 * the process, and the driver keeps it until release or clear.
 *
 * One thread uses a handle at a time; the driver's lock serialises processes, not threads.
 */
#ifndef ZARN_HANDLES_KIV_IOCTL_LOCK_HANDLE_HPP
#define ZARN_HANDLES_KIV_IOCTL_LOCK_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class kiv_handle;

class kiv_ioctl_lock_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_IOCTL_LOCK, handle_base> {
  public:
    // A failure to make the device handle is not reported here; the operations answer 2.
    explicit kiv_ioctl_lock_handle(const char *name);
    ~kiv_ioctl_lock_handle() override;

    // owner_pid lives in the store from construction on: nothing to load, no status kept.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // Every operation: 2 ("Device not found.") when the device is missing or does not open,
    // 11 ("Internal failure. <name>") for a request failure it does not judge itself.
    // *acquired true when this process now holds the lock; false with 0 when another does.
    qim_error_code_t ioctl_lock_acquire(bool *acquired, qim_error_t *err);
    // *held true (owner_pid = the holder) when the driver reports the lock held.
    qim_error_code_t ioctl_lock_query(bool *held, qim_error_t *err);
    // 26 ("The device is already in the requested state.") when this process does not hold it.
    qim_error_code_t ioctl_lock_release(qim_error_t *err);
    // Frees the lock whoever holds it.
    qim_error_code_t ioctl_lock_clear(qim_error_t *err);

  private:
    // Opens the device, runs `request` on its descriptor (0, or -1 with errno), closes the
    // device and answers 0 or the request's errno; -1 when the device could not be opened.
    template <typename Request>
    int run_request(Request &&request);
    // 2 for `answer` -1, else 11 with the node name (for an errno the caller did not judge).
    qim_error_code_t request_failure(int answer, qim_error_t *err) const;

    kiv_handle *device_ = nullptr;
};

// The body of zarn_kiv_ioctl_lock_create_by_name: a new lock handle on `name` in *out and
// check_new_handle of it; 6 with *out null without memory.
qim_error_code_t kiv_ioctl_lock_create_by_name(kiv_ioctl_lock_handle **out, qim_error_t *err,
                                               const char *name);

// Null for null and for any other class.
kiv_ioctl_lock_handle *as_kiv_ioctl_lock_handle(handle_base *handle);

}  // namespace zarn

#endif
