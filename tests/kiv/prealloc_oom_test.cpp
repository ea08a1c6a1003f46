// The preallocation lock when memory runs out half-way through a list edit: the edit fails
// with "Out of memory." and the lock is free again for the next caller. This executable
// replaces the global allocation functions, so that one allocation of one size (the driver
// parameter record) can be made to fail; every other allocation goes to malloc as usual.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kiv_sim_fixture.hpp"
#include "qim/driver/driver_params.hpp"
#include "zarn/core/os_sem.hpp"
#include "zarn/handles/kiv_handle_prealloc.hpp"

namespace {

// The size whose next allocation fails (0: none).
std::atomic<std::size_t> failing_size{0};

void *allocate(std::size_t size) {
    std::size_t expected = size;
    if (size != 0 && failing_size.compare_exchange_strong(expected, 0)) {
        throw std::bad_alloc();
    }
    if (void *block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) {
    return allocate(size);
}
void *operator new[](std::size_t size) {
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using KivPreallocMemory = kiv_test::KivSim;

TEST_F(KivPreallocMemory, AFailedAllocationReleasesTheLock) {
    zarn_handle_t *h = device(0);
    for (const std::uint8_t enable : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(enable));
        failing_size = sizeof(driver_param_record);
        qim_error_t e;
        EXPECT_EQ(zarn_set_prealloc_enabled(h, enable, &e), 6u);
        EXPECT_STREQ(e.message, "Out of memory.");
        // The failure was the one arranged here, not some other allocation.
        EXPECT_EQ(failing_size.load(), 0u);
        failing_size = 0;
        // The lock is free: taking it does not block (a held lock would answer EAGAIN).
        ASSERT_EQ(zarn::os_sem_trywait(zarn::prealloc_sema_slot()), 0);
        ASSERT_EQ(zarn::os_sem_post(zarn::prealloc_sema_slot()), 0);
        EXPECT_EQ(zarn_set_prealloc_enabled(h, enable, &e), 0u) << e.message;
        EXPECT_EQ(zarn_prealloc_enabled(h, &e), enable) << e.message;
    }
}

}  // namespace
