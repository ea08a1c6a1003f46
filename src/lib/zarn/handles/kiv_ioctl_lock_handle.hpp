/*
 * zarn::kiv_ioctl_lock_handle: the driver's per-card ioctl lock, held under a process id
 * (type id 15, type name "kiv_ioctl_lock"). The firmware update holds it for its run, so that
 * no other management process configures the card meanwhile.
 *
 * The handle owns a device handle made from the node name, opened and closed around every
 * operation; it keeps no lock state of its own (the driver's answer is asked anew each
 * time). owner_pid (160, restricted, group 1) is the last holder learned: this process after
 * an acquire, the holder after a query that found the lock held; 0 at first.
 *
 *   operation  success            EBUSY                        other errno
 *   acquire    acquired, pid      not acquired, 0              11
 *   query      free: not held     held, owner_pid = holder     11
 *   release    0                  (EINVAL: 26)                 11
 *   clear      0                                               11
 * Without a device, or when it does not open: 2. Error 11 names the node.
 * Destruction neither releases nor clears a lock.
 */
#ifndef ZARN_HANDLES_KIV_IOCTL_LOCK_HANDLE_HPP
#define ZARN_HANDLES_KIV_IOCTL_LOCK_HANDLE_HPP

#include <zarn/error.h>

#include <string>

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class kiv_handle;

class kiv_ioctl_lock_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_IOCTL_LOCK, handle_base> {
  public:
    explicit kiv_ioctl_lock_handle(const char *name);
    ~kiv_ioctl_lock_handle() override;

    // The value lives in the store from construction on: nothing to load, no status.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    qim_error_code_t ioctl_lock_acquire(bool *acquired, qim_error_t *err);
    qim_error_code_t ioctl_lock_query(bool *held, qim_error_t *err);
    qim_error_code_t ioctl_lock_release(qim_error_t *err);
    qim_error_code_t ioctl_lock_clear(qim_error_t *err);

  private:
    // Opens the device, runs REQUEST on its node and closes it again: the request's errno
    // (0 on success) in *errnum, or 2 set in ERR when there is no device to open.
    template <typename Request>
    qim_error_code_t with_node(Request request, int *errnum, qim_error_t *err);
    qim_error_code_t internal_failure(qim_error_t *err) const;

    kiv_handle *device_ = nullptr;
    std::string name_;
};

// Null for null and for any other class.
kiv_ioctl_lock_handle *as_kiv_ioctl_lock_handle(handle_base *handle);

// *out = a new lock handle on NAME; 6 with *out null without memory.
qim_error_code_t kiv_ioctl_lock_create_by_name(kiv_ioctl_lock_handle **out, qim_error_t *err,
                                               const char *name);

}  // namespace zarn

#endif
