// qim-update end to end: the built utility under the simulator's runner with one detached
// card (part ABC-100, firmware 3.2.15 rev 1699, ECC 11) and archives written by the archive
// tests' zip writer; standard output, standard error, exit status and the driver requests it
// caused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "utility_run.hpp"
#include "zip_writer.hpp"

namespace {

using utility_test::Feed;
using utility_test::Outcome;
using utility_test::rendered;

constexpr const char *lock_req = "0xc0086833";      // 'h'51 ioctl lock
constexpr const char *reg_write = "0xc0286830";     // 'h'48 register write
// One such request is sent for each update that really starts, so the tests count it to tell
// whether a card was worked on.
constexpr const char *channel_lock = "0x4004680b";  // 'h'11
// Firmware registers as the simulated register window places them.
constexpr std::uint32_t programmed_version = 0x9258;
// Bit 0 marks the card while it is being updated: a run sets it first and clears it at the end. A
// run that changes nothing must not write here at all.
constexpr std::uint32_t update_lock = 0x9264;
constexpr std::uint32_t programmed_revision = 0x9268;

const std::string warnings =
    "WARNING: DO NOT TURN OFF POWER OR RUN ANY VALDRUM UTILITIES WHILE THE FIRMWARE UPDATE IS "
    "IN PROGRESS\n"
    "  Please wait...this could take a while\n\n";

// A controller image small enough that its programming stays quick.
const std::string controller_image(256, '\x5a');

std::string controller_info(const std::string &version) {
    return "[ABC-100]\nfile = ctrl.bin\nversion = " + version + "\nformat = bin\n";
}

// Fixture with one detached card whose part, firmware and ECC level fit the archives made here, so
// a test changes just the property it is about. Tests that need more cards call cards() again.
class QimUpdate : public utility_test::UtilityRun {
  protected:
    void SetUp() override { cards(1); }

    // COUNT cards like the one of the examples.
    void cards(int count) {
        // Sets up the simulated system first, because the settings below belong to the cards it
        // creates. A second call starts over, which also drops what a test changed on a card.
        init(count);
        for (int node = 0; node < count; ++node) {
            // The tool refuses an attached card, so the usual starting point is a detached one.
            state(node, "detached");
            card(node, "firmware", R"({"current": "3.2.15", "revision": 1699})");
            card(node, "channel_info", R"({"ecc_correctable_bits": 11})");
            card(
                node, "ident.areas",
                R"([{}, {"records": [{"kind": 2, "elements": [{"tag": 5, "text": "ABC-100"}]}]}])");
        }
        // The runs that draw the bar poll on the real clock, so that the loop waits between
        // its looks instead of spinning.
        sim("clock " + dir() + " real");
    }

    ~QimUpdate() override {
        // The error_code form of remove_all does not throw for file system errors, which matters
        // in a destructor. If no archive was made, the path is empty and nothing is removed.
        std::error_code ec;
        std::filesystem::remove_all(archives_, ec);
    }

    // The archive `name` holding INFO and ctrl.bin (CONTROL: its bytes), kept apart from the
    // state directory, which a fresh card replaces.
    std::string archive(const std::string &info, const std::string &name = "fw.tpk",
                        const std::string &control = controller_image) {
        // Archives of the same name replace each other within a test. A test that needs two at a
        // time has to pass different names.
        const std::string path = archive_path(name);
        archive_test::write_zip({{"INFO", info, 8}, {"ctrl.bin", control, 8}}).save(path);
        return path;
    }
    std::string archive_path(const std::string &name) {
        // The directory is made when the first path is asked for and then shared by all archives
        // of the test. mkdtemp writes the final name into its argument, so the template is a local
        // array and not a literal.
        if (archives_.empty()) {
            char tmpl[] = "/tmp/qim-update-tpk.XXXXXX";
            EXPECT_NE(::mkdtemp(tmpl), nullptr);
            archives_ = tmpl;
        }
        return archives_ + "/" + name;
    }

    // Another process holds the driver's lock of node 0 (one that may have ended long ago).
    void lock_held_by(int pid) { set("nodes.0.ioctl_lock", std::to_string(pid)); }

