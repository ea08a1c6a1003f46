// The process-wide manifest lock. It exists once the update module has set itself up;
// before that the reader runs unserialised.
#include <cstdio>

#include "zarn/core/os_sem.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

namespace {

os_sem_slot tpk_sem = nullptr;
bool tpk_sem_created = false;

}  // namespace

int tpk_sem_create() {
    if (tpk_sem_created || os_sem_create(&tpk_sem, 1) != 0) {
        std::fflush(stdout);
        return -1;
    }
    tpk_sem_created = true;
    return 0;
}

void tpk_sem_destroy() {
    if (tpk_sem_created) {
        os_sem_destroy(&tpk_sem);
        tpk_sem_created = false;
    }
}

int tpk_sem_wait() {
    return tpk_sem_created ? os_sem_wait(&tpk_sem) : 0;
}

void tpk_sem_post() {
    if (tpk_sem_created) {
        os_sem_post(&tpk_sem);
    }
}

}  // namespace zarn
