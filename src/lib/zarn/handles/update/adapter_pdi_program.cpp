// The adapter micro-controller's programming entry: relayed through the controller
// micro-controller, which it first finds on the link.
#include <cstdio>

#include "zarn/handles/update/pdi_lock.hpp"
#include "zarn/handles/update/pmp_client.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"

namespace zarn {

namespace {

constexpr int controller_searches = 5;
constexpr xmega_report_interval relayed_interval{1, 0};

}  // namespace

int adapt_pdi_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                      const progress_callback *progress) {
    if (pdi_lock_take() != 0) {
        return -1;
    }
    pmp_connection *c = pmp_open(csr, true);
    if (c == nullptr) {
        std::fputs("Failed to initialize PMP.\n", stderr);
        pdi_lock_give();
        return -1;
    }
    smp_link_path controller;
    std::uint8_t identification[pmp_identification_length];
    bool found = false;
    for (int i = 0; i < controller_searches && !found; ++i) {
        found = pmp_find_controller(*c, controller, identification) == 0;
    }
    if (!found) {
        std::fputs("Unable to detect Controller AVR.\n", stderr);
        pmp_free(c);
        pdi_lock_give();
        return -1;
    }
    // The programming opens a connection of its own; this one is used again for the resets.
    const int result = xmega_program(csr, &controller, image, size, xmega_report_through,
                                     const_cast<progress_callback *>(progress), relayed_interval);
    if (result == 0) {
        pmp_reset_path(*c);
    }
    pmp_free(c);
    if (pdi_lock_give() != 0) {
        return -1;
    }
    return result == 0 ? 0 : -1;
}

}  // namespace zarn
