// Bytes from the serial link of the card's micro-controllers: the receiver unstuffs and
// checks frames out of any byte stream, and hands each complete one to its owner.
#include <cstdint>

#include "zarn/handles/update/smp_link.hpp"

using namespace zarn;

namespace {

void deliver(void *owner, smp_link &link, const smp_link_frame &frame) {
    // Every part of a delivered frame lies inside the frame.
    const std::uint8_t *end = frame.bytes + frame.length;
    if (frame.payload_length > 0 &&
        (frame.payload < frame.bytes || frame.payload + frame.payload_length > end)) {
        __builtin_trap();
    }
    if (frame.destination.length > smp_link_max_path || frame.source.length > smp_link_max_path) {
        __builtin_trap();
    }
    ++*static_cast<int *>(owner);
    smp_link_reset_receiver(link);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    int frames = 0;
    smp_link link;
    link.deliver = deliver;
    link.owner = &frames;
    std::size_t at = 0;
    for (int rounds = 0; at < size && rounds < 100000; ++rounds) {
        const std::size_t used = smp_link_receive(link, data + at, size - at);
        if (used == 0) {
            smp_link_reset_receiver(link);  // a frame is held: let the next one come
            ++at;
        }
        at += used;
    }
    return 0;
}
