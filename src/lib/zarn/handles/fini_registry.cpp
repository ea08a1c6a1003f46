// The shutdown registries: cleanup callbacks first, then shutdown functions.
#include "zarn/handles/fini_registry.hpp"

#include <cstddef>
#include <new>
#include <vector>

namespace zarn {

namespace {

// Never destroyed, so that a registration from another static object's constructor or a
// zarn_fini during process exit always finds the registries alive.
std::vector<fini_fn> &fini_callbacks() {
    static auto *callbacks = new std::vector<fini_fn>();
    return *callbacks;
}

std::vector<fini_fn> &fini_functions() {
    static auto *functions = new std::vector<fini_fn>();
    return *functions;
}

bool append(std::vector<fini_fn> &registry, fini_fn fn) noexcept {
    try {
        registry.push_back(fn);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Calls every entry up to the registry's current end, so that entries appended by a
// running entry run too. An entry is copied before its call because an append may move
// the storage. A release that throws does not keep the others from running, and nothing
// leaves zarn_fini.
void run_all(std::vector<fini_fn> &registry) noexcept {
    for (std::size_t i = 0; i < registry.size(); ++i) {
        fini_fn fn = registry[i];
        try {
            fn();
        } catch (...) {
        }
    }
}

}  // namespace

bool add_fini_callback(fini_fn fn) noexcept {
    return append(fini_callbacks(), fn);
}

bool add_fini_function(fini_fn fn) noexcept {
    return append(fini_functions(), fn);
}

void run_fini_callbacks() noexcept {
    run_all(fini_callbacks());
    // The list's nodes are released; a later registration starts a new list.
    std::vector<fini_fn>().swap(fini_callbacks());
}

void run_fini_functions() noexcept {
    run_all(fini_functions());
    // The array keeps its storage for later appends.
    fini_functions().clear();
}

}  // namespace zarn
