// The device groups' record decoders, fed with records built byte by byte at the driver's
// offsets: what each stores, what it leaves unavailable, and the conversions at their edges.
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <cmath>
#include <optional>

#include "kiv_test_support.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"

using namespace kiv_test;
using namespace zarn;

namespace {

// Checks the functions that turn raw driver records into field values in a store. A test fills a
// record at fixed offsets, hands it to one decoder and reads the fields back through typed helpers
// that return an optional, so a field left unavailable (nullopt) is told apart from a stored zero.
// Values the record does not carry, such as the current time, the required bandwidth or the rated
// endurance, are passed in as arguments, which keeps the results repeatable. A store keeps what
// earlier decoders wrote, so checks for absence need a fresh store or must come before the call
// that stores the field.
constexpr std::optional<std::uint64_t> none64 = std::nullopt;

// ---- Status (group 33) ----------------------------------------------------------------------

struct status_case {
    const char *what;
    // Raw state code. For code 6 the cases also vary the minimal flag and the mode word, which
    // turn the expected state from 2 into 5 or 4.
    std::uint32_t state;
    // Signed on purpose: zero and negative values are expected to store no percentage, while 40 is
    // stored as 40.
    std::int32_t progress;
    std::uint32_t mode;
    std::uint32_t reason;
    std::uint8_t minimal;
    // Empty for the codes 0, 3 and 11, which have no mapping; the decoder must leave the field out
    // rather than store a default.
    std::optional<std::uint64_t> kiv_state;
    // Expected only when the minimal flag is set. With the flag set and a reason word of 0, the
    // field is present and holds 0.
    std::optional<std::uint64_t> minimal_reason;
    std::optional<std::uint16_t> progress_pct;
};

class StatusDecoder : public ::testing::TestWithParam<status_case> {};

// The state word and the progress word are independent: code 2 with progress 40 stores both, and
// code 6 with progress -5 stores the state alone.
TEST_P(StatusDecoder, MapsStateReasonAndProgress) {
    const status_case &c = GetParam();
    const auto record = record_bytes(40)
                            .u32(4, c.state)
                            .u32(8, static_cast<std::uint32_t>(c.progress))
                            .u32(24, c.mode)
                            .u32(28, c.reason)
                            .u8(32, c.minimal)
                            .as<uzcd_status_record>();
    store s;
    decode_status(s, record);
    EXPECT_EQ(u64(s, ZARN_FIELD_KIV_STATE), c.kiv_state);
    EXPECT_EQ(u64(s, ZARN_FIELD_MINIMAL_MODE_REASON), c.minimal_reason);
    EXPECT_EQ(u16(s, ZARN_FIELD_CLIENT_PROGRESS_PCT), c.progress_pct);
}

// Bits 1 and 2 of the reason word trade places, so 0b010 reads 0b100 and 0b110 looks unchanged.
// For 0xffffc009 the mask 0x3ff9 leaves 0x0009, bits 0 and 3. The minimal flag is tested before
// the mode word: with both set the state is 5, not 4. Progress 0x10005 is positive as a whole and
// is then cut to its low 16 bits, giving 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusDecoder,
    ::testing::Values(
        status_case{"minimal 0b110 stays", 6, 0, 0, 0b110, 1, 5, 0b110, std::nullopt},
        status_case{"bit 1 becomes bit 2", 6, 0, 0, 0b010, 1, 5, 0b100, std::nullopt},
        status_case{"bit 2 becomes bit 1", 6, 0, 0, 0b100, 1, 5, 0b010, std::nullopt},
        status_case{"bits 0 and 3..13 kept, 14 up dropped", 6, 0, 0, 0xffffc009u, 1, 5,
                    0x3ff9u & 0xc009u, std::nullopt},
        status_case{"minimal wins over busy", 6, 0, 2, 0, 1, 5, 0, std::nullopt},
        status_case{"busy mode word", 6, 0, 2, 0, 0, 4, none64, std::nullopt},
        status_case{"mode word 1 is not busy", 6, 0, 1, 0, 0, 2, none64, std::nullopt},
        status_case{"detached", 1, 0, 0, 0, 0, 0, none64, std::nullopt},
        status_case{"attaching 2", 2, 40, 0, 0, 0, 1, none64, 40},
        status_case{"attaching 4", 4, 0, 0, 0, 0, 1, none64, std::nullopt},
        status_case{"attaching 5", 5, 0, 0, 0, 0, 1, none64, std::nullopt},
        status_case{"detaching", 7, 0, 0, 0, 0, 3, none64, std::nullopt},
        status_case{"shutdown 8", 8, 0, 0, 0, 0, 7, none64, std::nullopt},
        status_case{"shutdown 9", 9, 0, 0, 0, 0, 7, none64, std::nullopt},
        status_case{"failed", 10, 0, 0, 0, 0, 6, none64, std::nullopt},
        status_case{"code 0", 0, 0, 0, 0, 0, none64, none64, std::nullopt},
        status_case{"code 3", 3, 0, 0, 0, 0, none64, none64, std::nullopt},
        status_case{"code 11", 11, 0, 0, 0, 0, none64, none64, std::nullopt},
        status_case{"negative progress", 6, -5, 0, 0, 0, 2, none64, std::nullopt},
        status_case{"progress keeps its low 16 bits", 6, 0x10005, 0, 0, 0, 2, none64, 5}),
    [](const auto &info) {
        // gtest rejects parameter names with spaces or punctuation and also duplicate names, so
        // the labels must still differ after the replacement below.
        std::string name = info.param.what;
        for (char &ch : name) {
            // The cast matters because std::isalnum is undefined for a negative char.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// ---- Write throttling (group 45) --------------------------------------------------------------

TEST(ThrottlingDecoder, ReasonTableAndTimesSinceLastThrottling) {
    // Codes are not passed straight through: 9 has no meaning of its own and reads 0, 10 moves
    // down to 9, and values past the table, such as 11 and 200, read 0.
    struct {
        std::uint32_t reason;
        std::uint64_t expected;
    } const reasons[] = {{0, 0}, {1, 1}, {5, 5}, {8, 8}, {9, 0}, {10, 9}, {11, 0}, {200, 0}};
    for (const auto &r : reasons) {
        store s;
        decode_throttling(s, record_bytes(40).u32(4, r.reason).as<kiv_throttling_record>(), 0);
        EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_THROTTLING_REASON), r.expected) << r.reason;
    }
    // The state has its own table, which ends at 2; 3 falls back to 0 and is still stored.
    struct {
        std::uint32_t state;
        std::uint64_t expected;
    } const states[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    for (const auto &st : states) {
        store s;
        decode_throttling(s, record_bytes(40).u32(0, st.state).as<kiv_throttling_record>(), 0);
        EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_THROTTLING_STATE), st.expected) << st.state;
    }

