// Creation, option setters and derived sizes of the format handle, without a run.
#include <zarn/zarn.h>

#include <cstring>
#include <string>

#include "format_fixture.hpp"
#include "zarn_build_config.h"

namespace format_test {
namespace {

// Exercises the format handle's option setters and getters without starting a format. Options live
// in the handle, while limits and sector sizes come from the card through a query that carries the
// options set so far. Tests change the simulated card or clear the call log between steps, so that
// a result shows whether the handle used what it held or asked again. Getters return a value and
// report failure in the error record; setters and validate return a code.
TEST_F(FormatTest, FreshHandleAnswersItsDefaultsWithoutAskingTheDriver) {
    zarn_handle_t *f = format();
    // Drops whatever creation logged, so the zero counts below speak for the getters alone.
    clear_log();
    qim_error_t err;
    EXPECT_EQ(zarn_kiv_format_size_mode(f, &err), 10u);
    EXPECT_EQ(zarn_kiv_format_eb_index_type(f, &err), 1u);
    EXPECT_EQ(zarn_kiv_format_size_pct(f, &err), 100u);
    EXPECT_EQ(zarn_kiv_format_min_sector_size_bytes(f, &err), 512u);
    EXPECT_EQ(zarn_kiv_format_max_sector_size_bytes(f, &err), 512u);
    EXPECT_EQ(zarn_kiv_format_power_of_two_sector_size(f, &err), 1u);
    EXPECT_EQ(count(code::format_query), 0);
    EXPECT_EQ(count(code::channel_info), 0);
}

TEST_F(FormatTest, CreateRefusesOtherKindsAndOutlivesTheCallersDevice) {
    zarn_handle_t *attach_op = attach();
    // Never dereferenced; it only shows whether a failed create wrote to the output pointer.
    zarn_handle_t *sentinel = reinterpret_cast<zarn_handle_t *>(0x1);
    zarn_handle_t *out = sentinel;
    qim_error_t err;
    EXPECT_EQ(zarn_kiv_format_create(attach_op, &out, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_STREQ(err.message, "Invalid handle.");
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(zarn_kiv_format_create(nullptr, &out, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(out, sentinel);
    // A device whose node is gone cannot be copied: no handle without a device.
    ASSERT_EQ(zcdsim_set_node_present(0, 0), 0);
    EXPECT_NE(zarn_kiv_format_create(device_, &out, &err), 0u);
    EXPECT_NE(err.code, 0u);
    EXPECT_EQ(out, sentinel);
    ASSERT_EQ(zcdsim_set_node_present(0, 1), 0);

    // The operation keeps its own device: the caller's may go at once.
    zarn_handle_t *f = format();
    zarn_destroy(&device_, nullptr);
    // The maximum comes from the card, so a non-zero answer needs a working device behind the
    // operation.
    EXPECT_NE(zarn_kiv_format_max_size_bytes(f, &err), 0u);
    EXPECT_EQ(err.code, 0u) << err.message;
    EXPECT_EQ(zarn_kiv_format_validate(f, &err), 0u) << err.message;
}

TEST_F(FormatTest, SizeInBytesMustReachOneGigabyteAsASingleFloat) {
    struct Case {
        std::uint64_t bytes;
        qim_error_code_t code;
    };
    // Just below 10^9 single floats lie 64 apart. 999'999'936 is one of them and stays under the
    // limit; 999'999'968 lies midway to 1'000'000'000, and the tie rounds to the even neighbour,
    // which is 1'000'000'000, so it passes.
    const Case cases[] = {{999'999'936, ZARN_ERR_FORMAT_SIZE_TOO_SMALL},
                          {999'999'968, ZARN_ERR_SUCCESS},
                          {1'000'000'000, ZARN_ERR_SUCCESS}};
    for (const Case &c : cases) {
        // Each case gets its own handle, since an accepted size would replace the default that a
        // refused one must leave in place.
        zarn_handle_t *f = format();
        qim_error_t err;
        EXPECT_EQ(zarn_kiv_format_set_size_bytes(f, c.bytes, &err), c.code) << c.bytes;
        if (c.code != 0) {
            EXPECT_STREQ(err.message,
                         "Minimum format size is 1 GByte.  Try again, specifying a larger "
                         "format size.");
            // A refused size leaves the percent as the size's unit.
            EXPECT_EQ(zarn_kiv_format_size_pct(f, &err), 100u);
            EXPECT_EQ(zarn_kiv_format_size_bytes(f, &err), default_max());
        } else {
            EXPECT_EQ(zarn_kiv_format_size_bytes(f, &err), c.bytes);
        }
    }
}

TEST_F(FormatTest, SizeAndPercentFollowEachOther) {
    const std::uint64_t max = default_max();
    ASSERT_GT(max, 4'000'000'000u);
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_set_size_pct(f, 50, &err), 0u);
    EXPECT_EQ(zarn_kiv_format_size_bytes(f, &err), max * 50 / 100);

    // A new sector size asks for the limits again, and the size follows the new maximum.
    const std::uint64_t smaller = 2'000'000'000'000;
    // Changing the card does not tell the handle; the sector size setter below is what makes it
    // fetch the limits again.
    set_card("format.factory_size", std::to_string(smaller).c_str());
    ASSERT_EQ(zarn_kiv_format_set_sector_size_bytes(f, 512, &err), 0u);
    EXPECT_EQ(zarn_kiv_format_size_bytes(f, &err), smaller / 2);

    const std::uint64_t bytes = 1'234'567'890'123;
    ASSERT_EQ(zarn_kiv_format_set_size_bytes(f, bytes, &err), 0u);
    // Whole-number division drops the fraction: 1'234'567'890'123 * 100 / 2'000'000'000'000 is 61.
    EXPECT_EQ(zarn_kiv_format_size_pct(f, &err), bytes * 100 / smaller);

    // The whole byte of a percentage is kept.
    ASSERT_EQ(zarn_kiv_format_set_size_pct(f, 250, &err), 0u);
    EXPECT_EQ(zarn_kiv_format_size_pct(f, &err), 250u);
}

TEST_F(FormatTest, OverformatTakesTheLargerLimit) {
    set_card("format.factory_size", "1600000000000");
    set_card("format.overformat_max", "2400000000000");
    zarn_handle_t *f = format();
    qim_error_t err;
    EXPECT_EQ(zarn_kiv_format_max_size_bytes(f, &err), 1'600'000'000'000u);
    ASSERT_EQ(zarn_kiv_format_set_size_mode(f, 11, &err), 0u);
    // Mode 11 takes the card's overformat limit; the default mode 10 and mode 12 take the factory
    // size. Each change of mode must replace the maximum already fetched.
    EXPECT_EQ(zarn_kiv_format_max_size_bytes(f, &err), 2'400'000'000'000u);
    ASSERT_EQ(zarn_kiv_format_set_size_mode(f, 12, &err), 0u);
    EXPECT_EQ(zarn_kiv_format_max_size_bytes(f, &err), 1'600'000'000'000u);
}

TEST_F(FormatTest, QueryCarriesTheOptionsAsTheDriverCodesThem) {
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_set_eb_index_type(f, 7, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_target(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_ptrim_available(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_create_pstore(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_pstore_reserved_bytes(f, 1000, &err), 0u);
    clear_log();
    // Asking for the sector size is what sends the query, so it has to follow the setters and the
    // cleared log.
    EXPECT_EQ(zarn_kiv_format_sector_size_bytes(f, &err), 512u) << err.message;
    const auto in = last_input(code::format_query);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(le(*in, 0, 4), 0u);  // the driver's default is asked for
    // The driver has its own codes: no checked field holds the 7 set as index type, while the 1000
    // reserved bytes pass unchanged.
    EXPECT_EQ(le(*in, 4, 4), 2u);
    EXPECT_EQ(le(*in, 8, 1), 2u);
    EXPECT_EQ(le(*in, 9, 1), 1u);
    EXPECT_EQ(le(*in, 16, 8), 1000u);
    EXPECT_EQ(le(*in, 49, 1), 1u);
    // The driver's adjusted store size replaces the one asked for.
    const std::uint64_t reserved = zarn_kiv_format_pstore_reserved_bytes(f, &err);
    // Together these two ask for a size strictly above 1000 and leave the amount of rounding to
    // the driver.
    EXPECT_GE(reserved, 1000u);
    EXPECT_NE(reserved, 1000u);
}

TEST_F(FormatTest, SparseMinimumIsNeverSettable) {
    zarn_handle_t *f = format();
    qim_error_t err;
    EXPECT_EQ(zarn_kiv_format_set_sparse_min_required_sectors(f, 5, &err),
              ZARN_ERR_ATTRIBUTE_NOT_SETTABLE);
    EXPECT_STREQ(err.message, "Attribute 158 is not settable for object kiv_format.");
    EXPECT_EQ(zarn_kiv_format_sparse_min_required_sectors(f, &err), 0u);
    EXPECT_FALSE(zarn_kiv_format_has_sparse_min_required_sectors(f, &err));
    // A refused setter call keeps a passed validation.
    ASSERT_EQ(zarn_kiv_format_validate(f, &err), 0u) << err.message;
    clear_log();
    EXPECT_EQ(zarn_kiv_format_set_sparse_min_required_sectors(f, 5, &err),
              ZARN_ERR_ATTRIBUTE_NOT_SETTABLE);
    EXPECT_EQ(zarn_kiv_format_validate(f, &err), 0u);
    // An empty log means validate relied on its earlier pass; a setter that dropped the pass would
    // have caused new requests.
    EXPECT_TRUE(calls().empty());

    zarn_fini();
    // Started with 0, the library refuses the same call with another code and text.
    ASSERT_EQ(zarn_init(0, nullptr), 0u);
    zarn_handle_t *locked = format();
    EXPECT_EQ(zarn_kiv_format_set_sparse_min_required_sectors(locked, 5, &err),
              ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(err.message, "sparse_min_required_sectors is not available.");
}

TEST_F(FormatTest, WrongHandlesGetTheirOwnCodes) {
    zarn_handle_t *attach_op = attach();
    qim_error_t err;
    // validate reports a wrong kind and null alike as invalid, while the setter below tells the
    // two apart.
    EXPECT_EQ(zarn_kiv_format_validate(attach_op, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_kiv_format_validate(nullptr, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_kiv_format_set_force(attach_op, 1, &err), ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_EQ(zarn_kiv_format_set_force(nullptr, 1, &err), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_kiv_format_size_bytes(attach_op, &err), 0u);
    // The returned 0 does not name the error, so the code has to be read from the record.
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
}

}  // namespace
}  // namespace format_test
