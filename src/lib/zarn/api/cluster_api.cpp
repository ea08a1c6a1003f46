// The exported functions of the cluster kind: creation and the cluster name. The address is
// a shared accessor (zarn_ip_address).
#include <zarn/cluster.h>
#include <zarn/fields.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/cluster_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

// The attempt goes through a local pointer, and the caller's variable is written only when the
// code is 0. After a failure it therefore holds whatever it held before and must not be taken for
// a new handle.
qim_error_code_t zarn_create_cluster_handle(zarn_handle_t **out, qim_error_t *err) {
    clear_error_record(err);
    if (!cluster_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    return guard_code(err, [&]() -> qim_error_code_t {
        cluster_handle *created = nullptr;
        const qim_error_code_t code = cluster_handle::create(&created, err);
        if (code == 0) {
            *out = to_opaque(created);
        }
        return code;
    });
}

// An exception in the typed core comes back as an empty string, with the error in the record, so a
// caller that needs to tell a failure from an empty name has to look at the record.
const char *zarn_cluster_name(zarn_handle_t *handle, qim_error_t *err) {
    return guard_value(err, "", [&] {
        return get_attribute_string(handle, ZARN_FIELD_CLUSTER_NAME, err, cluster_check_handle,
                                    cluster_check_attribute);
    });
}

bool zarn_has_cluster_name(zarn_handle_t *handle, qim_error_t *err) {
    // False stands both for an absent name and for an exception caught on the way.
    return guard_value(err, false, [&] {
        return has_attribute(handle, ZARN_FIELD_CLUSTER_NAME, err, cluster_check_attribute);
    });
}

}  // extern "C"