    // A fixed clock makes the elapsed time exact: a last event at now - 90 must come out as 90
    // seconds.
    const std::int64_t now = 1'800'000'000;
    store s;
    // Offsets 8 and 16 hold the power count and time, 24 and 32 the thermal pair. The power time
    // is filled in although its count is 0, to show that the count decides: without that rule the
    // field would read 100,000,000 seconds instead of being absent.
    decode_throttling(s,
                      record_bytes(40)
                          .u64(8, 0)
                          .u32(16, 1'700'000'000)
                          .u64(24, 7)
                          .u32(32, static_cast<std::uint32_t>(now - 90))
                          .as<kiv_throttling_record>(),
                      now);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_PWR_THROTTLING_COUNT), 0u);
    EXPECT_EQ(u32(s, ZARN_FIELD_WRITE_PWR_THROTTLING_SEC_SINCE_LAST), std::nullopt);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_THERMAL_THROTTLING_COUNT), 7u);
    EXPECT_EQ(u32(s, ZARN_FIELD_WRITE_THERMAL_THROTTLING_SEC_SINCE_LAST), 90u);
}

// ---- PCIe link (group 34) -----------------------------------------------------------------

struct link_case {
    // Known codes are stored one lower: code 1 gives speed 0 and code 3 gives speed 2.
    std::uint32_t speed_code;
    std::uint8_t lanes;
    // Comes from the caller and not from the record; it is the bandwidth needed for class 2.
    float required;
    // In milliwatts, stored as watts: 25000 gives 25.0. Zero means no figure, so the field stays
    // absent.
    std::uint32_t slot_mw;
    std::optional<std::uint64_t> speed;
    std::optional<float> bandwidth;
    // 2 when the bandwidth reaches the required value, 1 when it reaches only the minimum, empty
    // when there is no bandwidth to judge.
    std::optional<std::uint64_t> compatibility;
    std::optional<float> slot_watts;
};

