/*
 * The two process-wide shutdown registries that zarn_fini runs.
 *
 * fini callbacks: registered by whoever creates a process-wide object on first use (the
 * kinds' schema builders, the semaphore creators); each release also resets its creator's
 * once-flag, so that the next use creates and registers again. fini functions: releases of
 * process-wide clients. zarn_fini runs every callback in registration order, then every
 * function in registration order; an entry appended during a walk runs in that walk too.
 * Afterwards both registries are empty. No lock: registration happens on first use, before
 * the client goes multi-threaded, and zarn_fini runs while no operation runs.
 */
#ifndef ZARN_HANDLES_FINI_REGISTRY_HPP
#define ZARN_HANDLES_FINI_REGISTRY_HPP

namespace zarn {

using fini_fn = void (*)();

// Append `fn`; false (nothing registered) only when memory runs out.
bool add_fini_callback(fini_fn fn) noexcept;
bool add_fini_function(fini_fn fn) noexcept;

// The two halves of zarn_fini.
void run_fini_callbacks() noexcept;
void run_fini_functions() noexcept;

}  // namespace zarn

#endif
