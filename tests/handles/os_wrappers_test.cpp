// The operating-system wrappers: UUID text form, parsing failures and text comparison.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "zarn/handles/os_wrappers.hpp"

namespace zarn {
namespace {

// Exercises the UUID and process-id wrappers on raw 16-byte arrays. The byte array is the common
// form: unparse turns it into text in array order, parse fills it from text, and compare, copy,
// clear and the null check work on the bytes. The text comparison is tested apart, on the
// character buffers themselves.
TEST(OsWrappers, UuidTextIsLowerCaseAndRoundTrips) {
    const unsigned char uuid[16] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                    0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
    char text[uuid_text_size];
    os_uuid_unparse(uuid, text);
    EXPECT_STREQ(text, "abcdef01-2345-6789-9abc-def012345678");
    unsigned char back[16] = {};
    EXPECT_EQ(os_uuid_parse("ABCDEF01-2345-6789-9ABC-DEF012345678", back), 0);
    EXPECT_EQ(os_uuid_compare(back, uuid), 0);
}

TEST(OsWrappers, FailedParseLeavesTheBufferAlone) {
    unsigned char uuid[16];
    std::memset(uuid, 0x5a, sizeof uuid);
    EXPECT_EQ(os_uuid_parse("abcdef01-2345-6789-9abc-def01234567", uuid), -1);
    // This text has the full length and goes wrong only at its last digit, so a parser that stored
    // bytes as it read them would already have changed the buffer.
    EXPECT_EQ(os_uuid_parse("abcdef01-2345-6789-9abc-def01234567g", uuid), -1);
    for (unsigned char byte : uuid) {
        EXPECT_EQ(byte, 0x5a);
    }
}

TEST(OsWrappers, GeneratedUuidsAreDistinctAndNotNull) {
    unsigned char a[16];
    unsigned char b[16];
    os_uuid_generate(a);
    os_uuid_generate(b);
    EXPECT_FALSE(os_uuid_is_null(a));
    EXPECT_NE(os_uuid_compare(a, b), 0);
    os_uuid_copy(b, a);
    EXPECT_EQ(os_uuid_compare(a, b), 0);
    os_uuid_clear(a);
    EXPECT_TRUE(os_uuid_is_null(a));
    EXPECT_EQ(os_getpid(), getpid());
}

TEST(OsWrappers, UuidTextsCompareBytewiseUnsigned) {
    char a[uuid_text_size] = "00000000-0000-0000-0000-000000000000";
    char b[uuid_text_size];
    uuid_text_copy(b, a);
    EXPECT_EQ(uuid_text_compare(a, b), 0);
    b[35] = '1';
    EXPECT_EQ(uuid_text_compare(a, b), -1);
    EXPECT_EQ(uuid_text_compare(b, a), 1);
    // As a signed char this byte would be -23 and sort below '0', turning the result into -1.
    a[0] = static_cast<char>(0xE9);  // above every ASCII byte when compared unsigned
    EXPECT_EQ(uuid_text_compare(a, b), 1);
}

}  // namespace
}  // namespace zarn
