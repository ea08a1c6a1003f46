// The VSU kind's decoders on hand-made answers: the values of an information answer, the
// state derived from the device status, and the block-device path rule.
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <cstring>
#include <string>

#include "zarn/handles/vsu_handle.hpp"

using namespace zarn;

namespace {

// A VSU handle without a device (the copy of a null parent fails), used as a plain store.
struct Store {
    // The number 7 is arbitrary, as nothing in these tests reads it back. Each case makes its own
    // Store, so a value left by one case cannot pass for the result of the next.
    vsu_handle handle{nullptr, 7};
};

TEST(VsuDecoders, InformationAnswer) {
    Store s;
    vsu_info_record r{};
    r.kind = 2;
    const unsigned char uuid[16] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0xa7, 0xb8,
                                    0xc9, 0xd0, 0xe1, 0xf2, 0xa3, 0xb4, 0xc5, 0xd6};
    std::memcpy(r.uuid, uuid, sizeof uuid);
    // 2^33 sectors of 2^12 bytes make 2^45 bytes, which 32 bits cannot hold, so a size computed in
    // 32 bits would fail the check below.
    r.sector_count = std::uint64_t{1} << 33;
    r.sector_size = 4096;
    r.min_physical_reserved = 11;
    r.max_physical_allowed = 22;
    std::strcpy(r.name, "qimkiva");
    decode_vsu_info(s.handle, r);

    std::uint64_t u64 = 0;
    std::uint32_t u32 = 0;
    const char *text = nullptr;
    ASSERT_TRUE(s.handle.read_u64_value(ZARN_FIELD_VSU_TYPE, &u64));
    EXPECT_EQ(u64, 1u);
    ASSERT_TRUE(s.handle.read_u64_value(ZARN_FIELD_SIZE_BYTES, &u64));
    EXPECT_EQ(u64, std::uint64_t{1} << 45);
    ASSERT_TRUE(s.handle.read_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, &u32));
    EXPECT_EQ(u32, 4096u);
    ASSERT_TRUE(s.handle.read_u64_value(ZARN_FIELD_MIN_PHYSICAL_RESERVED_SECTORS, &u64));
    EXPECT_EQ(u64, 11u);
    ASSERT_TRUE(s.handle.read_u64_value(ZARN_FIELD_MAX_PHYSICAL_ALLOWED_SECTORS, &u64));
    EXPECT_EQ(u64, 22u);
    ASSERT_TRUE(s.handle.read_string_value(ZARN_FIELD_PERSISTENT_UID, &text));
    // The uid is the sixteen bytes in stored order, in lower-case hex with dashes after bytes 4,
    // 6, 8 and 10; no group is byte-swapped.
    EXPECT_STREQ(text, "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6");
    ASSERT_TRUE(s.handle.read_string_value(ZARN_FIELD_DEVICE_NAME, &text));
    EXPECT_STREQ(text, "qimkiva");
}

TEST(VsuDecoders, KindsAndEmptyName) {
    const struct {
        std::uint32_t kind;
        bool has_type;
        std::uint64_t type;
    } kinds[] = {{1, true, 0}, {2, true, 1}, {0, false, 0}, {3, false, 0}};
    // Kinds 1 and 2 become types 0 and 1. Kinds 0 and 3 must leave the type field absent instead
    // of storing a default.
    for (const auto &k : kinds) {
        Store s;
        vsu_info_record r{};
        r.kind = k.kind;
        // A name that fills the whole field without a terminator stays within it.
        if (k.kind == 3) {
            std::memset(r.name, 'x', sizeof r.name);
        }
        decode_vsu_info(s.handle, r);
        // 99 is no expected type, so a read that reports success without storing a value is
        // caught.
        std::uint64_t type = 99;
        EXPECT_EQ(s.handle.read_u64_value(ZARN_FIELD_VSU_TYPE, &type), k.has_type) << k.kind;
        if (k.has_type) {
            EXPECT_EQ(type, k.type);
        }
        const char *name = nullptr;
        const bool named = s.handle.read_string_value(ZARN_FIELD_DEVICE_NAME, &name);
        // The other kinds keep the zeroed name field, and an empty name must read as absent, not
        // as an empty string.
        EXPECT_EQ(named, k.kind == 3) << k.kind;
        if (named) {
            EXPECT_EQ(std::strlen(name), vsu_name_capacity - 1);
        }
    }
}

TEST(VsuDecoders, StateFromTheDeviceStatus) {
    const struct {
        std::uint32_t state, mode;
        bool present;
        std::uint64_t vsu_state;
    } cases[] = {
        {6, 0, true, 1},  {6, 1, true, 1},  {6, 2, true, 0},  {1, 0, true, 0},
        {2, 0, true, 0},  {4, 1, true, 0},  {5, 0, true, 0},  {7, 0, true, 0},
        {3, 0, false, 0}, {9, 0, false, 0}, {0, 0, false, 0}, {9, 5, true, 0},
    };
    // State 6 gives 1 with mode 0 or 1, but 0 with mode 2. State 9 gives no value with mode 0 and
    // the value 0 with mode 5, so the mode also decides whether there is a value.
    for (const auto &c : cases) {
        Store s;
        uzcd_status_record r{};
        r.state = c.state;
        r.op_state = c.mode;
        decode_vsu_state(s.handle, r);
        std::uint64_t value = 99;
        EXPECT_EQ(s.handle.read_u64_value(ZARN_FIELD_VSU_STATE, &value), c.present)
            << c.state << "/" << c.mode;
        if (c.present) {
            EXPECT_EQ(value, c.vsu_state) << c.state << "/" << c.mode;
        }
    }
}

TEST(VsuDecoders, BlockDevicePath) {
    // The dashes are dropped and digits 17 to 22 (c9d0e1) are overwritten with 002471, not pushed
    // along, so 32 digits remain.
    EXPECT_EQ(vsu_device_path("qimkiva", "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6"),
              "/dev/disks/eui.a1b2c3d4e5f6a7b8002471f2a3b4c5d6");
    EXPECT_EQ(vsu_device_path("qima", "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6"),
              "qima (location unknown)");
    // Without a uid there are no digits to build a path from, so the name is given with the
    // fallback text.
    EXPECT_EQ(vsu_device_path("qimkivb", nullptr), "qimkivb (location unknown)");
    // A uid of more than 255 digits is cut at 255.
    const std::string long_uid(400, 'f');
    const std::string path = vsu_device_path("qimkivc", long_uid.c_str());
    EXPECT_EQ(path.size(), std::string("/dev/disks/eui.").size() + 255);
    // The prefix has 15 characters, so 15 + 16 is the place of digit 17: a cut uid gets the same
    // replacement.
    EXPECT_EQ(path.substr(15 + 16, 6), "002471");
}

}  // namespace
