// Several utilities at once on one simulated system, as several users of one host would run
// them: status readers of one card side by side (they share its NOR window, which each
// drives for the option-ROM version), while another card is detached and attached again.
// Every report equals the one a lone reader gives, and the system is consistent afterwards.
#include <gtest/gtest.h>

#include "operation_cards.hpp"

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

// The report without its option-ROM line: what a reader prints when the window stayed taken
// past its wait (it reads the version as unavailable rather than hold up a programmer).
std::string without_option_rom(const std::string &report) {
    std::string kept;
    for (const std::string &line : lines_of(report)) {
        if (line.rfind("\tUEFI Option ROM", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

// The report with the age of the last power incident, which grows with the real clock, left
// out: a reader a second later is still a lone reader of the same state.
std::string timeless(const std::string &report) {
    static const std::regex age("Incident: [0-9]+ sec");
    return std::regex_replace(report, age, "Incident: - sec");
}

// Status readers of every card while card 0 is updated again and again (two archives in
// turn) and card 1 sure-erased again and again: the update and the sure erase take the NOR
// window that the readers drive. Every report is one a lone reader gives for a state the
// card passes through, or that report reading the option-ROM version as unavailable; every
// operation succeeds; afterwards each card is as the last operation left it.
TEST(Concurrency, ReadersBesideAnUpdateAndASureErase) {
    SimSystem system;
    system.on("clock", {"real"});
    system.on("log", {"off"});
    updatable_card(system, 0);
    erasable_card(system, 1);
    const std::string archives[] = {system.dir() + "/a.tpk", system.dir() + "/b.tpk"};
    firmware_archive(archives[0], "3.2.16.1750");
    firmware_archive(archives[1], "3.2.17.1800");
    const auto update = [&](int n) {
        return system.run({"qim-update", "-y", "-q", "-d", "/dev/zcd0", archives[n % 2]});
    };
    const std::vector<std::string> erase = {"qim-sure-erase", "-y", "-q", "/dev/zcd1"};
    const auto reader = [&](int card) {
        Result r = system.run({"qim-status", "-a", "/dev/zcd" + std::to_string(card)});
        r.out = timeless(r.out);
        return r;
    };
    // The reports a lone reader gives: card 0 before and after each archive, card 1 after a
    // sure erase, card 2 as it is.
    std::vector<std::set<std::string>> lone(3);
    lone[0].insert(reader(0).out);
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(update(n).status, 0);
        lone[0].insert(reader(0).out);
    }
    ASSERT_EQ(system.run(erase).status, 0);
    lone[1].insert(reader(1).out);
    lone[2].insert(reader(2).out);
    const std::string erased_state = card_without_uuid(system, 1);
    for (std::set<std::string> &reports : lone) {
        for (const std::string &report : std::set<std::string>(reports)) {
            ASSERT_NE(report.find("UEFI Option ROM v"), std::string::npos) << report;
            reports.insert(without_option_rom(report));
        }
    }

    constexpr int readers_per_card = 3, rounds = 8, operations = 6;
    std::vector<std::string> failures(3 * readers_per_card + 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3 * readers_per_card; ++t) {
        threads.emplace_back([&, t] {
            const int card = t % 3;
            for (int round = 0; round < rounds && failures[t].empty(); ++round) {
                const Result r = reader(card);
                // Card 1 in the middle of its erase reads as busy, as a lone reader sees it.
                const bool erasing = card == 1 && r.out.find("\nzcd1\tBusy (") != std::string::npos;
                if (r.timed_out || r.status != 0 || sanitizer_report(r.err) ||
                    (lone[card].count(r.out) == 0 && !erasing)) {
                    failures[t] = "report " + std::to_string(round) + " of /dev/zcd" +
                                  std::to_string(card) + " differs (status " +
                                  std::to_string(r.status) + "):\n" + r.out + r.err;
                }
            }
        });
    }
    const auto operator_thread = [&](std::size_t slot, const std::function<Result(int)> &run) {
        return std::thread([&, slot, run] {
            for (int n = 0; n < operations && failures[slot].empty(); ++n) {
                const Result r = run(n);
                if (r.timed_out || r.status != 0 || sanitizer_report(r.err)) {
                    failures[slot] = "operation " + std::to_string(n) + " failed (status " +
                                     std::to_string(r.status) + "):\n" + r.out + r.err;
                }
            }
        });
    };
    threads.push_back(operator_thread(failures.size() - 2, update));
    threads.push_back(operator_thread(failures.size() - 1, [&](int) { return system.run(erase); }));
    for (std::thread &t : threads) {
        t.join();
    }
    for (const std::string &failure : failures) {
        EXPECT_EQ(failure, "");
    }
    // The last update was of the second archive (an even number ran), over a card still
    // detached; card 1 is as a
    // sure erase leaves it; nobody touched card 2.
    EXPECT_EQ(system.card_state(0), "detached");
    EXPECT_EQ(nor_bytes(system, 0, controller_image_address, controller_image.size()),
              controller_image);
    EXPECT_NE(reader(0).out.find("Unactivated Firmware v3.2.17, rev 1800"), std::string::npos);
    EXPECT_EQ(card_without_uuid(system, 1), erased_state);
    EXPECT_EQ(lone[2].count(reader(2).out), 1u);
}

}  // namespace
}  // namespace reliability
