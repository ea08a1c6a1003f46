// The exported creation functions of the storage-object kinds: by path, by copy, the disk
// of a VSU and the file system from its extent or pool volume. Each clears the record, builds the
// kind's schema on first use and calls the handle class's factory.
#include <zarn/storage.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/file_system_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/pool_volume_handle.hpp"
#include "zarn/handles/raid_handle.hpp"

using namespace zarn;

namespace {

// Record cleared, the kind's schema built (6 when that fails), out checked, then `body`
// with a local out-pointer that goes to *out only on success.
template <typename Handle, typename Body>
qim_error_code_t create(bool (*build_schema)(), zarn_handle_t **out, qim_error_t *err, Body body) {
    // Cleared before any check, so a record left from an earlier call cannot be taken for the
    // result of this one.
    clear_error_record(err);
    // The schema comes before the out test and the factory, so body runs only once the kind's
    // schema is there. It also means that a failed build is reported ahead of a null out.
    if (!build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    // Refused before body runs, because a handle made after this point could not be returned to
    // the caller.
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // The body and out are captured by reference, which is sound because guard_code's result is
    // returned directly and the lambda is not kept here.
    return guard_code(err, [&]() -> qim_error_code_t {
        Handle *made = nullptr;
        const qim_error_code_t code = body(&made);
        // Both conditions count. A failure code keeps whatever the caller had in *out, and so does
        // a zero code with made still null, in which case the call returns 0 without a handle.
        if (code == 0 && made != nullptr) {
            *out = to_opaque(made);
        }
        return code;
    });
}

}  // namespace

extern "C" {

// The error record sits between the two keys, here and in the factory. As both keys are uint32_t,
// swapping them would still compile, so their order needs care.
qim_error_code_t zarn_extent_create_handle_by_path(zarn_handle_t **out, uint32_t key1,
                                                   qim_error_t *err, uint32_t key2) {
    // The handle class has to be written out because it appears in no parameter of create and
    // cannot be deduced, whereas the type of the lambda can. Class, schema builder and factory
    // must all belong to the same kind.
    return create<extent_handle>(extent_build_schema, out, err, [&](extent_handle **made) {
        return extent_handle::create_by_path(made, key1, err, key2);
    });
}

// The path is a 32-bit number and not a string, and goes to the factory as it is. The extent
// version differs in taking two such keys.
qim_error_code_t zarn_disk_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                 uint32_t path) {
    return create<disk_handle>(disk_build_schema, out, err, [&](disk_handle **made) {
        return disk_handle::create_by_path(made, err, path);
    });
}

qim_error_code_t zarn_raid_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                 uint32_t path) {
    return create<raid_handle>(raid_build_schema, out, err, [&](raid_handle **made) {
        return raid_handle::create_by_path(made, err, path);
    });
}

qim_error_code_t zarn_pool_volume_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                        uint32_t path) {
    return create<pool_volume_handle>(
        pool_volume_build_schema, out, err, [&](pool_volume_handle **made) {
            return pool_volume_handle::create_by_path(made, err, path);
        });
}

qim_error_code_t zarn_pool_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                 uint32_t path) {
    return create<pool_handle>(pool_build_schema, out, err, [&](pool_handle **made) {
        return pool_handle::create_by_path(made, err, path);
    });
}

// The source handle is only converted here, not tested for null or kind; create_by_copy receives
// it and decides. The schema built is that of the new handle's kind.
qim_error_code_t zarn_extent_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                            qim_error_t *err) {
    return create<extent_handle>(extent_build_schema, out, err, [&](extent_handle **made) {
        return extent_handle::create_by_copy(made, err, handle_from_opaque(source));
    });
}

qim_error_code_t zarn_disk_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                          qim_error_t *err) {
    return create<disk_handle>(disk_build_schema, out, err, [&](disk_handle **made) {
        return disk_handle::create_by_copy(made, err, handle_from_opaque(source));
    });
}

qim_error_code_t zarn_raid_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                          qim_error_t *err) {
    return create<raid_handle>(raid_build_schema, out, err, [&](raid_handle **made) {
        return raid_handle::create_by_copy(made, err, handle_from_opaque(source));
    });
}

// Of the kinds created by path above, extent, disk, RAID and pool volume also have a copy function
// here; the pool does not.
qim_error_code_t zarn_pool_volume_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                 qim_error_t *err) {
    return create<pool_volume_handle>(
        pool_volume_build_schema, out, err, [&](pool_volume_handle **made) {
            return pool_volume_handle::create_by_copy(made, err, handle_from_opaque(source));
        });
}

qim_error_code_t zarn_disk_create_handle_from_vsu(zarn_handle_t *vsu, zarn_handle_t **out,
                                                  qim_error_t *err) {
    // Unlike the other creations, a failure leaves *out null.
    if (out != nullptr) {
        *out = nullptr;
    }
    // A null out was merely skipped above; create is what refuses it, with invalid_input. Because
    // *out was cleared ahead of this call, it is null even when the schema cannot be built and the
    // factory never runs.
    return create<disk_handle>(disk_build_schema, out, err, [&](disk_handle **made) {
        return disk_handle::create_from_vsu(made, err, handle_from_opaque(vsu));
    });
}

// The source is of another kind than the result, yet only the file system's schema is built here.
// On failure *out keeps its earlier value, so a caller must go by the code and not by the pointer.
qim_error_code_t zarn_file_system_create_handle_from_pool_volume(zarn_handle_t *source,
                                                                 zarn_handle_t **out,
                                                                 qim_error_t *err) {
    return create<file_system_handle>(file_system_build_schema, out, err,
                                      [&](file_system_handle **made) {
                                          return file_system_handle::create_from_pool_volume(
                                              made, err, handle_from_opaque(source));
                                      });
}

qim_error_code_t zarn_file_system_create_handle_from_extent(zarn_handle_t *source,
                                                            zarn_handle_t **out, qim_error_t *err) {
    // Differs from the pool volume version only in the factory, so the source kind is chosen by
    // the function the caller picks and not detected from the handle here.
    return create<file_system_handle>(
        file_system_build_schema, out, err, [&](file_system_handle **made) {
            return file_system_handle::create_from_extent(made, err, handle_from_opaque(source));
        });
}

}  // extern "C"