    // Empty until archive_path() is first called; the destructor removes the directory it names.
    std::string archives_;

    // The values written to the register at WINDOW (its offset in the simulated window), in
    // order, from the request log.
    std::vector<std::uint64_t> written(std::uint32_t window) const {
        std::vector<std::uint64_t> values;
        for (const std::string &in : logged_inputs(reg_write)) {
            // The log holds the request as hex text, two digits to a byte. Position 32 with 8
            // digits is the four-byte offset at byte 16, and position 64 with 16 digits is the
            // eight-byte value at byte 32. Together they need 80 digits, and shorter entries are
            // skipped.
            if (in.size() >= 80 && little_endian(in.substr(32, 8)) == window) {
                values.push_back(little_endian(in.substr(64, 16)));
            }
        }
        return values;
    }
    static std::uint64_t little_endian(const std::string &hex) {
        std::uint64_t value = 0;
        // Goes from the last pair of digits to the first, because the last byte is the most
        // significant: "58920000" is taken as 00, 00, 92, 58 and gives 0x9258. Stopping below 2
        // keeps the unsigned index from wrapping around.
        for (std::size_t i = hex.size(); i >= 2; i -= 2) {
            value = value << 8 | std::stoull(hex.substr(i - 2, 2), nullptr, 16);
        }
        return value;
    }
    // The log goes on growing from run to run, so it is emptied before a run whose own requests
    // are to be counted.
    void clear_log() { sim("log " + dir() + " clear"); }

    Outcome update(const std::vector<std::string> &args, const Feed &feed = {}) {
        return run("qim-update", args, feed);
    }
};

// The shown output with the bar's redraws reduced to the last one.
std::string last_bar(const std::string &out) {
    std::string shown = rendered(out);
    const std::string label = "Updating: [";
    const std::size_t first = shown.find(label);
    const std::size_t last = shown.rfind(label);
    // Cuts from the first label up to the last one, so the text before the bar and everything from
    // its final state on remain. "W Updating: [= Updating: [==" becomes "W Updating: [==".
    // Anything printed between two redraws is lost as well; text with one label or none stays as
    // it is.
    if (first != std::string::npos && last != first) {
        shown.erase(first, last - first);
    }
    return shown;
}

TEST_F(QimUpdate, CommandLineRefusals) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    struct refusal {
        std::vector<std::string> args;
        const char *err;  // null: the usage
    };
    // Each command line breaks one rule. Among the addresses, 0x100000000 is one more than 32 bits
    // can hold, and "12ab" begins like a number but does not end like one, so a parser that stops
    // at the first bad character would take it for 12.
    const refusal refusals[] = {
        {{}, nullptr},
        {{path, path}, nullptr},
        {{"--bogus", path}, nullptr},
        {{"-P", "ABC-100", path},
         "Error: you must specify a device (using -s or -d) when using -P\n"},
        {{"-f", path}, "Error: you must specify a device (using -s or -d) when using -f.\n"},
        {{"--disable-uefi", "--attached", "-d", "/dev/zcd0"},
         "Error: you cannot perform an attached update when disabling UEFI.\n"},
        {{"-c"}, "Error: you must specify a device (using -d) when using -c to clear locks.\n"},
        // NOR addresses are whole 32-bit numbers: anything else would program at address 0.
        {{"--NORaddr", "abc", "-d", "/dev/zcd0", path}, nullptr},
        {{"--NORaddr", "", "-d", "/dev/zcd0", path}, nullptr},
        {{"--NORaddr", "0x100000000", "-d", "/dev/zcd0", path}, nullptr},
        {{"--NORaddr", "-1", "-d", "/dev/zcd0", path}, nullptr},
        {{"--NOROptRomAddr", "12ab", "-d", "/dev/zcd0", path}, nullptr},
    };
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0] + " " + r.args.back());
        const Outcome o = update(r.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // The usage is searched for and may stand among other text, while a specific message has
        // to be the whole of standard error.
        if (r.err == nullptr) {
            EXPECT_NE(o.err.find("Usage: qim-update [OPTION] tpkfile\n"), std::string::npos)
                << o.err;
        } else {
            EXPECT_EQ(o.err, r.err);
        }
    }
    // None of them got as far as the card.
    EXPECT_EQ(logged("0xc388681b"), 0);  // 'h'27: the update's creation reads it first
    // Checked once after the loop: the log covers all the refused runs together.
    EXPECT_EQ(logged(reg_write), 0);
}

