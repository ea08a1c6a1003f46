// Programming the card's XMEGA micro-controllers from an image: the controller micro-controller
// directly over the PDI bridge.
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/progress_callback.hpp"

namespace zarn {

// Called with the percentage written, at most once per report interval.
using xmega_progress_fn = void (*)(void *user, std::uint16_t percent);

struct xmega_report_interval {
    long seconds = 0;
    long microseconds = 0;
};

// Programs IMAGE into the controller micro-controller over the bridge: 0 or -1.
int xmega_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                  xmega_progress_fn progress, void *user, xmega_report_interval interval);

// The controller micro-controller's entry: holds the programming lock, programs, and on
// success pulses the part's reset line. 0 or -1.
int ctrl_pdi_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                     const progress_callback *progress);

}  // namespace zarn
