// The firmware update's process-wide set-up: the manifest lock and the PDI programming lock,
// made once and freed by zarn_fini (see kiv_update_handle.hpp).
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/update/kiv_update_handle.hpp"
#include "zarn/handles/update/pdi_lock.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

namespace {

bool module_ready = false;
bool manifest_lock_made = false;
bool pdi_lock_made = false;

}  // namespace

bool update_module_init() {
    if (!module_ready) {
        module_ready = true;
        manifest_lock_made = tpk_sem_create() == 0;
        pdi_lock_made = pdi_lock_create() == 0;
        add_fini_callback(&update_module_cleanup);
    }
    return pdi_lock_made;
}

void update_module_cleanup() {
    if (manifest_lock_made) {
        tpk_sem_destroy();
    }
    if (pdi_lock_made) {
        pdi_lock_destroy();
    }
    manifest_lock_made = false;
    pdi_lock_made = false;
    module_ready = false;
}

}  // namespace zarn
