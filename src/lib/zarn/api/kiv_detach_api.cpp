// The exported functions of the detach kind: creation on a device handle and the force
// setter (see <zarn/attach.h>).
#include <zarn/attach.h>
#include <zarn/fields.h>

#include "zarn/api/kiv_attach_api.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_detach_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

qim_error_code_t zarn_kiv_detach_create(zarn_handle_t *device, zarn_handle_t **out,
                                        qim_error_t *err) {
    return create_kiv_operation<kiv_detach_handle>(device, out, err, kiv_detach_build_schema);
}

qim_error_code_t zarn_kiv_detach_set_force(zarn_handle_t *detach, uint8_t force, qim_error_t *err) {
    const qim_error_code_t kind = kiv_detach_check_handle(detach, err);
    if (kind != 0) {
        return kind;
    }
    return set_attribute_u8(detach, ZARN_FIELD_KIV_DETACH_FORCE, force, err,
                            kiv_detach_check_handle, kiv_detach_check_attribute);
}

}  // extern "C"
