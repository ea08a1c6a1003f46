// The validation of a format: every refusal with its message, in the order the checks run,
// and the memory of a passed validation.
#include <zarn/zarn.h>

#include <cerrno>
#include <functional>
#include <string>

#include "format_fixture.hpp"

namespace format_test {
namespace {

// One refusal case: shape bends either the simulated card and driver or the format handle away
// from the valid start, then a single validation must answer with code and, where given, the exact
// message.
struct Refusal {
    const char *name;
    std::function<void(FormatTest &, zarn_handle_t *)> shape;
    qim_error_code_t code;
    const char *message;  // null: not compared
};

// The forwarders are public so that the lambdas in the refusal table can reach the fixture's
// helpers. Those lambdas receive a FormatTest reference and cast it down with static_cast, which
// is valid because the loop passes *this from a test body derived from ValidateTest.
class ValidateTest : public FormatTest {
  public:
    void card(const char *path, const char *json) { set_card(path, json); }
    void state(const char *s) { set_state(s); }
    void driver(const char *key, const char *json) {
        // The key is prefixed here, so "leb_map_present" becomes "driver.leb_map_present". A
        // failed ASSERT leaves just this function: the test is marked failed, but the calling case
        // still goes on to validate.
        ASSERT_EQ(zcdsim_set_json((std::string("driver.") + key).c_str(), json), 0);
    }
    void fail_once(std::uint32_t request, int err) { fail(0, request, err); }
};

TEST_F(ValidateTest, RefusesWhatCannotBeFormatted) {
    // Every shape starts from a freshly started, detached device, so a case states just its
    // departure from a format that would pass, and the expected code can be traced to that
    // departure.
    const Refusal refusals[] = {
        {"attached",
         [](FormatTest &t, zarn_handle_t *) { static_cast<ValidateTest &>(t).state("attached"); },
         ZARN_ERR_DEVICE_NOT_DETACHED, "The device is not detached."},
        {"minimal mode",
         [](FormatTest &t, zarn_handle_t *) { static_cast<ValidateTest &>(t).state("minimal"); },
         ZARN_ERR_INVALID_DEVICE_STATE, "Device is not in a valid state to handle request."},
        {"sector size out of range",
         [](FormatTest &, zarn_handle_t *f) {
             // The setter's result is dropped on purpose of the case: the refusal has to come from
             // the validation, whose message quotes the 4096 that was set. Both limits are 512
             // here, so 512 is the one size in range.
             zarn_kiv_format_set_sector_size_bytes(f, 4096, nullptr);
         },
         ZARN_ERR_SECTOR_SIZE_OUT_OF_RANGE,
         "Sector size 4096 bytes is out of range.  Sector size must be between 512 and 512 "
         "bytes."},
        {"multiplier of zero",
         [](FormatTest &t, zarn_handle_t *) {
             // No sector size is set, so the message names the default of 512. Zero needs its own
             // case because a remainder by zero is undefined in C++; the answer must be an
             // ordinary mismatch.
             static_cast<ValidateTest &>(t).card("channel_info", R"({"sector_multiplier":0})");
         },
         ZARN_ERR_SECTOR_SIZE_MULTIPLIER_MISMATCH,
         "Sector size 512 bytes does not match required multiplier 0."},
        {"multiplier not met",
         [](FormatTest &t, zarn_handle_t *) {
             // 512 is smaller than 1024 and so cannot be a multiple of it: 512 % 1024 leaves 512.
             static_cast<ValidateTest &>(t).card("channel_info", R"({"sector_multiplier":1024})");
         },
         ZARN_ERR_SECTOR_SIZE_MULTIPLIER_MISMATCH,
         "Sector size 512 bytes does not match required multiplier 1024."},
        {"channel information fails",
         [](FormatTest &t, zarn_handle_t *) {
             // The injected EIO must surface as a missing requirement, not as a bare I/O error.
             // The next case expects the same of the format query.
             static_cast<ValidateTest &>(t).fail_once(code::channel_info, EIO);
         },
         ZARN_ERR_MISSING_REQUIREMENT, nullptr},
        {"format query fails",
         [](FormatTest &t, zarn_handle_t *) {
             static_cast<ValidateTest &>(t).fail_once(code::format_query, EIO);
         },
         ZARN_ERR_MISSING_REQUIREMENT, nullptr},
        {"size above the maximum",
         [](FormatTest &t, zarn_handle_t *f) {
             // The message counts in decimal gigabytes: 1600000000000 / 10^9 prints as 1600.000
             // and 2000000000000 / 10^9 as 2000.000.
             static_cast<ValidateTest &>(t).card("format.factory_size", "1600000000000");
             zarn_kiv_format_set_size_bytes(f, 2'000'000'000'000, nullptr);
         },
         ZARN_ERR_FORMAT_SIZE_TOO_LARGE,
         "Proposed format size 2000.000 GBytes is larger than the default size 1600.000 "
         "GBytes.  Try again, specifying a valid format size."},
        {"a card that allows no size",
         [](FormatTest &t, zarn_handle_t *f) {
             // With a maximum of 0 even 2 GB is too large, so the card's zero is taken as a real
             // limit and not as "no limit".
             static_cast<ValidateTest &>(t).card("format.factory_size", "0");
             zarn_kiv_format_set_size_bytes(f, 2'000'000'000, nullptr);
         },
         ZARN_ERR_FORMAT_SIZE_TOO_LARGE, nullptr},
        {"size of zero",
         [](FormatTest &, zarn_handle_t *f) { zarn_kiv_format_set_size_pct(f, 0, nullptr); },
         ZARN_ERR_ZERO_FORMAT_SIZE,
         "Proposed format size of zero is not allowed.  Try again, specifying a valid format "
         "size."},
        {"no persistent LEB map",
         [](FormatTest &t, zarn_handle_t *) {
             // The refusal holds while no update runs; the passing test below accepts the same
             // setting with driver.upgrade_in_progress at 1.
             static_cast<ValidateTest &>(t).driver("leb_map_present", "0");
         },
         ZARN_ERR_NO_PERSISTENT_LEB_MAP, "Device does not have a persistent LEB map."},
        {"NV-data scan skipped",
         [](FormatTest &t, zarn_handle_t *) {
             // This refusal gives way to the force option, as the last passing case shows.
             static_cast<ValidateTest &>(t).card("nv_flags", R"({"scan_skipped":1})");
         },
         ZARN_ERR_NV_DATA_SCAN_SKIPPED, "The NV-data scan was skipped during ZARN driver load."},
        {"no reserve left",
         [](FormatTest &t, zarn_handle_t *) {
             static_cast<ValidateTest &>(t).card("reserve", R"({"packets_available":0})");
         },
         ZARN_ERR_INSUFFICIENT_RESERVE_SPACE,
         "Not enough reserve space available to support requested format size and sector "
         "size.  Try again, specifying a smaller format size and/or larger sector size."},
        {"trim without an index",
         [](FormatTest &, zarn_handle_t *f) {
             // It is the pair that is refused: trim alone passes in the test below, where the
             // index type is left at its default.
             zarn_kiv_format_set_ptrim_available(f, 1, nullptr);
             zarn_kiv_format_set_eb_index_type(f, 0, nullptr);
         },
         ZARN_ERR_FAST_RESCAN_REQUIRED,
         "Fast rescan support is required to support requested features."},
        {"atomic writes without an index",
         [](FormatTest &, zarn_handle_t *f) {
             zarn_kiv_format_set_atomic_writes_available(f, 1, nullptr);
             zarn_kiv_format_set_eb_index_type(f, 0, nullptr);
         },
         ZARN_ERR_FAST_RESCAN_REQUIRED, nullptr},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // Fetched anew in each round, because device_ is destroyed and created again at the end of
        // the loop body and a handle from the round before must not be used.
        zarn_handle_t *f = format();
        r.shape(*this, f);
        qim_error_t err;
        EXPECT_EQ(zarn_kiv_format_validate(f, &err), r.code) << err.message;
        if (r.message != nullptr) {
            EXPECT_STREQ(err.message, r.message);
        }
        // A fresh system for the next case.
        zarn_destroy(&device_, nullptr);
        // The order matters: the old handle goes first, then the system restarts, then a device is
        // created on it and detached. Without the last step every later case would risk the "not
        // detached" refusal instead of its own.
        start();
        ASSERT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &device_, nullptr), 0u);
        set_state("detached");
    }
}

TEST_F(ValidateTest, PassesWhatTheRefusalsDoNot) {
    struct Pass {
        const char *name;
        std::function<void(zarn_handle_t *)> shape;
    } passes[] = {
        // Each case keeps what the ones before it shaped.
        {"fresh handle", [](zarn_handle_t *) {}},
        {"trim with the fast-rescan index",
         [](zarn_handle_t *f) { zarn_kiv_format_set_ptrim_available(f, 1, nullptr); }},
        {"no LEB map while an update runs",
         [](zarn_handle_t *) {
             ASSERT_EQ(zcdsim_set_json("driver.leb_map_present", "0"), 0);
             ASSERT_EQ(zcdsim_set_json("driver.upgrade_in_progress", "1"), 0);
         }},
        {"NV-data scan skipped, forced",
         [this](zarn_handle_t *f) {
             set_card("nv_flags", R"({"scan_skipped":1})");
             // Besides forcing, this accepted setter drops any remembered pass, so the checks run
             // with the skipped scan in place. The absent LEB map and the running update from the
             // case before still apply, and must pass as well.
             zarn_kiv_format_set_force(f, 1, nullptr);
         }},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.name);
        zarn_handle_t *f = format();
        p.shape(f);
        qim_error_t err;
        EXPECT_EQ(zarn_kiv_format_validate(f, &err), 0u) << err.message;
        // A passed validation settled the driver's default sector size and the full size.
        EXPECT_EQ(zarn_kiv_format_sector_size_bytes(f, &err), 512u);
        // No case sets a size, so the size must equal the maximum the handle itself reports.
        EXPECT_EQ(zarn_kiv_format_size_bytes(f, &err), zarn_kiv_format_max_size_bytes(f, &err));
        EXPECT_GT(zarn_kiv_format_resulting_reserve_space(f, &err), 0.0f);
    }
}

