// Register accesses of the bit-level protocols, counted by the simulator, against the count
// each protocol defines: per I2C byte, per SMP boot-loader page, per micro-controller link
// frame byte, per PDI byte and per relayed boot-loader page. It measures and reports ("ratio" 1.00x
// is the goal); it asserts nothing.
//
// Counting needs no real time, so the simulator's virtual clock stays on: the protocols' sleeps
// and busy waits then cost nothing.
#include <stdlib.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>
#include <zcdsim/control.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "i2c_control.h"
#include "link_control.h"
#include "pdi_control.h"
#include "ratio_line.hpp"
#include "zarn/handles/update/i2c_master.hpp"
#include "zarn/handles/update/pdi_bridge.hpp"
#include "zarn/handles/update/pdi_relay.hpp"
#include "zarn/handles/update/pmp_client.hpp"
#include "zarn/handles/update/pmp_connection.hpp"
#include "zarn/handles/update/smp_programmer.hpp"

namespace {

// Accesses of the I2C control register as the bit level defines them: every line change is a
// read-modify-write (2); a clock-stretch wait on a free clock is one poll; a sample is a read.
constexpr double change = 2, poll = 1, sample = 1;
constexpr double write_bit = change + change + poll + change;
constexpr double write_byte = 8 * write_bit + (change + change + poll + sample + change);
constexpr double read_byte =
    change + 8 * (change + change + poll + sample + change) + (change + change + poll + change);
constexpr double enable = 2 * change, release = change, start = 3 * change, stop = 3 * change;
// The multiplexer read that opens every device transaction (its selection already settled).
constexpr double select =
    enable + start + 2 * write_byte + stop + start + write_byte + read_byte + stop + release;
constexpr double device(double bytes_written, double repeated_starts, double bytes_read) {
    return select + enable + start + bytes_written * write_byte + repeated_starts * start +
           bytes_read * read_byte + stop + release;
}
// One page of the boot loader: page number, page data, ready, program, ready.
constexpr double smp_page(double page_size) {
    const double ready = device(3, 1, 1);  // address, register; address|1, the busy flag
    return device(4, 0, 0) + device(2 + page_size, 0, 0) + ready + device(3, 0, 0) + ready;
}
// A frame byte: a status read and a data access, both ways.
constexpr double link_byte = 2;
// A PDI byte sent: one status poll on an idle transmitter, two flush reads, the data write; a
// byte received: one status poll that finds it, the data read.
constexpr double pdi_send = 1 + 2 + 1, pdi_receive = 1 + 1;

struct card {
    uzcd_device *device = nullptr;
    csr_context csr{};
};

void report(const char *what, double measured, double defined) {
    std::printf("%-44s measured %10.2f  defined %10.2f  ratio %.2fx\n", what, measured, defined,
                measured / defined);
    zarn::bench::print_ratio(std::string(what) + ": accesses / defined", measured / defined,
                             "<= 1");
}

uint64_t i2c_accesses() {
    zcdsim_i2c_stats s{};
    zcdsim_i2c_get_stats(0, &s);
    return s.register_reads + s.register_writes;
}

uint64_t link_accesses() {
    zcdsim_link_stats s{};
    zcdsim_link_get_stats(0, &s);
    return s.data_reads + s.data_writes + s.status_reads;
}

void i2c_bytes(const csr_context *csr) {
    zarn::i2c_bus_select(csr);  // settles the multiplexer's selection
    zarn::i2c_bus_enable(csr);
    zarn::i2c_start(csr);
    uint64_t before = i2c_accesses();
    zarn::i2c_write_byte(csr, 0x8A);
    report("I2C accesses per byte written", static_cast<double>(i2c_accesses() - before),
           write_byte);
    zarn::i2c_write_byte(csr, 0x02);
    zarn::i2c_stop(csr);
    zarn::i2c_start(csr);
    zarn::i2c_write_byte(csr, 0x8B);
    before = i2c_accesses();
    uint8_t value = 0;
    zarn::i2c_read_byte(csr, &value, true);
    report("I2C accesses per byte read", static_cast<double>(i2c_accesses() - before), read_byte);
    zarn::i2c_stop(csr);
    zarn::i2c_bus_release(csr);
}

uint64_t program_pages(const csr_context *csr, size_t pages, size_t page_size) {
    zcdsim_i2c_power_cycle(0);
    zarn::i2c_bus_select(csr);
    const std::vector<uint8_t> image(pages * page_size, 0x5A);
    const uint64_t before = i2c_accesses();
    if (zarn::smp_program(csr, image.data(), image.size(), nullptr,
                          zarn::smp_address::smp_application, zarn::smp_address::smp_boot) != 0) {
        std::fprintf(stderr, "benchmark: SMP programming failed\n");
    }
    return i2c_accesses() - before;
}

void smp_pages(const csr_context *csr) {
    constexpr size_t page_size = 128;
    const uint64_t one = program_pages(csr, 1, page_size);
    const uint64_t five = program_pages(csr, 5, page_size);
    report("I2C accesses per SMP page (128 bytes)", static_cast<double>(five - one) / 4,
           smp_page(page_size));
}

void link_frames(const csr_context *csr) {
    zarn::pmp_connection *c = zarn::pmp_connection_create(csr);
    if (c == nullptr) {
        return;
    }
    // An echo of 72 bytes from the controller: the same frame out and back.
    std::vector<uint8_t> payload(zarn::smp_link_max_payload, 0x11);
    zarn::smp_link_path local = zarn::smp_link_local_path();
    uint64_t before = link_accesses();
    zarn::smp_link_send(c->link, local, {0, 3, 1}, payload.data(), payload.size());
    const double frame_bytes = static_cast<double>(c->link.tx.length);
    report("UART accesses per link-frame byte sent",
           static_cast<double>(link_accesses() - before) / frame_bytes, link_byte);
    before = link_accesses();
    zcdsim_link_stats start{};
    zcdsim_link_get_stats(0, &start);
    double bursts = 0;
    while (zarn::pmp_uart_poll(*c, zarn::pmp_event_readable, 0) == zarn::pmp_event_readable) {
        zarn::pmp_uart_receive(*c);
        ++bursts;
    }
    // Each burst costs the poll's status read and the status read that finds the UART empty;
    // the last poll finds nothing.
    zcdsim_link_stats end{};
    zcdsim_link_get_stats(0, &end);
    const double received = static_cast<double>(end.data_reads - start.data_reads);
    report("UART accesses per link-frame byte received",
           static_cast<double>(link_accesses() - before) / received,
           link_byte + (2 * bursts + 1) / received);
    zarn::pmp_connection_free(c);
}

uint64_t pdi_accesses() {
    zcdsim_pdi_stats s{};
    zcdsim_pdi_get_stats(0, 0, &s);
    return s.control_reads + s.control_writes + s.data_reads + s.data_writes;
}

void pdi_bytes(const csr_context *csr) {
    zarn::pdi_open(csr);
    // A page buffer load: 64 bytes through the pointer after their instructions.
    const std::vector<uint8_t> data(64, 0xA5);
    uint64_t before = pdi_accesses();
    zarn::pdi_load_page_buffer(csr, 0x800000, data.data(), data.size());
    const double sent = 6 + 5 + 4 + 64;  // STS of command 0x23, ST ptr, repeat, 64 bytes
    report("PDI accesses per byte sent", static_cast<double>(pdi_accesses() - before) / sent,
           pdi_send);
    // A read-back of 64 bytes: each is one instruction sent and one answer received.
    std::vector<uint8_t> back(64);
    zarn::pdi_read(csr, 0x43, 0x800000, back.data(), 1);  // command and pointer set up
    before = pdi_accesses();
    zarn::pdi_read(csr, 0x43, 0x800000, back.data(), back.size());
    // Command (6 sends), status load (1 + 1), pointer (5), status load (1 + 1), 64 × (1 + 1).
    const double sends = 6 + 1 + 5 + 1 + 64, receives = 1 + 1 + 64;
    report("PDI accesses per byte read back",
           static_cast<double>(pdi_accesses() - before) / (sends + receives),
           (sends * pdi_send + receives * pdi_receive) / (sends + receives));
    zarn::pdi_close(csr);
}

// A relayed page of 64 bytes: the write request of 8 + 64 payload bytes out and its
// acknowledgement back, each a frame of 9 + path + path + payload + 2 bytes with the UART's
// status reads. As for any received frame, the acknowledgement's burst also costs the wait's
// status read that finds it and the status read that finds the UART empty after it.
void relayed_pages(const csr_context *csr) {
    zarn::pmp_connection *c = zarn::pmp_open(csr, true);
    zarn::smp_link_path controller;
    uint8_t id[zarn::pmp_identification_length];
    if (c == nullptr || zarn::pmp_find_controller(*c, controller, id) != 0) {
        std::fprintf(stderr, "benchmark: no controller micro-controller on the link\n");
        zarn::pmp_free(c);
        return;
    }
    const std::vector<uint8_t> section(64 * 8, 0x3C);
    const uint64_t before = link_accesses();
    zarn::pdi_relay_write_pages(*c, controller, 0x800000, section.data(), section.size(), nullptr,
                                nullptr);
    const double pages = static_cast<double>(section.size()) / 64;
    const double request = 9 + 2 + 3 + 8 + 64 + 2, ack = 9 + 3 + 2 + 8 + 2;
    const double ack_burst = 2;
    report("UART accesses per relayed boot-loader page",
           static_cast<double>(link_accesses() - before) / pages,
           link_byte * (request + ack) + ack_burst);
    zarn::pmp_free(c);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/zarn-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        return 1;
    }
    const std::string dir = tmpl;
    if (zcdsim_init_state(dir.c_str(), nullptr, 1) != 0 || zcdsim_attach(dir.c_str()) != 0) {
        std::fprintf(stderr, "benchmark: cannot set up the simulated system\n");
        return 1;
    }
    zcdsim_log_enable(0);
    zcdsim_clock_set_virtual(1);
    // A processor that is ready at once, so that every ready wait is one read.
    zcdsim_set_json("nodes.0.card.i2c", R"({"smp": {"program_ms": 0}})");
    // A PDI transmitter that is idle again before the next status read.
    zcdsim_set_json("nodes.0.card.pdi", R"({"tx_busy_reads": 0})");
    card k;
    k.device = uzcd_open("/dev/zcd0");
    if (k.device == nullptr || csr_init_by_device(k.device, &k.csr) != 0) {
        std::fprintf(stderr, "benchmark: no register context on /dev/zcd0\n");
        return 1;
    }
    std::printf("Register accesses of the bit-level protocols (simulator counts)\n");
    i2c_bytes(&k.csr);
    smp_pages(&k.csr);
    link_frames(&k.csr);
    pdi_bytes(&k.csr);
    relayed_pages(&k.csr);
    csr_fini(&k.csr);
    uzcd_close(k.device);
    zcdsim_detach();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