TEST(PcieLinkDecoder, SpeedBandwidthClassAndSlotPower) {
    // The table below is worked out from these two constants, so they are pinned first. Its first
    // and third rows land exactly on them, 1000 and 250, which shows that both limits are
    // inclusive.
    EXPECT_FLOAT_EQ(default_required_pcie_bandwidth, 1000.0f);
    EXPECT_FLOAT_EQ(minimum_pcie_bandwidth, 250.0f);
    const float deflt = default_required_pcie_bandwidth;
    // At speed index 0 each lane counts for 250, so four lanes give 1000 and one lane gives 250.
    const link_case cases[] = {
        // x4 at 2.5 GT/s meets the default requirement.
        {1, 4, deflt, 25000, 0, 1000.0f, 2, 25.0f},
        // An unknown speed code stores no speed and computes with index 0.
        {4, 4, deflt, 0, std::nullopt, 1000.0f, 2, std::nullopt},
        // x1 reaches only the minimum.
        {1, 1, deflt, 0, 0, 250.0f, 1, std::nullopt},
        // A card that asks for more than the link gives.
        {1, 4, 2000.0f, 0, 0, 1000.0f, 1, std::nullopt},
        // No lanes: no bandwidth and no class.
        {3, 0, deflt, 0, 2, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const link_case &c : cases) {
        store s;
        decode_pcie_link(s,
                         record_bytes(104)
                             .u32(36, c.speed_code)
                             .u8(40, c.lanes)
                             .u32(44, c.slot_mw)
                             .as<kiv_pcie_link_record>(),
                         c.required);
        // The lane count is converted to int because a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(::testing::Message() << "code " << c.speed_code << " x" << int(c.lanes));
        EXPECT_EQ(u64(s, ZARN_FIELD_PCIE_LINK_SPEED_GTPS), c.speed);
        // The lane count is stored even when it is 0, unlike the bandwidth and class derived from
        // it.
        EXPECT_EQ(u8(s, ZARN_FIELD_PCIE_LINK_LANES), c.lanes);
        EXPECT_EQ(f32(s, ZARN_FIELD_PCIE_BANDWIDTH_MBPS), c.bandwidth);
        EXPECT_EQ(u64(s, ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY), c.compatibility);
        EXPECT_EQ(f32(s, ZARN_FIELD_PCIE_SLOT_POWER_WATTS), c.slot_watts);
    }
}

// ---- PCI location, micro-controller versions, PCIe errors -------------------------------------

TEST(PciLocationDecoder, AddressIdsAndSlotZeroAbsent) {
    // The words at 4, 8 and 16 carry extra bits in their upper halves to show that only the low 16
    // bits are used: 0xabcd1aed gives vendor 0x1aed, 0x00012005 gives device 0x2005 and 0x00010002
    // gives domain 2. The slot byte at offset 3 is left unset.
    const auto base = record_bytes(24)
                          .u8(0, 0x05)
                          .u8(1, 0x1f)
                          .u8(2, 3)
                          .u32(4, 0xabcd1aed)
                          .u32(8, 0x00012005)
                          .u16(12, 0x1014)
                          .u16(14, 0x0413)
                          .u32(16, 0x00010002);
    store s;
    decode_pci_location(s, base.as<kiv_pci_location_record>());
    // Two hex digits for bus and device and one for the function; the domain is not part of this
    // text although it is 2 here.
    EXPECT_EQ(text(s, ZARN_FIELD_PCI_ADDR), "05:1f.3");
    EXPECT_EQ(u8(s, ZARN_FIELD_PCI_BUS), 0x05);
    EXPECT_EQ(u8(s, ZARN_FIELD_PCI_DEVICE), 0x1f);
    EXPECT_EQ(u8(s, ZARN_FIELD_PCI_FUNCTION), 3);
    EXPECT_EQ(u16(s, ZARN_FIELD_PCI_VENDOR_ID), 0x1aed);
    EXPECT_EQ(u16(s, ZARN_FIELD_PCI_DEVICE_ID), 0x2005);
    EXPECT_EQ(u16(s, ZARN_FIELD_PCI_DOMAIN), 0x0002);
    EXPECT_EQ(u16(s, ZARN_FIELD_PCI_SUBSYS_VENDOR_ID), 0x1014);
    EXPECT_EQ(u16(s, ZARN_FIELD_PCI_SUBSYS_DEVICE_ID), 0x0413);
    EXPECT_EQ(u8(s, ZARN_FIELD_PCI_SLOT_NUM), std::nullopt);

    store with_slot;
    // The base record is const, so the slot is set on a copy; everything else stays the same and
    // only the slot byte can explain the new field.
    auto slotted = base;
    decode_pci_location(with_slot, slotted.u8(3, 7).as<kiv_pci_location_record>());
    EXPECT_EQ(u8(with_slot, ZARN_FIELD_PCI_SLOT_NUM), 7);
}

TEST(SmpVersionsDecoder, ValidFlagGatesEverything) {
    // Each version lies in the record from its smallest part to its largest, the reverse of the
    // printed order: bytes 0, 9, 10, 2 read as 2.10.9.0. The valid flag at byte 0 is not set yet.
    const auto versions = record_bytes(24)
                              .raw(2, {4, 3, 2, 1})  // nano, micro, minor, major
                              .raw(6, {0, 9, 10, 2});
    store invalid;
    decode_smp_versions(invalid, versions.as<kiv_smp_versions_record>());
    // Walks the field ids as plain numbers, so it covers the version fields only as long as their
    // ids lie between these two.
    for (std::uint32_t id = ZARN_FIELD_SMP_APP_MAJOR_VER; id <= ZARN_FIELD_SMP_BOOT_VERSION; ++id) {
        EXPECT_FALSE(invalid.has_bool_value(id) || invalid.has_string_value(id)) << id;
    }
    store valid;
    // Same version bytes with only the flag added, which proves that the flag alone decides
    // whether anything is stored.
    auto marked = versions;
    decode_smp_versions(valid, marked.u8(0, 1).as<kiv_smp_versions_record>());
    EXPECT_EQ(text(valid, ZARN_FIELD_SMP_APP_VERSION), "1.2.3.4");
    EXPECT_EQ(u8(valid, ZARN_FIELD_SMP_APP_MAJOR_VER), 1);
    EXPECT_EQ(u8(valid, ZARN_FIELD_SMP_APP_NANO_VER), 4);
    EXPECT_EQ(text(valid, ZARN_FIELD_SMP_BOOT_VERSION), "2.10.9.0");
    EXPECT_EQ(u8(valid, ZARN_FIELD_SMP_BOOT_MINOR_VER), 10);
}

TEST(PcieErrorsDecoder, OneFlagPerBit) {
    struct {
        // Bits 0 to 3 stand for correctable, nonfatal, fatal and unrecognized, in that order. Flag
        // word 16 matches none of them but still raises the general flag, which follows from the
        // word being nonzero.
        std::uint32_t flags;
        std::uint8_t any, correctable, nonfatal, fatal, unrecognized;
    } const cases[] = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 1, 0, 1, 0, 0},
                       {4, 1, 0, 0, 1, 0}, {8, 1, 0, 0, 0, 1}, {16, 1, 0, 0, 0, 0}};
    for (const auto &c : cases) {
        store s;
        decode_pcie_errors(s, record_bytes(48).u32(24, c.flags).as<kiv_pcie_errors_record>());
        // All five fields are stored for every flag word, so a clear bit reads 0 and is not
        // reported as unavailable.
        EXPECT_EQ(u8(s, ZARN_FIELD_HAS_PCIE_ERRORS), c.any) << c.flags;
        EXPECT_EQ(u8(s, ZARN_FIELD_HAS_PCIE_CORRECTABLE_ERRORS), c.correctable) << c.flags;
        EXPECT_EQ(u8(s, ZARN_FIELD_HAS_PCIE_NONFATAL_ERRORS), c.nonfatal) << c.flags;
        EXPECT_EQ(u8(s, ZARN_FIELD_HAS_PCIE_FATAL_ERRORS), c.fatal) << c.flags;
        EXPECT_EQ(u8(s, ZARN_FIELD_HAS_PCIE_UNRECOGNIZED_REQS), c.unrecognized) << c.flags;
    }
}

// ---- Format information (group 42) -----------------------------------------------------------

TEST(FormatInfoDecoder, UnformattedStoresOnlyTheFourAlwaysValues) {
    // The format version and the sector count stay unset here, and that is what makes the record
    // count as unformatted.
    store s;
    decode_format_info(s, record_bytes(48)
                              .u8(2, 7)  // unknown index type reads 0
                              .u8(3, 1)
                              .u32(24, 512)
                              .u8(40, 1)
                              .as<kiv_format_info_record>());
    EXPECT_EQ(u32(s, ZARN_FIELD_SECTOR_SIZE_BYTES), 512u);
    EXPECT_EQ(u64(s, ZARN_FIELD_EB_INDEX_TYPE), 0u);
    EXPECT_EQ(u8(s, ZARN_FIELD_PTRIM_AVAILABLE), 1);
    EXPECT_EQ(u8(s, ZARN_FIELD_ATOMIC_WRITES_AVAILABLE), 1);
    // These must be absent rather than 0, so that a reader can tell an unformatted device from one
    // with a real size of 0.
    EXPECT_EQ(u16(s, ZARN_FIELD_FORMAT_VERSION), std::nullopt);
    EXPECT_EQ(text(s, ZARN_FIELD_FORMAT_UUID), std::nullopt);
    EXPECT_EQ(u64(s, ZARN_FIELD_SIZE_BYTES), std::nullopt);
    EXPECT_EQ(u64(s, ZARN_FIELD_SECTOR_COUNT), std::nullopt);
    EXPECT_EQ(u64(s, ZARN_FIELD_PREALLOC_RAM_REQUIRED_MB), std::nullopt);
}

