// The sure-erase run without make-inoperable: prepare, the LEB map around the erase, the
// erase and purge loop as the simulator counts it, and the re-format.
#include <zarn/zarn.h>

#include <cerrno>
#include <string>

#include "log_builder.hpp"
#include "sure_erase_fixture.hpp"

namespace sure_erase_test {
namespace {

using mel_test::hex;
using mel_test::log_builder;
using RunTest = SureEraseTest;

// Without purge a block gets a single erase and no page write. The LEB map is saved and cleared
// before the erase and restored after it, and the card's lock is given back before the format
// request goes out.
TEST_F(RunTest, WithoutPurgeEveryBlockIsErasedOnceAndTheCardFormattedAgain) {
    zarn_handle_t *s = sure_erase();
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    for (std::uint16_t b = 0; b < blocks; ++b) {
        EXPECT_EQ(block_stats(b).erases, 1u) << b;
        EXPECT_EQ(block_stats(b).page_writes, 0u) << b;
    }
    // Blocks are numbered from 0, so index 4 is the first one past the card's four; a loop running
    // one block too far would show here.
    EXPECT_EQ(block_stats(blocks).erases, 0u);
    EXPECT_EQ(count(code::format), 1);
    EXPECT_EQ(zarn_op_get_progress_percent(s), 100);
    // One lock and one unlock, the map saved, cleared, played back and persisted around it.
    EXPECT_EQ(
        sent({code::lock, code::unlock, code::mel_query, code::mel_clear, code::format}),
        (std::vector<std::uint32_t>{code::lock, code::mel_query, code::mel_query, code::mel_clear,
                                    code::mel_clear, code::unlock, code::format}));
}

// With purge a block goes through erase, zero writes to its pages and a second erase, which gives
// two erases and two page writes per block.
TEST_F(RunTest, PurgeWritesZerosIntoEveryPageBetweenTwoErases) {
    zarn_handle_t *s = sure_erase(true);
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    for (std::uint16_t b = 0; b < blocks; ++b) {
        const zcdsim_raw_block st = block_stats(b);
        EXPECT_EQ(st.erases, 2u) << b;
        EXPECT_EQ(st.page_writes, 2u) << b;
        EXPECT_EQ(st.zero_page_writes, 2u) << b;
    }
    const auto w = writes();
    // Four blocks of two pages make eight writes, logged in the order they were made.
    ASSERT_EQ(w.size(), 8u);
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Integer division maps the write to its block: writes 4 and 5 belong to block 2. The page
        // address, in contrast, runs on across blocks, so the first page of block 2 has address 4.
        EXPECT_EQ(w[i].block, i / 2) << i;
        EXPECT_EQ(w[i].length, page_bytes) << i;
        EXPECT_EQ(w[i].page_address, i) << i;  // as the page query answered it
        EXPECT_EQ(w[i].erases_before, 1u) << "written after the block's first erase " << i;
    }
    // Per page: the count, the length and the address are asked before its write.
    EXPECT_EQ(count(code::pages_in_block), blocks * 3);
    // Two queries for each of the 4 * 2 pages make 16. The page count is asked three times per
    // block, before each of its two pages and once more to find that none is left, which makes 12.
    EXPECT_EQ(count(code::page_query), blocks * 2 * 2);
}

// A page whose length cannot be used is skipped without failing the run, and its block still gets
// both erases.
TEST_F(RunTest, PageLengthsThatAreNoSizeAreNeverWritten) {
    // One bad length is negative and the other is a single byte above the 4096-byte page. Each
    // takes one page from its block, so blocks 1 and 2 end with one write instead of two, while
    // block 3 gets no page count at all.
    set_card("raw_flash", R"({"page_lengths": [{"block": 1, "page": 0, "length": -1},
                                                {"block": 2, "page": 1, "length": 4097}],
                              "rejected_blocks": [3]})");
    zarn_handle_t *s = sure_erase(true);
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    EXPECT_EQ(block_stats(0).page_writes, 2u);
    EXPECT_EQ(block_stats(1).page_writes, 1u);
    EXPECT_EQ(block_stats(2).page_writes, 1u);
    EXPECT_EQ(block_stats(3).page_writes, 0u) << "no page count: a block without pages";
    for (std::uint16_t b = 0; b < blocks; ++b) {
        EXPECT_EQ(block_stats(b).erases, 2u) << b;
    }
}

