/*
 * The host back ends: the object behind a host handle that knows the machine's memory
 * figures, its trim settings and whether it masters a cluster.
 *
 * host_handle_platform is the abstract back end; every property is a load-once value with
 * the bits of property_bits.hpp. host_handle_platform::create is the back-end factory, the
 * one place that chooses a back end: this build chooses host_handle_generic, which supports
 * no property. A back end for a particular operating system derives from
 * host_handle_platform, fills the fields it can in load_property and is selected there; the
 * Linux one (host_handle_linux.hpp) is selected only by tests (back_end_selection.hpp).
 */
#ifndef ZARN_PLATFORM_HOST_HANDLE_PLATFORM_HPP
#define ZARN_PLATFORM_HOST_HANDLE_PLATFORM_HPP

#include <zarn/error.h>

#include <cstdint>
#include <new>

#include "zarn/core/error.hpp"

namespace zarn {

// Property ids of the host back ends (the bit numbers of the masks).
enum host_property : std::uint32_t {
    host_ram_total_physical = 0,
    host_ram_available_physical = 1,
    host_ram_total_virtual = 2,
    host_ram_available_virtual = 3,
    host_ram_available_kernel = 4,
    host_trim_enabled = 5,
    host_os_trim_supported = 6,
    host_os_trim_active = 7,
    host_trim_running = 8,
    host_is_cluster_master = 9,
};

class host_handle_platform {
  public:
    host_handle_platform() = default;
    host_handle_platform(const host_handle_platform &) = delete;
    host_handle_platform &operator=(const host_handle_platform &) = delete;
    virtual ~host_handle_platform();

    // Fills the property's field and sets both its bits, or sets an error in `err` and
    // leaves them clear. The caller sets the fetched bit.
    virtual void load_property(std::uint32_t id, qim_error_t *err) = 0;

    // Switches the operating system's trim on or off. Default: error 5 (plain message),
    // nothing changes.
    virtual qim_error_code_t set_trim_enabled(bool value, qim_error_t *err);

    // The back-end factory: a new back end in *out and 0, or the failing code with *out
    // untouched.
    static qim_error_code_t create(host_handle_platform **out, qim_error_t *err);

    std::uint32_t fetched_properties = 0;
    std::uint32_t available_properties = 0;
    std::uint64_t ram_total_physical = 0;      // bytes
    std::uint64_t ram_available_physical = 0;  // bytes
    std::uint64_t ram_total_virtual = 0;       // swap, bytes
    std::uint64_t ram_available_virtual = 0;   // free swap, bytes
    std::uint64_t ram_available_kernel = 0;    // free memory, bytes
    bool trim_enabled = false;
    bool os_trim_supported = false;
    bool os_trim_active = false;
    bool trim_running = false;  // the card driver's trim
    bool is_cluster_master = false;
};

// The back end of hosts whose operating system this build does not serve: every property
// load fails with error 15 ("Not supported on current OS.").
class host_handle_generic : public host_handle_platform {
  public:
    void load_property(std::uint32_t id, qim_error_t *err) override;

    // A new generic back end in *out, the record at success, 0; error 6 without memory,
    // 11 for any other failure.
    static qim_error_code_t create(host_handle_platform **out, qim_error_t *err);
};

// The create functions of the host back ends: a new Backend in *out, the record at success
// and 0; error 6 without memory, 11 for any other failure, *out untouched.
template <typename Backend>
qim_error_code_t create_host_back_end(host_handle_platform **out, qim_error_t *err) {
    try {
        *out = new Backend;
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    } catch (...) {
        return set_error_plain(err::internal_failure, err);
    }
    clear_error_record(err);
    return 0;
}

}  // namespace zarn

#endif
