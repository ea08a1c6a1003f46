// The exported functions of the attach kind: creation on a device handle, the two option
// setters and the scan-mode getter with its availability test (see <zarn/attach.h>).
#include <zarn/attach.h>
#include <zarn/fields.h>

#include <new>

#include "zarn/api/kiv_attach_api.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

// Exposes attach operations to C callers by routing each call to a shared core. Creation passes
// the attach handle class and its schema builder to create_kiv_operation, which checks the device
// handle and allocates the operation on it. The setters check the handle first, then store the
// value under a fixed field id through the typed core of its width. The scan-mode getter and its
// availability test read that same field id.
qim_error_code_t zarn_kiv_attach_create(zarn_handle_t *device, zarn_handle_t **out,
                                        qim_error_t *err) {
    return create_kiv_operation<kiv_attach_handle>(device, out, err, kiv_attach_build_schema);
}

qim_error_code_t zarn_kiv_attach_set_scan_mode(zarn_handle_t *attach, uint32_t mode,
                                               qim_error_t *err) {
    // A handle that fails the check ends the call with the check's own code, so the typed core and
    // the attribute check run only for an accepted handle.
    const qim_error_code_t kind = kiv_attach_check_handle(attach, err);
    if (kind != 0) {
        return kind;
    }
    return set_attribute_u64(attach, ZARN_FIELD_KIV_ATTACH_SCAN_MODE, mode, err,
                             kiv_attach_check_handle, kiv_attach_check_attribute);
}

qim_error_code_t zarn_kiv_attach_set_auto_online_all_vsu(zarn_handle_t *attach, uint8_t on,
                                                         qim_error_t *err) {
    const qim_error_code_t kind = kiv_attach_check_handle(attach, err);
    if (kind != 0) {
        return kind;
    }
    return set_attribute_u8(attach, ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU, on, err,
                            kiv_attach_check_handle, kiv_attach_check_attribute);
}

uint64_t zarn_kiv_attach_scan_mode(zarn_handle_t *attach, qim_error_t *err) {
    return get_attribute_u64(attach, ZARN_FIELD_KIV_ATTACH_SCAN_MODE, err, kiv_attach_check_handle,
                             kiv_attach_check_attribute);
}

bool zarn_kiv_attach_has_scan_mode(zarn_handle_t *attach, qim_error_t *err) {
    // Takes the attribute check alone, while the getter of the same field also passes the handle
    // check.
    return has_attribute(attach, ZARN_FIELD_KIV_ATTACH_SCAN_MODE, err, kiv_attach_check_attribute);
}

}  // extern "C"
