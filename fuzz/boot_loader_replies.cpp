// What the micro-controllers' boot loaders send back over the SMP UART, as the update's
// boot-loader client takes it: the hello's address, identifications, read replies and write
// acknowledgements, all out of one byte stream the card sends. No operation takes more than
// it asked for, and a read never answers more bytes than were wanted.
#include <cstdint>
#include <cstring>

#include "support/register_window.hpp"
#include "zarn/handles/update/pmp_client.hpp"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::reset_window(data, size);
    const csr_context csr = fuzz::window_context();
    pmp_connection *connection = pmp_open(&csr, true);
    if (connection == nullptr) {
        return 0;
    }
    smp_link_path own;
    if (!pmp_copy_own_path(*connection, own) || own.length == 0 || own.length > smp_link_max_path) {
        __builtin_trap();
    }
    std::uint8_t identification[pmp_identification_length];
    smp_link_path controller;
    // The controller when the search finds it, else the neighbour.
    const smp_link_path device = pmp_find_controller(*connection, controller, identification) == 0
                                     ? controller
                                     : smp_link_local_path();
    pmp_identify(*connection, device, identification, 2);

    std::uint8_t buffer[200];
    std::memset(buffer, 0xA5, sizeof buffer);
    const std::size_t wanted = 150;
    const int read = pmp_read(*connection, device, 0x10, 0x1000, buffer, wanted);
    if (read < 0 || read > static_cast<int>(wanted)) {
        __builtin_trap();
    }
    for (std::size_t i = wanted; i < sizeof buffer; ++i) {
        if (buffer[i] != 0xA5) {
            __builtin_trap();
        }
    }
    const std::uint8_t page[100] = {1, 2, 3};
    const int written = pmp_write(*connection, device, 0x12, 0x800000, page, sizeof page, 0);
    if (written < 0 || written > static_cast<int>(sizeof page)) {
        __builtin_trap();
    }
    pmp_reset_device(*connection, device, 1);
    pmp_free(connection);
    return 0;
}
