/*
 * PCI device library: the table built by a scan of the simulated nodes (with the requests it
 * sends), configuration access through the driver, PCI address texts, the card test and the
 * BAR from the resource file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <zarn/pcidev.h>

#include "capture.hpp"
#include "sim_pci_files.hpp"
#include "zcdsim_fixture.hpp"

namespace {

// Request codes as they appear in the simulator's log: the location of a node's card, and reading
// and writing its configuration space.
constexpr std::uint32_t location_code = 0x80186810;
constexpr std::uint32_t cfg_read_code = 0xc028682d;
constexpr std::uint32_t cfg_write_code = 0xc028682e;

// Copying the bytes avoids a misaligned access into the vector. The word is taken in host byte
// order, and the caller must make sure that four bytes are there.
std::uint32_t word_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Location, offset and width of a logged configuration request, checking the words every
// configuration request carries (1 at +24, no process id).
struct cfg_access {
    // The members follow the order of the words in the request, from +0 to +20. `width` is a code
    // and not a byte count: 0, 1 and 2 stand for 8, 16 and 32 bits. The defaulted comparison
    // covers all six.
    std::uint32_t domain, bus, device, function, offset, width;
    bool operator==(const cfg_access &) const = default;
};

cfg_access decode_cfg(const zcdsim::test::Call &c) {
    EXPECT_EQ(c.in.size(), 40u);
    EXPECT_EQ(word_at(c.in, 24), 1u);
    EXPECT_EQ(word_at(c.in, 28), 0u);
    return {word_at(c.in, 0),  word_at(c.in, 4),  word_at(c.in, 8),
            word_at(c.in, 12), word_at(c.in, 16), word_at(c.in, 20)};
}

class PciTest : public zcdsim::test::SimTest {
  protected:
    void set_json(const std::string &path, const std::string &json) {
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path;
    }
    // Walks the library's own table, so the pointers lead to its live entries and not to copies.
    // Entries come in index order, with the root first by default.
    static std::vector<pcidev_entry *> table() {
        std::vector<pcidev_entry *> out;
        for (pcidev_entry *e = pcidev_first(); e != nullptr; e = pcidev_next(e)) {
            out.push_back(e);
        }
        return out;
    }
    // Returns copies in the order of the log, so a test can check sequences and keep them after a
    // later `clear_log()`.
    std::vector<zcdsim::test::Call> calls_of(std::uint32_t code) const {
        std::vector<zcdsim::test::Call> out;
        for (auto &c : calls()) {
            if (c.code == code) {
                out.push_back(c);
            }
        }
        return out;
    }
};

TEST_F(PciTest, ScanReadsEveryNodeIntoTheTable) {
    // The second scan runs over the table left by the first. Still finding four entries shows that
    // a scan replaces the table instead of adding to it.
    for (int full : {0, 1}) {
        SCOPED_TRACE(full);
        clear_log();
        ASSERT_EQ(pcidev_scan(full), 0);
        const auto entries = table();
        ASSERT_EQ(entries.size(), 4u);

        const pcidev_entry *root = entries[0];
        EXPECT_STREQ(root->name, "0000:00:00.0");
        EXPECT_EQ(root->index, 0u);
        EXPECT_EQ(root->bus, 0);
        // The root entry has no node behind it, so nothing was read for it and its ids stay 0.
        EXPECT_EQ(root->vendor_id, 0);
        for (unsigned i = 1; i < 4; ++i) {
            const pcidev_entry *e = entries[i];
            EXPECT_EQ(e->index, i);
            EXPECT_EQ(std::string(e->name), "/dev/zcd" + std::to_string(i - 1));
            EXPECT_EQ(e->domain, 0);
            EXPECT_EQ(e->bus, i);  // the simulator's default location of node i - 1
            EXPECT_EQ(e->flags, 0u);
            EXPECT_STREQ(e->label, "");
            EXPECT_EQ(e->vendor_id, 0x1aed);
            EXPECT_EQ(e->device_id, 0x2001);
            EXPECT_EQ(e->subsystem_vendor_id, 0x1aed);
            EXPECT_EQ(e->subsystem_id, 0x2001);
            EXPECT_TRUE(pcidev_is_own(e));
        }
        // One location request per node, then one dword read per 4 bytes of the space.
        EXPECT_EQ(calls_of(location_code).size(), 3u);
        const auto reads = calls_of(cfg_read_code);
        // A full scan reads the 4096 bytes of the space in 1024 dwords, the short one only the
        // first 64 bytes in 16. The subsystem ids at 0x2c lie within those 64, so both scans fill
        // them in.
        const std::size_t per_card = full ? 1024 : 16;
        ASSERT_EQ(reads.size(), 3 * per_card);
        for (std::size_t k = 0; k < reads.size(); ++k) {
            // Cards are read one after the other. In the short scan, read 17 gives 17 / 16 + 1 =
            // bus 2 and offset 4 * (17 % 16) = 4.
            const std::uint32_t bus = static_cast<std::uint32_t>(k / per_card + 1);
            EXPECT_EQ(decode_cfg(reads[k]),
                      (cfg_access{0, bus, 0, 0, static_cast<std::uint32_t>(4 * (k % per_card)), 2}))
                << "read " << k;
        }
    }
}

TEST_F(PciTest, ScanWithoutNodesLeavesTheRootAlone) {
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(zcdsim_set_node_present(n, 0), 0);
    }
    // Finding no card is not an error; the scan succeeds and the table holds just the root.
    ASSERT_EQ(pcidev_scan(0), 0);
    const auto entries = table();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->name, "0000:00:00.0");
}

TEST_F(PciTest, CardAtTheRootLocationReplacesTheRootEntry) {
    // Puts the second card at 0000:00:00.0, the location that the root entry otherwise occupies.
    set_json("nodes.1.card.pci", R"({"bus": 0, "device": 0, "function": 0})");
    ASSERT_EQ(pcidev_scan(0), 0);
    const auto entries = table();
    // The card takes over slot 0 instead of getting one of its own, so there are three entries and
    // not four. The others keep their order behind it: node 0 at index 1, node 2 at index 2.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0]->name, "/dev/zcd1");
    EXPECT_EQ(entries[0]->index, 0u);
    EXPECT_EQ(entries[0]->vendor_id, 0x1aed);
    EXPECT_STREQ(entries[1]->name, "/dev/zcd0");
    EXPECT_STREQ(entries[2]->name, "/dev/zcd2");
    EXPECT_EQ(entries[2]->index, 2u);
}

TEST_F(PciTest, CardOutsideDomainZeroKeepsItsDomain) {
    set_json("nodes.2.card.pci", R"({"domain": 1, "bus": 5, "device": 0, "function": 0})");
    ASSERT_EQ(pcidev_scan(0), 0);
    pcidev_entry *card = pcidev_find(1, 5, 0, 0);
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->name, "/dev/zcd2");
    EXPECT_EQ(card->vendor_id, 0x1aed);  // its configuration space was read, not another's
    // The lookup compares the domain too; the same bus in domain 0 must not find the card.
    EXPECT_EQ(pcidev_find(0, 5, 0, 0), nullptr);

    clear_log();
    std::uint16_t command = 0;
    ASSERT_EQ(pcidev_cfg_read16(card, 0x04, &command), 0);
    const auto reads = calls_of(cfg_read_code);
    ASSERT_EQ(reads.size(), 1u);
    // The domain has to travel in the request as well, here as 1 in the first word. The last word
    // is the width code for 16 bits.
    EXPECT_EQ(decode_cfg(reads[0]), (cfg_access{1, 5, 0, 0, 0x04, 1}));
}

TEST_F(PciTest, LastNodeNumberIsEnumerated) {
    // The gap between the default nodes 0 to 2 and node 255 must not end the search. With the root
    // this makes 1 + 3 + 1 = 5 entries.
    ASSERT_EQ(zcdsim_set_node_present(255, 1), 0);
    ASSERT_EQ(pcidev_scan(0), 0);
    const auto entries = table();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_STREQ(entries[4]->name, "/dev/zcd255");
}

TEST_F(PciTest, ScanFailureIsReportedAndKeepsTheOldCount) {
    // A successful scan first, so that there is a table of four entries for the failing ones to
    // keep.
    ASSERT_EQ(pcidev_scan(0), 0);
    struct failure_case {
        std::uint32_t code;
        const char *line;
    };
    // Both steps of reading a node, its location and its configuration, end in the same message,
    // with 5 being EIO.
    const failure_case cases[] = {
        {location_code, "Error (5) getting pci information\n"},
        {cfg_read_code, "Error (5) getting pci information\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        fail(1, c.code, EIO);
        // The scan reports its errors on standard output, not on standard error.
        zarn::test::stream_capture out(stdout);
        EXPECT_EQ(pcidev_scan(0), -1);
        EXPECT_EQ(out.finish(), c.line);
        EXPECT_EQ(table().size(), 4u);
    }
    // A node that no longer opens fails the scan with ENODEV.
    ASSERT_EQ(zcdsim_set_node_open_errno(2, EACCES), 0);
    zarn::test::stream_capture out(stdout);
    EXPECT_EQ(pcidev_scan(0), -1);
    EXPECT_EQ(out.finish(), "Error (19) getting pci information\n");
}

TEST_F(PciTest, PerEntryAccessesUseTheEntrysNodeAndRefreshItsCopy) {
    ASSERT_EQ(pcidev_scan(0), 0);
    // Bus 2 is the default place of node 1.
    pcidev_entry *card = pcidev_find(0, 2, 0, 0);
    ASSERT_NE(card, nullptr);

    clear_log();
    ASSERT_EQ(pcidev_cfg_write16(card, 0x04, 0x0146), 0);
    ASSERT_EQ(pcidev_cfg_write32(card, 0x40, 0x11223344), 0);
    ASSERT_EQ(pcidev_cfg_write8(card, 0x44, 0x5a), 0);
    const auto writes = calls_of(cfg_write_code);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(decode_cfg(writes[0]), (cfg_access{0, 2, 0, 0, 0x04, 1}));
    EXPECT_EQ(word_at(writes[0].in, 32), 0x0146u);
    // The value field is 64 bits wide, at +32 and +36, so the upper word must be 0 for a narrow
    // write.
    EXPECT_EQ(word_at(writes[0].in, 36), 0u);
    EXPECT_EQ(decode_cfg(writes[2]), (cfg_access{0, 2, 0, 0, 0x44, 0}));
    EXPECT_EQ(word_at(writes[2].in, 32), 0x5au);

    // Clears the entry's copy of the two registers, so that the bytes checked below can only have
    // come from the reads that follow.
    std::memset(card->config + 0x40, 0, 8);
    std::uint16_t command = 0;
    std::uint32_t dword = 0;
    std::uint8_t byte = 0;
    ASSERT_EQ(pcidev_cfg_read16(card, 0x04, &command), 0);
    ASSERT_EQ(pcidev_cfg_read32(card, 0x40, &dword), 0);
    ASSERT_EQ(pcidev_cfg_read8(card, 0x44, &byte), 0);
    EXPECT_EQ(command, 0x0146);
    EXPECT_EQ(dword, 0x11223344u);
    EXPECT_EQ(byte, 0x5a);
    // The copy keeps the byte order of the configuration space, lowest byte first: 0x0146 starts
    // with 0x46 and 0x11223344 with 0x44.
    EXPECT_EQ(card->config[0x04], 0x46);
    EXPECT_EQ(card->config[0x40], 0x44);
    EXPECT_EQ(card->config[0x44], 0x5a);

    // Each access opens and closes the entry's node.
    const auto c = codes();
    // Three writes and three reads make six pairs.
    EXPECT_EQ(std::count(c.begin(), c.end(), static_cast<std::uint32_t>(ZCDSIM_OP_OPEN)), 6);
    EXPECT_EQ(std::count(c.begin(), c.end(), static_cast<std::uint32_t>(ZCDSIM_OP_CLOSE)), 6);
}

TEST_F(PciTest, ConfigurationAccessFailures) {
    ASSERT_EQ(pcidev_scan(0), 0);
    pcidev_entry *card = pcidev_find(0, 1, 0, 0);
    ASSERT_NE(card, nullptr);
    // A recognisable start value, to show that a failed read leaves the caller's variable alone.
    std::uint32_t dword = 0x77;

    // Past the 4 KiB space (the driver refuses), a failing request, a node that is gone.
    EXPECT_EQ(pcidev_cfg_read32(card, 4094, &dword), EINVAL);
    fail(0, cfg_read_code, EIO);
    EXPECT_EQ(pcidev_cfg_read32(card, 0, &dword), EIO);
    EXPECT_EQ(dword, 0x77u);
    // Accesses open the node by the entry's name, so a copy with another name is enough to stand
    // for a vanished node and the library's table stays intact.
    pcidev_entry gone = *card;
    std::strcpy(gone.name, "/dev/zcd9");
    EXPECT_EQ(pcidev_cfg_read32(&gone, 0, &dword), ENODEV);
    EXPECT_EQ(pcidev_cfg_write16(&gone, 0, 1), ENODEV);

    // A write of an unknown width is refused before any request.
    uzcd_device *node = uzcd_open("/dev/zcd0");
    ASSERT_NE(node, nullptr);
    clear_log();
    const std::uint64_t value = 1;
    // 3 is the first width code after the 0, 1 and 2 in use. `EINVAL` alone could also come from
    // the driver, so the log is checked for the absence of a request.
    EXPECT_EQ(pcidev_cfg_write(node, 0, 1, 0, 0, 0, 1, 3, &value), EINVAL);
    EXPECT_TRUE(calls_of(cfg_write_code).empty());
    uzcd_close(node);
}

TEST(PciOwnCard, VendorHeaderTypeAndDeviceIdDecide) {
    struct own_case {
        std::uint16_t vendor, device;
        std::uint8_t header_type;
        bool own;
    };
    // The cases mark the limits: device ids up to 0x2fff count and 0x3000 does not. The header
    // type byte must be exactly 0, so even 0x80, which has just the multi-function bit set, is
    // refused.
    const own_case cases[] = {
        {0x1aed, 0x2fff, 0, true},  {0x1aed, 0x3000, 0, false},    {0x1aed, 0x0001, 0, true},
        {0x1aed, 0x2001, 1, false}, {0x1aed, 0x2001, 0x80, false}, {0x8086, 0x2001, 0, false},
    };
    for (const auto &c : cases) {
        pcidev_entry e;
        std::memset(&e, 0, sizeof e);
        // Only the configuration bytes are filled and the entry's id fields stay 0, so the answer
        // has to come from the copy of the configuration space.
        std::memcpy(e.config, &c.vendor, 2);
        std::memcpy(e.config + 2, &c.device, 2);
        e.config[0x0e] = c.header_type;
        EXPECT_EQ(pcidev_is_own(&e), c.own)
            << std::hex << c.vendor << ":" << c.device << " " << int(c.header_type);
    }
}

TEST(PciEntryCopy, IdsAndMemoryEnableComeFromTheConfigurationCopy) {
    struct copy_case {
        std::uint16_t command;
        bool memory;
    };
    // Bit 1 of the command register enables memory access. 0xfffd has all bits except that one,
    // and 0x0406 has it among others.
    const copy_case cases[] = {{0x0000, false}, {0x0002, true}, {0x0406, true}, {0xfffd, false}};
    for (const auto &c : cases) {
        pcidev_entry e;
        std::memset(&e, 0, sizeof e);
        // Ids are stored with the low byte first, so ed 1a reads as 0x1aed and 01 20 as 0x2001.
        const std::uint8_t ids[] = {0xed, 0x1a, 0x01, 0x20};
        std::memcpy(e.config, ids, sizeof ids);
        std::memcpy(e.config + 0x04, &c.command, 2);
        e.config[0x2c] = 0x34;
        e.config[0x2d] = 0x12;
        e.config[0x2e] = 0x78;
        e.config[0x2f] = 0x56;
        pcidev_copy_ids(&e);
        EXPECT_EQ(e.vendor_id, 0x1aed);
        EXPECT_EQ(e.device_id, 0x2001);
        EXPECT_EQ(e.subsystem_vendor_id, 0x1234);
        EXPECT_EQ(e.subsystem_id, 0x5678);
        EXPECT_EQ(pcidev_memory_enabled(&e), c.memory) << std::hex << c.command;
    }
}

TEST(PciParseId, AcceptsBothFormsAndRefusesTheRest) {
    struct id_case {
        const char *text;
        const char *message;  // null: accepted
        std::uint16_t domain = 0;
        std::uint8_t bus = 0, device = 0, function = 0;
    };
    // The limit on the text length lies between these two: 31 characters are still examined and
    // fail as an invalid id, while 32 are refused for their length.
    const std::string long32(32, '0');
    const std::string long31(31, '0');
    // The domain may be left out and is then 0. Digits must be lower case, no field may be empty
    // or too wide, and nothing may stand before or after the address.
    const id_case cases[] = {
        {"0000:05:00.0", nullptr, 0, 5, 0, 0},
        {"05:00.0", nullptr, 0, 5, 0, 0},
        {"abcd:ff:1f.7", nullptr, 0xabcd, 0xff, 0x1f, 7},
        {"05:0A.0", "Invalid PCI ID\n"},
        {"05:00", "Invalid PCI ID\n"},
        {"0:0:0:0.0", "Invalid PCI ID\n"},
        {"05.00.0", "Invalid PCI ID\n"},
        {":00.0", "Invalid PCI ID\n"},
        {"05:.0", "Invalid PCI ID\n"},
        {"05:00.", "Invalid PCI ID\n"},
        {"10000:00:00.0", "Invalid PCI ID\n"},
        {"100:00.0", "Invalid PCI ID\n"},
        {"05:00.0.1", "Invalid PCI ID\n"},
        {" 05:00.0", "Invalid PCI ID\n"},
        {long31.c_str(), "Invalid PCI ID\n"},
        {long32.c_str(), "too long"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Values that none of the accepted addresses contain, so a field the parser does not write
        // is noticed. This matters for the short form, where the domain has to be set to 0.
        std::uint16_t domain = 0xeeee;
        std::uint8_t bus = 0xee, device = 0xee, function = 0xee;
        // The result is null on success and otherwise the message to show.
        const char *message = pcidev_parse_id(c.text, &domain, &bus, &device, &function);
        if (c.message == nullptr) {
            ASSERT_EQ(message, nullptr);
            EXPECT_EQ(domain, c.domain);
            EXPECT_EQ(bus, c.bus);
            EXPECT_EQ(device, c.device);
            EXPECT_EQ(function, c.function);
        } else {
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message, c.message);
        }
    }
}

TEST_F(PciTest, ScannedCardsHaveTheirRegisterWindowAsBar0) {
    ASSERT_EQ(pcidev_scan(0), 0);
    struct window_case {
        std::uint8_t bus;
        std::uint64_t start;
    };
    for (const window_case c : {window_case{1, 0xf0000000}, window_case{3, 0xf0200000}}) {
        // Works on a copy, because the resource file is found by the entry's name and a scanned
        // entry carries its node path there. The copy gets the PCI address instead, such as
        // 0000:03:00.0 for bus 3.
        pcidev_entry named = *pcidev_find(0, c.bus, 0, 0);
        std::snprintf(named.name, sizeof named.name, "0000:%02x:00.0", c.bus);
        std::uint64_t start = 0, size = 0;
        bool memory = false;
        ASSERT_EQ(pcidev_read_bar(&named, 0, &start, &size, &memory), 0) << named.name;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(size, 0x10000u);
        EXPECT_TRUE(memory);
        // A BAR that the card does not use is no error: the read succeeds and the start is 0.
        ASSERT_EQ(pcidev_read_bar(&named, 5, &start, &size, &memory), 0);
        EXPECT_EQ(start, 0u);
    }
}

TEST_F(PciTest, BarComesFromTheResourceFile) {
    std::vector<sim_files::resource_line> lines;
    for (std::uint64_t i = 0; i < 6; ++i) {
        lines.push_back({0xe0000000 + i * 0x100000, 0xe0000000 + i * 0x100000 + 0xffff,
                         i % 2 ? 0x101u : sim_files::memory_bar});
    }
    sim_files::write_resource(state_dir(), "0000:01:00.0", lines);
    pcidev_entry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, "0000:01:00.0");

    struct bar_case {
        int bar;
        std::size_t line;
    };
    // BAR numbers 0 to 5 pick the line of the same number. A number beyond that is taken as 5, so
    // 7 gives the last line.
    for (const bar_case c : {bar_case{0, 0}, bar_case{1, 1}, bar_case{5, 5}, bar_case{7, 5}}) {
        SCOPED_TRACE(c.bar);
        std::uint64_t start = 0, size = 0;
        bool memory = false;
        ASSERT_EQ(pcidev_read_bar(&e, c.bar, &start, &size, &memory), 0);
        EXPECT_EQ(start, lines[c.line].start);
        EXPECT_EQ(size, 0x10000u);
        EXPECT_EQ(memory, c.line % 2 == 0);
    }
}

TEST_F(PciTest, MalformedResourceFilesFailTheRead) {
    pcidev_entry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, "0000:0f:00.0");  // no such function
    std::uint64_t start = 0, size = 0;
    bool memory = false;
    // A missing file is told apart from a malformed one by its own error, ENOENT against EINVAL.
    EXPECT_EQ(pcidev_read_bar(&e, 0, &start, &size, &memory), ENOENT);
    std::strcpy(e.name, "0000:01:00.0");

    // The first field alone has 200 digits, so the line is refused for its length although it has
    // the three fields.
    const std::string overlong = std::string(200, '1') + " 0x2 0x200\n";
    struct bad_case {
        const char *name;
        std::string text;
        int bar;
        int result;
    };
    // Lines are counted up to the wanted one and only that line is parsed. Asking for BAR 5 in a
    // file of two lines runs out of lines, which is an error as well.
    const bad_case cases[] = {
        {"two_fields", "0x1000 0x1fff\n", 0, EINVAL},
        {"one_field", "0x1000\n", 0, EINVAL},
        {"empty_line", "\n", 0, EINVAL},
        {"not_a_number", "0x1000 zz 0x200\n", 0, EINVAL},
        {"too_few_lines", "0x1 0x2 0x200\n0x1 0x2 0x200\n", 5, EINVAL},
        {"overlong_line", overlong, 0, EINVAL},
        // A bad line before the asked one does not matter.
        {"bad_earlier_line", "garbage\n0x1000 0x1fff 0x200\n", 1, 0},
        {"no_final_newline", "0x1000 0x1fff 0x200", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim_files::write_resource(state_dir(), "0000:01:00.0", {}, c.text.c_str());
        EXPECT_EQ(pcidev_read_bar(&e, c.bar, &start, &size, &memory), c.result);
        if (c.result == 0) {
            // The outputs are checked only after success. The size is again end - start + 1,
            // 0x1fff - 0x1000 + 1 = 0x1000.
            EXPECT_EQ(start, 0x1000u);
            EXPECT_EQ(size, 0x1000u);
            EXPECT_TRUE(memory);
        }
    }
}

}  // namespace
