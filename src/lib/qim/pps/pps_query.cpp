// The store's table of numbers and UUIDs ('h'231), raw and in its four forms.
#include <cstring>

#include "qim/driver/uzcd_requests.hpp"
#include "qim/pps/pps_store.hpp"
#include "zarn/handles/os_wrappers.hpp"

namespace {

// Sends the block on the device; the driver checks have been made.
pps_result send_query(pps_device *device, pps_query_block *block) {
    // The version is read from the device record before pps_on_open_device looks at its locator or
    // opens it, so a null or unknown record goes no further.
    if (!pps_version_valid(device)) {
        return pps_invalid_argument;
    }
    return pps_on_open_device(
        device, [block](int fd) { return pps_result_from_errno(uzcd_pps_query(fd, block)); });
}

// A number asked for a UUID (kinds 2 and 3), stored only when the driver answered.
pps_result number_of(pps_device *device, pps_query_kind kind, const unsigned char uuid[16],
                     uint16_t *number) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    // The caller's pointers are checked ahead of the device: with a null number and a bad device,
    // both leading to pps_invalid_argument, nothing has been dereferenced yet.
    if (uuid == nullptr || number == nullptr) {
        return pps_invalid_argument;
    }
    // Zeroing the block keeps reserved4 zero, as the layout demands, and sends number as 0 since
    // it is the answer here.
    pps_query_block block{};
    block.kind = kind;
    zarn::os_uuid_copy(block.uuid, uuid);
    const pps_result result = send_query(device, &block);
    if (result == pps_ok) {
        *number = block.number;
    }
    return result;
}

}  // namespace

// The caller's block goes to the driver as it is and receives the answer in place. Kind and
// reserved bytes are not checked, so the caller must have set them.
pps_result pps_query(pps_device *device, pps_query_block *block) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    if (block == nullptr) {
        return pps_invalid_argument;
    }
    return send_query(device, block);
}

pps_result pps_query_uuid_of_number(pps_device *device, uint16_t number, unsigned char uuid[16]) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    if (uuid == nullptr) {
        return pps_invalid_argument;
    }
    pps_query_block block{};
    block.kind = pps_query_kind_uuid_of_number;
    block.number = number;
    const pps_result result = send_query(device, &block);
    // On failure the caller's 16 bytes stay as they were; the copy waits for pps_ok.
    if (result == pps_ok) {
        zarn::os_uuid_copy(uuid, block.uuid);
    }
    return result;
}

// Differs from pps_query_number_for_uuid in the kind sent and nothing else; both share the checks
// and the copy-out in number_of.
pps_result pps_query_number_of_uuid(pps_device *device, const unsigned char uuid[16],
                                    uint16_t *number) {
    return number_of(device, pps_query_kind_number_of_uuid, uuid, number);
}

pps_result pps_query_number_for_uuid(pps_device *device, const unsigned char uuid[16],
                                     uint16_t *number) {
    return number_of(device, pps_query_kind_number_for_uuid, uuid, number);
}

// There is no output: the driver's answer reaches the caller as the result code alone, and
// whatever it writes to the block is dropped.
pps_result pps_query_number(pps_device *device, uint16_t number) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    pps_query_block block{};
    block.kind = pps_query_kind_number;
    block.number = number;
    return send_query(device, &block);
}
