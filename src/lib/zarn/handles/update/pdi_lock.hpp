// The process-wide lock that keeps any two programmings of the card's micro-controllers (over
// the PDI bridge or relayed over the link) apart, whatever the card: a counting semaphore of
// value 1, created once by the update module and destroyed at shutdown.
#pragma once

#include "zarn/core/os_sem.hpp"

namespace zarn {

// 0, or -1 after "Failed to create PDI semaphore: %s\n"; a second create does nothing.
int pdi_lock_create();
void pdi_lock_destroy();
// The lock's slot (empty until created).
os_sem_slot *pdi_lock_slot();

// Takes the lock for a programming entry: 0, or -1 after "PDI lock not initialized, can't
// synchronize.\n" or "Failed to to get PDI lock: %s\n".
int pdi_lock_take();
// 0, or -1 after "Failed to post PDI lock: %s\n".
int pdi_lock_give();

}  // namespace zarn
