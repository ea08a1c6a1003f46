// The option-ROM reader of the device base handle over simulated NOR content: base and
// layout registers, header checks, trailer, and the register mapping it leaves as it found.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "nor_control.h"
#include "qim/driver/uzcd_requests.hpp"
#include "test_device.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {
namespace {

// Each parameterised case shapes the simulated card first, with register overrides and then a
// fixture image in flash, and only then runs load_optrom_info on a fresh test_device and compares
// the stored attributes with the case's row. The order matters because the device opens its node
// when the reader maps registers, so the card must be in its final state by then. An attribute
// that was not stored is told apart from one stored as zero. The remaining tests use the
// simulator's own image, a mapping or flash window that is already held, an absent node, and the
// FPGA version record.
constexpr uint32_t default_base = 0x1E00000;

// The defaults form an image the reader accepts in full, so a case changes one member and any
// difference in the result comes from that member. With size_units 3 the trailer lies 3 * 512 =
// 1536 bytes after the base, at 0x1E00600 for default_base.
struct fixture_rom {
    uint16_t signature = 0xAA55;
    uint16_t size_units = 3;
    uint32_t efi_signature = 0x0EF1;
    uint32_t trailer_magic = 0xEF10B001;
    std::array<uint32_t, 5> version{6, 0, 21, 3117, 5};  // major, minor, micro, revision, kind
};

// Stores V low byte first whatever the host's byte order: 0x0EF1 becomes F1 0E 00 00. There is no
// bounds check, so AT + 4 must not exceed the size of B.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Header and trailer of an option ROM at BASE, written straight into the simulated flash.
void write_rom(uint32_t base, const fixture_rom &rom) {
    std::vector<uint8_t> header(28, 0);
    header[0] = static_cast<uint8_t>(rom.signature);
    header[1] = static_cast<uint8_t>(rom.signature >> 8);
    header[2] = static_cast<uint8_t>(rom.size_units);
    header[3] = static_cast<uint8_t>(rom.size_units >> 8);
    put32(header, 4, rom.efi_signature);
    // ASSERT_EQ leaves only the function it stands in and needs that function to return void,
    // which is why this helper returns nothing.
    ASSERT_EQ(zcdsim_nor_write(0, base, header.data(), header.size()), 0);
    std::vector<uint8_t> trailer(24, 0);
    put32(trailer, 0, rom.trailer_magic);
    for (size_t i = 0; i < 5; ++i) {
        put32(trailer, 4 + 4 * i, rom.version[i]);
    }
    // The trailer's place follows from the size the header claims, so a case with another size
    // still has its trailer where a reader trusting that size would look. Size 2047 puts it
    // 1048064 bytes after the base, size 2048 exactly 1 MiB after it.
    ASSERT_EQ(zcdsim_nor_write(0, base + rom.size_units * 512u, trailer.data(), trailer.size()), 0);
}

// One row of the table: what to put on the card, then what the device must hold afterwards. The
// flash address is given separately from the register override, so a row that moves the base has
// to change both.
struct optrom_case {
    const char *name;
    const char *registers;           // nodes.0.card.registers, or null
    std::optional<fixture_rom> rom;  // written at the base the card reports
    uint32_t rom_at;
    // Expected store; -1: not stored.
    int base_supported;
    // Wider than the 32-bit address, so that -1 for "not stored" cannot collide with a real base.
    int64_t base_addr;
    // Three outcomes: 1 and 0 are stored values, while -1 means the reader stored no flag at all
    // because the image was not accepted.
    int enabled;
    const char *version;  // null: no version attributes
    uint32_t revision;
};

class OptromInfo : public zcdsim::test::SimTest,
                   public ::testing::WithParamInterface<optrom_case> {};

// This and the three helpers below change a single member of the valid fixture, so each refusal
// can be traced to one check.
fixture_rom with_signature(uint16_t signature) {
    fixture_rom rom;
    rom.signature = signature;
    return rom;
}
fixture_rom with_size(uint16_t units) {
    fixture_rom rom;
    rom.size_units = units;
    return rom;
}
fixture_rom with_efi(uint32_t efi) {
    fixture_rom rom;
    rom.efi_signature = efi;
    return rom;
}
fixture_rom with_magic(uint32_t magic) {
    fixture_rom rom;
    rom.trailer_magic = magic;
    return rom;
}

// Refusals are not errors here: every row expects the call to return 0, and a bad image shows only
// in which attributes are missing.
TEST_P(OptromInfo, StoresWhatTheRegistersAndTheFlashHold) {
    const optrom_case &c = GetParam();
    zcdsim_log_enable(0);
    // No option ROM of the simulator's own: the case's fixture is the only content.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.nor", R"({"optrom": false})"), 0);
    if (c.registers != nullptr) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers", c.registers), 0);
    }
    if (c.rom) {
        write_rom(c.rom_at, *c.rom);
    }
    test_device device;
    qim_error_t err{};
    EXPECT_EQ(load_optrom_info(device, &err), 0u);
    EXPECT_EQ(device.map_count(), 0);  // mapped for the call, unmapped again