// An erase loop with nothing to do must not cut the run short: the map is still cleared and
// restored, and the format still follows.
TEST_F(RunTest, CardWithoutEraseBlocksIsStillRestoredAndFormatted) {
    set_card("channel_info", R"({"erase_blocks": 0, "pages_per_block": 2, "page_bytes": 4096})");
    // No default parameters are requested, so the re-format takes its sector size and count from
    // this current format.
    set_card("format", R"({"sector_size": 512, "sector_count": 1000, "overformat_max": 1000000})");
    zarn_handle_t *s = sure_erase(true);
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    // Erases and page writes both go through the raw command, so zero rules out either, although
    // purge was requested.
    EXPECT_EQ(count(code::raw_command), 0);
    EXPECT_EQ(count(code::mel_clear), 2);
    EXPECT_EQ(count(code::format), 1);
}

TEST_F(RunTest, SavedMapIsPlayedBackAfterTheErase) {
    const std::vector<std::uint8_t> log =
        log_builder().entity(0, 2).u32(7).u32(1).u32(0).u32(0).u32(0).bytes();
    // The card state takes JSON, so the hex text of the log needs its own quotation marks.
    set_card("mel_log", ("\"" + hex(log) + "\"").c_str());
    zarn_handle_t *s = sure_erase();
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    // Only a lower bound is checked, which leaves open how many events the playback sends.
    EXPECT_GE(count(code::mel_add_event), 1);
    // The event came back into the persisted log, which is more than a bare header.
    EXPECT_NE(card_value("mel_persisted"), "\"" + hex(log_builder().bytes()) + "\"");
    EXPECT_NE(card_value("mel_persisted"), "");
}

// The expected lock requests show how far prepare came. An attached card is refused with the lock
// already held, so it is given back; a refused lock has nothing to give back; and a failing
// channel query ends the run before the lock is tried.
TEST_F(RunTest, PrepareTakesTheLockOnlyOnADetachedCard) {
    const struct {
        const char *name;
        const char *state;
        std::uint32_t fail_code;
        int err;
        qim_error_code_t result;
        const char *message;
        std::vector<std::uint32_t> locks;
    } cases[] = {
        {"attached",
         "attached",
         0,
         0,
         ZARN_ERR_INVALID_DEVICE_STATE,
         "Device is not in a valid state to handle request.",
         {code::lock, code::unlock}},
        {"lock refused",
         "detached",
         code::lock,
         EBUSY,
         ZARN_ERR_CHANNEL_LOCK_FAILED,
         "Failed to lock channel.  Make sure the device is detached (by running qim-detach) and "
         "not running another configuration operation.",
         {code::lock}},
        {"no channel",
         "detached",
         code::channel_info,
         EIO,
         ZARN_ERR_COMMUNICATION_FAILED,
         "Failed to communicate with device.",
         {}},
    };
    for (const auto &c : cases) {
        set_state(c.state);
        if (c.fail_code != 0) {
            fail(0, c.fail_code, c.err);
        }
        zarn_handle_t *s = sure_erase();
        // Clearing the log after the handle is created leaves only the requests of this run to be
        // compared, without those of earlier cases.
        clear_log();
        qim_error_t err{};
        EXPECT_EQ(run(s, &err), c.result) << c.name;
        EXPECT_STREQ(err.message, c.message) << c.name;
        EXPECT_EQ(sent({code::lock, code::unlock}), c.locks) << c.name;
        // Prepare fails before anything is changed: no raw command is sent and the map is not even
        // read.
        EXPECT_EQ(count(code::raw_command), 0) << c.name;
        EXPECT_EQ(count(code::mel_query), 0) << c.name;
        ASSERT_EQ(zcdsim_clear_faults(), 0);
    }
}

