// XMEGA images, as the update programs the controller micro-controller from them over the PDI
// bridge: the header and sections are read only inside the image, a section is written only
// when its data lies inside the image and fits its memory, and progress stays a percentage.
// The part answers every PDI byte with a status that lets the programming go on, so a section
// whose bytes equal that status passes its read-back.
#include <cstdint>
#include <cstdio>

#include "support/register_window.hpp"
#include "zarn/handles/update/xmega_image.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"

using namespace zarn;

namespace {

void check_percent(void *, std::uint16_t percent) {
    if (percent > 100) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The programmer's verify lines go to standard output; the fuzzer's report does not.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    xmega_image image;
    if (xmega_image_parse(data, size, image)) {
        if (image.count == 0 || image.count > xmega_max_sections ||
            image.sections[0].kind != xmega_section_kind::fuses) {
            __builtin_trap();
        }
        for (std::size_t i = 0; i < image.count; ++i) {
            const xmega_section &section = image.sections[i];
            if (xmega_section_inside(image, section) &&
                (section.offset > size || section.length > size - section.offset)) {
                __builtin_trap();
            }
        }
    }
    fuzz::reset_window(nullptr, 0);
    const csr_context csr = fuzz::window_context();
    const int result = xmega_program(&csr, nullptr, data, size, check_percent, nullptr, {0, 0});
    if (result != 0 && result != -1) {
        __builtin_trap();
    }
    return 0;
}
