// The exported functions of the sure-erase kind: options, report functions, kind checks and
// the creation over a device copy.
#include <zarn/zarn.h>

#include <cstring>

#include "sure_erase_fixture.hpp"

namespace sure_erase_test {
namespace {

using ExportsTest = SureEraseTest;

// The three options share one get, has and set signature, so a single table drives them all. Each
// must read 0 and yet be available before any set: availability does not depend on a value having
// been stored.
TEST_F(ExportsTest, FreshHandleHoldsThreeClearedOptionsThatStoreTheirByte) {
    zarn_handle_t *s = sure_erase();
    using getter = std::uint8_t (*)(zarn_handle_t *, qim_error_t *);
    using has = bool (*)(zarn_handle_t *, qim_error_t *);
    using setter = qim_error_code_t (*)(zarn_handle_t *, std::uint8_t, qim_error_t *);
    const struct {
        const char *name;
        getter get;
        has available;
        setter set;
    } options[] = {
        {"purge", zarn_kiv_sure_erase_purge, zarn_kiv_sure_erase_has_purge,
         zarn_kiv_sure_erase_set_purge},
        {"make_inoperable", zarn_kiv_sure_erase_make_inoperable,
         zarn_kiv_sure_erase_has_make_inoperable, zarn_kiv_sure_erase_set_make_inoperable},
        {"default_format_parameters", zarn_kiv_sure_erase_default_format_parameters,
         zarn_kiv_sure_erase_has_default_format_parameters,
         zarn_kiv_sure_erase_set_default_format_parameters},
    };
    for (const auto &o : options) {
        qim_error_t err{};
        EXPECT_EQ(o.get(s, &err), 0) << o.name;
        EXPECT_EQ(err.code, 0u) << o.name;
        EXPECT_TRUE(o.available(s, &err)) << o.name;
        // Storing 5 rather than 1 shows that the byte is kept as given: a setter that reduced it
        // to a flag would read back 1.
        EXPECT_EQ(o.set(s, 5, &err), 0u) << o.name;
        EXPECT_EQ(o.get(s, &err), 5) << o.name;
    }
    // Checked after the loop, so the zero covers the gets, availability checks and sets of all
    // three options.
    EXPECT_EQ(count(code::channel_info), 0) << "the options never ask the driver";
}

TEST_F(ExportsTest, ReportFunctionsAndKindChecks) {
    zarn_handle_t *s = sure_erase();
    zarn_handle_t *f = nullptr;
    ASSERT_EQ(zarn_kiv_format_create(device_, &f, nullptr), 0u);
    int report = 0;
    // The calls run while this table is initialised, in row order and with a null error pointer;
    // the loop below only compares the stored codes. A format handle gives 1 from read_report but
    // 20 from the setter, so the two refuse a wrong kind differently.
    const struct {
        const char *name;
        qim_error_code_t answer;
        qim_error_code_t expected;
        const char *message;
    } cases[] = {
        {"read_report", zarn_kiv_sure_erase_read_report(s, &report, nullptr), 18, nullptr},
        {"free_report", zarn_kiv_sure_erase_free_report(s, &report, nullptr), 18, nullptr},
        {"read_report of a format", zarn_kiv_sure_erase_read_report(f, &report, nullptr), 1,
         nullptr},
        {"setter on a format", zarn_kiv_sure_erase_set_make_inoperable(f, 1, nullptr), 20, nullptr},
        {"setter on null", zarn_kiv_sure_erase_set_purge(nullptr, 1, nullptr), 1, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.answer, c.expected) << c.name;
    }
    // Two of the calls are repeated with an error object, since the table could check only return
    // codes and not the message text.
    qim_error_t err{};
    EXPECT_EQ(zarn_kiv_sure_erase_read_report(s, &report, &err), ZARN_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(err.code, ZARN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(err.message, "This capability is not currently implemented.");
    EXPECT_EQ(zarn_kiv_sure_erase_set_make_inoperable(f, 1, &err), ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_STREQ(err.message, "The object does not support this interface method.");
    // Still 0 although its address went to each report call, so neither a refusal nor the
    // unimplemented answer writes through it.
    EXPECT_EQ(report, 0);
    zarn_destroy(&f, nullptr);
}

TEST_F(ExportsTest, CreateRefusesWhatIsNotADevice) {
    zarn_handle_t *other = sure_erase();
    zarn_handle_t *untouched = device_;
    // Starts as a non-null handle so that any write shows, even one that only clears it. A refused
    // source leaves the output alone, unlike the failed copy in the next test.
    zarn_handle_t *out = untouched;
    qim_error_t err{};
    EXPECT_EQ(zarn_kiv_sure_erase_create(other, &out, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_STREQ(err.message, "Invalid handle.");
    EXPECT_EQ(out, untouched) << "out was written";
    EXPECT_EQ(zarn_kiv_sure_erase_create(nullptr, &out, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(out, untouched);
}

TEST_F(ExportsTest, DeviceThatCannotBeCopiedGivesNoHandle) {
    // The card goes away while device_ is already open, so the handle passes the kind check and
    // the create fails later, with device-not-found instead of invalid-handle.
    ASSERT_EQ(zcdsim_set_json("nodes.0.present", "false"), 0);
    zarn_handle_t *out = device_;  // anything not null
    qim_error_t err{};
    EXPECT_EQ(zarn_kiv_sure_erase_create(device_, &out, &err), ZARN_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(err.code, ZARN_ERR_DEVICE_NOT_FOUND);
    // Past the kind check the output is cleared on failure, so the caller's earlier value does not
    // survive.
    EXPECT_EQ(out, nullptr);
}

TEST_F(ExportsTest, CallersDeviceMayGoRightAfterTheCreate) {
    zarn_handle_t *s = sure_erase();
    // Destroyed before the run, so the erase can succeed only if the new handle does not depend on
    // the caller's device.
    zarn_destroy(&device_, nullptr);
    qim_error_t err{};
    EXPECT_EQ(run(s, &err), 0u) << err.message;
    EXPECT_EQ(block_stats(3).erases, 1u);
}

}  // namespace
}  // namespace sure_erase_test