// The flag tells whether the flash was already erased when the step failed. The map steps come
// before the erase and leave the blocks alone, while the two format steps come after it, when the
// data is already gone.
TEST_F(RunTest, StepFailuresAndWhetherTheCardWasErased) {
    const struct {
        const char *name;
        std::uint32_t fail_code;
        qim_error_code_t result;
        const char *message;
        bool erased;
    } cases[] = {
        {"map read", code::mel_query, 70, "Could not backup LEB map.", false},
        {"map clear", code::mel_clear, 71, "Could not clear LEB map.", false},
        {"map persist", code::mel_mode, 71, "Could not clear LEB map.", false},
        {"format information", code::format_info, 98, "Could not get geometry or volume data.",
         true},
        {"format", code::format, 66,
         "Could not clear flash data. Make sure the device is detached first (by running "
         "qim-detach).",
         true},
    };
    for (const auto &c : cases) {
        // The erase counters would otherwise add up over the cases: the last one would find 2
        // erases on block 0, one of them from the case before it, where 1 is expected.
        ASSERT_EQ(zcdsim_raw_reset(0), 0);
        fail(0, c.fail_code, EIO, -1);
        zarn_handle_t *s = sure_erase();
        clear_log();
        qim_error_t err{};
        EXPECT_EQ(run(s, &err), c.result) << c.name;
        EXPECT_STREQ(err.message, c.message) << c.name;
        EXPECT_EQ(block_stats(0).erases, c.erased ? 1u : 0u) << c.name;
        // Whichever step fails, the lock is taken once and given back once, so a failed run does
        // not leave the card locked.
        EXPECT_EQ(sent({code::lock, code::unlock}),
                  (std::vector<std::uint32_t>{code::lock, code::unlock}))
            << c.name;
        if (c.fail_code == code::mel_query) {
            // Without a saved copy the card's map is left alone.
            EXPECT_EQ(count(code::mel_clear) + count(code::mel_mode) + count(code::format), 0);
        }
        ASSERT_EQ(zcdsim_clear_faults(), 0);
    }
}

TEST_F(RunTest, ReformatRecordsFromTheDefaultsOrTheCurrentFormat) {
    // Defaults: the driver's default sector size and largest default size.
    set_card("format", R"({"overformat_max": 4000000000000})");
    std::vector<std::uint8_t> defaults(48, 0);
    // The sector size is a little-endian number at byte 0, so 0x02 in the second byte gives
    // 0x0200.
    defaults[1] = 0x02;                                             // 512
    const std::uint8_t largest[] = {0x00, 0x10, 0xa5, 0xd4, 0xe8};  // 10^12
    // The largest default size starts at byte 40, also low byte first: 0xe8d4a51000 is 10^12. The
    // bytes above the five copied stay zero.
    std::copy(std::begin(largest), std::end(largest), defaults.begin() + 40);
    answer(0, code::format_query, 0, defaults);
    zarn_handle_t *s = sure_erase();
    ASSERT_EQ(zarn_kiv_sure_erase_set_default_format_parameters(s, 1, nullptr), 0u);
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    std::vector<std::uint8_t> query, request;
    for (const zcdsim::test::Call &c : calls()) {
        // Both vectors keep the input of the last matching request and stay empty if there was
        // none, which the size checks below catch.
        query = c.code == code::format_query ? c.in : query;
        request = c.code == code::format ? c.in : request;
    }
    ASSERT_EQ(query.size(), 56u);
    for (std::size_t i = 0; i < query.size(); ++i) {
        EXPECT_EQ(query[i], i == 4 ? 1 : i == 8 ? 2 : 0) << "query byte " << i;
    }
    ASSERT_EQ(request.size(), 56u);
    EXPECT_EQ(le(request, 0, 4), 512u);
    EXPECT_EQ(le(request, 4, 4), 1u);
    // The sector count is the largest default size divided by the sector size: 10^12 / 512 =
    // 1,953,125,000.
    EXPECT_EQ(le(request, 16, 8), 1953125000u);
    // The values of these two fields are not fixed by the test; it is enough that they are not
    // both zero.
    EXPECT_NE(le(request, 24, 8) | le(request, 32, 8), 0u);
    EXPECT_EQ(request[41], 2);
    for (std::size_t i = 0; i < request.size(); ++i) {
        // Bytes 0 to 7, 16 to 39 and 41 carry values checked above. The others, 8 to 15, 40 and 42
        // to 55, must go to the driver as zeros.
        const bool named = i < 8 || (i >= 16 && i < 40) || i == 41;
        if (!named) {
            EXPECT_EQ(request[i], 0) << "request byte " << i;
        }
    }

    // The current format: its sector size and count, and no query.
    ASSERT_EQ(zcdsim_clear_faults(), 0);
    // The sector size lies at byte 24 of the reply and the count at byte 32, both low byte first:
    // 0x1000 and 0x0e8d4a51. Their product is again 10^12 bytes, but the different sector size
    // tells this request from the one before.
    answer(
        0, code::format_info, 24,
        {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x51, 0x4a, 0x8d, 0x0e, 0, 0, 0, 0});  // 4096, 244,140,625
    zarn_handle_t *current = sure_erase();
    clear_log();
    ASSERT_EQ(run(current, &err), 0u) << err.message;
    EXPECT_EQ(count(code::format_query), 0);
    for (const zcdsim::test::Call &c : calls()) {
        // The vector still holds the first run's request. If this run sent no format, the old
        // sector size of 512 would fail the check for 4096.
        request = c.code == code::format ? c.in : request;
    }
    EXPECT_EQ(le(request, 0, 4), 4096u);
    EXPECT_EQ(le(request, 16, 8), 244140625u);
}

