// The restore a format runs on a device in the middle of a virtual-controller change: the
// block read from NOR under the process-wide semaphore, then written into the device, with
// retries while the driver is not ready for it (see vc_stats.hpp).
#include <unistd.h>
#include <zarn/fields.h>

#include <memory>
#include <new>

#include "zarn/core/error.hpp"
#include "zarn/core/os_sem.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/thread_helpers.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

constexpr int restore_attempts = 5;

os_sem_slot nor_read_sema = nullptr;
bool sema_attempted = false;
bool sema_created = false;

void destroy_nor_read_sema() {
    if (sema_created) {
        os_sem_destroy(&nor_read_sema);
    }
    sema_attempted = false;
    sema_created = false;
}

// The block, read whole under the semaphore: 0, 13/14 from the semaphore, 95 for a refused
// read. The semaphore is released whatever the read answered.
int read_whole_block(const csr_context *csr, std::uint8_t *block) {
    return vc_stats_read_nor(csr, block, vc_stats_block_bytes, 0);
}

qim_error_code_t read_block(const csr_context *csr, std::uint8_t *block,
                            vc_stats_block_reader read_nor, qim_error_t *err) {
    if (const qim_error_code_t waited = thread_helpers::wait(&nor_read_sema, sema_created, err);
        waited != 0) {
        return waited;
    }
    const int read = read_nor(csr, block);
    if (const qim_error_code_t posted = thread_helpers::post(&nor_read_sema, err); posted != 0) {
        return posted;
    }
    return read != 0 ? set_error_plain(err::vc_change_failed, err) : 0;
}

qim_error_code_t attempt(kiv_handle &device, std::uint8_t active, std::uint16_t vc,
                         vc_stats_block_reader read_nor, qim_error_t *err) {
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[vc_stats_block_bytes]);
    if (block == nullptr) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (const qim_error_code_t mapped = device.map_registers(err); mapped != 0) {
        return mapped;
    }
    qim_error_code_t result = read_block(device.register_context(), block.get(), read_nor, err);
    if (result == 0) {
        result = vc_stats_restore(device, err, block.get(), active > 1, vc);
    }
    device.unmap_registers(nullptr);
    return result;
}

}  // namespace

void ensure_nor_read_sema() {
    if (sema_attempted) {
        return;
    }
    sema_attempted = true;
    sema_created = os_sem_create(&nor_read_sema, 1) == 0;
    add_fini_callback(&destroy_nor_read_sema);
}

qim_error_code_t vc_stats_restore_from_nor(kiv_handle &device, qim_error_t *err,
                                           vc_stats_block_reader read) {
    if (read == nullptr) {
        read = &read_whole_block;
    }
    for (const std::uint32_t id :
         {ZARN_FIELD_VIRTUAL_CONTROLLER_ACTIVE_COUNT, ZARN_FIELD_VIRTUAL_CONTROLLER_NUMBER}) {
        if (const qim_error_code_t missing = device.require_attribute(id, err); missing != 0) {
            return missing;
        }
    }
    std::uint8_t active = 0;
    std::uint16_t vc = 0;
    device.read_bool_value(ZARN_FIELD_VIRTUAL_CONTROLLER_ACTIVE_COUNT, &active);
    device.read_u16_value(ZARN_FIELD_VIRTUAL_CONTROLLER_NUMBER, &vc);

    qim_error_code_t result = 0;
    for (int n = 1; n <= restore_attempts; ++n) {
        clear_error_record(err);
        result = attempt(device, active, vc, read, err);
        if (result != err::vc_change_failed) {
            break;
        }
        // Only a controller other than 0 waits, longer after each failed attempt.
        if (vc != 0) {
            sleep(static_cast<unsigned>(n));
        }
    }
    return result;
}

}  // namespace zarn
