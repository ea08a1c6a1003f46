// Decoders of the device base handle that need no card: media records and the blob walk,
// FPGA versions, the unactivated-FPGA test and the firmware barrier.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "qim/driver/tlv_codec.hpp"
#include "test_device.hpp"

namespace zarn::test {
namespace {

// ---- Media records and the identification walk -------------------------------------------

using record_builder = std::function<void(std::uint8_t *blob, std::uint8_t *record)>;

// One record for make_blob to write. The callback gets the blob and the record already opened in
// it, and appends the elements.
struct blob_record {
    std::uint8_t kind;
    record_builder elements;
};

// Builds a whole identification blob in the order the codec calls need: initialise, then begin,
// fill and end each record, then close the area. The vector owns the bytes, so a pointer from
// data() lasts only as long as the returned blob; a temporary one lives until the end of the
// calling expression.
std::vector<std::uint8_t> make_blob(const std::vector<blob_record> &records) {
    std::vector<std::uint8_t> blob(tlv_blob_size);
    tlv_init(blob.data());
    for (const blob_record &r : records) {
        std::uint8_t *record = tlv_begin_record(blob.data(), r.kind);
        EXPECT_NE(record, nullptr);
        r.elements(blob.data(), record);
        EXPECT_EQ(tlv_end_record(blob.data(), record), 0);
    }
    EXPECT_EQ(tlv_end_area(blob.data()), 0);
    return blob;
}

// One decoding case: the elements go into a single media record, skip names the attributes the
// walk must leave unset, and check inspects the device afterwards.
struct media_case {
    const char *name;
    record_builder elements;
    identification_skip_set skip;
    std::function<void(const test_device &)> check;
};

// The instantiation prefix registers these tests as Cases/MediaRecord, so the plain TEST further
// down can use the suite name MediaRecord without clashing with this fixture.
class MediaRecord : public ::testing::TestWithParam<media_case> {};

// Each case starts from an empty device, so a value that check finds can only come from this walk.
// The walk answers true because the blob holds a media record, even when skip suppresses what it
// would store.
TEST_P(MediaRecord, Decodes) {
    test_device device;
    const auto blob = make_blob({{tlv_kind_media, GetParam().elements}});
    EXPECT_TRUE(walk_media_records(device, blob.data(), GetParam().skip));
    GetParam().check(device);
}

// Reads one attribute through the given handle_base member function. T must be spelled out, since
// it appears only in the return type. A missing attribute fails the test but still returns zero,
// so an expected zero cannot pass unnoticed for an attribute that was never stored.
template <class T, class Read>
T value_of(const test_device &d, std::uint32_t id, Read read) {
    T v{};
    EXPECT_TRUE((d.*read)(id, &v)) << "attribute " << id << " missing";
    return v;
}

std::uint64_t u64_of(const test_device &d, std::uint32_t id) {
    return value_of<std::uint64_t>(d, id, &handle_base::read_u64_value);
}
std::uint32_t u32_of(const test_device &d, std::uint32_t id) {
    return value_of<std::uint32_t>(d, id, &handle_base::read_u32_value);
}
std::uint16_t u16_of(const test_device &d, std::uint32_t id) {
    return value_of<std::uint16_t>(d, id, &handle_base::read_u16_value);
}
// The bool store hands back a whole byte rather than true or false, which is why a count such as 5
// can be read through it.
std::uint8_t u8_of(const test_device &d, std::uint32_t id) {
    return value_of<std::uint8_t>(d, id, &handle_base::read_bool_value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRecord,
    ::testing::Values(
        media_case{"no_mask_no_dual_plane",
                   [](std::uint8_t *b, std::uint8_t *r) { tlv_add_u8(b, r, 5, 1); },
                   {},
                   [](const test_device &d) {
                       // Elements 15 and 4 are absent here, yet the mask, the count and the
                       // dual-plane flag must be present as zero. The walk fills in these defaults
                       // itself; only element 5 supplied a value.
                       EXPECT_EQ(u64_of(d, ZARN_FIELD_NAND_MODULE_MASK), 0u);
                       EXPECT_EQ(u16_of(d, ZARN_FIELD_NAND_MODULE_COUNT), 0u);
                       EXPECT_EQ(u8_of(d, ZARN_FIELD_DUAL_PLANE_ENABLED), 0u);
                       EXPECT_EQ(u8_of(d, ZARN_FIELD_SM_MODE_ENABLED), 1u);
                   }},
        media_case{"mask_and_count",
                   [](std::uint8_t *b, std::uint8_t *r) {
                       // The module count has no element of its own and follows from the mask:
                       // 0x0B is binary 1011, so three bits are set and the count is 3.
                       tlv_add_u8(b, r, 15, 0x0B);
                       tlv_add_u8(b, r, 4, 1);
                   },
                   {},
                   [](const test_device &d) {
                       EXPECT_EQ(u64_of(d, ZARN_FIELD_NAND_MODULE_MASK), 11u);
                       EXPECT_EQ(u16_of(d, ZARN_FIELD_NAND_MODULE_COUNT), 3u);
                       EXPECT_EQ(u8_of(d, ZARN_FIELD_DUAL_PLANE_ENABLED), 1u);
                   }},
        media_case{"numbers_and_sizes",
                   [](std::uint8_t *b, std::uint8_t *r) {
                       // Elements 1 and 23 are scaled by 1,000,000 into bytes: 4800000 becomes
                       // 4,800,000,000,000. The product exceeds 32 bits, so it has to be formed
                       // and stored as a 64-bit value. Elements 2 and 3 are narrower than the
                       // 32-bit attributes they end up in.
                       tlv_add_u32(b, r, 1, 4800000);
                       tlv_add_u16(b, r, 2, 512);
                       tlv_add_u8(b, r, 3, 7);
                       tlv_add_u16(b, r, 11, 0x1234);
                       tlv_add_u32(b, r, 23, 5000000);
                       tlv_add_u8(b, r, 24, 5);    // a count, kept whole in the bool store
                       tlv_add_u32(b, r, 10, 99);  // passed over
                   },
                   {},
                   [](const test_device &d) {
                       EXPECT_EQ(u64_of(d, ZARN_FIELD_SHIPPED_CAPACITY_BYTES), 4800000000000u);
                       EXPECT_EQ(u32_of(d, ZARN_FIELD_SHIPPED_SECTOR_SIZE_BYTES), 512u);
                       EXPECT_EQ(u32_of(d, ZARN_FIELD_RATED_ENDURANCE_TBYTES), 7u);
                       EXPECT_EQ(u16_of(d, ZARN_FIELD_RESTRICTED_RANGE_BASE), 0x1234u);
                       EXPECT_EQ(u64_of(d, ZARN_FIELD_MAX_OVERFORMAT_SIZE_BYTES), 5000000000000u);
                       EXPECT_EQ(u8_of(d, ZARN_FIELD_VIRTUAL_CONTROLLER_CONFIGURED_COUNT), 5u);
                   }},
        media_case{"later_element_wins",
                   [](std::uint8_t *b, std::uint8_t *r) {
                       // A repeated element is no error: the second value overwrites the first, so
                       // 85 remains.
                       tlv_add_u16(b, r, 13, 80);
                       tlv_add_u16(b, r, 13, 85);
                   },
                   {},
                   [](const test_device &d) {
                       EXPECT_EQ(u16_of(d, ZARN_FIELD_THERMAL_THRESHOLD_DEG_C), 85u);
                   }},
        media_case{"skipped_attributes",
                   [](std::uint8_t *b, std::uint8_t *r) {
                       tlv_add_u8(b, r, 15, 3);
                       tlv_add_u32(b, r, 1, 1);
                   },
                   {ZARN_FIELD_NAND_MODULE_MASK, ZARN_FIELD_NAND_MODULE_COUNT,
                    ZARN_FIELD_DUAL_PLANE_ENABLED, ZARN_FIELD_SHIPPED_CAPACITY_BYTES},
                   [](const test_device &d) {
                       // The skip set has to hold back derived and default values as well as
                       // decoded ones. The count would come from the mask, and the dual-plane flag
                       // would be stored as zero although the record has no element 4.
                       EXPECT_FALSE(d.has_u64_value(ZARN_FIELD_NAND_MODULE_MASK));
                       EXPECT_FALSE(d.has_u16_value(ZARN_FIELD_NAND_MODULE_COUNT));
                       EXPECT_FALSE(d.has_bool_value(ZARN_FIELD_DUAL_PLANE_ENABLED));
                       EXPECT_FALSE(d.has_u64_value(ZARN_FIELD_SHIPPED_CAPACITY_BYTES));
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// The zero default for dual plane applies only when the attribute is still unset. This record has
// a mask but no element 4, so the 1 written beforehand must survive the walk.
TEST(MediaRecord, AnEarlierDualPlaneValueStays) {
    test_device device;
    device.write_bool_value(ZARN_FIELD_DUAL_PLANE_ENABLED, 1);
    const auto blob = make_blob(
        {{tlv_kind_media, [](std::uint8_t *b, std::uint8_t *r) { tlv_add_u8(b, r, 15, 1); }}});
    EXPECT_TRUE(walk_media_records(device, blob.data(), {}));
    EXPECT_EQ(u8_of(device, ZARN_FIELD_DUAL_PLANE_ENABLED), 1u);
}

// The last argument is the text's length without its terminating zero, 11 here and 9 for the board
// serial below.
const blob_record product_without_oem{tlv_kind_product, [](std::uint8_t *b, std::uint8_t *r) {
                                          tlv_add_string(b, r, 1, "Kivara card", 11);
                                      }};
const blob_record board_with_serial{tlv_kind_board, [](std::uint8_t *b, std::uint8_t *r) {
                                        tlv_add_string(b, r, 1, "BOARD0001", 9);
                                    }};
// 0x81 sets bits 0 and 7, so the derived module count is 2; bits that are not adjacent show that
// set bits are counted, not the highest position.
const blob_record media_with_mask{
    tlv_kind_media, [](std::uint8_t *b, std::uint8_t *r) { tlv_add_u8(b, r, 15, 0x81); }};

TEST(DeviceIdentification, WalksEveryKindAndHonoursTheSkipSet) {
    test_device device;
    const auto blob = make_blob({product_without_oem, board_with_serial, media_with_mask});
    // The board record does carry a serial number, so its absence below is the work of the skip
    // set. The other attributes show that skipping one does not stop the walk from reaching later
    // records.
    EXPECT_TRUE(walk_device_identification(device, blob.data(), {ZARN_FIELD_SERIAL_NUMBER}));
    const char *name = nullptr;
    ASSERT_TRUE(device.read_string_value(ZARN_FIELD_PRODUCT_NAME, &name));
    EXPECT_STREQ(name, "Kivara card");
    EXPECT_FALSE(device.has_string_value(ZARN_FIELD_SERIAL_NUMBER));
    EXPECT_EQ(u16_of(device, ZARN_FIELD_NAND_MODULE_COUNT), 2u);

    // The media-only walk leaves product and board records alone.
    test_device media_only;
    // A fresh device is needed here, because the first one already holds the product name from the
    // full walk.
    EXPECT_TRUE(walk_media_records(media_only, blob.data(), {}));
    EXPECT_FALSE(media_only.has_string_value(ZARN_FIELD_PRODUCT_NAME));
    EXPECT_FALSE(media_only.has_string_value(ZARN_FIELD_SERIAL_NUMBER));
    // Without a media record the media walk answers false, although the blob itself is well
    // formed.
    EXPECT_FALSE(walk_media_records(media_only, make_blob({product_without_oem}).data(), {}));
}

// When no record gives an OEM, the walk derives it from the PCI subsystem vendor: 0x1028 maps to 7
// and 0x103C to 1. A vendor outside the mapping, or none at all, leaves the attribute unset rather
// than storing a placeholder.
TEST(DeviceIdentification, OemFromTheSubsystemVendorWhenNoRecordGaveOne) {
    const struct {
        std::optional<std::uint16_t> vendor;
        std::optional<std::uint64_t> oem;
    } cases[] = {{0x1028, 7}, {0x103C, 1}, {0x1234, std::nullopt}, {std::nullopt, std::nullopt}};
    const auto blob = make_blob({product_without_oem});
    for (const auto &c : cases) {
        test_device device;
        device.subsystem_vendor = c.vendor;
        // The walk answers false for this blob, which holds just a product record, yet the OEM is
        // still stored in the first two cases. The fallback therefore does not depend on the
        // result.
        EXPECT_FALSE(walk_device_identification(device, blob.data(), {}));
        std::uint64_t oem = 0;
        EXPECT_EQ(device.read_u64_value(ZARN_FIELD_OEM, &oem), c.oem.has_value());
        if (c.oem) {
            EXPECT_EQ(oem, *c.oem);
        }
    }
    test_device skipped;
    skipped.subsystem_vendor = 0x1028;
    // With the OEM in the skip set the fallback must not even be tried: the vendor is one that
    // would map to 7, but nothing is stored and loads stays 0.
    walk_device_identification(skipped, blob.data(), {ZARN_FIELD_OEM});
    EXPECT_FALSE(skipped.has_u64_value(ZARN_FIELD_OEM));
    EXPECT_EQ(skipped.loads, 0);
}

// ---- FPGA versions -------------------------------------------------------------------------

std::vector<std::uint8_t> fpga_record(std::uint32_t packed, std::uint32_t revision) {
    std::vector<std::uint8_t> r(16, 0x5C);  // the unread middle words carry junk
    // Both words are laid out least significant byte first, whatever the host's byte order:
    // 0x00302409 becomes 09 24 30 00. The packed version starts at byte 0 and the revision at byte
    // 12.
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<std::uint8_t>(packed >> (8 * i));
        r[12 + i] = static_cast<std::uint8_t>(revision >> (8 * i));
    }
    return r;
}

TEST(FpgaVersions, DecodesBothAttributeSets) {
    test_device device;
    // The packed word holds three numbers: 0x00302409 equals (3 << 20) + (9 << 10) + 9, which
    // gives 3.9.9. The revision, 5, comes from its own word.
    EXPECT_EQ(decode_fpga_versions(device, fpga_record(0x00302409, 5).data()), 0u);
    const struct {
        std::uint32_t fpga, fw, value;
    } numbers[] = {
        {ZARN_FIELD_FPGA_UNACTIVATED_MAJOR_VER, ZARN_FIELD_FW_UNACTIVATED_MAJOR_VER, 3},
        {ZARN_FIELD_FPGA_UNACTIVATED_MINOR_VER, ZARN_FIELD_FW_UNACTIVATED_MINOR_VER, 9},
        {ZARN_FIELD_FPGA_UNACTIVATED_MICRO_VER, ZARN_FIELD_FW_UNACTIVATED_MICRO_VER, 9},
        {ZARN_FIELD_FPGA_UNACTIVATED_REVISION, ZARN_FIELD_FW_UNACTIVATED_REVISION, 5},
    };
    // One record fills the FPGA attributes and their FW counterparts with the same numbers, so
    // both sets have to stay in step.
    for (const auto &n : numbers) {
        EXPECT_EQ(u32_of(device, n.fpga), n.value);
        EXPECT_EQ(u32_of(device, n.fw), n.value);
    }
    for (std::uint32_t id :
         {ZARN_FIELD_FPGA_UNACTIVATED_VERSION, ZARN_FIELD_FW_UNACTIVATED_VERSION}) {
        const char *text = nullptr;
        ASSERT_TRUE(device.read_string_value(id, &text));
        // The version text leaves the revision out; it is available only as a number.
        EXPECT_STREQ(text, "3.9.9");
    }
}

// 0xCAFECAFE in either word rejects the whole record, even if the other word is valid. Both words
// must therefore be checked before the first store, or a half-decoded version would remain on the
// device.
TEST(FpgaVersions, AnUnprogrammedWordStoresNothing) {
    for (const auto &record : {fpga_record(0x00302409, 0xCAFECAFE), fpga_record(0xCAFECAFE, 5)}) {
        test_device device;
        EXPECT_EQ(decode_fpga_versions(device, record.data()), err::not_implemented);
        EXPECT_FALSE(device.has_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MAJOR_VER));
        EXPECT_FALSE(device.has_u32_value(ZARN_FIELD_FW_UNACTIVATED_REVISION));
        EXPECT_FALSE(device.has_string_value(ZARN_FIELD_FPGA_UNACTIVATED_VERSION));
    }
}

TEST(FpgaVersions, UnactivatedImagePending) {
    // An image is pending only if some version part and the revision are both non-zero: 0.0.0 with
    // revision 7 and 0.0.1 with revision 0 are not pending, while 0.0.1 with revision 3 is.
    const struct {
        std::uint32_t major, minor, micro, revision;
        bool pending;
    } cases[] = {{0, 0, 0, 7, false}, {0, 0, 1, 0, false}, {0, 0, 1, 3, true}, {2, 0, 0, 1, true}};
    for (const auto &c : cases) {
        test_device device;
        device.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MAJOR_VER, c.major);
        device.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MINOR_VER, c.minor);
        device.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_MICRO_VER, c.micro);
        device.write_u32_value(ZARN_FIELD_FPGA_UNACTIVATED_REVISION, c.revision);
        // Starting from the opposite of the expected answer makes the check fail if the function
        // never writes its output. The null error record shows that a caller may do without one.
        bool pending = !c.pending;
        EXPECT_EQ(unactivated_fpga_pending(device, &pending, nullptr), 0u);
        EXPECT_EQ(pending, c.pending)
            << c.major << "." << c.minor << "." << c.micro << " r" << c.revision;
    }
}

TEST(FpgaVersions, PendingFailures) {
    test_device device;
    qim_error_t err{};
    EXPECT_EQ(unactivated_fpga_pending(device, nullptr, &err), err::invalid_input);
    EXPECT_EQ(err.code, 0u);  // record untouched

    // Nothing known: the first requirement fails with its message.
    bool pending = true;
    // The output starts as true and must be cleared on failure, so a caller that ignores the code
    // does not see a pending image. The major version is the first requirement looked up, hence
    // its name in the message.
    EXPECT_EQ(unactivated_fpga_pending(device, &pending, &err), err::missing_requirement);
    EXPECT_FALSE(pending);
    EXPECT_EQ(err.code, err::missing_requirement);
    EXPECT_NE(std::string(err.message).find("fpga_unactivated_major_ver"), std::string::npos)
        << err.message;
}

// ---- Firmware barrier ----------------------------------------------------------------------

TEST(FirmwareBarrier, DevicesBelowTheBarrierRevisionGetTheBarrier) {
    // The barrier applies below revision 17350, and equality is enough to escape it. The two top
    // bits of the revision do not take part: 0x40000000 + 17349 compares as 17349 and gets the
    // barrier, while 0xC0000000 + 17350 compares as 17350 and does not.
    const struct {
        firmware_version version;
        bool barrier;
    } cases[] = {
        {{0, 0, 0, 17350, firmware_version::revision_only}, false},
        {{0, 0, 0, 17351, firmware_version::revision_only}, false},
        {{0, 0, 0, 17349, firmware_version::revision_only}, true},
        {{0, 0, 0, 0x40000000u + 17349, firmware_version::revision_only}, true},
        {{0, 0, 0, 0xC0000000u + 17350, firmware_version::revision_only}, false},
        {{9, 9, 9, 17349, firmware_version::four_part}, true},  // only revisions compare
    };
    for (const auto &c : cases) {
        test_device device;
        set_firmware_barrier(device, c.version);
        SCOPED_TRACE(c.version.revision);
        // One firmware and one driver attribute stand for the two groups, which are stored
        // together or not at all.
        EXPECT_EQ(device.has_u32_value(ZARN_FIELD_FW_BARRIER_REVISION), c.barrier);
        EXPECT_EQ(device.has_string_value(ZARN_FIELD_DRIVER_BARRIER_VERSION), c.barrier);
        if (!c.barrier) {
            continue;
        }
        const struct {
            std::uint32_t id, value;
        } stored[] = {
            {ZARN_FIELD_FW_BARRIER_MAJOR_VER, 1},     {ZARN_FIELD_FW_BARRIER_MINOR_VER, 2},
            {ZARN_FIELD_FW_BARRIER_MICRO_VER, 2},     {ZARN_FIELD_FW_BARRIER_REVISION, 17350},
            {ZARN_FIELD_DRIVER_BARRIER_MAJOR_VER, 1}, {ZARN_FIELD_DRIVER_BARRIER_MINOR_VER, 2},
            {ZARN_FIELD_DRIVER_BARRIER_MICRO_VER, 4}, {ZARN_FIELD_DRIVER_BARRIER_BUILD_VER, 0}};
        for (const auto &s : stored) {
            EXPECT_EQ(u32_of(device, s.id), s.value) << s.id;
        }
        const char *text = nullptr;
        ASSERT_TRUE(device.read_string_value(ZARN_FIELD_DRIVER_BARRIER_VERSION, &text));
        EXPECT_STREQ(text, "1.2.4.0");
    }
}

}  // namespace
}  // namespace zarn::test