TEST(FormatInfoDecoder, FormattedSizesUuidAndPreallocationIn64Bits) {
    struct {
        std::uint16_t version;
        std::uint32_t sector_size;
        std::uint64_t sector_count;
        std::uint64_t size;
        // Works out at 12.701 bytes for each sector, in units of 10^6 bytes with the fraction
        // dropped: 1,000,000 sectors need 12.701 and store 12, 250,000,000 need 3175.25 and store
        // 3175. The sector size cancels out, but a decoder that multiplies 8192 by 10^6 needs
        // 8,192,000,000, more than 32 bits hold.
        std::optional<std::uint64_t> prealloc_mb;
    } const cases[] = {
        {3, 4096, 250'000'000, 1'024'000'000'000, 1'024'000'000'000ull * 12.701 / 4'096'000'000ull},
        // Sector sizes above 4294 overflow a 32-bit product with 10^6.
        {3, 8192, 1'000'000, 8'192'000'000, 12},
        // Formatted with nothing on it: no preallocation figure.
        {3, 512, 0, 0, std::nullopt},
        // Version 0 with both numbers set still reports the size.
        {0, 512, 1'000'000'000, 512'000'000'000, 12701},
    };
    for (const auto &c : cases) {
        store s;
        decode_format_info(s, record_bytes(48)
                                  .u16(0, c.version)
                                  .u8(2, 2)
                                  .raw(8, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01,
                                           0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef})
                                  .u32(24, c.sector_size)
                                  .u64(32, c.sector_count)
                                  .as<kiv_format_info_record>());
        SCOPED_TRACE(c.sector_size);
        // The plain product of sector size and count, 8192 times 1,000,000 giving 8,192,000,000. A
        // formatted device with no sectors stores 0 here, not an absent value.
        EXPECT_EQ(u64(s, ZARN_FIELD_SIZE_BYTES), c.size);
        EXPECT_EQ(u64(s, ZARN_FIELD_SECTOR_COUNT), c.sector_count);
        EXPECT_EQ(u64(s, ZARN_FIELD_PREALLOC_RAM_REQUIRED_MB), c.prealloc_mb);
        EXPECT_EQ(u64(s, ZARN_FIELD_EB_INDEX_TYPE), 2u);
        if (c.version != 0) {
            EXPECT_EQ(u16(s, ZARN_FIELD_FORMAT_VERSION), c.version);
            // The sixteen bytes are printed in record order with no swapping inside the groups;
            // dashes follow bytes 4, 6, 8 and 10.
            EXPECT_EQ(text(s, ZARN_FIELD_FORMAT_UUID), "12345678-9abc-def0-0123-456789abcdef");
        } else {
            // The record does hold UUID bytes in this case; version 0 alone keeps them out, while
            // the sizes checked above are still reported.
            EXPECT_EQ(text(s, ZARN_FIELD_FORMAT_UUID), std::nullopt);
        }
    }
}

// ---- LEB totals (group 5) ----------------------------------------------------------------

TEST(LebTotalsDecoder, PercentagesAndFailedCounts) {
    struct {
        std::uint32_t data_total, metadata_total;
        // Passed next to the record, not read from it. They are signed so that -1 can say the
        // count is unknown.
        std::int64_t good_data, good_metadata;
        // The total needs both counts: 150 and 40 give 190, but if either one is unknown the total
        // is left out too.
        std::optional<std::uint32_t> good_data_count, good_metadata_count, total_good;
        // Good count over total: 150 of 200 is 75 and 40 of 50 is 80. A total of 0 is treated
        // differently on the two sides, as the second case shows.
        std::optional<float> data_pct, metadata_pct;
    } const cases[] = {
        {200, 50, 150, 40, 150, 40, 190, 75.0f, 80.0f},
        // No data LEBs: no percentage; no metadata LEBs: 100 %.
        {0, 0, 0, 0, 0, 0, 0, std::nullopt, 100.0f},
        // A count the driver could not give stays out, and so does what derives from it.
        {200, 50, -1, 40, std::nullopt, 40, std::nullopt, std::nullopt, 80.0f},
        {200, 50, 150, -1, 150, std::nullopt, std::nullopt, 75.0f, std::nullopt},
    };
    for (const auto &c : cases) {
        store s;
        decode_leb_totals(s,
                          record_bytes(80)
                              .u16(44, 10)
                              .u32(48, c.data_total)
                              .u16(52, 5)
                              .u32(56, c.metadata_total)
                              .as<kiv_leb_totals_record>(),
                          c.good_data, c.good_metadata);
        SCOPED_TRACE(::testing::Message() << c.good_data << "/" << c.good_metadata);
        // The totals come straight from the record and are stored even when the good counts are
        // unknown.
        EXPECT_EQ(u32(s, ZARN_FIELD_TOTAL_DATA_LEB_COUNT), c.data_total);
        EXPECT_EQ(u32(s, ZARN_FIELD_TOTAL_METADATA_LEB_COUNT), c.metadata_total);
        EXPECT_EQ(u32(s, ZARN_FIELD_GOOD_DATA_LEB_COUNT), c.good_data_count);
        EXPECT_EQ(u32(s, ZARN_FIELD_GOOD_METADATA_LEB_COUNT), c.good_metadata_count);
        EXPECT_EQ(u32(s, ZARN_FIELD_TOTAL_GOOD_LEB_COUNT), c.total_good);
        EXPECT_EQ(f32(s, ZARN_FIELD_GOOD_DATA_LEB_PCT), c.data_pct);
        EXPECT_EQ(f32(s, ZARN_FIELD_GOOD_METADATA_LEB_PCT), c.metadata_pct);
    }
}

// ---- Sensors (groups 6, 18, 29, 32, 36, 39, 40) ------------------------------------------------

// Raw words and what they read: the reading sits in the top ten bits.
constexpr std::uint16_t raw_37_9_c = 0x9e00;  // 37.897 degrees
constexpr std::uint16_t raw_41_8_c = 0xa000;  // 41.834 degrees
// The top ten bits hold 340, and a voltage step is 3/1024 V: 340 * 3 / 1024 = 0.99609375.
constexpr std::uint16_t raw_0_996_v = 0x5500;
// 256 steps of 3/1024 V, exactly 0.75.
constexpr std::uint16_t raw_0_75_v = 0x4000;

TEST(SensorDecoders, AlertValueTakesTheVoltageWhenBothKindsAreSet) {
    // Bits 0 and 3 mark a temperature, bits 1 and 2 a voltage, and bit 4 has no value to report.
    // The same raw word is read either way: its 632 steps are 37.897 degrees or 632 * 3 / 1024 =
    // 1.8515625 V. 0b00101 sets one bit of each kind and must give the voltage.
    struct {
        std::uint32_t type;
        std::optional<float> value;
    } const cases[] = {
        {0b00000, std::nullopt}, {0b00001, 37.897080f}, {0b01000, 37.897080f},
        {0b00010, 1.8515625f},   {0b00101, 1.8515625f}, {0b10000, std::nullopt},
    };
    for (const auto &c : cases) {
        store s;
        decode_sensor_alert(
            s, record_bytes(25).u32(0, c.type).u16(16, raw_37_9_c).as<kiv_sensor_record>());
        EXPECT_EQ(u32(s, ZARN_FIELD_CURRENT_SYSMON_ALERT_TYPE), c.type);
        const auto value = f32(s, ZARN_FIELD_CURRENT_SYSMON_ALERT_VALUE);
        // Presence has to match before the values are compared; stopping here also keeps the
        // dereference of the expected value below valid.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.type;
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-4) << c.type;
        }
    }
}

