// The slot run of the operation-utility frame, in-process against the simulated cards, with
// a declaration that detaches: where a preparation may end the run, how a utility that
// starts after preparing every slot is confirmed and started, and which printer each slot
// reaches.
#include <getopt.h>
#include <gtest/gtest.h>
#include <zarn/attach.h>

#include <string>
#include <vector>

#include "utility_frame.h"
#include "zcdsim_fixture.hpp"

namespace {

using op_utility::device_slots;
using op_utility::preparation;

// Marks the start of a detach in the request log; started() counts these to tell operations that
// were only created from those that were started.
constexpr std::uint32_t detach_start = 0x40046897;  // 'h'151

class FrameRun : public zcdsim::test::SimTest {
  protected:
    // Runs the declaration over NAMES; what the callbacks saw is kept in `seen`.
    int run(op_utility::slot_utility_spec &decl, std::vector<std::string> names) {
        // The first word stands for argv[0]. It has to be inserted before the pointers are taken,
        // since growing the vector may move the strings.
        names.insert(names.begin(), "frame-test");
        std::vector<char *> argv;
        for (std::string &n : names) {
            argv.push_back(n.data());
        }
        // argv ends with a null pointer, as in main, and the count passed on leaves it out.
        argv.push_back(nullptr);
        // Setting optind to 0 makes getopt_long start a fresh scan, needed because several runs
        // share one process.
        optind = 0;
        return op_utility::run_slot_utility(decl, static_cast<int>(names.size()), argv.data());
    }

    // Builds a declaration whose callbacks write what they see into `seen`. `after` decides how a
    // preparation ends, but only if the detach operation could be created; otherwise the slot has
    // failed. The callbacks hold `this`, so the declaration must not outlive the fixture.
    op_utility::slot_utility_spec detach_spec(preparation (*after)(int index)) {
        // Static, so that the table is still there when the returned declaration is used.
        static const op_utility::option_spec no_options[] = {
            {'h', "help", no_argument, nullptr, "Print the help menu.", {}}};
        op_utility::slot_utility_spec decl;
        decl.command_line = {.usage_head = "usage: %s <device-node> ...\n",
                             .help_column = 20,
                             .options = no_options};
        decl.prepare = [this, after](device_slots &slots, int i) {
            seen.push_back("prepare " + std::string(slots.names[i]));
            if (zarn_kiv_detach_create(slots.devices[i], &slots.operations[i], &slots.errors[i]) !=
                ZARN_ERR_SUCCESS) {
                return preparation::failed;
            }
            return after(i);
        };
        decl.preparation_failed = [this](const device_slots &slots, int i) {
            seen.push_back("preparation failed " + std::string(slots.names[i]));
        };
        // The frame gets the address of the flag, not its value, so the fixture's member must stay
        // in place during the run.
        decl.quiet = &quiet;
        decl.print_success = [this](const device_slots &slots, int i, qim_error_code_t) {
            seen.push_back("success " + std::string(slots.names[i]));
        };
        decl.print_failure = [this](const device_slots &slots, int i, qim_error_code_t code) {
            seen.push_back("failure " + std::string(slots.names[i]) + " " + std::to_string(code));
            return true;
        };
        decl.operation_kind = "detach";
        return decl;
    }

    // Goes through the logged request codes, so it can also be called in the middle of a run, as a
    // before_start callback does below.
    int started() const {
        int count = 0;
        for (const std::uint32_t code : codes()) {
            count += code == detach_start ? 1 : 0;
        }
        return count;
    }

    std::vector<std::string> seen;
    bool quiet = true;
};

TEST_F(FrameRun, APreparationEndsTheRun) {
    op_utility::slot_utility_spec decl =
        detach_spec([](int i) { return i == 0 ? preparation::end_run : preparation::ready; });
    // Ending the run at slot 0 gives status 0. Slot 1 is never prepared, no printer is reached,
    // and the operation already created for slot 0 is not started.
    EXPECT_EQ(run(decl, {"/dev/zcd0", "/dev/zcd1"}), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"prepare /dev/zcd0"});
    EXPECT_EQ(started(), 0);
}

TEST_F(FrameRun, ADeclinedConfirmationStartsNothing) {
    op_utility::slot_utility_spec decl = detach_spec([](int) { return preparation::ready; });
    // Holds back the starts until each slot has been prepared and before_start has answered.
    decl.start_at_preparation = false;
    int prepared_operations = 0;
    decl.before_start = [&](device_slots &slots) {
        for (int i = 0; i < slots.count; ++i) {
            prepared_operations += slots.operations[i] != nullptr ? 1 : 0;
        }
        // An answer other than -1 ends the run and becomes its exit status, hence the 9 expected
        // below.
        return 9;
    };
    EXPECT_EQ(run(decl, {"/dev/zcd0", "/dev/zcd1"}), 9);
    EXPECT_EQ(prepared_operations, 2);  // every slot was prepared before the question
    EXPECT_EQ(started(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"prepare /dev/zcd0", "prepare /dev/zcd1"}));
}

TEST_F(FrameRun, StartedAfterPreparingEverySlot) {
    op_utility::slot_utility_spec decl = detach_spec([](int) { return preparation::ready; });
    decl.start_at_preparation = false;
    decl.stop_signal_guard = true;
    bool asked = false;
    decl.before_start = [&](device_slots &) {
        asked = true;
        EXPECT_EQ(started(), 0);  // nothing runs while the run is being confirmed
        // -1 lets the run go on to start the prepared operations.
        return -1;
    };
    // The missing device in the middle does not stop the others, but its error sets the exit
    // status even though the last slot succeeds.
    EXPECT_EQ(run(decl, {"/dev/zcd0", "/dev/zcd9", "/dev/zcd1"}),
              op_utility::exit_status_for_error(ZARN_ERR_DEVICE_NOT_FOUND));
    EXPECT_TRUE(asked);
    EXPECT_EQ(started(), 2);
    // zcd9 has no "prepare" entry, as its slot fails before the declaration's own preparation is
    // called. It still reaches print_failure. All preparations come first, then the results in
    // slot order.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "prepare /dev/zcd0", "preparation failed /dev/zcd9", "prepare /dev/zcd1",
                        "success /dev/zcd0",
                        "failure /dev/zcd9 " + std::to_string(ZARN_ERR_DEVICE_NOT_FOUND),
                        "success /dev/zcd1"}));
}

}  // namespace
