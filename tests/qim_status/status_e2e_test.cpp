// qim-status end to end: the built program run by the simulator runner (zcd-sim run) on a
// fresh simulated system per case, its standard output, standard error and exit status
// compared byte for byte. The report goldens under expected/ follow the text report's rules
// line by line, with the values of the default simulated system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "golden.hpp"

namespace {

namespace fs = std::filesystem;
using args_t = std::vector<std::string>;

const std::string bin_dir = std::string(ZARN_TEST_BUILD_DIR) + "/bin";
const std::string runner = bin_dir + "/zcd-sim";
const std::string program = bin_dir + "/qim-status";

struct run_result {
    std::string out;
    std::string err;
    int status = -1;
};

std::string read_file(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs argv with stdout and stderr in files of `scratch`, TZ fixed to UTC.
run_result spawn(const args_t &argv, const fs::path &scratch) {
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) {
            _exit(126);
        }
        setenv("TZ", "UTC", 1);
        std::vector<char *> raw;
        for (const std::string &a : argv) {
            raw.push_back(const_cast<char *>(a.c_str()));
        }
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// One simulated system in its own state directory, removed at the end.
class sim_system {
  public:
    explicit sim_system(int cards = -1, const std::string &profile = "") {
        char pattern[] = "/tmp/qim-status-e2e.XXXXXX";
        root_ = mkdtemp(pattern);
        args_t init = {runner, "init", state().string()};
        if (cards >= 0) {
            init.insert(init.end(), {"--cards", std::to_string(cards)});
        }
        if (!profile.empty()) {
            init.insert(init.end(), {"--profile", std::string(ZARN_TEST_SOURCE_DIR) +
                                                      "/tests/qim_status/profiles/" + profile});
        }
        check(init);
    }
    sim_system(const sim_system &) = delete;
    sim_system &operator=(const sim_system &) = delete;
    ~sim_system() { fs::remove_all(root_); }

    // "zcd-sim <command> DIR <rest...>"
    void sim(const args_t &command) {
        args_t argv = {runner, command.at(0), state().string()};
        argv.insert(argv.end(), command.begin() + 1, command.end());
        check(argv);
    }

    run_result status(const args_t &args) {
        args_t argv = {runner, "run", state().string(), "--", program};
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(argv, root_);
    }

  private:
    fs::path state() const { return root_ / "state"; }
    void check(const args_t &argv) {
        const run_result r = spawn(argv, root_);
        ASSERT_EQ(r.status, 0) << argv[1] << ": " << r.out << r.err;
    }

    fs::path root_;
};

// The simulated conditions of the table below.
enum class scene {
    default_system,   // the default profile: a dual adapter with two cards and a single card
    no_driver,        // no control device node at all
    old_interface,    // nodes answer interface 63.4
    old_driver,       // nodes answer driver version 3.2.14
    no_device_opens,  // the driver is there, but its one device fails to open in the walk
    nodes_0_and_3,    // four cards, nodes 1 and 2 absent
};

void set_up(sim_system &system, scene s) {
    switch (s) {
        case scene::default_system:
        case scene::no_driver:
            break;
        case scene::old_interface:
            system.sim({"version", "interface", "63.4"});
            break;
        case scene::old_driver:
            system.sim({"version", "driver", "3.2.14"});
            break;
        case scene::no_device_opens:
            // The library start and the host's driver probe open the node; the walk's open fails.
            system.sim({"fault", "--skip", "2", "--count", "1", "open", "ENOENT"});
            break;
        case scene::nodes_0_and_3:
            system.sim({"node", "1", "absent"});
            system.sim({"node", "2", "absent"});
            break;
    }
}

int cards_of(scene s) {
    switch (s) {
        case scene::no_driver:
            return 0;
        case scene::no_device_opens:
            return 1;
        case scene::nodes_0_and_3:
            return 4;
        default:
            return -1;
    }
}

// Expected texts: inline (@ID@ for the build identification), or "@file" for a golden under
// expected/, "@usage" for the usage.
std::string expected_text(const std::string &wanted) {
    if (wanted.rfind("@ID@", 0) == 0) {  // an inline text that starts with the identification
        return qim::test::replace_all(wanted, "@ID@", zarn_build_identification);
    }
    if (wanted.rfind("@", 0) == 0) {
        return qim::test::expected_output(wanted == "@usage" ? "usage.txt" : wanted.substr(1));
    }
    return wanted;
}

struct e2e_case {
    scene where;
    args_t args;
    std::string out;
    std::string err;
    int status;
};

constexpr char not_loaded[] =
    "qim-status requires the driver to be loaded on this platform.  Exiting.\n";
constexpr char no_devices[] =
    "No devices were found in this system. Please check if the kivara-zarn driver is loaded.\n";

const e2e_case cases[] = {
    // Answers that need no library, whatever the system.
    {scene::no_driver, {"-h"}, "@usage", "", 0},
    {scene::no_driver, {"-f", "t"}, "@usage", "", 2},
    {scene::no_driver, {"-n"}, "Invalid option n\n", "@usage", 2},
    {scene::default_system,
     {"-F", "kiv.serial_number"},
     "You must specify a device when using --field.\n",
     "",
     2},
    // The driver absent, or of another interface or driver version.
    {scene::no_driver, {}, not_loaded, "", 3},
    {scene::no_driver, {"-c"}, not_loaded, "", 3},
    {scene::no_driver, {"-f", "x"}, not_loaded, "", 3},
    {scene::no_driver, {"-F", "kiv.serial_number", "/dev/zcd0"}, not_loaded, "", 3},
    {scene::old_interface, {}, not_loaded, "", 3},
    {scene::old_interface, {"-c"}, not_loaded, "", 3},
    {scene::old_driver, {"-a"}, not_loaded, "", 3},
    {scene::old_driver, {"-F", "kiv.serial_number", "/dev/zcd0"}, not_loaded, "", 3},
    {scene::old_interface, {"-f", "j", "/dev/zcd0"}, not_loaded, "", 3},
    {scene::old_interface, {"-v"}, "@ID@\n", "", 0},
    // The driver there, no device in the report.
    {scene::no_device_opens, {}, no_devices, "", 0},
    {scene::no_device_opens, {"-p", "-a"}, no_devices, "", 0},
    {scene::no_device_opens, {"-f", "x"}, "@empty.xml", "", 0},
    {scene::no_device_opens, {"-f", "json"}, "@empty.json", "", 0},
    {scene::default_system,
     {"/dev/zcd9"},
     "Error: could not open device '/dev/zcd9'.  Check that device exists.\n",
     "",
     3},
    // Board count.
    {scene::default_system, {"-c"}, "3\n", "", 0},
    {scene::nodes_0_and_3, {"-c"}, "2\n", "", 0},
    {scene::nodes_0_and_3, {"--count", "-a"}, "2\n", "", 0},
    // Field queries.
    {scene::default_system,
     {"-F", ".x", "/dev/zcd0"},
     "Invalid field format.  Use --list-fields to see valid fields.\n",
     "",
     2},
    {scene::default_system, {"-F", "disk.x", "/dev/zcd0"}, "Invalid field: disk.x\n", "", 1},
    {scene::default_system, {"-F", "kiv.", "/dev/zcd0"}, "Invalid field: kiv.\n", "", 1},
    {scene::default_system,
     {"-F", "kiv.dual_plane_enabled", "/dev/zcd0"},
     "Invalid field: kiv.dual_plane_enabled\n",
     "",
     1},
    {scene::default_system,
     {"-F", "adapter.part_number_ea", "/dev/zcd0"},
     "Invalid field: adapter.part_number_ea\n",
     "",
     1},
    {scene::default_system,
     {"-F", "kiv.serial_number", "-F", "kiv.nosuch", "/dev/zcd0"},
     "KV1411Z0101\nInvalid field: kiv.nosuch\n",
     "",
     1},
    {scene::default_system,
     {"-F", ".x", "-F", "kiv.nosuch", "/dev/zcd0"},
     "Invalid field format.  Use --list-fields to see valid fields.\n"
     "Invalid field: kiv.nosuch\n",
     "",
     3},
    {scene::default_system,
     {"-F", "kiv.serial_number", "/dev/zcd9"},
     "Failed to open device with driver loaded: /dev/zcd9\n",
     "",
     3},
    {scene::default_system, {"-F", "adapter.serial_number", "/dev/zcd1"}, "AD1411Z0001\n", "", 0},
    {scene::default_system, {"-F", "adapter.pcie_link_speed_gtps", "/dev/zcd0"}, "5.0\n", "", 0},
    {scene::default_system,
     {"-F", "kiv.fw_single_version", "/dev/zcd0"},
     "Unavailable: fw_single_version is not available.\n",
     "",
     0},
    {scene::default_system,
     {"/dev/qimkivz"},
     "Error: could not open device '/dev/qimkivz'.  Check that device exists.\n",
     "",
     3},
    {scene::default_system,
     {"--field", "vsu.device_name", "/dev/zcd2", "/dev/zcd0"},
     "qimkivc\n",
     "",
     0},
    // Reports of one named device (the second operand is ignored).
    {scene::default_system, {"/dev/zcd2"}, "@zcd2_default.txt", "", 0},
    {scene::default_system, {"-p", "/dev/zcd2", "/dev/zcd0"}, "@zcd2_default.txt", "", 0},
    {scene::default_system, {"-a", "/dev/zcd2"}, "@zcd2_all.txt", "", 0},
    {scene::default_system, {"-V", "/dev/zcd2"}, "@zcd2_all.txt", "", 0},
    {scene::default_system, {"--all", "-f", "s", "/dev/zcd2"}, "@zcd2_all.txt", "", 0},
    {scene::default_system, {"-e", "/dev/zcd2"}, "@zcd2_errwarn.txt", "", 0},
    {scene::default_system, {"--err-warn", "-d", "/dev/zcd2"}, "@zcd2_errwarn.txt", "", 0},
};

TEST(StatusEndToEnd, CommandTable) {
    for (const e2e_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " in scene " +
                     std::to_string(static_cast<int>(c.where)));
        sim_system system(cards_of(c.where));
        set_up(system, c.where);
        const run_result r = system.status(c.args);
        EXPECT_EQ(r.out, expected_text(c.out));
        EXPECT_EQ(r.err, expected_text(c.err));
        EXPECT_EQ(r.status, c.status);
    }
}

// A block device named on the command line stands for the control device of its driver
// entry; the report then names the control device.
TEST(StatusEndToEnd, BlockDeviceStandsForItsControlDevice) {
    sim_system system;
    const run_result field = system.status({"-F", "kiv.serial_number", "/dev/qimkivb"});
    EXPECT_EQ(field.out, "KV1411Z0102\n");
    EXPECT_EQ(field.status, 0);
    const run_result by_block = system.status({"/dev/qimkiva"});
    const run_result by_control = system.status({"/dev/zcd0"});
    EXPECT_EQ(by_block.status, 0);
    EXPECT_EQ(by_block.err, "");
    EXPECT_EQ(by_block.out, by_control.out);
    EXPECT_EQ(by_block.out.rfind("\nFound 1 Kivara device in this system with 1 Valdrum Duo as "
                                 "device '/dev/zcd0'\n",
                                 0),
              0u)
        << by_block.out;
}

TEST(StatusEndToEnd, ListingNeedsNoDriver) {
    sim_system with_driver;
    sim_system without(0);
    const run_result listed = with_driver.status({"-l"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 258);
    EXPECT_EQ(listed.out.rfind("adapter.board_kind\n", 0), 0u);
    const run_result unloaded = without.status({"--list-fields"});
    EXPECT_EQ(unloaded.status, 0);
    EXPECT_EQ(unloaded.out, listed.out);
}

// Both structured forms of the current state parse with a standard parser; answers the
// number of adapter elements and of adapter members.
std::pair<int, int> structured_adapter_counts(sim_system &system, const args_t &extra) {
    args_t xml = {"-f", "x"}, json = {"-f", "j"};
    xml.insert(xml.end(), extra.begin(), extra.end());
    json.insert(json.end(), extra.begin(), extra.end());
    const run_result x = system.status(xml);
    const run_result j = system.status(json);
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(j.status, 0);
    TiXmlDocument document;
    document.Parse(x.out.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc() << "\n" << x.out;
    int elements = 0;
    if (const TiXmlElement *root = document.RootElement(); root != nullptr) {
        for (const TiXmlElement *a = root->FirstChildElement("adapter"); a != nullptr;
             a = a->NextSiblingElement("adapter")) {
            ++elements;
        }
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(reader->parse(j.out.data(), j.out.data() + j.out.size(), &root, &errors))
        << errors << "\n"
        << j.out;
    return {elements, static_cast<int>(root["adapter"].size())};
}

TEST(StatusEndToEnd, BoardKindsInTheHeadline) {
    sim_system system(-1, "three_adapters.json");
    const run_result r = system.status({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nFound 3 Kivara devices in this system with 2 Valdrum Duos 1 Tamrel\n"
                          "Driver version: 3.2.15 build 1699\n\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(structured_adapter_counts(system, {"-u"}), std::make_pair(3, 3));
}

// Card conditions over the default system: state paths set with "zcd-sim set", then the
// lines the output must hold (each a whole line, or several in a row) and must not hold.
struct condition_case {
    std::vector<std::pair<std::string, std::string>> settings;
    args_t args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    int status;
};

// Three VSUs of one card, the second a cache device of 3.2 TB, the third without a name.
constexpr char three_vsus[] =
    "{\"list\":[{\"id\":1,\"kind\":1,\"uuid\":\"00000000-0000-0000-0000-000000000001\","
    "\"sector_count\":1000,\"sector_bytes\":4096,\"name\":\"qimkivc\",\"min_reserved\":10,"
    "\"max_allowed\":20,\"in_use\":5},{\"id\":7,\"kind\":2,\"uuid\":"
    "\"00000000-0000-0000-0000-000000000007\",\"sector_count\":781408203,\"sector_bytes\":"
    "4096,\"name\":\"qimkivc7\",\"min_reserved\":1,\"max_allowed\":2,\"in_use\":0},"
    "{\"id\":9,\"kind\":1,\"uuid\":\"\",\"sector_count\":0,\"sector_bytes\":512,\"name\":\"\","
    "\"min_reserved\":0,\"max_allowed\":0,\"in_use\":0}]}";

const condition_case conditions[] = {
    {{{"nodes.0.card.state", "\"attaching\""},
      {"nodes.0.card.transition_polls", "0"},
      {"nodes.0.card.status", "{\"progress\":40}"}},
     {"/dev/zcd0"},
     {"\nzcd0\tAttaching (40%)\n"},
     {"Contained VSUs", "qimkiva\tState"},
     0},
    {{{"nodes.0.card.status", "{\"progress\":40}"}},
     {"/dev/zcd0"},
     {"\nzcd0\tAttached\n", "\nqimkiva\tState: Online, Type: block device\n"},
     {"Attached ("},
     0},
    {{{"nodes.0.card.state", "\"failed\""}},
     {"/dev/zcd0"},
     {"\nzcd0\tFailed: DEVICE IS OFFLINE. ALL READS AND WRITES WILL FAIL!\n\n\tkivara-kv1200, "},
     {"qimkiva\tState"},
     0},
    {{{"nodes.0.card.state", "\"minimal\""}, {"nodes.0.card.status", "{\"minimal_reason\":6}"}},
     {"/dev/zcd0"},
     {"\nzcd0\tStatus unknown: Driver is in MINIMAL MODE:\n\t\t",
      "\n\tGeometry and capacity information not available.\n"},
     {"GBytes device size", "qimkiva\tState"},
     0},
    {{{"nodes.0.card.state", "\"detached\""}},
     {"-F", "vsu.size_bytes", "/dev/zcd0"},
     {"Failed to open vsu handle.\n"},
     {},
     0},
    {{{"nodes.0.card.state", "\"detached\""}},
     {"-e", "/dev/zcd0"},
     {"\nzcd0\tDetached\n\tkivara-kv1200, Product Number:KV1200-SKU-01, SN:KV1411Z0101\n\n"
      "\tACTIVE WARNINGS:\n"},
     {"Located in slot", "qimkiva"},
     0},
    // A fast enough link leaves the device without problems.
    {{{"nodes.2.card.pcie", "{\"speed_code\":3,\"lanes\":16}"},
      {"adapters.1.pcie_link", "{\"valid\":1,\"speed_code\":3,\"lanes\":16}"}},
     {"-e", "/dev/zcd2"},
     {"\nzcd2\tAttached\n\tkivara-kv1200, Product Number:KV1200-SKU-01, SN:KV1411Z0201\n\n"
      "\tNo warnings or errors detected.\n\nqimkivc\tState: Online, Type: block device\n"},
     {"ACTIVE", "!! --->", "Located in slot"},
     0},
    {{{"nodes.2.card.pcie", "{\"speed_code\":3,\"lanes\":16}"},
      {"adapters.1.pcie_link", "{\"valid\":1,\"speed_code\":3,\"lanes\":16}"}},
     {"/dev/zcd2"},
     {"\tKivara Adapter, Product Number:KA1-SKU-01, SN:AD1411Z0002, QIM SN:AD1411Z0002\n"},
     {"ACTIVE", "!! --->", "No warnings or errors detected."},
     0},
    // Sizes in GBytes, for the device and for its VSU.
    {{{"nodes.0.card.format", "{\"sector_count\":2343750000,\"sector_size\":512}"}},
     {"/dev/zcd0"},
     {"\n\t1200.00 GBytes device size\n\tInternal temperature:",
      "\n\tID:1, UUID:5f1c2a7e-0b3d-4e8a-9c61-0000003a0000\n\t1200.00 GBytes device size\n\n"},
     {},
     0},
    // PCIe error flags: correctable alone gives no line, correctable and fatal give one.
    {{{"nodes.0.card.pcie", "{\"errors\":1}"}}, {"-a", "/dev/zcd0"}, {}, {"PCIe bus errors"}, 0},
    {{{"nodes.0.card.pcie", "{\"errors\":5}"}},
     {"-a", "/dev/zcd0"},
     {"\n\tPCIe bus errors: correctable, fatal\n"},
     {},
     0},
    // Lifetime data volumes with -d, which also shows the option ROM and active media lines.
    {{{"nodes.0.card.usage", "{\"physical_written\":1234567,\"physical_read\":1000}"}},
     {"-d", "/dev/zcd0"},
     {"\n\tLifetime data volumes:\n\t   Physical bytes written: 1,234,567\n"
      "\t   Physical bytes read   : 1,000\n",
      "\n\tUEFI Option ROM v", "\n\tActive media: "},
     {"RAM usage", "Rated PBW", "Format: "},
     0},
    // The state part of the header for the other status records: a low-level operation
    // running (busy, with its progress), a state code that names no state, a shut-down card.
    {{{"nodes.2.card.status", "{\"code\":1,\"mode_word\":2,\"progress\":30}"}},
     {"-a", "/dev/zcd2"},
     {"\nzcd2\tBusy (30%)\n\tkivara-kv1200, "},
     {"Contained VSUs", "qimkivc\tState"},
     0},
    {{{"nodes.2.card.status", "{\"code\":3}"}},
     {"/dev/zcd2"},
     {"\nzcd2\tStatus unknown\n\tkivara-kv1200, "},
     {"qimkivc\tState"},
     0},
    {{{"nodes.2.card.status", "{\"code\":8}"}},
     {"/dev/zcd2"},
     {"\nzcd2\tShutdown: DEVICE IS OFFLINE. ALL READS AND WRITES WILL FAIL!\n\n\tkivara-kv1200, "},
     {"qimkivc\tState"},
     0},
    // A media upgrade in progress: its warning, wrapped, after the lower warning bits.
    {{{"driver.upgrade_in_progress", "1"}},
     {"/dev/zcd2"},
     {"\n\tACTIVE WARNINGS:\n\t    The bandwidth of the PCI slot is not optimal for the Kivara. \n"
      "\t    A media upgrade is in progress.  The Kivara will not be usable \n"
      "\t        until it is low-level formatted. \n\nqimkivc\tState: "},
     {},
     0},
    // The driver's reason bits 1 and 2 trade places; the texts follow in bit order.
    {{{"nodes.2.card.state", "\"minimal\""}, {"nodes.2.card.status", "{\"minimal_reason\":3}"}},
     {"/dev/zcd2"},
     {"\nzcd2\tStatus unknown: Driver is in MINIMAL MODE:\n\t\tThe firmware on this device is "
      "not compatible with the currently installed version of the driver | Device has been "
      "configured for dual-plane mode but does not support dual-plane mode\n\tkivara-kv1200, "},
     {},
     0},
    // An OEM adapter (its own OEM code and SKU): OEM numbers on the adapter and module lines,
    // never the maker serial; a card that is an OEM one by its PCI subsystem vendor alone has
    // no SKU to show and keeps its own serial.
    {{{"nodes.2.card.ident.areas",
       "[{\"records\":[{\"kind\":1,\"elements\":[{\"tag\":1,\"text\":\"Partner Adapter X\"},"
       "{\"tag\":3,\"text\":\"KA1-SKU-01\"},{\"tag\":6,\"text\":\"OEM-SKU-9\"},"
       "{\"tag\":7,\"text\":\"OEMSN-77\"},{\"tag\":9,\"text\":\"RPL-1\"},"
       "{\"tag\":10,\"text\":\"AD1411Z0002\"},{\"tag\":8,\"text\":\"11\"}]},"
       "{\"kind\":2,\"elements\":[{\"tag\":1,\"text\":\"AD1411Z0002\"},"
       "{\"tag\":2,\"text\":\"kivara-carrier\"},{\"tag\":3,\"u16\":1}]}]},{}]"},
      {"nodes.2.card.pci", "{\"subsystem_vendor\":4156}"}},
     {"-a", "/dev/zcd2"},
     {"\nAdapter: kivara-carrier\n\tPartner Adapter X, Product Number:OEM-SKU-9, SN:OEMSN-77\n"
      "\tkivara-carrier, PN:RPL-1\n",
      "\n\t  zcd2:\tProduct Number:OEM-SKU-9, SN:KV1411Z0201\n",
      "\nzcd2\tAttached\n\tkivara-kv1200, SN:KV1411Z0201\n", "\n\tkivara-kv1200, PN:PA1200\n"},
     {"QIM SN:", "Alt PN:"},
     0},
    // Three VSUs: one query line each in the library's order, and one entry and one block each
    // (a VSU without a name is "vsu").
    {{{"nodes.2.card.vsus", three_vsus}},
     {"-F", "vsu.size_bytes", "-F", "vsu.vsu_type", "/dev/zcd2"},
     {"4096000\n3200647999488\n0\nblock device\ncache device\nblock device\n"},
     {},
     0},
    {{{"nodes.2.card.vsus", three_vsus}},
     {"-a", "/dev/zcd2"},
     {"\n\tContained VSUs:\n\t  qimkivc:\tID:1, UUID:00000000-0000-0000-0000-000000000001\n"
      "\t  qimkivc7:\tID:7, UUID:00000000-0000-0000-0000-000000000007\n\t  vsu:\tID:9, ",
      "\n\nqimkivc7\tState: Online, Type: cache device\n"
      "\tID:7, UUID:00000000-0000-0000-0000-000000000007\n\t3200.65 GBytes device size\n"
      "\tFormat: 781408203 sectors of 4096 bytes\n\tSectors In Use: 0\n"
      "\tMax Physical Sectors Allowed: 2\n\tMin Physical Sectors Reserved: 1\n\nvsu\tState: "},
     {},
     0},
    // A rating of 4000 TB in the card's media record: the rated PBW divides by 1000.
    {{{"nodes.2.card.ident.areas",
       "[{},{\"records\":[{\"kind\":1,\"elements\":[{\"tag\":1,\"text\":\"Kivara KV1200\"},"
       "{\"tag\":3,\"text\":\"KV1200-SKU-01\"},{\"tag\":10,\"text\":\"KV1411Z0201\"}]},"
       "{\"kind\":2,\"elements\":[{\"tag\":1,\"text\":\"KV1411Z0201\"},"
       "{\"tag\":2,\"text\":\"kivara-kv1200\"},{\"tag\":3,\"u16\":1}]},"
       "{\"kind\":3,\"elements\":[{\"tag\":1,\"u32\":1200000},{\"tag\":2,\"u32\":512},"
       "{\"tag\":3,\"u32\":4000}]}]}]"}},
     {"-a", "/dev/zcd2"},
     {"\n\tRated PBW: 4.00 PB, "},
     {},
     0},
    // An unknown power monitor is not an enabled one, with or without -u.
    {{{"adapters.1.external_power", "{\"valid\":0}"}},
     {"-u", "/dev/zcd2"},
     {"\n\tPCIe Power limit threshold: Disabled\n"},
     {"Unavailable.W"},
     0},
    {{{"adapters.1.external_power",
       "{\"valid\":1,\"connected\":1,\"monitor_present\":1,\"monitor_enabled\":1,"
       "\"limit_mw\":25000}"}},
     {"-u", "/dev/zcd2"},
     {"\n\tPCIe Power limit threshold: 25.00W\n"},
     {"External Power: NOT connected", "External Power: connected"},
     0},
};

TEST(StatusEndToEnd, CardConditions) {
    for (const condition_case &c : conditions) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " with " + c.settings.front().first +
                     " = " + c.settings.front().second);
        sim_system system;
        for (const auto &[path, value] : c.settings) {
            system.sim({"set", path, value});
        }
        const run_result r = system.status(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        for (const std::string &text : c.present) {
            EXPECT_NE(r.out.find(text), std::string::npos) << "missing " << text << " in\n"
                                                           << r.out;
        }
        for (const std::string &text : c.absent) {
            EXPECT_EQ(r.out.find(text), std::string::npos) << "unexpected " << text << " in\n"
                                                           << r.out;
        }
        // The same state in the structured forms (every case names its device last).
        EXPECT_EQ(structured_adapter_counts(system, {"-U", c.args.back()}), std::make_pair(1, 1));
    }
}

// The measured values of the problem details take the report stream's precision: six
// decimals until the first size or PBW line has set two, and two from then on, also for the
// devices that follow.
TEST(StatusEndToEnd, ProblemDetailsFollowTheReportPrecision) {
    // Over the critical point of the internal temperature, under the over-temperature point.
    const std::string hot = "{\"temp_c\":95.0,\"temp_high_c\":90,\"overtemp_high_c\":120}";
    const std::regex detail(
        "\n\t        Alarm value is [0-9]+\\.([0-9]+) degC, Allowed range is "
        "[0-9]+\\.([0-9]+) degC to [0-9]+\\.([0-9]+) degC\\.\n");
    // The decimals of each detail line, in output order.
    const auto decimals = [&](const std::string &out) {
        std::vector<std::size_t> found;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), detail);
             it != std::sregex_iterator(); ++it) {
            for (std::size_t group = 1; group <= 3; ++group) {
                found.push_back((*it)[group].length());
            }
        }
        return found;
    };
    using counts = std::vector<std::size_t>;
    {
        // -e prints no size line in a device block; the first VSU block sets two decimals.
        sim_system system;
        system.sim({"set", "nodes.0.card.sensors", hot});
        system.sim({"set", "nodes.1.card.sensors", hot});
        const run_result r = system.status({"-e"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(decimals(r.out), (counts{6, 6, 6, 2, 2, 2})) << r.out;
    }
    {
        // A failed card has no size line; the next card's size line sets two decimals.
        sim_system system;
        system.sim({"set", "nodes.0.card.state", "\"failed\""});
        system.sim({"set", "nodes.0.card.sensors", hot});
        system.sim({"set", "nodes.1.card.sensors", hot});
        const run_result r = system.status({});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(decimals(r.out), (counts{6, 6, 6, 2, 2, 2})) << r.out;
    }
}

// The -f letters and the unavailable options under both parsers, with devices present.
TEST(StatusEndToEnd, StructuredFormsParse) {
    sim_system system;
    for (const args_t &args :
         {args_t{"-f", "x"}, args_t{"-f", "xenon", "-u"}, args_t{"-f", "x", "-U", "-a", "-e"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run_result r = system.status(args);
        ASSERT_EQ(r.status, 0) << r.err;
        TiXmlDocument document;
        document.Parse(r.out.c_str());
        ASSERT_FALSE(document.Error()) << document.ErrorDesc();
        const TiXmlElement *root = document.RootElement();
        ASSERT_STREQ(root->Value(), "qim-status");
        int adapters = 0, devices = 0, vsus = 0;
        for (const TiXmlElement *a = root->FirstChildElement("adapter"); a != nullptr;
             a = a->NextSiblingElement("adapter")) {
            ++adapters;
            for (const TiXmlElement *k = a->FirstChildElement("kivara"); k != nullptr;
                 k = k->NextSiblingElement("kivara")) {
                ++devices;
                for (const TiXmlElement *v = k->FirstChildElement("vsu"); v != nullptr;
                     v = v->NextSiblingElement("vsu")) {
                    ++vsus;
                }
            }
        }
        EXPECT_EQ(adapters, 2);
        EXPECT_EQ(devices, 3);
        EXPECT_EQ(vsus, 3);
        const TiXmlElement *host = root->FirstChildElement("host");
        ASSERT_NE(host, nullptr);
        int host_values = 0, unavailable = 0;
        for (const TiXmlElement *e = host->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            if (std::string(e->Value()) == "cluster") {
                continue;
            }
            ++host_values;
            const std::string text = e->GetText() != nullptr ? e->GetText() : "";
            if (std::string(e->Value()) == "driver_loaded") {
                EXPECT_EQ(text, "1");
            } else if (args.size() > 2 && args[2] == "-U") {
                ++unavailable;
                EXPECT_EQ(text, "Unavailable: Not supported on current OS.");
            } else {
                ++unavailable;
                EXPECT_EQ(text, "Unavailable.");
            }
        }
        EXPECT_EQ(host_values, args.size() > 2 ? 11 : 1);
        EXPECT_EQ(unavailable, args.size() > 2 ? 10 : 0);
        // The hidden fields never appear.
        EXPECT_EQ(r.out.find("<dual_plane_enabled>"), std::string::npos);
        EXPECT_EQ(r.out.find("<part_number_ea>"), std::string::npos);
    }

    for (const args_t &args : {args_t{"-f", "j"}, args_t{"-f", "json", "-U", "/dev/zcd0"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run_result r = system.status(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        ASSERT_TRUE(reader->parse(r.out.data(), r.out.data() + r.out.size(), &root, &errors))
            << errors;
        EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"adapter", "host", "version"}));
        const bool one = args.size() > 2;
        EXPECT_EQ(root["adapter"].size(), one ? 1u : 2u);
        const Json::Value &device = root["adapter"][0]["kivara"][0];
        EXPECT_EQ(device["serial_number"].asString(), "KV1411Z0101");
        EXPECT_EQ(device["vsu"].size(), 1u);
        EXPECT_EQ(root["host"][0]["driver_loaded"].asString(), "1");
        EXPECT_EQ(root["host"][0].isMember("trim_enabled"), one);
        EXPECT_FALSE(device.isMember("dual_plane_enabled"));
    }
}

}  // namespace