TEST(SensorDecoders, SetPoints) {
    // Offset 20 holds the low set point and 22 the high one, for temperatures and voltages alike.
    const auto record =
        record_bytes(25).u16(20, raw_37_9_c).u16(22, raw_41_8_c).as<kiv_sensor_record>();
    store s;
    decode_temp_setpoints(s, record);
    decode_overtemp_setpoints(s, record);
    // Three of the temperature fields derive from the high word, 41.834 degrees: shutdown adds 0.5
    // (42.334), high subtracts 4.5 (37.334), and the warning level is 90 % of that high value
    // (33.601). The low field is the plain reading of its own word.
    EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_SETPOINT_SHUTDOWN_DEG_C), 42.334385f, 1e-4);
    EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_SETPOINT_HIGH_DEG_C), 37.334385f, 1e-4);
    EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_INTERNAL_WARN_DEG_C), 33.600945f, 1e-4);
    EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_SETPOINT_LOW_DEG_C), 37.897080f, 1e-4);
    // The overtemperature decoder takes the same high word without any offset, so the two decoders
    // must not be exchanged for one another.
    EXPECT_NEAR(*f32(s, ZARN_FIELD_OVERTEMP_SETPOINT_HIGH_DEG_C), 41.834385f, 1e-4);
    EXPECT_NEAR(*f32(s, ZARN_FIELD_OVERTEMP_SETPOINT_LOW_DEG_C), 37.897080f, 1e-4);

    const auto volts =
        record_bytes(25).u16(20, raw_0_75_v).u16(22, raw_0_996_v).as<kiv_sensor_record>();
    decode_vccaux_setpoints(s, volts);
    decode_vccint_setpoints(s, volts);
    // Exact comparison works for the voltages because multiples of 3/1024 have an exact float
    // form.
    EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_VCCAUX_SETPOINT_HIGH_VOLTS), 0.99609375f);
    EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_VCCAUX_SETPOINT_LOW_VOLTS), 0.75f);
    EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_VCCINT_SETPOINT_HIGH_VOLTS), 0.99609375f);
    EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_VCCINT_SETPOINT_LOW_VOLTS), 0.75f);

    // Power is not packed into the top ten bits: the whole word counts milliwatts, so 25000 is 25
    // W.
    decode_power_setpoint(s, record_bytes(25).u16(22, 25000).as<kiv_sensor_record>());
    EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_POWER_SETPOINT_HIGH_WATTS), 25.0f);
}

TEST(SensorDecoders, QueryRecordsOfEachSelector) {
    const kiv_sensor_record alert = sensor_query_for(kiv_sensor_alert);
    const kiv_sensor_record zero{};
    // Comparing the raw bytes catches a stray value anywhere in the request, not only in the
    // fields a test would think to name.
    EXPECT_EQ(std::memcmp(&alert, &zero, sizeof zero), 0);
    const kiv_sensor_record setpoint = sensor_query_for(kiv_sensor_vccaux);
    // A set point request carries its selector, 4 for VCCAUX, at offset 0, both limits filled with
    // 0xffff and a 1 in the last byte, whereas the alert request above is all zero.
    const auto expected = record_bytes(25)
                              .u32(0, 4)
                              .u16(20, 0xffff)
                              .u16(22, 0xffff)
                              .u8(24, 1)
                              .as<kiv_sensor_record>();
    EXPECT_EQ(std::memcmp(&setpoint, &expected, sizeof expected), 0);
}

