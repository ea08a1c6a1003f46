// A full firmware update of the simulated card 0 (a newer 16 KiB controller image, through
// the exported functions: create, start, wait, destroy), with the driver requests of one run
// set against what its stages need:
//   - the lock and state requests: the state read of prepare and of cleanup, the channel lock
//     and unlock, the ioctl lock's acquire and release (6), and the checks of each open;
//   - the register accesses against the programmers' own: the same calls the stages make,
//     done directly on a fresh flash in the same run (program the image, mark and unmark the
//     card, write the programmed version and revision, read the version marker and erase the
//     version block).
// 1.0 means the run asks for nothing its programmers do not.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zarn/csr.h>
#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/update.h>
#include <zarn/uzcd.h>
#include <zcdsim/control.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nor_control.h"
#include "sim_session.hpp"
#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_layout.hpp"
#include "zarn_build_config.h"
#include "zip_writer.hpp"

namespace {

using zarn::bench::sim_session;

constexpr std::uint32_t register_read = 0xc028682f;   // 'h'47
constexpr std::uint32_t register_write = 0xc0286830;  // 'h'48
constexpr std::uint32_t image_bytes = 16384;
constexpr std::uint32_t version_block_bytes = 168;
constexpr double needed_lock_and_state = 6;
// The open-time checks of a node ('h'23 interface, 'h'50 driver version, 'h'31 kind): the
// lock asks the driver anew for each operation, so each of its operations opens the node.
constexpr std::uint32_t interface_check = 0x80086817, driver_check = 0x84286832,
                        kind_check = 0xc058681f;

std::string image() {
    std::string bytes(image_bytes, '\0');
    std::uint32_t x = 12345;
    for (char &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

void card_setup() {
    zcdsim_set_json("nodes.0.card.state", "\"detached\"");
    zcdsim_set_json("nodes.0.card.firmware", R"({"current": "3.2.15", "revision": 1699})");
    zcdsim_set_json("nodes.0.card.channel_info", R"({"ecc_correctable_bits": 11})");
    zcdsim_set_json(
        "nodes.0.card.ident.areas",
        R"([{}, {"records": [{"kind": 2, "elements": [{"tag": 5, "text": "ABC-100"}]}]}])");
}

struct counts {
    double registers = 0;
    double others = 0;
    double open_checks = 0;  // the checks every open of a node makes, among the others
};

counts logged_counts() {
    counts c;
    for (std::size_t i = 0; i < zcdsim_log_size(); ++i) {
        zcdsim_log_entry e{};
        if (zcdsim_log_get(i, &e) != 0 || e.code == ZCDSIM_OP_OPEN || e.code == ZCDSIM_OP_CLOSE) {
            continue;
        }
        const bool reg = e.code == register_read || e.code == register_write;
        (reg ? c.registers : c.others) += 1;
        c.open_checks +=
            e.code == interface_check || e.code == driver_check || e.code == kind_check ? 1 : 0;
    }
    zcdsim_log_clear();
    return c;
}

// The stages' programmer calls, made directly: the register requests they take.
double programmers_alone(const std::string &bytes) {
    uzcd_device *device = uzcd_open("/dev/zcd0");
    csr_context csr{};
    if (device == nullptr || csr_init_by_device(device, &csr) != 0) {
        return 0;
    }
    zcdsim_log_clear();
    zcdsim_log_enable(1);
    zarn::set_update_lock_bit(&csr);
    zarn::nor_window_open(&csr);
    const std::uint32_t address = zarn::nor_layout::default_controller_address(image_bytes);
    zarn::nor_program(&csr, reinterpret_cast<const std::uint8_t *>(bytes.data()), image_bytes,
                      address, nullptr);
    zarn::nor_window_close(&csr);
    zarn::write_programmed_version_reg(&csr, zarn::packed_programmed_version(3, 2, 16));
    zarn::write_programmed_revision_reg(&csr, 1750);
    zarn::nor_window_open(&csr);
    if (zarn::nor_version_marker_present(&csr)) {
        const std::vector<std::uint8_t> erased(version_block_bytes, 0xFF);
        zarn::nor_program(&csr, erased.data(), version_block_bytes, zarn::nor_layout::version_block,
                          nullptr);
    }
    zarn::nor_window_close(&csr);
    zarn::clear_update_lock_bit(&csr);
    zcdsim_log_enable(0);
    csr_fini(&csr);
    uzcd_close(device);
    return logged_counts().registers;
}

// One whole update of /dev/zcd0 from PATH, counted from the start to the end of the run.
bool update_once(const std::string &path, counts *counted) {
    zarn_handle_t *device = nullptr;
    zarn_handle_t *update = nullptr;
    qim_error_t err{};
    bool done = zarn_kiv_create_by_name("/dev/zcd0", &device, &err) == 0 &&
                zarn_kiv_update_create_from_tpk(device, path.c_str(), &update, &err) == 0;
    if (done && counted != nullptr) {
        zcdsim_log_clear();
        zcdsim_log_enable(1);
    }
    done = done && zarn_op_start(update, &err) == 0 && zarn_op_wait_for_result(update, &err) == 0;
    if (counted != nullptr) {
        zcdsim_log_enable(0);
        *counted = logged_counts();
    }
    zarn_destroy(&update, nullptr);
    zarn_destroy(&device, nullptr);
    return done;
}

void BM_UpdateRun(benchmark::State &state) {
    sim_session::instance();
    card_setup();
    if (zarn_init(ZARN_ACCESS_CODE, nullptr) != 0) {
        state.SkipWithError("the library did not start");
        return;
    }
    const std::string bytes = image();
    char tmpl[] = "/tmp/zarn-bench-tpk.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        state.SkipWithError("no directory for the archive");
        zarn_fini();
        return;
    }
    const std::string path = std::string(tmpl) + "/fw.tpk";
    archive_test::write_zip(
        {{"INFO", "[ABC-100]\nfile = ctrl.bin\nversion = 3.2.16.1750\nformat = bin\n", 8},
         {"ctrl.bin", bytes, 8}})
        .save(path);

    zcdsim_nor_clear(0);
    const double alone = programmers_alone(bytes);
    zcdsim_nor_clear(0);
    counts run;
    if (alone == 0 || !update_once(path, &run)) {
        state.SkipWithError("the update or its reference did not run");
        zarn_fini();
        return;
    }
    state.counters["register_requests"] = run.registers;
    state.counters["programmers_register_requests"] = alone;
    state.counters["lock_and_state_requests"] = run.others;
    zarn::bench::ratio_board::keep("update run: register requests / the programmers' own",
                                   run.registers / alone, "<= 1.05");
    zarn::bench::ratio_board::keep("update run: lock and state requests / needed",
                                   run.others / (needed_lock_and_state + run.open_checks),
                                   "<= 1.1");
    for (auto _ : state) {
        benchmark::DoNotOptimize(update_once(path, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    zarn_fini();
}
BENCHMARK(BM_UpdateRun)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