TEST_F(QimUpdate, HelpVersionAndNoDriver) {
    Outcome o = update({"-h"});
    EXPECT_EQ(o.status, 0);
    // The banner contains an identification that differs between builds, so it is cut off and
    // matched as a pattern. The rest is compared exactly, including the blanks at the ends of
    // lines.
    const std::size_t banner_end = o.out.find('\n') + 1;
    EXPECT_TRUE(std::regex_search(o.out.substr(0, banner_end),
                                  std::regex("^Trelvan qim-update utility \\(")))
        << o.out;
    EXPECT_EQ(o.out.substr(banner_end),
              "Summary: qim-update is a tool for updating Valdrum firmware\n"
              "   Note: qim-update MUST NOT be used while the Valdrum is attached\n"
              "\n"
              "Usage: qim-update [OPTION] tpkfile\n"
              "   The default action is to upgrade all Trelvan devices with firmware\n"
              "   contained in the tpkfile.\n"
              "   -h, --help                      help message (this screen)\n"
              "   -f, --force                     force upgrade (bypass all validation) \n"
              "                                     (may result in data loss)\n"
              "   --bypass-ecc                    bypasses ECC compatibility validation \n"
              "   --bypass-barrier                bypasses barrier version validation \n"
              "   --bypass-uptodate               bypasses already up to date validation \n"
              "   -y, --all-yes                   confirm all warning messages \n"
              "   -d, --device                    specify a device to update (ex: /dev/zcd0)\n"
              "   -p, --pretend                   show what updates would be done\n"
              "                                     (firmware will not be modified)\n"
              "   -l, --list                      list the firmware available in the archive\n"
              "   -c, --clear-lock                clears locks placed on a device\n"
              "   -q, --quiet                     quiet mode - do not show update progress\n"
              "   -v, --version                   display version information\n");

    o = update({"-v"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::regex_match(o.out, std::regex("3\\.2\\.15\\.1699 brendal@[0-9a-f]{12}\n")))
        << o.out;

    // The library starts before the options are read, so even -h needs the driver.
    init(0);
    // With no cards the same option that just succeeded ends with 1. The message goes to standard
    // output, and standard error stays empty.
    o = update({"-h"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              "The driver must be loaded and the device must be detached in order to update its "
              "firmware\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(QimUpdate, Listing) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    Outcome o = update({"-l", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "Available firmware:\n"
              "  Part Number Or Firmware ID  Type        Version         File\n"
              "  ABC-100                     CONTROLLER  3.2.16.1750     ctrl.bin\n");
    EXPECT_EQ(o.err, "");

    // Sections in manifest order, parts in component order; "general", a member the zip lacks
    // and a manifest that does not parse list nothing.
    const std::string several =
        archive("[General]\nfile = ctrl.bin\n" + controller_info("3.2.16.1750") +
                    "optromfile = ctrl.bin\noptromversion = 7\navrfile = gone.bin\n"
                    "[XYZ-2]\ndpfile = ctrl.bin\n",
                "several.tpk");
    // Four things are tested at once: "[General]" is skipped although its file exists, gone.bin is
    // left out because the zip has no such member, the UEFI part shows its own version 7, and the
    // DP part without a version leaves that column blank.
    o = update({"-l", several});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "Available firmware:\n"
              "  Part Number Or Firmware ID  Type        Version         File\n"
              "  ABC-100                     CONTROLLER  3.2.16.1750     ctrl.bin\n"
              "  ABC-100                     UEFI        7               ctrl.bin\n"
              "  XYZ-2                       DP                          ctrl.bin\n");
    // The line without an equals sign makes the whole manifest unusable: the valid section before
    // it is not listed either. The result is the bare header with status 0, not an error.
    o = update({"-l", archive(controller_info("1.2.3") + "no equals sign\n", "bad.tpk")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "Available firmware:\n"
              "  Part Number Or Firmware ID  Type        Version         File\n");

    const std::string missing = archive_path("missing.tpk");
    const std::string not_zip = archive_path("notzip.tpk");
    { std::ofstream(not_zip) << "plain text"; }
    // A missing file and a file that is no zip get different messages, both with status 1. A
    // manifest that does not parse, above, still counts as a successful listing.
    o = update({"-l", missing});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: '" + missing + "' does not exist.\n");
    o = update({"-l", not_zip});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: '" + not_zip + "' is not a valid firmware archive.\n");
    EXPECT_EQ(o.out, "");
}

TEST_F(QimUpdate, ClearingAStaleLock) {
    // A holder that ended without giving the lock back keeps every update out until -c.
    lock_held_by(70000);
    const std::string path = archive(controller_info("3.2.16.1750"));
    Outcome o = update({"-q", "-d", "/dev/zcd0", path});
    // The update fails because the lock is taken; the tool does not clear it on its own, whether
    // or not its holder still runs.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Failed to acquire ioctl lock."), std::string::npos) << o.err;

    // The failed update may have left lock requests in the log. Emptying it makes the single
    // request expected below that of the -c run.
    clear_log();
    o = update({"-c", "-d", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out + o.err, "");
    const std::vector<std::string> sent = logged_inputs(lock_req);
    // Asserted before sent[0] is read. Its first 16 digits are eight bytes: a little-endian 3 for
    // the operation, then four zero bytes for the pid.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 16), "0300000000000000");  // {op 3 clear, pid 0}

    // The same command that failed above now goes through, which shows that the lock is really
    // gone and not merely that -c ended with 0.
    o = update({"-q", "-d", "/dev/zcd0", path});
    EXPECT_EQ(o.status, 0) << o.err;

    // The lock handle of a node that is not there is made; its clear is what fails.
    o = update({"-c", "-d", "/dev/zcd9"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: failed to clear the lock.\n");
}

TEST_F(QimUpdate, ProgramAllPretendAndUpToDate) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    // The firmware line writes the revision apart, as "3.2.15 rev 1699", while the component line
    // uses the dotted form. The text is shared by the pretended and the real run, which must
    // report the same.
    const std::string updated =
        " /dev/zcd0 - successfully updated the following:\n"
        " Updated the firmware from 3.2.15 rev 1699 to 3.2.16 rev 1750\n"
        "  Updated CONTROLLER from 3.2.15.1699 to 3.2.16.1750\n"
        "\n"
        "Please reboot this machine to activate new firmware.\n";
    const std::string full_bar = "Updating: [====================] (100%)\n";

    // A pretended run draws the bar and names the update as a real one does; the extra line after
    // the warnings is the one difference in the output. The two checks on the registers prove that
    // the card was left alone.
    Outcome o = update({"-p", "-d", "/dev/zcd0", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(last_bar(o.out),
              warnings + "PRETENDING: no changes are being made.\n\n" + full_bar + updated);
    EXPECT_TRUE(written(update_lock).empty()) << "a pretended update marked the card";
    EXPECT_TRUE(written(programmed_version).empty());

    // Leaves just the requests of the real update in the log, which the counts below rely on.
    clear_log();
    o = update({"-d", "/dev/zcd0", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(last_bar(o.out), warnings + full_bar + updated);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(logged(channel_lock), 1);
    // The card is marked while the stages run, and told which version it now holds.
    const std::vector<std::uint64_t> lock_bit = written(update_lock);
    // Two writes are expected, setting the mark and taking it away. Bit 0 alone is compared, so
    // the other bits of the register do not matter here. A missing second write would leave the
    // card marked as being updated.
    ASSERT_EQ(lock_bit.size(), 2u);
    EXPECT_EQ(lock_bit[0] & 1, 1u);
    EXPECT_EQ(lock_bit[1] & 1, 0u);
    // The version 3.2.16 in one number: 3 << 20 is 0x300000, 2 << 10 is 0x800 and 16 is 0x10,
    // together 0x00300810. The revision does not fit into it and goes to a register of its own.
    EXPECT_EQ(written(programmed_version), std::vector<std::uint64_t>{0x00300810});
    EXPECT_EQ(written(programmed_revision), std::vector<std::uint64_t>{1750});
    // The next process sees the programmed image waiting for the reboot.
    const Outcome status = run("qim-status", {"/dev/zcd0"});
    EXPECT_NE(status.out.find("Unactivated Firmware v3.2.16, rev 1750 -- Reboot required to "
                              "activate\n"),
              std::string::npos)
        << status.out;

    // The card still runs 3.2.15 rev 1699 here, because the image programmed above waits for a
    // reboot. An archive with that version therefore counts as up to date: the comparison uses the
    // running firmware, not the programmed one.
    const std::string same = archive(controller_info("3.2.15.1699"), "same.tpk");
    // Without this the two marks written by the real update would still be in the log and the next
    // check would fail.
    clear_log();
    o = update({"-d", "/dev/zcd0", same});
    EXPECT_TRUE(written(update_lock).empty()) << "an update with nothing to do marked the card";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(last_bar(o.out),
              warnings + full_bar + " /dev/zcd0 - already up to date 3.2.15 rev 1699\n");
    // In quiet mode the result for the card is left out as well, and a single newline remains.
    o = update({"-q", "-d", "/dev/zcd0", same});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\n");
}

TEST_F(QimUpdate, ComponentOptionsReportTheLastOneSelected) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    // The SMP is asked for too; the success line names the controller, selected last.
    const Outcome shown = update({"--smp", "--fpga", "-y", "-p", "-d", "/dev/zcd0", path});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(rendered(shown.out).find("\n /dev/zcd0 -   Updated CONTROLLER from 3.2.15.1699 to "
                                       "3.2.16.1750\n\nPlease reboot this machine to activate "
                                       "new firmware.\n"),
              std::string::npos)
        << shown.out;

    // The same component already in place: its running version, not the card's firmware line.
    const std::string same = archive(controller_info("3.2.15.1699"), "same.tpk");
    const Outcome current = update({"--fpga", "-d", "/dev/zcd0", same});
    EXPECT_EQ(current.status, 0) << current.err;
    // The warnings are cut off by their length and not compared here; ProgramAllPretendAndUpToDate
    // checks their text.
    EXPECT_EQ(last_bar(current.out).substr(warnings.size()),
              "Updating: [====================] (100%)\n"
              " /dev/zcd0 - already up to date 3.2.15.1699\n");
}

TEST_F(QimUpdate, DeviceErrors) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    // The target lies beyond a barrier. The card of the barrier case runs 1.2.1.17000, this
    // archive holds 1.2.3.17400, and 1.2.2.17350 has to be installed in between, so the direct
    // step is refused.
    const std::string old = archive(controller_info("1.2.3.17400"), "old.tpk");
    const std::string missing = archive_path("missing.tpk");
    const std::string no_info = archive_path("noinfo.tpk");
    archive_test::write_zip({{"ctrl.bin", controller_image, 8}}).save(no_info);
    const std::string other = archive(
        "[XYZ-900]\nfile = ctrl.bin\nversion = 3.2.16.1750\n"
        "format = bin\n",
        "other.tpk");
    struct failure {
        const char *name;
        // Changes the card before the run; left empty where the arguments alone cause the failure.
        // The lambdas capture by reference and work on the fixture of the running test.
        std::function<void()> shape;
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // The status tells the kinds of failure apart: 3 for a node that does not exist, 7 for an
    // attached card, 1 for the rest. The ECC case sets 39 on the card, where the fixture's 11 fits
    // the archive.
    const failure failures[] = {
        {"no such node",
         {},
         {"-d", "/dev/zcd9", path},
         "Error: Could not find device '/dev/zcd9'.\n",
         3},
        {"attached",
         [&] { state(0, "attached"); },
         {"-d", "/dev/zcd0", path},
         "Error: Device '/dev/zcd0' must be detached to update firmware.\n",
         7},
        {"lock held elsewhere",
         [&] { fault(0, lock_req, "EBUSY", -1); },
         {"-d", "/dev/zcd0", path},
         "Error: Device '/dev/zcd0' had an error while updating. Failed to acquire ioctl lock.\n",
         1},
        {"no section for the part",
         {},
         {"-d", "/dev/zcd0", other},
         "Error: Firmware file does not contain firmware for device '/dev/zcd0', part "
         "'ABC-100'.\n",
         1},
        {"missing archive",
         {},
         {"-d", "/dev/zcd0", missing},
         "Error: Unable to open firmware file " + missing + " for '/dev/zcd0'.\n",
         1},
        {"archive without a manifest",
         {},
         {"-d", "/dev/zcd0", no_info},
         "Error: Invalid firmware file " + no_info + " for '/dev/zcd0'.\n",
         1},
        {"ECC mismatch",
         [&] { card(0, "channel_info", R"({"ecc_correctable_bits": 39})"); },
         {"-d", "/dev/zcd0", path},
         "Error: Firmware and hardware ECC level mismatch for device '/dev/zcd0'.\n"
         "\tForcing an upgrade to this firmware will result in data loss.\n",
         1},
        {"barrier",
         [&] { card(0, "firmware", R"({"current": "1.2.1", "revision": 17000})"); },
         {"-d", "/dev/zcd0", old},
         "Error: Update from current firmware 1.2.1.17000 to target firmware for device "
         "'/dev/zcd0' is not allowed.\n"
         "\tPlease install the firmware from driver v1.2.4 (firmware v1.2.2.17350)\n"
         "\t   and also load that driver before trying this update again.\n",
         1},
        {"no update support",
         [&] { card(0, "info.capability", "0"); },
         {"-d", "/dev/zcd0", path},
         "Error: Device '/dev/zcd0' had an error while updating. This device does not support "
         "firmware update.\n",
         1},
    };
    for (const failure &f : failures) {
        SCOPED_TRACE(f.name);
        // Makes a new card for each case, so that a state, fault or capability set by the case
        // before does not carry over. The archives lie outside the state directory and survive
        // this.
        SetUp();
        // Calling an empty std::function would throw, and several cases have none.
        if (f.shape) {
            f.shape();
        }
        const Outcome o = update(f.args);
        EXPECT_EQ(o.err, f.err);
        EXPECT_EQ(o.status, f.status);
        // No failed run may claim success or ask for a reboot, whatever else it prints on standard
        // output.
        EXPECT_EQ(o.out.find("successfully"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("Please reboot"), std::string::npos) << o.out;
    }
}

TEST_F(QimUpdate, SeveralCardsEachWithItsOwnResult) {
    // Replaces the single card from SetUp by three, so the state of card 1 has to be set after it.
    cards(3);
    state(1, "attached");
    const std::string path = archive(controller_info("3.2.16.1750"));
    const Outcome o = update({"-d", "/dev/zcd0", "-d", "/dev/zcd1", "-d", "/dev/zcd2", path});
    // The attached card fails alone; the exit status is its failure's.
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.err, "Error: Device '/dev/zcd1' must be detached to update firmware.\n");
    const std::string shown = rendered(o.out);
    // The cards before and after the attached one must both be updated, so the failure in the
    // middle stops neither.
    for (const char *name : {"/dev/zcd0", "/dev/zcd2"}) {
        EXPECT_NE(shown.find(std::string(" ") + name +
                             " - successfully updated the following:\n"
                             " Updated the firmware from 3.2.15 rev 1699 to 3.2.16 rev 1750\n"
                             "  Updated CONTROLLER from 3.2.15.1699 to 3.2.16.1750\n"),
                  std::string::npos)
            << name << "\n"
            << shown;
    }
    EXPECT_EQ(shown.find("/dev/zcd1 - successfully"), std::string::npos);
    // The notice is 52 characters with a newline on each side, 54 in all. It has to be the very
    // end of the output, after the results of the cards, and it appears even though one card
    // failed.
    EXPECT_EQ(shown.substr(shown.size() - 54),
              "\nPlease reboot this machine to activate new firmware.\n");
}

TEST_F(QimUpdate, FailedProgrammingAsksForRetry) {
    // Every program of the controller's block fails; the other stages still run.
    card(0, "nor.program_fail", R"({"block": 8388608, "count": 1000})");
    // The failure names the component in brackets, so the user can tell which part of the card was
    // not programmed.
    const Outcome o = update({"-d", "/dev/zcd0", archive(controller_info("3.2.16.1750"))});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Error: Firmware programming failure on device '/dev/zcd0' [CONTROLLER].\n"
              "WARNING: THIS DEVICE MAY BECOME INOPERABLE UNLESS THE\n"
              "FIRMWARE IS SUCCESSFULLY UPDATED BEFORE THE NEXT REBOOT.\n");
    EXPECT_EQ(o.out.find("successfully"), std::string::npos) << o.out;
    // Instead of a plain reboot request, the user is told to retry first, because a card with a
    // half-written image may not come up again.
    EXPECT_NE(o.out.find("\nPlease retry failed updates before rebooting.\n"), std::string::npos)
        << o.out;
}

TEST_F(QimUpdate, DeclinedDowngrade) {
    // 3.2.14.1600 is older than the running 3.2.15.1699, which is what brings up the downgrade
    // question.
    const std::string path = archive(controller_info("3.2.14.1600"));
    Outcome o =
        update({"--bypass-uptodate", "-d", "/dev/zcd0", path}, {.input = "n\n", .signals = {}});
    EXPECT_EQ(o.status, 1);
    // The refusal leaves the bar at 0% and ends its line. The question comes before the lock is
    // taken, so there is nothing to undo on the card.
    EXPECT_EQ(rendered(o.out),
              warnings +
                  "WARNING: YOU ARE ATTEMPTING TO FORCE A FIRMWARE VERSION DOWNGRADE - THIS MAY "
                  "RESULT IN DATA LOSS\n"
                  "Do you wish to continue [y/n]? Updating: [                    ] (  0%) /\n");
    EXPECT_EQ(o.err, "Operation cancelled by user for device '/dev/zcd0'.\n");
    EXPECT_EQ(logged(lock_req), 0) << "a declined update was started";

    // -y -q asks nothing and goes ahead.
    o = update({"-y", "-q", "--bypass-uptodate", "-d", "/dev/zcd0", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\n");
}

TEST_F(QimUpdate, DevicesFoundWithoutNames) {
    const std::string path = archive(controller_info("3.2.16.1750"));
    // Without -d the tool looks for cards by itself and passes over one that cannot be updated.
    // Named with -d, the same card gives an error of its own, as DeviceErrors shows.
    card(0, "info.capability", "0");
    Outcome o = update({path});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, warnings + "\n");
    EXPECT_EQ(o.err, "Error: No trelvan devices found.\n");
    // Finding nothing to update is status 3 in a normal run but 0 with -q, so a quiet caller
    // cannot tell it from success by the status.
    o = update({"-q", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\n");

    // A card that can be updated is found and updated under the name the library gives it.
    card(0, "info.capability", "1");
    o = update({"-q", path});
    EXPECT_EQ(o.status, 0) << o.err;
    // The log was not emptied in this test, so the single lock also shows that the two runs before
    // never started on the card.
    EXPECT_EQ(logged(channel_lock), 1);
}

TEST_F(QimUpdate, StopSignalsOnlyAskToWait) {
    // An image large enough that the programming is still running when the signal comes.
    const std::string path =
        archive(controller_info("3.2.16.1750"), "big.tpk", std::string(16384, '\x33'));
    const Outcome o =
        update({"-d", "/dev/zcd0", path},
               {.input = "", .signals = {{SIGINT, "Updating: ["}, {SIGTERM, "Updating: ["}}});
    // Neither SIGINT nor SIGTERM may end the run, since stopping halfway would leave a partly
    // written image. The status and the success line below show that the update was completed.
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string shown = rendered(o.out);
    EXPECT_NE(shown.find("\nPlease wait for reprogram to finish, otherwise your device may get "
                         "into a bad state.\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(" /dev/zcd0 - successfully updated the following:\n"), std::string::npos);
}

}  // namespace
