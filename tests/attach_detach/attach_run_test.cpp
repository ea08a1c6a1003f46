// Attach runs against the simulated card 0: the flags the attach request carries, and how
// every failure the driver can give ends the run.
#include <cctype>
#include <cerrno>
#include <string>

#include "attach_detach_fixture.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace attach_test {
namespace {

// Drives attach runs from a detached card with an emptied request log, and judges them by the
// requests the driver saw, the card state and the handles left behind. The plain tests follow the
// flag bits, the order of requests and one error text. The parameterised class built on this
// fixture takes one failure per table row: it prepares the card, arms a driver error if the row
// has one, runs, and compares the result code and whether the attach request went out.
class AttachRunTest : public AttachDetachTest {
  protected:
    void SetUp() override {
        AttachDetachTest::SetUp();
        set_state("detached");
        clear_log();
    }
};

TEST_F(AttachRunTest, FlagsFollowTheOptions) {
    struct Case {
        uint8_t auto_online, internal_132, internal_133;
        uint64_t scan_mode;
        uint32_t flags;
    };
    // A set auto_online adds 0x01, a cleared internal_132 adds 0x20 and a set internal_133 adds
    // 0x40. Scan mode 1 adds 0x08 and mode 2 adds 0x04, while 0 and 7 add nothing. So {0, 0, 1, 2}
    // gives 0x20 + 0x40 + 0x04 = 0x64.
    const Case cases[] = {
        {1, 1, 0, 0, 0x01}, {1, 1, 0, 1, 0x09}, {1, 1, 0, 2, 0x05},
        {1, 1, 0, 7, 0x01}, {0, 1, 0, 0, 0x00}, {1, 0, 0, 0, 0x21},
        {1, 1, 1, 0, 0x41}, {0, 0, 1, 2, 0x64}, {1, 1, 0, 0x100000001u, 0x09},
    };
    for (const Case &c : cases) {
        // The previous case left the card attached, and a run on an attached card ends with 26
        // before anything is sent. The log is emptied too, so that the first attach request found
        // below belongs to this case.
        set_state("detached");
        clear_log();
        zarn_handle_t *op = attach();
        zarn::handle_base *handle = zarn::handle_from_opaque(op);
        qim_error_t err{};
        ASSERT_EQ(zarn_kiv_attach_set_auto_online_all_vsu(op, c.auto_online, &err), 0u);
        ASSERT_EQ(handle->set_bool_attribute(ZARN_FIELD_INTERNAL_132, c.internal_132, &err), 0u);
        ASSERT_EQ(handle->set_bool_attribute(ZARN_FIELD_INTERNAL_133, c.internal_133, &err), 0u);
        // The 64-bit store, so that a mode with upper bits shows that only the low word counts.
        ASSERT_EQ(handle->set_u64_attribute(ZARN_FIELD_KIV_ATTACH_SCAN_MODE, c.scan_mode, &err),
                  0u);
        EXPECT_EQ(run(op, &err), 0u) << err.message;
        EXPECT_EQ(first_input_word(code::attach), c.flags) << "mode " << c.scan_mode;
        EXPECT_EQ(card_value("state"), "\"attached\"");
    }
}

TEST_F(AttachRunTest, SuccessChecksTheMapThenAttachesAndRefreshesTheVsus) {
    zarn_handle_t *op = attach();
    qim_error_t err{};
    ASSERT_EQ(run(op, &err), 0u) << err.message;
    // The map check comes first, on channel 0; VSU information is asked after the attach.
    int map_at = -1, attach_at = -1, vsu_after = 0;
    const auto log = calls();
    // Keeps the first map check and the last attach, and counts VSU requests only once an attach
    // was seen. Without any attach, attach_at stays -1 and the order check below fails as well.
    for (int i = 0; i < static_cast<int>(log.size()); ++i) {
        if (log[i].code == code::leb_map && map_at < 0) {
            map_at = i;
        } else if (log[i].code == code::attach) {
            attach_at = i;
        } else if (log[i].code == code::vsu_info && attach_at >= 0) {
            ++vsu_after;
        }
    }
    ASSERT_GE(map_at, 0);
    EXPECT_LT(map_at, attach_at);
    EXPECT_EQ(first_input_word(code::leb_map), 0u);
    EXPECT_GE(vsu_after, 1);
    // Cleanup gave the channel back: the device handle is closed again.
    zarn::kiv_handle *kiv = zarn::as_kiv_handle(zarn::handle_from_opaque(device_));
    EXPECT_EQ(kiv->channel_count(), 0);
    EXPECT_EQ(kiv->open_count(), 0);
}

// Each driver condition and how the run ends; `sent` tells whether 'h'149 went out.
struct Failure {
    const char *what;
    const char *state;    // card state before the run
    const char *leb_map;  // card key "leb_map", or null
    uint32_t fail_code;   // request to fail, or 0
    int fail_errno;
    qim_error_code_t result;
    bool sent;
};

class AttachFailureTest : public AttachRunTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(AttachFailureTest, EndsWithItsCode) {
    const Failure &f = GetParam();
    set_state(f.state);
    if (f.leb_map != nullptr) {
        set_card("leb_map", f.leb_map);
    }
    clear_log();
    zarn_handle_t *op = attach();
    if (f.fail_code != 0) {
        // The -1 makes the request fail every time, so a repeated request inside the run cannot
        // hide the error. It is armed once the operation handle exists, so that only the run meets
        // it.
        fail(0, f.fail_code, f.fail_errno, -1);
    }
    qim_error_t err{};
    EXPECT_EQ(run(op, &err), f.result) << err.message;
    EXPECT_EQ(err.code, f.result);
    EXPECT_EQ(count(code::attach) > 0, f.sent);
    zarn::kiv_handle *kiv = zarn::as_kiv_handle(zarn::handle_from_opaque(device_));
    // The channel must be given back on every way out, whether the run stopped before opening one
    // or after the driver refused the attach.
    EXPECT_EQ(kiv->channel_count(), 0);
}

// The same EIO ends differently by the request it hits: 8 for the status, 9 for the channel, 35
// for the attach itself. A map check that fails does not stop the run, which sends the attach and
// ends with 0, whereas a map answer of "0" ends it with 31 and nothing sent.
INSTANTIATE_TEST_SUITE_P(
    Table, AttachFailureTest,
    ::testing::Values(
        Failure{"attached", "attached", nullptr, 0, 0, 26, false},
        Failure{"failed", "failed", nullptr, 0, 0, 8, false},
        Failure{"minimal", "minimal", nullptr, 0, 0, 8, false},
        Failure{"state unreadable", "detached", nullptr, code::status, EIO, 8, false},
        Failure{"channel refused", "detached", nullptr, code::channel_info, EIO, 9, false},
        Failure{"no leb map", "detached", "0", 0, 0, 31, false},
        Failure{"map check fails", "detached", nullptr, code::leb_map, EIO, 0, true},
        Failure{"old format", "detached", nullptr, code::attach, ENOENT, 47, true},
        Failure{"needs full scan", "detached", nullptr, code::attach, EAGAIN, 48, true},
        Failure{"busy", "detached", nullptr, code::attach, EBUSY, 32, true},
        Failure{"i/o error", "detached", nullptr, code::attach, EIO, 35, true},
        Failure{"permission", "detached", nullptr, code::attach, EPERM, 25, true}),
    [](const ::testing::TestParamInfo<Failure> &info) {
        std::string name = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in these names, so "i/o error"
        // becomes "i_o_error". The cast is needed because isalnum is undefined for negative char
        // values.
        for (char &c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(AttachRunTest, MessagesOfTheAttachErrors) {
    zarn_handle_t *op = attach();
    fail(0, code::attach, EAGAIN);
    qim_error_t err{};
    ASSERT_EQ(run(op, &err), 48u);
    EXPECT_STREQ(err.message,
                 "Failed because a clean only attach was specified, but a full scan is required.");
}

}  // namespace
}  // namespace attach_test