    uint8_t flag = 0;
    // A false return means the attribute is absent and is turned into -1. The conditional has type
    // int, so a stored 0 or 1 stays distinct from it.
    EXPECT_EQ(device.read_bool_value(ZARN_FIELD_OPTROM_BASE_SUPPORTED, &flag) ? flag : -1,
              c.base_supported);
    EXPECT_EQ(device.read_bool_value(ZARN_FIELD_OPTROM_ENABLED, &flag) ? flag : -1, c.enabled);
    uint32_t base = 0;
    EXPECT_EQ(device.read_u32_value(ZARN_FIELD_OPTROM_BASE_ADDR, &base) ? int64_t{base} : -1,
              c.base_addr);
    const char *text = nullptr;
    // The text, the revision and the numeric parts are expected to appear or stay away together; a
    // text without a revision would be a partial store.
    if (c.version == nullptr) {
        EXPECT_FALSE(device.has_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION));
        EXPECT_FALSE(device.has_u32_value(ZARN_FIELD_OPTROM_CURRENT_REVISION));
        EXPECT_FALSE(device.has_u32_value(ZARN_FIELD_OPTROM_CURRENT_MAJOR_VER));
    } else {
        ASSERT_TRUE(device.read_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION, &text));
        EXPECT_STREQ(text, c.version);
        uint32_t v = 0;
        EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_OPTROM_CURRENT_REVISION, &v));
        EXPECT_EQ(v, c.revision);
        EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_OPTROM_CURRENT_MAJOR_VER, &v));
        // The three parts are compared with the fixture's default version, not with the row, so a
        // row that expects a version must leave fixture_rom::version as it is.
        EXPECT_EQ(v, 6u);
        EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_OPTROM_CURRENT_MINOR_VER, &v));
        EXPECT_EQ(v, 0u);
        EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_OPTROM_CURRENT_MICRO_VER, &v));
        EXPECT_EQ(v, 21u);
    }
    zcdsim_nor_stats stats{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &stats), 0);
    // Checked for refused images too: a reader that gives up early must still have used the flash
    // correctly up to that point.
    EXPECT_EQ(stats.protocol_errors, 0u) << stats.last_protocol_error;
}

constexpr int64_t none = -1;