TEST(PowerThermalDecoder, AbsentVoltagesAndReasonCodes) {
    // Only 1 and 2 are passed on as reasons; an unknown code such as 3 is stored as 0.
    struct {
        std::uint32_t reason;
        std::uint64_t expected;
    } const reasons[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    for (const auto &r : reasons) {
        store s;
        decode_power_thermal(s, record_bytes(72)
                                    .u16(0, raw_37_9_c)
                                    .u16(2, raw_41_8_c)
                                    .u16(4, raw_0_75_v)    // VCCINT average only
                                    .u16(14, raw_0_996_v)  // VCCAUX peak only
                                    .u32(44, r.reason)
                                    .u32(48, 70)
                                    .u32(52, 45)
                                    .u32(56, 65)
                                    .u32(60, 100)
                                    .u32(64, 90)
                                    .as<kiv_power_thermal_record>());
        EXPECT_EQ(u64(s, ZARN_FIELD_THERMAL_THROTTLE_REASON), r.expected);
        EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_INTERNAL_DEG_C), 37.897080f, 1e-4);
        EXPECT_NEAR(*f32(s, ZARN_FIELD_TEMP_INTERNAL_PEAK_DEG_C), 41.834385f, 1e-4);
        // A voltage word that is not filled in must be absent and not 0 V. One word is set in each
        // of the two groups, at different positions, so a mixed-up offset would also show here.
        EXPECT_EQ(f32(s, ZARN_FIELD_VCCINT_AVG_VOLTS), 0.75f);
        EXPECT_EQ(f32(s, ZARN_FIELD_VCCINT_MIN_VOLTS), std::nullopt);
        EXPECT_EQ(f32(s, ZARN_FIELD_VCCINT_PEAK_VOLTS), std::nullopt);
        EXPECT_EQ(f32(s, ZARN_FIELD_VCCAUX_AVG_VOLTS), std::nullopt);
        EXPECT_EQ(f32(s, ZARN_FIELD_VCCAUX_PEAK_VOLTS), 0.99609375f);
        // The thresholds from offset 48 on are already whole degrees and skip the ten-bit
        // conversion used for the internal temperature.
        EXPECT_EQ(u32(s, ZARN_FIELD_NAND_THERMAL_THRESHOLD_DEG_C), 70u);
        EXPECT_EQ(u32(s, ZARN_FIELD_NAND_THERMAL_DEG_C), 45u);
        EXPECT_EQ(u32(s, ZARN_FIELD_NAND_THROTTLE_START_DEG_C), 65u);
        EXPECT_EQ(u32(s, ZARN_FIELD_CONTROLLER_THRESHOLD_MAX_DEG_C), 100u);
        EXPECT_EQ(u32(s, ZARN_FIELD_CONTROLLER_THROTTLE_START_DEG_C), 90u);
    }
}

TEST(GroomerDecoder, StateRangeAndHundredths) {
    // 7 is the highest valid state and 8 the first one beyond it.
    for (const std::uint32_t state : {0u, 7u, 8u}) {
        store s;
        decode_groomer(s, record_bytes(48)
                              .u8(0, 1)
                              .u32(4, state)
                              .u64(8, 100)
                              .u64(16, 900)
                              .u32(24, 1)
                              .u32(28, 2)
                              .u32(32, 3)
                              .u32(36, static_cast<std::uint32_t>(-250))
                              .u32(40, 9950)
                              .u32(44, 0)
                              .as<kiv_groomer_record>());
        // An invalid state drops only this field; the checks after it run for state 8 as well and
        // expect the rest of the record to be decoded.
        EXPECT_EQ(u64(s, ZARN_FIELD_GROOMER_STATE),
                  state <= 7 ? std::optional<std::uint64_t>(state) : std::nullopt);
        EXPECT_EQ(u8(s, ZARN_FIELD_GROOMER_ENABLED), 1);
        EXPECT_EQ(u64(s, ZARN_FIELD_GROOMER_LOW_WATER), 100u);
        EXPECT_EQ(u64(s, ZARN_FIELD_GROOMER_HIGH_WATER), 900u);
        EXPECT_EQ(u32(s, ZARN_FIELD_GROOMER_NUM_SAMPLES_C), 3u);
        // Averages are signed hundredths: -250 reads -2.5 and 9950 reads 99.5. An unsigned reading
        // of the word would turn the negative one into a huge number.
        EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_GROOMER_EFFECTIVENESS_AVG_A), -2.5f);
        EXPECT_FLOAT_EQ(*f32(s, ZARN_FIELD_GROOMER_EFFECTIVENESS_AVG_B), 99.5f);
    }
}

TEST(WriteRegulationDecoder, LevelsBecomeActiveFlags) {
    uzcd_write_regulation_record record{};
    const std::uint32_t levels[] = {0, 10, 20, 30};  // total, lifespan, power, thermal
    // Every group gets different numbers, so a value taken from the wrong group cannot pass: a
    // window of 61 seconds, for instance, would have come from the lifespan group.
    for (unsigned g = 0; g < 4; ++g) {
        record.group[g].average_percent = 1.5f * static_cast<float>(g);
        record.group[g].level = levels[g];
        record.group[g].window_seconds = static_cast<std::uint16_t>(60 + g);
        record.group[g].update_accumulator = 1000 + g;
        record.group[g].update_count = 10 + g;
    }
    store s;
    decode_write_regulation(s, record);
    // Despite the field names, the size of a level is lost: 10, 20 and 30 all store 1, and only 0
    // stores 0.
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_TOTAL_LEVEL), 0u);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_LIFESPAN_LEVEL), 1u);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_POWER_LEVEL), 1u);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_THERMAL_LEVEL), 1u);
    EXPECT_EQ(f32(s, ZARN_FIELD_WRITE_REG_LIFESPAN_AVG_PCT), 1.5f);
    EXPECT_EQ(f32(s, ZARN_FIELD_WRITE_REG_THERMAL_AVG_PCT), 4.5f);
    // The window and counters come from the total group.
    EXPECT_EQ(u16(s, ZARN_FIELD_WRITE_REG_AVG_SECONDS), 60);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_UPDATE_ACCUMULATOR), 1000u);
    EXPECT_EQ(u64(s, ZARN_FIELD_WRITE_REG_UPDATE_COUNT), 10u);
}

// ---- Device information, driver, firmware, NAND, lifetime (groups 7-10, 14, 23, 25) ---------

