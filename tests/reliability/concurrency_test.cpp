// Several utilities at once on one simulated system, as several users of one host would run
// them: status readers of one card side by side (they share its NOR window, which each
// drives for the option-ROM version), while another card is detached and attached again.
// Every report equals the one a lone reader gives, and the system is consistent afterwards.
#include <gtest/gtest.h>

#include "sim_system.hpp"

namespace reliability {
namespace {

TEST(Concurrency, ReadersAndOperationsSideBySide) {
    SimSystem system;
    // Real time: a reader that finds the window taken waits for it on the real clock, as it
    // would on a host (the virtual clock would end its wait at once).
    system.on("clock", {"real"});
    system.on("log", {"off"});
    const std::vector<std::string> reader = {"qim-status", "-a", "/dev/zcd0"};
    const Result lone = system.run(reader);
    ASSERT_EQ(lone.status, 0) << lone.err;
    ASSERT_NE(lone.out.find("UEFI Option ROM v"), std::string::npos) << lone.out;

    constexpr int readers = 8, rounds = 6, toggles = 3;
    std::vector<std::string> failures(readers + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds && failures[t].empty(); ++round) {
                const Result r = system.run(reader);
                if (r.timed_out || r.status != lone.status || r.out != lone.out ||
                    sanitizer_report(r.err)) {
                    failures[t] = "report " + std::to_string(round) + " differs (status " +
                                  std::to_string(r.status) + "):\n" + r.out + r.err;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < toggles && failures[readers].empty(); ++i) {
            for (const char *utility : {"qim-detach", "qim-attach"}) {
                const Result r = system.run({utility, "/dev/zcd2"});
                if (r.timed_out || r.status != 0 || sanitizer_report(r.err)) {
                    failures[readers] = std::string(utility) + " failed (status " +
                                        std::to_string(r.status) + "):\n" + r.out + r.err;
                }
            }
        }
    });
    for (std::thread &t : threads) {
        t.join();
    }
    for (const std::string &failure : failures) {
        EXPECT_EQ(failure, "");
    }
    EXPECT_EQ(system.card_state(0), "attached");
    EXPECT_EQ(system.card_state(2), "attached");
    // The option ROM was only read: nobody wrote the flash meanwhile.
    EXPECT_EQ(system.run(reader).out, lone.out);
}

}  // namespace
}  // namespace reliability
