// Library start and shutdown against the simulator: the driver probe behind zarn_init and
// zarn_is_driver_loaded, the stored access code, and the order of the shutdown registries.
#include <gtest/gtest.h>
#include <zcdsim/control.h>

#include <zarn/lifecycle.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scripted_kind.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn_build_config.h"

namespace zarn::test {
namespace {

// Drives zarn_init, zarn_is_driver_loaded and zarn_fini against a simulated driver and judges them
// by return code, error record, stored access code and the simulator's request log. A fixture test
// calls start_system before the library, since that makes the state directory, attaches to it and
// turns on the log that requests() reads back. The access code outlives a test, so TearDown puts
// it back to 0. The last test needs no simulator: its registered functions append to one string,
// which then shows their order.
constexpr std::uint32_t check_interface_request = 0x80086817;  // 'h'23
constexpr std::uint32_t driver_info_request = 0x84286832;      // 'h'50

// A fresh simulated system per test, with CARDS cards on nodes 0..CARDS-1.
class Lifecycle : public ::testing::Test {
  protected:
    // With 0 cards there is no node to find, which gives the "driver is not loaded" case. dir_ is
    // set as soon as the directory exists, so TearDown removes it even when a later step fails.
    void start_system(int cards) {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarn-lifecycle-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(zcdsim_init_state(dir_.c_str(), nullptr, cards), 0);
        ASSERT_EQ(zcdsim_attach(dir_.c_str()), 0);
        ASSERT_EQ(zcdsim_log_enable(1), 0);
    }
    // Also called by hand from a test that starts several systems. It detaches before the state
    // directory is deleted.
    void TearDown() override {
        zcdsim_detach();
        if (!dir_.empty()) {
            std::string command = "rm -rf '" + dir_ + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        store_access_code(0);
    }

    // The requests of this process, in order, as (node, code) pairs.
    static std::vector<std::pair<int, std::uint32_t>> requests() {
        std::vector<std::pair<int, std::uint32_t>> seen;
        for (std::size_t i = 0; i < zcdsim_log_size(); ++i) {
            zcdsim_log_entry entry{};
            // An entry that cannot be read is left out, so the result may be shorter than the log.
            if (zcdsim_log_get(i, &entry) == 0) {
                seen.emplace_back(entry.node, entry.code);
            }
        }
        return seen;
    }

    std::string dir_;
};

TEST_F(Lifecycle, InitWithoutADriverAnswersTwentySevenAndStillStoresTheCode) {
    start_system(0);
    qim_error_t e;
    // Filling the record with 'x' makes any field that zarn_init fails to write show up in the
    // checks below.
    std::memset(&e, 'x', sizeof e);
    EXPECT_EQ(zarn_init(0, &e), 27u);
    EXPECT_EQ(e.code, ZARN_ERR_DRIVER_NOT_LOADED);
    EXPECT_STREQ(e.message, "The driver is not loaded.");
    EXPECT_EQ(stored_access_code(), 0u);
    EXPECT_FALSE(zarn_is_driver_loaded());

    // A null record is accepted; the return value alone then carries the 27.
    EXPECT_EQ(zarn_init(ZARN_ACCESS_CODE, nullptr), 27u);
    EXPECT_EQ(stored_access_code(), ZARN_ACCESS_CODE);
    EXPECT_TRUE(library_unlocked());
    // A second init replaces the code; zarn_fini does not reset it.
    EXPECT_EQ(zarn_init(5, &e), 27u);
    zarn_fini();
    EXPECT_EQ(stored_access_code(), 5u);
    EXPECT_FALSE(library_unlocked());
}

TEST_F(Lifecycle, InitFindsACompatibleNodeAndClosesItAgain) {
    start_system(5);
    // Only node 4 stays present, so the probe has to get past four absent nodes instead of giving
    // up at the first.
    for (int node = 0; node < 4; ++node) {
        ASSERT_EQ(zcdsim_set_node_present(node, 0), 0);
    }
    // From here on requests() holds only what zarn_init itself asks.
    ASSERT_EQ(zcdsim_log_clear(), 0);
    qim_error_t e;
    std::memset(&e, 'x', sizeof e);
    EXPECT_EQ(zarn_init(0, &e), 0u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(e.message, "");

    // Node 4 was opened, version-checked and closed, and nothing was asked after it.
    std::vector<std::pair<int, std::uint32_t>> on_node_4;
    for (const auto &request : requests()) {
        // A request to a node above 4 would mean that the probe went on after its first match.
        EXPECT_LE(request.first, 4);
        if (request.first == 4) {
            on_node_4.push_back(request);
        }
    }
    ASSERT_FALSE(on_node_4.empty());
    EXPECT_EQ(on_node_4.front().second, ZCDSIM_OP_OPEN);
    EXPECT_EQ(on_node_4.back().second, ZCDSIM_OP_CLOSE);
    bool checked = false;
    for (const auto &request : on_node_4) {
        checked = checked || request.second == check_interface_request;
    }
    EXPECT_TRUE(checked);
    EXPECT_TRUE(zarn_is_driver_loaded());
}

TEST_F(Lifecycle, DriverOfAnotherVersionCountsAsNotLoaded) {
    // Each case changes one version and keeps the card present, so the 27 comes from the version
    // and not from a missing node. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct {
        const char *what;
        void (*change)();
    } cases[] = {
        {"interface 63.6", [] { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6); }},
        {"driver 3.2.14", [] { zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start_system(1);
        c.change();
        qim_error_t e{};
        EXPECT_EQ(zarn_init(0, &e), 27u);
        EXPECT_STREQ(e.message, "The driver is not loaded.");
        EXPECT_FALSE(zarn_is_driver_loaded());
        TearDown();
        // gtest runs TearDown once more after the test; an empty dir_ makes that run skip the
        // removal.
        dir_.clear();
    }
}

// The access code given to zarn_init decides whether restricted attributes answer.
TEST_F(Lifecycle, AccessCodeOfInitUnlocksRestrictedAttributes) {
    start_system(1);
    ASSERT_TRUE(device_like_block::build_schema());
    device_like_handle dev;
    // The value is there from the start, so the 0 read under access code 0 comes from the lock and
    // not from missing data.
    dev.groups[group_lifetime].fill = [](handle_base &b) {
        b.write_bool_value(ZARN_FIELD_LIFETIME_EXT_ENABLED, 1);
    };
    auto read = [&dev](qim_error_t *e) {
        return get_attribute_u8(dev.opaque(), ZARN_FIELD_LIFETIME_EXT_ENABLED, e,
                                &device_like_block::check_handle,
                                &device_like_block::check_attribute);
    };
    qim_error_t e{};
    ASSERT_EQ(zarn_init(0, &e), 0u);
    EXPECT_EQ(read(&e), 0);
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    // The message gives the real name even while locked, whereas attribute_name hides it behind
    // "internal data".
    EXPECT_STREQ(e.message, "lifetime_ext_enabled is not available.");
    EXPECT_STREQ(attribute_name(ZARN_FIELD_LIFETIME_EXT_ENABLED), "internal data");

    // The same handle is read again: an earlier refusal must not stick to it.
    ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, &e), 0u);
    EXPECT_EQ(read(&e), 1);
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(attribute_name(ZARN_FIELD_LIFETIME_EXT_ENABLED), "lifetime_ext_enabled");
    zarn_fini();
}

// The registered functions take no arguments, so a global is their way to report that they ran.
std::string trace;
void schema_like_release() {
    trace += "c1";
}
void semaphore_like_teardown() {
    trace += "c2";
}
void client_release() {
    trace += "f1";
}

TEST(LifecycleFini, RunsCallbacksThenFunctionsAndEmptiesBoth) {
    // Empties whatever earlier tests registered, so that only the three entries below can write to
    // the trace.
    zarn_fini();
    trace.clear();
    // Registered first but expected last: the order comes from the two registries, not from the
    // order of the add calls. Within the callbacks, registration order holds, hence c1 before c2.
    ASSERT_TRUE(add_fini_function(&client_release));
    ASSERT_TRUE(add_fini_callback(&schema_like_release));
    ASSERT_TRUE(add_fini_callback(&semaphore_like_teardown));
    zarn_fini();
    EXPECT_EQ(trace, "c1c2f1");
    zarn_fini();
    EXPECT_EQ(trace, "c1c2f1");
}

}  // namespace
}  // namespace zarn::test
