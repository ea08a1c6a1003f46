/* Compiled as C: the public id headers must serve a C client unchanged. */
#include <zarn/fields.h>
#include <zarn/handle_types.h>

int c_client_field_id(int which) {
    switch (which) {
        case 0:
            return ZARN_FIELD_NONE;
        case 1:
            return ZARN_FIELD_IP_ADDRESS;
        case 2:
            return ZARN_FIELD_KIV_FORMAT_SIZE_BYTES;
        case 3:
            return ZARN_FIELD_INTERNAL_157;
        default:
            return ZARN_FIELD_WRITE_THROTTLING_STATE;
    }
}

int c_client_handle_type(void) {
    return ZARN_HANDLE_TYPE_VSU_FACTORY;
}
