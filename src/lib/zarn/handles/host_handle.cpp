// host_handle: the host kind over its back end.
#include "zarn/handles/host_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn {

// Builds the host handle around its back end and loads its attributes group by group.
// load_attribute_group picks a member loader from a table generated out of host.def; that loader
// fetches properties from the back end and writes them to the store. Failure text travels in a
// separate detail record, while the store keeps only the code. Setting the trim attribute skips
// the store and goes straight to the back end.
host_handle::~host_handle() = default;

qim_error_code_t host_handle::create(host_handle **out, qim_error_t *err) {
    return guard_code(err, [&]() -> qim_error_code_t {
        // Allocated before the back end exists, so that a throwing allocation has no raw back-end
        // pointer to leak.
        auto handle = std::make_unique<host_handle>();
        host_handle_platform *backend = nullptr;
        const qim_error_code_t code = host_handle_platform::create(&backend, err);
        // On failure *out is left as it was, and the unique_ptr destroys the unfinished handle.
        if (code != 0) {
            return code;
        }
        // Ownership of the back end passes to the handle here, before the handle itself is
        // released to the caller.
        handle->adopt_platform(std::unique_ptr<host_handle_platform>(backend));
        *out = handle.release();
        return 0;
    });
}

qim_error_code_t host_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                 qim_error_t *err) {
    // Other ids go to the base setter, which refuses them with a message naming the id and the
    // kind.
    if (id != ZARN_FIELD_TRIM_ENABLED) {
        return cachable_handle::set_bool_attribute(id, value, err);
    }
    if (platform() == nullptr) {
        return set_error_plain(err::attribute_not_settable, err);
    }
    // Any byte other than 0 counts as true, so 2 enables trim just as 1 does.
    return platform()->set_trim_enabled(value != 0, err);
}

qim_error_code_t host_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(host_handle &, qim_error_t &);
// Each row becomes a lambda without captures, which converts to a plain function pointer. The
// expansion uses only the loader name, so a row's position in host.def, not its number, fixes its
// index in the table. Reordering rows would tie groups to the wrong loaders.
#define ZARN_GROUP(number, name, requests, loader) \
    [](host_handle &self, qim_error_t &detail) { return self.loader(detail); },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/host.def"
    };
#undef ZARN_GROUP
    // The back end's own record of a failing group, whose text says why (for example why
    // the cluster detection failed); the recorded status keeps only the code.
    qim_error_t detail{};
    const qim_error_code_t code = run_group_loader(loaders, group, *this, detail);
    // The order matters: record_group_result first writes the plain message, then the copy
    // replaces it with the detailed one. A loader that returns a failure must have filled detail,
    // or an empty record would be copied over the message. Later accesses see only the plain
    // message of the stored code.
    if (record_group_result(group, code, err) != 0) {
        error_record_copy(err, &detail);
    }
    return code;
}

qim_error_code_t host_handle::load_driver_group(qim_error_t &) {
    // This asks the library and not the back end, so the group also yields a value on a handle
    // without a platform object.
    write_bool_value(ZARN_FIELD_DRIVER_LOADED, zarn_is_driver_loaded() ? 1 : 0);
    return 0;
}

// A handle without a back end has nothing to load: its groups load with no values.
qim_error_code_t host_handle::load_cluster_master_group(qim_error_t &detail) {
    if (platform() == nullptr) {
        return 0;
    }
    property_group_loader<host_handle_platform> loader(*platform());
    loader.property(host_is_cluster_master, [this](const host_handle_platform &p) {
        write_bool_value(ZARN_FIELD_IS_CLUSTER_MASTER, p.is_cluster_master ? 1 : 0);
    });
    // Copied out before returning because the loader, and its record with it, ends with this
    // function.
    detail = loader.record();
    return loader.result();
}

qim_error_code_t host_handle::load_memory_group(qim_error_t &detail) {
    if (platform() == nullptr) {
        return 0;
    }
    // One row ties a back-end property to its attribute id and to the member that holds the value.
    // Another 64-bit memory value needs only a new row.
    struct step {
        std::uint32_t property;
        std::uint32_t attribute;
        std::uint64_t host_handle_platform::*field;
    };
    static constexpr step steps[] = {
        {host_ram_available_kernel, ZARN_FIELD_RAM_AVAILABLE_KERNEL_BYTES,
         &host_handle_platform::ram_available_kernel},
        {host_ram_total_physical, ZARN_FIELD_RAM_TOTAL_PHYSICAL_BYTES,
         &host_handle_platform::ram_total_physical},
        {host_ram_total_virtual, ZARN_FIELD_RAM_TOTAL_VIRTUAL_BYTES,
         &host_handle_platform::ram_total_virtual},
        {host_ram_available_virtual, ZARN_FIELD_RAM_AVAILABLE_VIRTUAL_BYTES,
         &host_handle_platform::ram_available_virtual},
        {host_ram_available_physical, ZARN_FIELD_RAM_AVAILABLE_PHYSICAL_BYTES,
         &host_handle_platform::ram_available_physical},
    };
    property_group_loader<host_handle_platform> loader(*platform());
    for (const step &s : steps) {
        // Holding the row by reference is sound because the table is static and outlives the
        // loader.
        loader.property(s.property, [this, &s](const host_handle_platform &p) {
            // Member access binds tighter than the pointer-to-member operator, so this reads
            // p.*(s.field).
            write_u64_value(s.attribute, p.*s.field);
        });
    }
    detail = loader.record();
    return loader.result();
}

qim_error_code_t host_handle::load_trim_group(qim_error_t &detail) {
    if (platform() == nullptr) {
        return 0;
    }
    // Same scheme as the memory group, but the member pointer is to a bool, so a row of one table
    // cannot be moved to the other.
    struct step {
        std::uint32_t property;
        std::uint32_t attribute;
        bool host_handle_platform::*field;
    };
    static constexpr step steps[] = {
        {host_trim_enabled, ZARN_FIELD_TRIM_ENABLED, &host_handle_platform::trim_enabled},
        {host_os_trim_supported, ZARN_FIELD_OS_TRIM_SUPPORTED,
         &host_handle_platform::os_trim_supported},
        {host_os_trim_active, ZARN_FIELD_OS_TRIM_ACTIVE, &host_handle_platform::os_trim_active},
        {host_trim_running, ZARN_FIELD_TRELVAN_TRIM_RUNNING, &host_handle_platform::trim_running},
    };
    property_group_loader<host_handle_platform> loader(*platform());
    for (const step &s : steps) {
        loader.property(s.property, [this, &s](const host_handle_platform &p) {
            // The bool cache holds whole bytes, so the flag is stored as 1 or 0.
            write_bool_value(s.attribute, (p.*s.field) ? 1 : 0);
        });
    }
    detail = loader.record();
    return loader.result();
}

}  // namespace zarn