TEST_F(ValidateTest, PassedValidationIsRememberedUntilAnOptionChanges) {
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_validate(f, &err), 0u) << err.message;
    // Empties the log of the first validation's calls, so that an empty calls() below means the
    // second one was answered from memory without asking the device.
    clear_log();
    EXPECT_EQ(zarn_kiv_format_validate(f, &err), 0u);
    EXPECT_TRUE(calls().empty());

    // A refused size changes nothing, so the mark stays.
    EXPECT_EQ(zarn_kiv_format_set_size_bytes(f, 5, &err), ZARN_ERR_FORMAT_SIZE_TOO_SMALL);
    EXPECT_EQ(zarn_kiv_format_validate(f, &err), 0u);
    EXPECT_TRUE(calls().empty());

    // Any accepted setter, even one that changes no limit, runs the checks again.
    ASSERT_EQ(zarn_kiv_format_set_force(f, 0, &err), 0u);
    // Attaching makes the rerun visible in the result: a remembered pass would still return 0,
    // while checks that really run find the device attached.
    set_state("attached");
    EXPECT_EQ(zarn_kiv_format_validate(f, &err), ZARN_ERR_DEVICE_NOT_DETACHED);
    EXPECT_FALSE(calls().empty());
}

}  // namespace
}  // namespace format_test