TEST(DeviceInfoDecoders, NamesIdentityAndPaths) {
    const auto record = record_bytes(904)
                            .text(4, "zcd0")
                            .text(166, "1234A5678")
                            .u8(295, 3)
                            .text(296, "lab card")
                            .u32(568, 3)
                            .u32(572, static_cast<std::uint32_t>(-1))
                            .u8(888, 1)
                            .u8(889, 0)
                            .u8(896, 4)
                            .u8(897, 1)
                            .u8(898, 2)
                            .as<kiv_device_info_record>();
    store s;
    decode_device_names(s, record);
    decode_device_identity(s, record);
    EXPECT_EQ(text(s, ZARN_FIELD_DEVICE_NAME), "zcd0");
    EXPECT_EQ(text(s, ZARN_FIELD_DEVICE_LABEL), "lab card");
    EXPECT_EQ(text(s, ZARN_FIELD_SERIAL_NUMBER), "1234A5678");
    // The serial number and the persistent id are both filled from the one text at offset 166.
    EXPECT_EQ(text(s, ZARN_FIELD_PERSISTENT_UID), "1234A5678");
    EXPECT_EQ(u16(s, ZARN_FIELD_PORT_IN_ADAPTER), 0);  // a negative port reads 0
    EXPECT_EQ(u16(s, ZARN_FIELD_HARDWARE_GENERATION), 3);
    EXPECT_EQ(u8(s, ZARN_FIELD_POWERLOSS_PROTECT_AVAIL), 1);
    EXPECT_EQ(u8(s, ZARN_FIELD_POWERLOSS_PROTECT_ENABLED), 0);
    EXPECT_EQ(u64(s, ZARN_FIELD_KIV_CAPABILITIES), 1u);
    EXPECT_EQ(u16(s, ZARN_FIELD_VIRTUAL_CONTROLLER_NUMBER), 1);
    // A small number in a flag-typed attribute keeps its whole byte.
    EXPECT_EQ(u8(s, ZARN_FIELD_VIRTUAL_CONTROLLER_ACTIVE_COUNT), 2);

    // Both paths are built from the name given as an argument, with /dev/ put in front; the record
    // is not involved.
    decode_device_paths(s, "zcd0");
    EXPECT_EQ(text(s, ZARN_FIELD_DEVICE_PATH), "/dev/zcd0");
    EXPECT_EQ(text(s, ZARN_FIELD_CTRL_DEV_PATH), "/dev/zcd0");

    // An empty text in the record leaves the field unavailable instead of storing an empty string.
    store empty;
    decode_device_names(empty, record_bytes(904).as<kiv_device_info_record>());
    EXPECT_EQ(text(empty, ZARN_FIELD_DEVICE_NAME), std::nullopt);
    EXPECT_EQ(text(empty, ZARN_FIELD_DEVICE_LABEL), std::nullopt);
}

TEST(DeviceInfoDecoders, UnterminatedNameIsCutAtItsField) {
    record_bytes bytes(904);
    // Fills all 100 bytes of the name field, offsets 4 to 103, and so leaves no room for a
    // terminator.
    for (std::size_t i = 0; i < 100; ++i) {
        bytes.u8(4 + i, 'n');
    }
    bytes.u8(104, 'X');  // the byte behind the field must not join the name
    store s;
    decode_device_names(s, bytes.as<kiv_device_info_record>());
    const auto name = text(s, ZARN_FIELD_DEVICE_NAME);
    ASSERT_TRUE(name.has_value());
    // One byte short of the field: the last position is treated as the terminator's place, so 99
    // of the 100 characters survive.
    EXPECT_EQ(*name, std::string(99, 'n'));
}

TEST(DriverVersionDecoder, TextNumbersAndFlags) {
    store s;
    // The words at 20, 24 and 28 make up the version text and the one at 32 is the build. The two
    // flag bytes get values other than 1 on purpose, to show how each is stored.
    decode_driver_version(s, record_bytes(1064)
                                 .u32(20, 3)
                                 .u32(24, 2)
                                 .u32(28, 15)
                                 .u32(32, 1699)
                                 .u8(36, 5)
                                 .u8(37, 2)
                                 .as<uzcd_version_record>());
    EXPECT_EQ(text(s, ZARN_FIELD_DRIVER_VERSION), "3.2.15");
    EXPECT_EQ(u32(s, ZARN_FIELD_DRIVER_BUILD_VER), 1699u);
    // This byte is reduced to 0 or 1, so 5 reads 1; the upgrade byte below keeps its value of 2.
    EXPECT_EQ(u8(s, ZARN_FIELD_LEB_MAP_PRESENT), 1);
    EXPECT_EQ(u8(s, ZARN_FIELD_UPGRADE_IN_PROGRESS), 2);
}

TEST(FirmwareDecoder, PackedWordsAndReleaseStatus) {
    store s;
    // Versions are packed as three ten-bit parts. 0x00302409 has 3 above bit 20, and its low
    // twenty bits, 0x2409 or 9225, are 9 * 1024 + 9, which gives 3.9.9. The upper limit uses 1023,
    // 1022 and 1021 to fill the parts nearly full, so a wrong shift or a mask that is too narrow
    // changes the result.
    const firmware_version current =
        decode_firmware_versions(s, record_bytes(24)
                                        .u32(0, 0x00302409)
                                        .u32(4, 0x80004321)
                                        .u32(8, (1u << 20) | (2u << 10) | 3u)
                                        .u32(12, (1023u << 20) | (1022u << 10) | 1021u)
                                        .u32(16, 17000)
                                        .as<kiv_firmware_versions_record>());
    EXPECT_EQ(text(s, ZARN_FIELD_FW_CURRENT_VERSION), "3.9.9");
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_CURRENT_REVISION), 0x80004321u);
    // The release status comes from the top of the revision word, yet the revision field above
    // keeps that word whole, top bit included.
    EXPECT_EQ(u64(s, ZARN_FIELD_FW_CURRENT_RELEASE_STATUS), 1u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MIN_MAJOR_VER), 1u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MIN_MICRO_VER), 3u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MIN_REVISION), 17000u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MAX_MAJOR_VER), 1023u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MAX_MINOR_VER), 1022u);
    EXPECT_EQ(u32(s, ZARN_FIELD_FW_MAX_MICRO_VER), 1021u);
    // The return value repeats the current version for the caller, with the revision still
    // unmasked and the form set to revision only.
    EXPECT_EQ(current.form, firmware_version::revision_only);
    EXPECT_EQ(current.revision, 0x80004321u);
    EXPECT_EQ(current.major, 3u);

    // A revision with its two top bits clear and all others set must still give release status 0,
    // so the lower bits have no say in it.
    store plain;
    decode_firmware_versions(
        plain, record_bytes(24).u32(4, 0x3fffffff).as<kiv_firmware_versions_record>());
    EXPECT_EQ(u64(plain, ZARN_FIELD_FW_CURRENT_RELEASE_STATUS), 0u);
    EXPECT_FALSE(plain.has_string_value(ZARN_FIELD_FW_SINGLE_VERSION));
}

