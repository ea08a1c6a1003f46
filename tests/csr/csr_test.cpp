/*
 * Register access context against the simulated card: the requests the driver path issues
 * (checked in the request log), the indirect window, the mapped path over the simulator's
 * passive /dev/mem window, and the set-up failures.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <zarn/csr.h>
#include <zarn/pcidev.h>

#include "capture.hpp"
#include "sim_node_fixture.hpp"
#include "sim_pci_files.hpp"

namespace {

// These codes are literals, so a change of request number in the library shows up as a failed log
// comparison instead of passing unnoticed. The size field of the first two, 0x028, is the 40-byte
// record that register_log expects.
constexpr std::uint32_t read_code = 0xc028682f;
constexpr std::uint32_t write_code = 0xc0286830;
constexpr std::uint32_t bar_code = 0x8010681e;
constexpr std::uint64_t default_bar_start = 0xf0000000;  // node 0 of the default profile

// Copies four bytes in host byte order, so the offset need not be aligned. Nothing checks the
// range here: at + 4 must not exceed b.size().
std::uint32_t word_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// One register request as the driver saw it.
struct reg_access {
    // offset counts from the start of the register window, so register 0x1208 of the 0x8000 block
    // appears as 0x9208. width is a code, not a byte count: 2 marks a 32-bit access and 3 a 64-bit
    // one.
    bool write;
    std::uint32_t offset;
    std::uint32_t width;
    std::uint64_t value;  // written value, or the answered one for a read
    // The defaulted comparison covers all four fields, which lets a test compare a whole log with
    // one vector. A field added to the struct becomes part of those expectations.
    bool operator==(const reg_access &) const = default;
};

// GoogleTest uses this to print a mismatch. std::hex stays in force for the fields after it, so a
// 32-bit read of 0x9208 that answered 77 prints as "read 9208 w2 = 4d".
std::ostream &operator<<(std::ostream &os, const reg_access &a) {
    return os << (a.write ? "write " : "read ") << std::hex << a.offset << " w" << a.width << " = "
              << a.value;
}

// Tests work on the open node in node_ and judge the library mainly by what the simulator logged.
// The log accumulates, so a test that wants only the requests of one step calls clear_log just
// before it.
class CsrTest : public zcdsim::test::with_open_node<zcdsim::test::SimTest> {
  protected:
    // The register requests in the log; every one must carry the record a register
    // request carries: no location, 0 at +24, the caller's process id.
    std::vector<reg_access> register_log() const {
        std::vector<reg_access> out;
        for (const auto &c : calls()) {
            // Requests of other kinds are dropped and the order of the rest is kept. A test that
            // must show nothing else was sent therefore compares codes() as well.
            if (c.code != read_code && c.code != write_code) {
                continue;
            }
            EXPECT_EQ(c.in.size(), 40u);
            for (std::size_t at : {0u, 4u, 8u, 12u, 24u}) {
                EXPECT_EQ(word_at(c.in, at), 0u) << "word at +" << at;
            }
            EXPECT_EQ(word_at(c.in, 28), static_cast<std::uint32_t>(getpid()));
            const bool write = c.code == write_code;
            std::uint64_t value;
            // Both directions keep the 64-bit value at +32, the last eight bytes of the record. A
            // written value is in what the caller sent, while a read value exists only in what
            // came back.
            std::memcpy(&value, (write ? c.in : c.out).data() + 32, sizeof value);
            out.push_back({write, word_at(c.in, 16), word_at(c.in, 20), value});
        }
        return out;
    }

    void set_json(const std::string &path, const std::string &json) {
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path;
    }

    // {physical offset, length} of every map (or unmap) of the /dev/mem window in the log.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> window_maps(std::uint32_t code) const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto &c : calls()) {
            // A map or unmap record is two 64-bit numbers, the physical offset and then the
            // length. The size test keeps the two copies below within the record.
            if (c.code == code && c.in.size() == 16) {
                std::uint64_t offset, length;
                std::memcpy(&offset, c.in.data(), 8);
                std::memcpy(&length, c.in.data() + 8, 8);
                out.emplace_back(offset, length);
            }
        }
        return out;
    }
    using maps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
};

TEST_F(CsrTest, DriverPathSetUpIssuesOneSelectWriteAndOneVersionRead) {
    csr_context csr;
    // The fill pattern exposes fields that set-up forgets to write: a skipped map_base would not
    // be null and a skipped indirect would not be 0.
    std::memset(&csr, 0xA5, sizeof csr);
    ASSERT_EQ(csr_init_by_device(node_, &csr), 0);

    EXPECT_EQ(csr.map_base, nullptr);
    // On the driver path the block fields are plain offsets into the 0x10000-byte window, because
    // there is no mapping to add them to.
    EXPECT_EQ(csr.length, 0x10000u);
    EXPECT_EQ(csr.fd, node_->fd);
    EXPECT_EQ(csr.block_0000, 0u);
    EXPECT_EQ(csr.block_2000, 0x2000u);
    EXPECT_EQ(csr.block_4000, 0x4000u);
    EXPECT_EQ(csr.block_8000, 0x8000u);
    EXPECT_EQ(csr.indirect, 0);
    EXPECT_EQ(csr.direct_tdo, 0);
    EXPECT_EQ(csr.device, node_);
    EXPECT_EQ(csr.owns_device, 0u);
    // Set-up writes 0xffc to the select register 0x8ffc before it reads 0x9208. The answer 0 is
    // not the indirect marker 0xcafecafe, so the card counts as direct.
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{{true, 0x8ffc, 2, 0xffc}, {false, 0x9208, 2, 0}}));
    // No other request: in particular no BAR location on the driver path.
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{write_code, read_code}));
    csr_fini(&csr);
}

TEST_F(CsrTest, IndirectCardIsDetectedAndReadThroughTheWindow) {
    // On an indirect card a plain read of 0x9208 answers 0xcafecafe, and the stored value is
    // reached only through the window. The decimal value is 0x01020304.
    set_json("nodes.0.card.registers", R"({"indirect": true, "values": {"0x9208": 16909060}})");
    csr_context csr;
    ASSERT_EQ(csr_init_by_device(node_, &csr), 0);
    EXPECT_EQ(csr.indirect, 1);
    clear_log();

    // With csr.indirect set, one block read becomes two requests: the offset 0x1208 goes to the
    // select register 0x8ffc, then the data is read from 0x803c. Swapping them would read whatever
    // was selected before.
    EXPECT_EQ(csr_read_block_8000(&csr, 0x1208), 16909060u);
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{{true, 0x8ffc, 2, 0x1208}, {false, 0x803c, 2, 16909060}}));
    clear_log();
    // csr_read32 does not consult csr.indirect. It reads 0x8000 + 0x1208 = 0x9208 directly and
    // gets the marker, so block registers of an indirect card need csr_read_block_8000.
    EXPECT_EQ(csr_read32(&csr, csr.block_8000 + 0x1208), 0xcafecafeu);
    csr_fini(&csr);
}

TEST_F(CsrTest, DirectCardReadsBlockRegistersAtTheirOwnAddress) {
    set_json("nodes.0.card.registers", R"({"values": {"0x9208": 77}})");
    csr_context csr;
    ASSERT_EQ(csr_init_by_device(node_, &csr), 0);
    EXPECT_EQ(csr.indirect, 0);
    clear_log();
    // The same call as on the indirect card, but with csr.indirect at 0 it is a single read at
    // 0x8000 + 0x1208 = 0x9208, with no select write before it.
    EXPECT_EQ(csr_read_block_8000(&csr, 0x1208), 77u);
    EXPECT_EQ(register_log(), (std::vector<reg_access>{{false, 0x9208, 2, 77}}));
    csr_fini(&csr);
}

TEST_F(CsrTest, RegisterRequestsBypassTheRequestFrame) {
    csr_ioctl_write32(0x12345678, 0x4010, node_->fd);
    // errno is set to a value that a successful call has no reason to produce, so finding it
    // unchanged after the read shows that nothing on the way reset it.
    errno = EINTR;  // the frame would clear it
    EXPECT_EQ(csr_ioctl_read32(0x4010, node_->fd), 0x12345678u);
    EXPECT_EQ(errno, EINTR);

    // An injected fault is used up by one request, which is why the last read of this test
    // succeeds. Since 0 is also a valid register value, a caller can tell a failure only by errno.
    fail(0, read_code, EIO);
    EXPECT_EQ(csr_ioctl_read32(0x4010, node_->fd), 0u);  // a failed read answers 0
    EXPECT_EQ(errno, EIO);
    fail(0, write_code, EIO);
    EXPECT_EQ(csr_ioctl_write32(1, 0x4010, node_->fd), 0);  // not reported
    // The value from the first write is still there, so the failed write changed nothing although
    // it returned 0.
    EXPECT_EQ(csr_ioctl_read32(0x4010, node_->fd), 0x12345678u);
}

TEST_F(CsrTest, SixtyFourBitRegisterRequestsCarryTheWideWidthCode) {
    // The wide value occupies 0x4010 to 0x4017: the 32-bit reads find 0x55667788 at 0x4010 and
    // 0x11223344 at 0x4014. The log shows one request of width 3 for each 64-bit call, not two of
    // width 2.
    csr_ioctl_write64(0x1122334455667788ull, 0x4010, node_->fd);
    EXPECT_EQ(csr_ioctl_read64(0x4010, node_->fd), 0x1122334455667788ull);
    // The same register as two 32-bit halves, low word first.
    EXPECT_EQ(csr_ioctl_read32(0x4010, node_->fd), 0x55667788u);
    EXPECT_EQ(csr_ioctl_read32(0x4014, node_->fd), 0x11223344u);
    EXPECT_EQ(register_log(), (std::vector<reg_access>{{true, 0x4010, 3, 0x1122334455667788ull},
                                                       {false, 0x4010, 3, 0x1122334455667788ull},
                                                       {false, 0x4010, 2, 0x55667788u},
                                                       {false, 0x4014, 2, 0x11223344u}}));
    fail(0, read_code, EIO);
    EXPECT_EQ(csr_ioctl_read64(0x4010, node_->fd), 0u);
    EXPECT_EQ(csr_is_available(), 1);
}

TEST_F(CsrTest, ConfigurationRequestsOnADescriptorNameTheFunctionWithoutAProcessId) {
    constexpr std::uint32_t cfg_read = 0xc028682d, cfg_write = 0xc028682e;
    std::uint8_t location_answer[24] = {};
    ASSERT_EQ(ioctl(node_->fd, 0x80186810, location_answer), 0);  // 'h'16: bus, device, function
    // The driver answers one byte per part, while the configuration calls take four 32-bit words,
    // with 0 in the first. The node's own location is used, so the test does not depend on where
    // the profile places the card.
    const std::uint32_t location[4] = {0, location_answer[0], location_answer[1],
                                       location_answer[2]};
    std::uint32_t reference = 0;
    // A separate library call supplies the expected value, so the test need not know what offset
    // 0x2c holds. Its requests are cleared from the log before the calls under test.
    ASSERT_EQ(pcidev_cfg_read(node_, 0, location[1], location[2], location[3], 0x2c, 1,
                              PCIDEV_WIDTH_32, &reference),
              0);
    clear_log();
    EXPECT_EQ(csr_ioctl_config_read32(location, 0x2c, node_->fd), reference);
    EXPECT_EQ(csr_ioctl_config_write32(0xa5a5a5a5u, location, 0x40, node_->fd), 0);
    EXPECT_EQ(csr_ioctl_config_read32(location, 0x40, node_->fd), 0xa5a5a5a5u);
    // This array hides the fixture's codes() for the rest of the test, so the log is taken from
    // calls(). The order matches the read, write and read above.
    const std::uint32_t codes[] = {cfg_read, cfg_write, cfg_read};
    const auto log = calls();
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto &c = log[i];
        EXPECT_EQ(c.code, codes[i]);
        for (std::size_t w = 0; w < 4; ++w) {
            EXPECT_EQ(word_at(c.in, w * 4), location[w]);
        }
        EXPECT_EQ(word_at(c.in, 20), 2u);  // 32-bit
        EXPECT_EQ(word_at(c.in, 24), 1u);  // a configuration request
        EXPECT_EQ(word_at(c.in, 28), 0u);  // no process id
    }
    // Device 0x1f and function 7 are the highest that PCI numbering allows, so the location is
    // well formed and the request fails only because no function is there.
    const std::uint32_t nowhere[4] = {0, 0xee, 0x1f, 7};
    EXPECT_EQ(csr_ioctl_config_read32(nowhere, 0, node_->fd), 0u);  // failed: answers 0
}

// The mapped accesses on plain memory: the order and halves of the 64-bit forms.
TEST(Mmio, SixtyFourBitAccessesAreTwoHalvesLowFirst) {
    // The third word is a guard: a 64-bit write that reached beyond its eight bytes would change
    // 0xdeadbeef.
    alignas(8) std::uint32_t words[3] = {0, 0, 0xdeadbeef};
    const auto at = reinterpret_cast<csr_address>(words);
    mmio_write64(0x0102030405060708ull, at);
    EXPECT_EQ(words[0], 0x05060708u);
    EXPECT_EQ(words[1], 0x01020304u);
    EXPECT_EQ(words[2], 0xdeadbeefu);
    EXPECT_EQ(mmio_read64(at), 0x0102030405060708ull);
    // at is a byte address, so + 4 is the second word. Only the upper half changes, and the 64-bit
    // read then gives 0x99 above the old 0x05060708.
    mmio_store32(0x99, at + 4);
    EXPECT_EQ(words[1], 0x99u);
    EXPECT_EQ(mmio_read64(at), 0x0000009905060708ull);
}

TEST_F(CsrTest, MappedPathUsesTheBarFromTheDriver) {
    // The mode must be set before csr_init_by_device, which chooses between mapping and driver
    // requests at that moment.
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    // The BAR lies above 2 GiB; a pre-set marker in the window makes the card indirect.
    sim_files::set_window_u32(state_dir(), default_bar_start, 0x9208, 0xcafecafe);
    csr_context csr;
    ASSERT_EQ(csr_init_by_device(node_, &csr), 0);

    ASSERT_NE(csr.map_base, nullptr);
    const auto base = reinterpret_cast<csr_address>(csr.map_base);
    // fd is 0 on this path, so map_base, not fd, tells the two paths apart.
    EXPECT_EQ(csr.fd, 0);
    EXPECT_EQ(csr.length, 0x10000u);
    // Here the block fields are addresses inside the mapping. Code that adds a register offset to
    // a block field therefore works on both paths without change.
    EXPECT_EQ(csr.block_0000, base);
    EXPECT_EQ(csr.block_2000, base + 0x2000);
    EXPECT_EQ(csr.block_4000, base + 0x4000);
    EXPECT_EQ(csr.block_8000, base + 0x8000);
    EXPECT_EQ(csr.indirect, 1);
    EXPECT_EQ(sim_files::window_u32(state_dir(), default_bar_start, 0x8ffc), 0xffcu);
    // No register request: the BAR location and one map of the whole window.
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{bar_code, ZCDSIM_OP_MMAP}));
    EXPECT_EQ(window_maps(ZCDSIM_OP_MMAP), (maps{{default_bar_start, 0x10000}}));

    // block_2000 + 0x10 is window offset 0x2010, where the value is then found through the
    // simulator's own view of the memory.
    csr_write32(&csr, 0xabcd, csr.block_2000 + 0x10);
    EXPECT_EQ(sim_files::window_u32(state_dir(), default_bar_start, 0x2010), 0xabcdu);
    csr_unmap(&csr);
    EXPECT_EQ(csr.map_base, nullptr);
    EXPECT_EQ(window_maps(ZCDSIM_OP_MUNMAP).size(), 1u);
}

TEST_F(CsrTest, UsableBarIsRequiredBeforeMapping) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    struct bar_case {
        const char *name;
        const char *bar;  // JSON of nodes.0.card.bar, or null for a failing request
        const char *message;
    };
    // Each case breaks one thing. 4026531840 is 0xf0000000, the normal start, and 65536 is the
    // 0x10000 bytes the window needs, so 4096 is too short even though the BAR itself is valid.
    const bar_case cases[] = {
        {"length_zero", R"({"start": 4026531840, "length": 0})",
         "error: failed to retrieve PCI bar info.\n"},
        {"start_zero", R"({"start": 0, "length": 65536})",
         "error: failed to retrieve PCI bar info.\n"},
        {"shorter_than_the_window", R"({"start": 4026531840, "length": 4096})",
         "error: failed to retrieve PCI bar info.\n"},
        {"request_fails", nullptr, "error: unable to read PCI info\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults outlive a loop pass unless they are used up, so each case starts without any.
        ASSERT_EQ(zcdsim_clear_faults(), 0);
        if (c.bar != nullptr) {
            set_json("nodes.0.card.bar", c.bar);
        } else {
            fail(0, bar_code, EIO);
        }
        clear_log();
        csr_context csr;
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(csr_init_by_device(node_, &csr), -1);
        EXPECT_EQ(err.finish(), c.message);
        EXPECT_EQ(codes(), (std::vector<std::uint32_t>{bar_code}));  // nothing else touched
    }
}

TEST_F(CsrTest, ReadOnlyDevMemTakesTheDriverPath) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_READ_ONLY), 0);
    csr_context csr;
    ASSERT_EQ(csr_init_by_device(node_, &csr), 0);
    // Mapping needs write access. With a read-only /dev/mem, set-up falls back to driver requests
    // and does not fail; the two logged accesses are the select write and the version read.
    EXPECT_EQ(csr.map_base, nullptr);
    EXPECT_EQ(register_log().size(), 2u);
    csr_fini(&csr);
}

TEST_F(CsrTest, OwnedNodeSurvivesUnmapAndIsClosedByFini) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    csr_context csr;
    // The context opens node 1 itself, apart from the fixture's node_, and so has the duty to
    // close it. That duty is recorded in owns_device.
    ASSERT_EQ(csr_init_by_index(1, &csr), 0);
    ASSERT_NE(csr.map_base, nullptr);
    ASSERT_EQ(csr.owns_device, 1u);
    uzcd_device *owned = csr.device;

    clear_log();
    csr_unmap(&csr);
    EXPECT_EQ(csr.map_base, nullptr);
    // The window is unmapped; the node stays open.
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{ZCDSIM_OP_MUNMAP}));
    EXPECT_EQ(csr.device, owned);

    clear_log();
    // csr_fini after csr_unmap is allowed: with map_base already null it does not unmap again, and
    // the close is the only operation logged.
    csr_fini(&csr);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{ZCDSIM_OP_CLOSE}));
    EXPECT_EQ(csr.owns_device, 0u);
    EXPECT_EQ(csr.fd, 0);
}

TEST_F(CsrTest, OpenersReportANodeThatDoesNotOpen) {
    // Both openers return -1, but each message names what the caller passed: the index for one,
    // the path for the other. The capture holds both messages in call order.
    ASSERT_EQ(zcdsim_set_node_present(7, 0), 0);
    csr_context csr;
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(csr_init_by_index(7, &csr), -1);
    EXPECT_EQ(csr_init_by_name("/dev/zcd7", &csr), -1);
    EXPECT_EQ(err.finish(), "error: unable to open device 7\nerror: unable to open /dev/zcd7\n");
}

TEST_F(CsrTest, OpenerClosesItsNodeWhenTheSetUpFails) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    // A BAR start of 0 is refused after the node has been opened, which is the point where the
    // opener has something to give back.
    set_json("nodes.1.card.bar", R"({"start": 0, "length": 65536})");
    csr_context csr;
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(csr_init_by_index(1, &csr), -1);
    err.finish();
    const auto c = codes();
    ASSERT_FALSE(c.empty());
    // The close must be the last operation. On failure the opener has released the node itself and
    // cleared owns_device, so the caller has no node to close.
    EXPECT_EQ(c.back(), static_cast<std::uint32_t>(ZCDSIM_OP_CLOSE));
    EXPECT_EQ(csr.owns_device, 0u);
}

// A table entry as a scan leaves it for node 0 of the default profile.
pcidev_entry entry_for_node0() {
    pcidev_entry e;
    // Fields not set below stay 0, so with bus 1 the entry describes function 0000:01:00.0. The
    // index of 1 does not match the node name; it matters only when name is empty.
    std::memset(&e, 0, sizeof e);
    e.domain = 0;
    e.bus = 1;
    e.index = 1;
    std::strcpy(e.name, "/dev/zcd0");
    return e;
}

TEST_F(CsrTest, TableEntryMapsBar5OrFallsBackToBar0) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    const pcidev_entry entry = entry_for_node0();
    struct bar_case {
        const char *name;
        std::vector<sim_files::resource_line> lines;
        std::uint64_t mapped_start;
    };
    std::vector<sim_files::resource_line> both = sim_files::one_bar(0, 0xe0000000, 0x10000);
    // The end address in a resource line is inclusive: 0x1f000ffff - 0x1f0000000 + 1 gives the
    // required 0x10000 bytes. The start lies above 4 GiB, so a 32-bit address would lose its top
    // digit.
    both[5] = {0x1f0000000ull, 0x1f000ffffull, sim_files::memory_bar};
    std::vector<sim_files::resource_line> bar5_io = both;
    // Start and end stay usable, so the flags alone must send the choice back to BAR 0.
    bar5_io[5].flags = 0x101;  // an I/O BAR
    const bar_case cases[] = {
        {"bar5_memory", both, 0x1f0000000ull},
        {"bar5_start_zero", sim_files::one_bar(0, 0xe0000000, 0x10000), 0xe0000000},
        {"bar5_not_memory", bar5_io, 0xe0000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim_files::write_resource(state_dir(), "0000:01:00.0", c.lines);
        // The window is passive, so 0x9208 holds exactly what is stored here. With 0 there, each
        // case sets up as a direct card.
        sim_files::set_window_u32(state_dir(), c.mapped_start, 0x9208, 0);
        clear_log();
        csr_context csr;
        ASSERT_EQ(csr_init_by_pci_device(&entry, &csr), 0);
        EXPECT_EQ(window_maps(ZCDSIM_OP_MMAP), (maps{{c.mapped_start, 0x10000}}));
        ASSERT_NE(csr.map_base, nullptr);
        // The table entry alone was enough to find the BAR and map it, so no node was opened and
        // there is none to close.
        EXPECT_EQ(csr.device, nullptr);
        EXPECT_EQ(csr.owns_device, 0u);
        EXPECT_EQ(csr.length, 0x10000u);
        EXPECT_EQ(sim_files::window_u32(state_dir(), c.mapped_start, 0x8ffc), 0xffcu);
        csr_unmap(&csr);
    }
}

TEST_F(CsrTest, TableEntryOfTheDefaultSystemMapsItsWindow) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    const pcidev_entry entry = entry_for_node0();
    csr_context csr;
    ASSERT_EQ(csr_init_by_pci_device(&entry, &csr), 0);
    // The resource file of the default system gives the same start as the driver's BAR answer for
    // node 0. csr_fini then removes the mapping without an earlier csr_unmap.
    EXPECT_EQ(window_maps(ZCDSIM_OP_MMAP), (maps{{default_bar_start, 0x10000}}));
    csr_fini(&csr);
    EXPECT_EQ(window_maps(ZCDSIM_OP_MUNMAP).size(), 1u);
}

TEST_F(CsrTest, TableEntryMappedPathFailures) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    const pcidev_entry entry = entry_for_node0();
    csr_context csr;
    {
        // No resource file for the function.
        std::filesystem::remove(std::filesystem::path(state_dir()) /
                                "root/sys/bus/pci/devices/0000:01:00.0/resource");
        zarn::test::stream_capture err(stderr);
        // This opener passes on a negative errno when the BAR cannot be read, where the node
        // openers return -1. Callers should test for non-zero, not for -1.
        EXPECT_EQ(csr_init_by_pci_device(&entry, &csr), -ENOENT);
        EXPECT_EQ(err.finish(), std::string("pcidev_read_bar: ") + std::strerror(ENOENT) + "\n");
    }
    {
        // A BAR shorter than the window is refused before it is mapped.
        sim_files::write_resource(state_dir(), "0000:01:00.0",
                                  sim_files::one_bar(0, 0xe0000000, 0x1000));
        clear_log();
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(csr_init_by_pci_device(&entry, &csr), -EINVAL);
        EXPECT_EQ(err.finish(), "error: failed to mmap memory\n");
        EXPECT_TRUE(window_maps(ZCDSIM_OP_MMAP).empty());
    }
}

TEST_F(CsrTest, TableEntryWithoutDevMemOpensItsNode) {
    pcidev_entry entry = entry_for_node0();
    csr_context csr;
    // No window mode is set in this test, so the entry's node is opened and the set-up is the same
    // write and read as on any driver path. The context owns that node.
    ASSERT_EQ(csr_init_by_pci_device(&entry, &csr), 0);
    EXPECT_EQ(csr.map_base, nullptr);
    ASSERT_NE(csr.device, nullptr);
    EXPECT_EQ(csr.owns_device, 1u);
    EXPECT_EQ(csr.fd, csr.device->fd);
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{{true, 0x8ffc, 2, 0xffc}, {false, 0x9208, 2, 0}}));
    // The context is used again below, so its node must be closed before another set-up overwrites
    // the pointer.
    csr_fini(&csr);

    // An empty name falls back to the node of the entry's index; a missing node is named.
    entry.name[0] = '\0';
    entry.index = 9;
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(csr_init_by_pci_device(&entry, &csr), -1);
    EXPECT_EQ(err.finish(), "error: cannot stat /dev/zcd9.  Is kivara-zarn loaded?\n");
}

}  // namespace