// The rows sit on both sides of each limit. Layout 131 is 0x83, which without its high bit is 3
// and has a base register, while 2 has none. EFI value 0x10EF1 agrees with the valid one in its
// low 16 bits, so it is refused only if all 32 are compared. The swapped signature 0x55AA still
// yields versions but stores enabled as 0, whereas 0xAA56 yields neither. Base 12582912 is
// 0xC00000, the address where that row's image is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptromInfo,
    ::testing::Values(optrom_case{"valid", nullptr, fixture_rom{}, default_base, 1, default_base, 1,
                                  "6.0.21", 3117},
                      optrom_case{"unprogrammed_base_register",
                                  R"({"values": {"0x9248": 3405695742}})", fixture_rom{},
                                  default_base, 1, default_base, 1, "6.0.21", 3117},
                      optrom_case{"base_elsewhere", R"({"values": {"0x9248": 12582912}})",
                                  fixture_rom{}, 0xC00000, 1, 0xC00000, 1, "6.0.21", 3117},
                      optrom_case{"layout_high_bit_ignored", R"({"values": {"0x9200": 131}})",
                                  fixture_rom{}, default_base, 1, default_base, 1, "6.0.21", 3117},
                      optrom_case{"layout_without_base", R"({"values": {"0x9200": 2}})",
                                  fixture_rom{}, default_base, 0, none, 0, nullptr, 0},
                      optrom_case{"no_option_rom", R"({"values": {"0x9248": 0}})", fixture_rom{},
                                  default_base, 0, none, 0, nullptr, 0},
                      optrom_case{"swapped_signature", nullptr, with_signature(0x55AA),
                                  default_base, 1, default_base, 0, "6.0.21", 3117},
                      optrom_case{"other_signature", nullptr, with_signature(0xAA56), default_base,
                                  1, default_base, none, nullptr, 0},
                      optrom_case{"image_size_2047", nullptr, with_size(2047), default_base, 1,
                                  default_base, 1, "6.0.21", 3117},
                      optrom_case{"image_size_2048", nullptr, with_size(2048), default_base, 1,
                                  default_base, none, nullptr, 0},
                      optrom_case{"efi_signature_wrong", nullptr, with_efi(0x10EF1), default_base,
                                  1, default_base, none, nullptr, 0},
                      optrom_case{"trailer_magic_wrong", nullptr, with_magic(0xEF10B000),
                                  default_base, 1, default_base, none, nullptr, 0},
                      optrom_case{"indirect_card", R"({"indirect": true, "values": {"0x9208": 1}})",
                                  fixture_rom{}, default_base, 1, default_base, 1, "6.0.21", 3117}),
    [](const auto &info) { return std::string(info.param.name); });

class OptromMapping : public zcdsim::test::SimTest {};

// The versions of a simulated card's own option ROM are those of its state.
TEST_F(OptromMapping, SimulatedCardDecodesToItsOwnOptionRom) {
    zcdsim_log_enable(0);
    // Here the simulator builds the image itself, so the reader is checked against a layout that
    // write_rom did not produce. Size 64 and version 3.14.1 differ from the fixture's values, so a
    // result left over from the fixture could not pass.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.nor",
                              R"({"optrom": {"size_units": 64, "version": [3, 14, 1, 592, 5]}})"),
              0);
    test_device device;
    EXPECT_EQ(load_optrom_info(device, nullptr), 0u);
    const char *text = nullptr;
    ASSERT_TRUE(device.read_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION, &text));
    EXPECT_STREQ(text, "3.14.1");
    uint32_t revision = 0;
    EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_OPTROM_CURRENT_REVISION, &revision));
    EXPECT_EQ(revision, 592u);
}

// A mapping the caller holds is used and kept; a failed mapping is the answer.
TEST_F(OptromMapping, UsesAHeldMappingAndReportsAFailedOne) {
    zcdsim_log_enable(0);
    test_device device;
    // Takes the first reference, so that register_context() is already non-null when the reader
    // starts.
    ASSERT_EQ(device.map_registers(nullptr), 0u);
    EXPECT_EQ(load_optrom_info(device, nullptr), 0u);
    // Still the one call made above: the reader found the held context and did not map again. The
    // count of 1 below shows that it did not release the caller's reference either.
    EXPECT_EQ(device.map_calls, 1);
    EXPECT_EQ(device.map_count(), 1);
    EXPECT_TRUE(device.has_bool_value(ZARN_FIELD_OPTROM_ENABLED));
    device.unmap_registers(nullptr);

    test_device absent;
    // The device has to be unmapped before the node goes away. The second handle opens nothing
    // until it maps, so constructing it before this line is harmless.
    ASSERT_EQ(zcdsim_set_node_present(0, 0), 0);
    qim_error_t err{};
    // The local variable err does not hide the error codes, since a name before :: is looked up
    // only among namespaces and types.
    EXPECT_EQ(load_optrom_info(absent, &err), err::internal_failure);
    EXPECT_EQ(err.code, err::internal_failure);
    // Mapping comes before any store, so a failed one leaves the handle without even the flag that
    // a card lacking a base would get.
    EXPECT_FALSE(absent.has_bool_value(ZARN_FIELD_OPTROM_BASE_SUPPORTED));
}