TEST(SmallDecoders, NandLifetimeTimestampsFlagsUsageGeometry) {
    // Maker codes are mapped to small numbers. An unknown code, 0x01 here, leaves the maker out
    // while the device id is still stored.
    struct {
        std::uint32_t code;
        std::optional<std::uint64_t> maker;
    } const makers[] = {{0x2c, 0}, {0xec, 1}, {0xad, 2},           {0x98, 3},
                        {0x89, 4}, {0x45, 5}, {0x01, std::nullopt}};
    for (const auto &m : makers) {
        store s;
        decode_nand_id(s, record_bytes(16).u32(0, m.code).u8(4, 0xd7).as<kiv_nand_id_record>());
        EXPECT_EQ(u64(s, ZARN_FIELD_NAND_MFR), m.maker) << m.code;
        EXPECT_EQ(u16(s, ZARN_FIELD_NAND_DEVICE_ID), 0xd7);
    }

    // Shared by all the decoders that follow, which works because they write different fields;
    // decoding the same kind of record again replaces the earlier value.
    store s;
    // The get request answers a disabled flag: 0 means enabled.
    decode_lifetime_ext(
        s, record_bytes(16).u8(0, 0).u64(8, 1'900'000'000).as<kiv_lifetime_ext_record>());
    EXPECT_EQ(u8(s, ZARN_FIELD_LIFETIME_EXT_ENABLED), 1);
    EXPECT_EQ(s64(s, ZARN_FIELD_LIFETIME_EXT_TARGET_DATE), 1'900'000'000);
    // The flag is inverted, so a 1 in the record must overwrite the enabled value stored just
    // before with 0.
    decode_lifetime_ext(s, record_bytes(16).u8(0, 1).as<kiv_lifetime_ext_record>());
    EXPECT_EQ(u8(s, ZARN_FIELD_LIFETIME_EXT_ENABLED), 0);

    decode_timestamps(s, record_bytes(16)
                             .u64(0, static_cast<std::uint64_t>(-5))
                             .u64(8, 77)
                             .as<kiv_timestamps_record>());
    // Timestamps are signed 64-bit values, so one before the epoch stays negative.
    EXPECT_EQ(s64(s, ZARN_FIELD_ORIGIN_TS), -5);
    EXPECT_EQ(s64(s, ZARN_FIELD_FIRST_USE_TS), 77);

    // The raw byte 9 is reduced to 1 when stored.
    decode_nv_flags(s, record_bytes(8).u8(0, 9).u8(1, 0).as<kiv_nv_flags_record>());
    EXPECT_EQ(u8(s, ZARN_FIELD_ENDURANCE_METER_RESET), 1);
    EXPECT_EQ(u8(s, ZARN_FIELD_NV_DATA_SCAN_SKIPPED), 0);

    decode_factory_size(s,
                        record_bytes(56).u64(40, 3'200'000'000'000).as<format_query_record>());
    EXPECT_EQ(u64(s, ZARN_FIELD_FACTORY_SIZE_BYTES), 3'200'000'000'000u);

    const auto usage = record_bytes(88).u64(0, 500'000'000'000'000).u64(72, 123).u32(80, 1825);
    // The rating is a separate argument that may be missing. The two calls expecting no percentage
    // have to run before the one with a usable rating, because the store would otherwise still
    // hold that result.
    decode_usage(s, usage.as<kiv_usage_record>(), std::nullopt);
    EXPECT_EQ(u64(s, ZARN_FIELD_TOTAL_PHYSICAL_BYTES_WRITTEN), 500'000'000'000'000u);
    EXPECT_EQ(u64(s, ZARN_FIELD_RAM_USAGE_PEAK_BYTES), 123u);
    EXPECT_EQ(u32(s, ZARN_FIELD_RATED_ENDURANCE_DAYS), 1825u);
    EXPECT_EQ(f32(s, ZARN_FIELD_RATED_WRITES_REMAINING_PERCENT), std::nullopt);
    decode_usage(s, usage.as<kiv_usage_record>(), 0u);  // a rating of 0 says nothing
    EXPECT_EQ(f32(s, ZARN_FIELD_RATED_WRITES_REMAINING_PERCENT), std::nullopt);
    // The rating counts units of 10^12 bytes: 500 of 2000 units are written, a quarter, so 75 %
    // remains. A rating of 0 would have meant dividing by zero.
    decode_usage(s, usage.as<kiv_usage_record>(), 2000u);
    EXPECT_NEAR(*f32(s, ZARN_FIELD_RATED_WRITES_REMAINING_PERCENT), 75.0f, 1e-3);

    uzcd_channel_geometry geometry{};
    geometry.erase_blocks = 0x12345;  // only the low 16 bits count
    geometry.block_bytes = 0x400000;
    geometry.reduced_write_threshold = 550;
    geometry.read_only_threshold = 125;
    decode_channel_geometry(s, geometry);
    EXPECT_EQ(u32(s, ZARN_FIELD_TOTAL_LEB_COUNT), 0x2345u);
    // Uses the shortened block count: 9029 blocks of 4,194,304 bytes are about 37.9 * 10^9, which
    // needs 64-bit arithmetic.
    EXPECT_EQ(u64(s, ZARN_FIELD_PHYSICAL_SIZE_BYTES), 0x2345ull * 0x400000ull);
    // No geometry member is set for this; a single slice is expected regardless.
    EXPECT_EQ(u32(s, ZARN_FIELD_GEOM_NUM_SLICES), 1u);
    // Thresholds are hundredths of a percent: 550 reads 5.5 and 125 reads 1.25, both exact as
    // floats.
    EXPECT_EQ(f32(s, ZARN_FIELD_REDUCED_WRITE_THRESHOLD_PERCENT), 5.5f);
    EXPECT_EQ(f32(s, ZARN_FIELD_READONLY_THRESHOLD_PERCENT), 1.25f);
}

}  // namespace
