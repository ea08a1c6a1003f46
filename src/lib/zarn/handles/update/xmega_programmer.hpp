// Programming the card's XMEGA micro-controllers from an image: the controller micro-controller
// directly over the PDI bridge, the adapter micro-controller relayed through the controller
// micro-controller over the link.
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/progress_callback.hpp"
#include "zarn/handles/update/smp_link.hpp"

namespace zarn {

// Called with the percentage written, at most once per report interval.
using xmega_progress_fn = void (*)(void *user, std::uint16_t percent);

struct xmega_report_interval {
    long seconds = 0;
    long microseconds = 0;
};

// Programs IMAGE: with no RELAY into the controller micro-controller over the bridge; with
// RELAY (the controller micro-controller's path) into the adapter micro-controller behind it,
// on a link connection of its own. 0 or -1.
int xmega_program(const csr_context *csr, const smp_link_path *relay, const std::uint8_t *image,
                  std::size_t size, xmega_progress_fn progress, void *user,
                  xmega_report_interval interval);

// The controller micro-controller's entry: holds the programming lock, programs, and on
// success pulses the part's reset line. 0 or -1.
int ctrl_pdi_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                     const progress_callback *progress);

// The adapter micro-controller's entry: holds the programming lock, finds the controller
// micro-controller on the link, programs relayed through it, and on success resets the path.
// 0 or -1.
int adapt_pdi_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                      const progress_callback *progress);

// Reports PERCENT through the progress record USER (a const progress_callback *).
void xmega_report_through(void *user, std::uint16_t percent);

}  // namespace zarn