// While another user holds the card's NOR window (a programmer on its own node), the reader
// drives none of its cycles and leaves the versions unavailable; once the window is free
// again it reads them. Both users' register contexts are on their own opens of the node, as
// two processes' (or two handles') would be.
TEST_F(OptromMapping, AWindowHeldElsewhereIsNeitherDrivenNorMisread) {
    zcdsim_log_enable(0);
    uzcd_device *programmer_node = uzcd_open("/dev/zcd0");
    ASSERT_NE(programmer_node, nullptr);
    csr_context programmer{};
    ASSERT_EQ(csr_init_by_device(programmer_node, &programmer), 0);
    ASSERT_EQ(nor_window_open(&programmer), 0);
    zcdsim_nor_stats before{};
    // Taken after the window was opened, so the programmer's own accesses are already counted and
    // any increase belongs to the reader.
    ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);

    test_device reader;
    EXPECT_EQ(load_optrom_info(reader, nullptr), 0u);
    EXPECT_FALSE(reader.has_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION));
    // The base attributes come from registers outside the flash window, so they are stored
    // although the versions are not, and the call still returns 0.
    EXPECT_TRUE(reader.has_bool_value(ZARN_FIELD_OPTROM_BASE_SUPPORTED));
    zcdsim_nor_stats after{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
    EXPECT_EQ(after.register_accesses, before.register_accesses);

    // The window must be free before the next load, or that load would leave the versions out as
    // well.
    nor_window_close(&programmer);
    // A fresh handle, so the version found below can only come from this second load.
    test_device later;
    EXPECT_EQ(load_optrom_info(later, nullptr), 0u);
    EXPECT_TRUE(later.has_string_value(ZARN_FIELD_OPTROM_CURRENT_VERSION));
    // Teardown runs in reverse of setup: the window is already closed, then the context goes, then
    // the node it was made on.
    csr_fini(&programmer);
    uzcd_close(programmer_node);
}

// The 'h'157 answer of a simulated card decodes to the FPGA version its state holds; a card
// without a waiting image answers the unprogrammed words.
TEST_F(OptromMapping, SimulatedFpgaVersionsDecode) {
    const struct {
        const char *fpga;
        qim_error_code_t code;
        const char *text;
    } cases[] = {{R"({"version": "3.9.9", "revision": 5})", 0, "3.9.9"},
                 {"null", err::not_implemented, nullptr}};
    for (const auto &c : cases) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.fpga", c.fpga), 0);
        uzcd_device *node = uzcd_open("/dev/zcd0");
        ASSERT_NE(node, nullptr);
        fpga_version_record record{};
        ASSERT_EQ(uzcd_fpga_versions(node->fd, &record), 0);
        // The answer was copied into the local record, so the node can be closed before decoding,
        // which works on those bytes alone.
        uzcd_close(node);
        // Made anew for each case; otherwise the version stored by the first case would still be
        // there when the second expects none.
        test_device device;
        EXPECT_EQ(decode_fpga_versions(device, reinterpret_cast<const uint8_t *>(&record)), c.code);
        const char *text = nullptr;
        // Compares presence with expectation: for the null case the read must return false, which
        // equals the false on the right.
        EXPECT_EQ(device.read_string_value(ZARN_FIELD_FPGA_UNACTIVATED_VERSION, &text),
                  c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
            uint32_t revision = 0;
            EXPECT_TRUE(device.read_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_REVISION, &revision));
            EXPECT_EQ(revision, 5u);
        }
    }
}

}  // namespace
}  // namespace zarn::test