// The query itself succeeds, but its answer starts with a sector size of zero, from which no
// sector count can be worked out. The run ends with an error before the format request.
TEST_F(RunTest, DefaultsWithoutASectorSizeStopBeforeTheFormat) {
    answer(0, code::format_query, 0, le32(0));
    zarn_handle_t *s = sure_erase();
    // Any nonzero value such as 7 switches the defaults on, just as 1 does.
    ASSERT_EQ(zarn_kiv_sure_erase_set_default_format_parameters(s, 7, nullptr), 0u);
    qim_error_t err{};
    EXPECT_EQ(run(s, &err), ZARN_ERR_GEOMETRY_UNAVAILABLE);
    EXPECT_EQ(count(code::format), 0);
}

// The format request is accepted in all of these cases; the result comes from the job's own
// outcome or from a status poll that fails while the run waits for it.
TEST_F(RunTest, DriversVerdictOnTheFormatIsTheResult) {
    const struct {
        const char *name;
        const char *job;   // the format's own outcome
        int status_errno;  // a failing status poll after the format
        qim_error_code_t result;
    } cases[] = {
        {"format failed", R"({"errno": 5})", 0, ZARN_ERR_DEVICE_IO_FAILED},
        {"status EAGAIN", R"({})", EAGAIN, 31},
        {"status EBUSY", R"({})", EBUSY, 24},
        {"status EIO", R"({})", EIO, ZARN_ERR_DEVICE_IO_FAILED},
        {"format succeeded", R"({})", 0, 0},
    };
    // The status requests a run sends before its format request; the next one is the first
    // poll of the format.
    qim_error_t err{};
    // A first run without faults shows how many status requests come before the format, so the
    // number need not be written into the test.
    ASSERT_EQ(run(sure_erase(), &err), 0u) << err.message;
    std::uint32_t before_format = 0;
    for (const zcdsim::test::Call &c : calls()) {
        if (c.code == code::format) {
            break;
        }
        before_format += c.code == code::status ? 1 : 0;
    }
    for (const auto &c : cases) {
        set_card("format_job", c.job);
        // A poll that failed left the last case's format job running.
        set_card("transition", "null");
        zarn_handle_t *s = sure_erase();
        clear_log();
        if (c.status_errno != 0) {
            // Lets the status requests counted above pass and fails the one after them. With three
            // before the format, for example, the fourth fails; an earlier failure would test
            // another step of the run.
            fail(0, code::status, c.status_errno, 1, before_format);
        }
        EXPECT_EQ(run(s, &err), c.result) << c.name << ": " << err.message;
        ASSERT_EQ(zcdsim_clear_faults(), 0);
    }
}

}  // namespace
}  // namespace sure_erase_test
