// The exported error functions, through the shared library as a client sees them.
#include <zarn/error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ExportedSetters, PlainAndFormatted) {
    qim_error_t record;
    std::memset(&record, 'Z', sizeof record);
    EXPECT_EQ(zarn_set_error(12, &record), 12u);
    EXPECT_EQ(record.code, ZARN_ERR_MISSING_REQUIREMENT);
    EXPECT_STREQ(record.message, "Missing required to perform function..");
    EXPECT_EQ(zarn_set_errorf(5, &record, 131u, "kiv_attach"), 5u);
    EXPECT_STREQ(record.message, "Attribute 131 is not settable for object kiv_attach.");
    EXPECT_EQ(zarn_set_error(32, nullptr), 32u);
    EXPECT_EQ(zarn_set_errorf(17, nullptr, "x"), 17u);
}

// Texts a provider may return, to see the plain setter's removal and cut on formats that the
// built-in table does not have.
const char *editing_provider(qim_error_code_t code) {
    static const std::string long_text(2000, 'L');
    switch (code) {
        case 3001:
            return "a % %ss b";  // removing " %s" forms another " %s"
        case 3002:
            return "x '%s' '%s' y %s z";
        case 3003:
            return long_text.c_str();
        default:
            return "%s unchanged %u";
    }
}

// The only test that touches the process-wide registry, which is never emptied.
TEST(ProcessRegistry, ExportedRegistrationFeedsTheSetters) {
    qim_error_t record;
    zarn_set_error(103, &record);
    EXPECT_EQ(record.code, 103u);
    EXPECT_STREQ(record.message, "Unrecognized internal error.");

    ASSERT_EQ(zarn_register_error_messages(3000, editing_provider), 0);
    const struct {
        qim_error_code_t code;
        const char *text;
    } cases[] = {
        {3001, "a b"},
        {3002, "x y z"},
        {3000, "%s unchanged %u"},
    };
    for (const auto &c : cases) {
        zarn_set_error(c.code, &record);
        EXPECT_EQ(record.code, c.code);
        EXPECT_STREQ(record.message, c.text) << c.code;
    }
    zarn_set_error(3003, &record);
    EXPECT_EQ(std::strlen(record.message), 1023u);

    zarn_set_errorf(3000, &record, "formatted", 7u);
    EXPECT_STREQ(record.message, "formatted unchanged 7");
    zarn_set_error(2999, &record);
    EXPECT_STREQ(record.message, "Unrecognized internal error.");
}

}  // namespace
