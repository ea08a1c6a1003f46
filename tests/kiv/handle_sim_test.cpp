// The device handle against the simulated cards: creation by path, index, copy and VSU,
// iteration over the nodes, the nested open, channel, lock and register mapping, the
// setters, the preallocation list and the exported shells' error answers.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv_sim_fixture.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_handle_prealloc.hpp"

using namespace kiv_test;
using zarn::as_kiv_handle;
using zarn::handle_from_opaque;
using zarn::kiv_handle;

namespace {

// A handle of another kind; type id 23 is the VSU kind's.
class other_kind : public zarn::access_handle {
  public:
    std::uint64_t type_id() const override { return 23; }
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *) override { return 0; }
    const char *type_name() const override { return "vsu"; }
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *, qim_error_t *) override {
        // Answers a nonzero code and leaves the group unwritten, so no attribute resolves to a
        // group on this kind.
        return 20;
    }
};

// Dereferences the cast unchecked, so h must be a device handle.
kiv_handle &object(zarn_handle_t *h) {
    return *as_kiv_handle(handle_from_opaque(h));
}

using KivHandle = KivSim;

// ---- Creation ------------------------------------------------------------------------------

TEST_F(KivHandle, CreateByNameAnswersPerNode) {
    // Starts as a non-null dummy (its own address), so the null check below proves that a failing
    // create overwrites the output. It must not be dereferenced.
    zarn_handle_t *h = reinterpret_cast<zarn_handle_t *>(&h);
    qim_error_t e;
    EXPECT_EQ(zarn_kiv_create_by_name(nullptr, &h, &e), 36u);
    EXPECT_STREQ(e.message, "Invalid input.");
    EXPECT_EQ(h, nullptr);

    ASSERT_EQ(zcdsim_set_node_kind(1, 3), 0);
    EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd1", &h, &e), 99u);
    EXPECT_STREQ(e.message, "Device '/dev/zcd1' is not a control device.");
    EXPECT_EQ(h, nullptr);

    EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd7", &h, &e), 2u);
    EXPECT_STREQ(e.message, "Device not found.");
    EXPECT_EQ(h, nullptr);

    // An empty name names no node; it must not fall back to the first card's index.
    clear_log();
    EXPECT_EQ(zarn_kiv_create_by_name("", &h, &e), 2u);
    EXPECT_STREQ(e.message, "Device not found.");
    EXPECT_EQ(h, nullptr);
    // The not-found answer alone could also come from a probe that failed; zero opens shows that
    // the empty name is refused before a node is tried.
    EXPECT_EQ(count(ZCDSIM_OP_OPEN), 0u);

    // An errno from the open keeps its own meaning: EACCES gives 3, not the 2 of a missing node.
    ASSERT_EQ(zcdsim_set_node_open_errno(2, EACCES), 0);
    EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd2", &h, &e), 3u);
    EXPECT_STREQ(e.message, "Permission denied.");
    EXPECT_EQ(h, nullptr);

    // A driver of another interface version fails the probe like a missing node.
    ASSERT_EQ(zcdsim_set_interface_version(0, 63, 6), 0);
    EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &h, &e), 2u);
    EXPECT_EQ(h, nullptr);
    // Back to the accepted version, or the successful create below would fail its probe as well.
    ASSERT_EQ(zcdsim_set_interface_version(0, 63, 5), 0);

    clear_log();
    EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &h, &e), 0u) << e.message;
    keep(h);
    // Probed by one open and close; out closed.
    EXPECT_EQ(count(ZCDSIM_OP_CLOSE), count(ZCDSIM_OP_OPEN));
    EXPECT_FALSE(zarn_is_handle_open(h, nullptr));
    EXPECT_STREQ(object(h).device_locator(), "/dev/zcd0");
}

TEST_F(KivHandle, CreateByIndexRefusesIndexesBeyondNodeNumbers) {
    zarn_handle_t *h = nullptr;
    qim_error_t e;
    // 65536 would wrap around to node 0.
    EXPECT_EQ(zarn_kiv_create_by_index(65536, &h, &e), 2u);
    EXPECT_STREQ(e.message, "Device not found.");
    EXPECT_EQ(h, nullptr);
    // Not even an open is logged, so the range check comes before any access to a node.
    EXPECT_TRUE(codes().empty());

    EXPECT_EQ(zarn_kiv_create_by_index(9, &h, &e), 2u);
    EXPECT_EQ(h, nullptr);

    h = device(2);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(object(h).device_locator(), "/dev/zcd2");
    // The path stays empty although the locator reads /dev/zcd2. The empty path is what marks a
    // handle as made by index, and the copy test below relies on it.
    EXPECT_TRUE(object(h).path().empty());
    EXPECT_EQ(object(h).index(), 2u);
}

TEST_F(KivHandle, CopiesKeepTheWayTheSourceWasMade) {
    zarn_handle_t *by_name = nullptr;
    ASSERT_EQ(zarn_kiv_create_by_name("/dev/zcd1", &by_name, nullptr), 0u);
    keep(by_name);
    zarn_handle_t *by_index = device(2);
    // The source is open while it is copied, so the closed copy checked below shows that the open
    // state is not taken over.
    ASSERT_EQ(zarn_open(by_index, nullptr), 0u);

    zarn_handle_t *copy = nullptr;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_create_by_copy(by_name, &copy, &e), 0u);
    // Registered before copy is reused for the second call, which overwrites the only pointer to
    // this handle.
    keep(copy);
    EXPECT_EQ(object(copy).path(), "/dev/zcd1");
    ASSERT_EQ(zarn_kiv_create_by_copy(by_index, &copy, &e), 0u);
    keep(copy);
    EXPECT_TRUE(object(copy).path().empty());
    EXPECT_EQ(object(copy).index(), 2u);
    // A fresh, closed handle that shares nothing with its source.
    EXPECT_FALSE(zarn_is_handle_open(copy, nullptr));
    EXPECT_NE(copy, by_index);

    // Lives on the stack, so it must not go to keep(): TearDown would call zarn_destroy on it.
    other_kind vsu;
    zarn_handle_t *not_device = zarn::to_opaque(&vsu);
    copy = by_name;
    EXPECT_EQ(zarn_kiv_create_by_copy(not_device, &copy, &e), 1u);
    EXPECT_EQ(copy, nullptr);
    // Only the return value tells of this failure: it is 1 while the error record holds code 0 and
    // an empty message. A caller must not judge by e.code alone.
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(e.message, "");
    copy = by_name;
    // The reverse mismatch: a device handle where a VSU is expected gets the same answer and also
    // clears the output.
    EXPECT_EQ(zarn_kiv_create_by_vsu(by_name, &copy, &e), 1u);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(e.code, 0u);
}

TEST_F(KivHandle, CreateByVsuCopiesTheVsuParent) {
    // Static because the lookup is a lambda without captures and can reach no local variable. It
    // is assigned in a separate statement, since a static initialiser would run only once and keep
    // a destroyed handle if the test were repeated.
    static kiv_handle *parent = nullptr;
    parent = as_kiv_handle(handle_from_opaque(device(1)));
    zarn::set_kiv_vsu_parent_lookup([](zarn::handle_base *) { return parent; });
    other_kind vsu;
    zarn_handle_t *h = nullptr;
    qim_error_t e;
    EXPECT_EQ(zarn_kiv_create_by_vsu(zarn::to_opaque(&vsu), &h, &e), 0u) << e.message;
    keep(h);
    ASSERT_NE(h, nullptr);
    // Same node but another object: the caller owns a copy and the parent stays with its owner.
    EXPECT_NE(&object(h), parent);
    EXPECT_EQ(object(h).index(), 1u);
    // The lookup is not tied to the fixture and would outlive the test, returning a parent that
    // TearDown has destroyed.
    zarn::set_kiv_vsu_parent_lookup(nullptr);
}

// ---- Iteration -----------------------------------------------------------------------------

class KivIteration : public KivSim {
  protected:
    // Goes past KivSim::SetUp, which would start the library at once. The four nodes have to be
    // set up first, and unlock(true) then starts the library on them.
    void SetUp() override {
        SimTest::SetUp();
        start(4);
        unlock(true);
    }
};

TEST_F(KivIteration, WalksTheNodesThatOpen) {
    // Node 1 refuses the open, node 2 runs a driver of another interface version.
    ASSERT_EQ(zcdsim_set_node_open_errno(1, EACCES), 0);
    ASSERT_EQ(zcdsim_set_interface_version(2, 63, 6), 0);
    zarn_handle_t *cursor = nullptr;
    qim_error_t e;
    // With true the call destroys the handle that the cursor held, so the handles of this walk are
    // not given to keep(); TearDown would destroy them a second time.
    ASSERT_TRUE(zarn_kiv_iterate(&cursor, true, &e));
    EXPECT_EQ(object(cursor).index(), 0u);
    EXPECT_EQ(object(cursor).iteration_index(), 0);
    ASSERT_TRUE(zarn_kiv_iterate(&cursor, true, &e));
    // One call skips both unusable nodes, going from 0 straight to 3, and reports no error for
    // them.
    EXPECT_EQ(object(cursor).index(), 3u);
    EXPECT_FALSE(zarn_kiv_iterate(&cursor, true, &e));
    EXPECT_EQ(cursor, nullptr);
    // The end of the walk is no error: the call answers false with a null cursor and code 0. A
    // machine without nodes gives the same answer in the next test.
    EXPECT_EQ(e.code, 0u);
}

TEST_F(KivIteration, WithoutNodesAndWithForeignOrStaleCursors) {
    zarn_handle_t *kept = device(1);  // made by index: iteration position 0
    for (int node = 0; node < 4; ++node) {
        ASSERT_EQ(zcdsim_set_node_present(node, 0), 0);
    }
    zarn_handle_t *cursor = nullptr;
    qim_error_t e;
    EXPECT_FALSE(zarn_kiv_iterate(&cursor, true, &e));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(e.code, 0u);

    for (int node = 0; node < 4; ++node) {
        ASSERT_EQ(zcdsim_set_node_present(node, 1), 0);
    }
    // A handle of another kind counts as no cursor and is left alone.
    other_kind vsu;
    cursor = zarn::to_opaque(&vsu);
    // The flag asks for destruction on purpose: vsu is on the stack and has to survive the call,
    // while the walk begins at node 0 as with a null cursor.
    ASSERT_TRUE(zarn_kiv_iterate(&cursor, true, &e));
    EXPECT_EQ(object(cursor).index(), 0u);
    keep(cursor);
    EXPECT_EQ(vsu.type_id(), 23u);

    // A handle made by index goes on behind position 0, and stays the caller's.
    cursor = kept;
    ASSERT_TRUE(zarn_kiv_iterate(&cursor, false, &e));
    // The walk follows the iteration position, not the node. The kept handle stands for node 1 but
    // has position 0, so the next candidate is node 1 again and a second handle of it results.
    EXPECT_EQ(object(cursor).index(), 1u);
    keep(cursor);
    EXPECT_EQ(object(kept).index(), 1u);

    // At position 254 the walk ends at once and the previous handle is destroyed.
    zarn_handle_t *last = device(3);
    object(last).set_iteration_index(254);
    // The iterate call below destroys this handle, so the fixture has to drop it first.
    forget(last);
    cursor = last;
    clear_log();
    EXPECT_FALSE(zarn_kiv_iterate(&cursor, true, &e));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count(ZCDSIM_OP_OPEN), 0u);
}

// ---- Nesting ----------------------------------------------------------------------------

TEST_F(KivHandle, NestedOpensCloseTheNodeOnce) {
    zarn_handle_t *h = device(0);
    clear_log();
    ASSERT_EQ(zarn_open(h, nullptr), 0u);
    ASSERT_EQ(zarn_open(h, nullptr), 0u);
    EXPECT_EQ(count(ZCDSIM_OP_OPEN), 1u);
    ASSERT_EQ(zarn_close(h, nullptr), 0u);
    EXPECT_TRUE(zarn_is_handle_open(h, nullptr));
    EXPECT_EQ(count(ZCDSIM_OP_CLOSE), 0u);
    ASSERT_EQ(zarn_close(h, nullptr), 0u);
    EXPECT_FALSE(zarn_is_handle_open(h, nullptr));
    // A close without a matching open answers 0 and does not reach the node, so the close count
    // below stays at 1.
    EXPECT_EQ(zarn_close(h, nullptr), 0u);
    EXPECT_EQ(count(ZCDSIM_OP_CLOSE), 1u);
}

// A failed system close has released the descriptor: the handle forgets the node (kept, it
// would leak and be closed a second time by the next open or the destructor).
TEST_F(KivHandle, AFailedCloseIsNeverRetried) {
    zarn_handle_t *h = device(0);
    clear_log();
    fail(0, ZCDSIM_OP_CLOSE, EIO, /*count*/ -1);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(zarn_open(h, nullptr), 0u);
        // The failed system close is not passed on: the caller gets 0 and the handle counts as
        // closed.
        EXPECT_EQ(zarn_close(h, nullptr), 0u);
        EXPECT_FALSE(zarn_is_handle_open(h, nullptr));
    }
    forget(h);
    ASSERT_EQ(zarn_destroy(&h, nullptr), 0u);
    // Two rounds make two opens and two closes. A retry by the second open or by the destroy would
    // raise the number of closes above two.
    EXPECT_EQ(count(ZCDSIM_OP_OPEN), 2u);
    EXPECT_EQ(count(ZCDSIM_OP_CLOSE), 2u);
}

TEST_F(KivHandle, ChannelLockFailuresUndoWhatTheyTook) {
    kiv_handle &device0 = object(device(0));
    // The first step on the channel fails, after the handle has opened its node, so that open has
    // to be taken back.
    fail(0, code::channel_info, EIO);
    qim_error_t e;
    EXPECT_EQ(device0.lock_channel(&e), 9u);
    EXPECT_STREQ(e.message, "Failed to communicate with device.");
    EXPECT_EQ(device0.open_count(), 0u);
    EXPECT_EQ(device0.channel_count(), 0u);

    // Here the channel query succeeds and only the lock request is refused, so the channel has to
    // be given back as well as the open; the code changes from 9 to 10.
    fail(0, code::channel_lock, EBUSY);
    EXPECT_EQ(device0.lock_channel(&e), 10u);
    EXPECT_EQ(device0.open_count(), 0u);
    EXPECT_EQ(device0.channel_count(), 0u);
    EXPECT_EQ(device0.channel_lock_count(), 0u);
}

TEST_F(KivHandle, DestroyReleasesEveryResourceOnce) {
    zarn_handle_t *h = device(0);
    kiv_handle &device0 = object(h);
    ASSERT_EQ(device0.lock_channel(nullptr), 0u);
    ASSERT_EQ(device0.lock_channel(nullptr), 0u);
    ASSERT_EQ(device0.open_channel(nullptr), 0u);
    qim_error_t e;
    ASSERT_EQ(device0.map_registers(&e), 0u) << e.message;
    EXPECT_NE(device0.register_context(), nullptr);
    EXPECT_EQ(device0.open_count(), 2u);  // the channel's and the mapping's
    // The second lock_channel only raises a count; the driver sees one lock request for both.
    EXPECT_EQ(count(code::channel_lock), 1u);
    clear_log();
    forget(h);
    // Destroys with two locks, an open channel and a mapping outstanding. However high the counts
    // are, the driver must get exactly one unlock and one close.
    ASSERT_EQ(zarn_destroy(&h, nullptr), 0u);
    EXPECT_EQ(count(code::channel_unlock), 1u);
    EXPECT_EQ(count(ZCDSIM_OP_CLOSE), 1u);
}

TEST_F(KivHandle, RawHandleOnlyWhileOpen) {
    zarn_handle_t *h = device(0);
    // A value no open descriptor can have, which shows that the refused call leaves the output
    // alone.
    std::int32_t fd = -77;
    qim_error_t e;
    EXPECT_EQ(zarn_kiv_get_raw_handle(h, &fd, &e), 1u);
    EXPECT_EQ(fd, -77);
    EXPECT_EQ(e.code, 0u);
    ASSERT_EQ(zarn_open(h, nullptr), 0u);
    EXPECT_EQ(zarn_kiv_get_raw_handle(h, &fd, &e), 0u);
    EXPECT_EQ(fd, object(h).device_fd());
    EXPECT_GE(fd, 0);
    other_kind vsu;
    // The return value 1 is the same as for a closed device handle; only the error record tells
    // the two apart, since a closed handle leaves it empty.
    EXPECT_EQ(zarn_kiv_get_raw_handle(zarn::to_opaque(&vsu), &fd, &e), 1u);
    EXPECT_STREQ(e.message, "Invalid handle.");
}

TEST_F(KivHandle, RequireStateReadsTheStatusEveryTime) {
    kiv_handle &device0 = object(device(0));
    clear_log();
    EXPECT_EQ(device0.require_state(zarn::kiv_state_attached, nullptr), 0u);
    // The answer is not cached: the state can change between calls, so two calls must send two
    // status requests.
    EXPECT_EQ(device0.require_state(zarn::kiv_state_attached, nullptr), 0u);
    EXPECT_EQ(count(code::status), 2u);
    qim_error_t e;
    EXPECT_EQ(device0.require_state(zarn::kiv_state_detached, &e), 8u);
    EXPECT_STREQ(e.message, "Device is not in a valid state to handle request.");
    // A status that cannot be read gives the same 8 as a wrong state, not a code for EIO.
    fail(0, code::status, EIO);
    EXPECT_EQ(device0.require_state(zarn::kiv_state_attached, &e), 8u);
}

// ---- Exported shells: kinds, restricted attributes, setters ------------------------------

TEST_F(KivHandle, ShellsAnswerByKindAndAccess) {
    zarn_handle_t *device0 = device(0);
    other_kind vsu;
    zarn_handle_t *foreign = zarn::to_opaque(&vsu);
    using shell = void (*)(zarn_handle_t *, qim_error_t *);
    const struct {
        const char *function;
        shell call;
        bool restricted;
    } functions[] = {
        {"zarn_kiv_state", [](zarn_handle_t *h, qim_error_t *e) { zarn_kiv_state(h, e); }, false},
        {"zarn_groomer_state", [](zarn_handle_t *h, qim_error_t *e) { zarn_groomer_state(h, e); },
         true},
        {"zarn_set_selected_leb",
         [](zarn_handle_t *h, qim_error_t *e) { zarn_set_selected_leb(h, 7, e); }, true},
        {"zarn_set_beacon_state",
         [](zarn_handle_t *h, qim_error_t *e) { zarn_set_beacon_state(h, 1, e); }, false},
    };
    // Runs parallel to functions by index; a row added or moved there needs the same change here.
    const char *restricted_text[] = {"", "groomer_state is not available.",
                                     "selected_leb is not available.", ""};
    for (std::size_t f = 0; f < std::size(functions); ++f) {
        for (const bool unlocked : {false, true}) {
            unlock(unlocked);
            SCOPED_TRACE(::testing::Message()
                         << functions[f].function << (unlocked ? " unlocked" : " locked"));
            qim_error_t e;
            functions[f].call(nullptr, &e);
            EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
            EXPECT_STREQ(e.message, "Invalid handle.");
            functions[f].call(foreign, &e);
            // Expected while locked too, so the kind is checked before the restricted rule.
            EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
            EXPECT_STREQ(e.message, "The object does not support this interface method.");
            functions[f].call(device0, &e);
            // Of the eight combinations only two are refused: groomer_state and selected_leb, each
            // while locked.
            const bool refused = functions[f].restricted && !unlocked;
            EXPECT_EQ(e.code, refused ? 17u : 0u) << e.message;
            EXPECT_STREQ(e.message, refused ? restricted_text[f] : "");
        }
    }
    // The availability test applies the restricted rule too.
    unlock(false);
    qim_error_t e;
    EXPECT_FALSE(zarn_has_groomer_state(device0, &e));
    EXPECT_STREQ(e.message, "groomer_state is not available.");
    unlock(true);
    EXPECT_TRUE(zarn_has_groomer_state(device0, &e)) << e.message;
    // The 7 was stored in the unlocked round above and has outlasted locking and unlocking the
    // library again.
    EXPECT_EQ(zarn_selected_leb(device0, &e), 7u);
    EXPECT_EQ(zarn_kiv_set_gather_os_storage_fields(false, &e), 0u);
    EXPECT_FALSE(zarn::kiv_gather_os_storage_fields());
    // This setting takes no handle and so holds beyond this one; it is set back to true for
    // whatever runs next.
    EXPECT_EQ(zarn_kiv_set_gather_os_storage_fields(true, &e), 0u);
}

TEST_F(KivHandle, SelectedLebNeedsNoRequestAndGoesWithTheCache) {
    zarn_handle_t *h = device(0);
    ASSERT_EQ(zarn_set_selected_leb(h, 9, nullptr), 0u);
    clear_log();
    EXPECT_EQ(zarn_selected_leb(h, nullptr), 9u);
    // requests() leaves out node opens and closes, so this rules out driver requests only.
    EXPECT_TRUE(requests().empty());
    // Values of the selected LEB follow the selection.
    ASSERT_EQ(zarn_set_selected_leb(h, 602, nullptr), 0u);  // retired in the profile
    EXPECT_EQ(zarn_selected_leb_lwl_retired(h, nullptr), 1);
    ASSERT_EQ(zarn_set_selected_leb(h, 603, nullptr), 0u);
    // A value cached for LEB 602 would still answer 1 here, so changing the selection has to drop
    // what was read for the old one.
    EXPECT_EQ(zarn_selected_leb_lwl_retired(h, nullptr), 0);
    ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
    qim_error_t e;
    // The selection is held in the cache alone and is lost with it; a caller has to select again
    // after clearing.
    EXPECT_FALSE(zarn_has_selected_leb(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
}

TEST_F(KivHandle, SettingAnAttributeThatIsNotSettable) {
    kiv_handle &device0 = object(device(0));
    qim_error_t e;
    EXPECT_EQ(device0.set_u32_attribute(ZARN_FIELD_TOTAL_LEB_COUNT, 1, &e), 5u);
    EXPECT_STREQ(e.message, "Attribute 371 is not settable for object kiv.");
    EXPECT_EQ(device0.open_count(), 0u);
    EXPECT_EQ(device0.set_u16_attribute(ZARN_FIELD_FORMAT_VERSION, 1, &e), 5u);
}

TEST_F(KivHandle, BeaconSetterSendsOnOrOff) {
    zarn_handle_t *h = device(0);
    // Ends on 1, which the read after the loop expects back from the card.
    for (const std::uint8_t on : {1, 0, 1}) {
        clear_log();
        ASSERT_EQ(zarn_set_beacon_state(h, on, nullptr), 0u);
        std::vector<zcdsim::test::Call> sent;
        for (const auto &call : calls()) {
            if (call.code == code::beacon) {
                sent.push_back(call);
            }
        }
        // Must stop the test on a mismatch, because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].in, (std::vector<std::uint8_t>{on, 0, 0, 0, 0, 0, 0, 0}));
    }
    // The card reports what was set.
    EXPECT_EQ(zarn_beacon_state(h, nullptr), 1);
    fail(0, code::beacon, EIO);
    qim_error_t e;
    EXPECT_EQ(zarn_set_beacon_state(h, 0, &e), zarn::error_code_for_errno(EIO));
    // The node opened for the request is closed again even though the request failed.
    EXPECT_FALSE(zarn_is_handle_open(h, nullptr));
}

TEST_F(KivHandle, LifetimeExtensionFollowsTheCardsPermissions) {
    // Media record with lifetime extension allowed to be disabled but not enabled.
    set_json("nodes.0.card.ident.areas",
             R"([{}, {"records": [{"kind": 3, "elements": [{"tag": 6, "u8": 1},
                 {"tag": 7, "u8": 1}, {"tag": 8, "u8": 0}]}]}])");
    zarn_handle_t *h = device(0);
    clear_log();
    qim_error_t e;
    EXPECT_EQ(zarn_set_lifetime_ext_enabled(h, 1, &e), 25u);
    EXPECT_STREQ(e.message,
                 "The requested operation is not supported on this device. No changes were made "
                 "to this device.");
    // The setter reads the current state and the permissions once each and decides from them; no
    // set request goes out, as the message promises.
    EXPECT_EQ(count(code::lifetime_get), 1u);
    EXPECT_EQ(count(code::read_ident), 1u);
    EXPECT_EQ(count(code::lifetime_set), 0u);

    // Disabling is allowed: the request carries the cached date; the group loads anew.
    clear_log();
    EXPECT_EQ(zarn_set_lifetime_ext_enabled(h, 0, &e), 0u) << e.message;
    std::vector<std::uint8_t> sent;
    for (const auto &call : calls()) {
        if (call.code == code::lifetime_set) {
            sent = call.in;
        }
    }
    // Byte 0 enables (the opposite sense of the get request); the date is the profile's.
    const std::int64_t date = 1554768000;
    // For disabling, byte 0 stays 0, and bytes 8 to 15 take the date in the host's byte order.
    std::vector<std::uint8_t> expected(16, 0);
    std::memcpy(expected.data() + 8, &date, sizeof date);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(zarn_set_lifetime_ext_target_date(h, 1600000000, &e), 0u) << e.message;
    clear_log();
    EXPECT_EQ(zarn_lifetime_ext_target_date(h, &e), 1600000000);
    // The setter does not store its argument as the new value: the cached group is dropped, and
    // the date comes from the card with one fresh request.
    EXPECT_EQ(count(code::lifetime_get), 1u);
}

TEST_F(KivHandle, CompareBySerialNumber) {
    zarn_handle_t *first = device(0);
    zarn_handle_t *second = device(1);
    EXPECT_LT(zarn_compare_kiv(first, second), 0);
    EXPECT_GT(zarn_compare_kiv(second, first), 0);
    EXPECT_EQ(zarn_compare_kiv(first, first), 0);
    fail(0, code::device_info, EIO, -1);
    fail(1, code::device_info, EIO, -1);
    // The comparisons above have already read both serial numbers; without clearing them the
    // injected failures would not be met.
    ASSERT_EQ(zarn_clear_cache(first, nullptr), 0u);
    ASSERT_EQ(zarn_clear_cache(second, nullptr), 0u);
    // Two different cards without a readable serial number compare equal, so 0 does not prove that
    // both handles mean the same card.
    EXPECT_EQ(zarn_compare_kiv(first, second), 0);
}

// ---- Preallocation list --------------------------------------------------------------------

bool serial_listed(const std::string &list) {
    return zarn::serial_in_list("KV1411Z0101", list);
}

class KivPrealloc : public KivSim {
  protected:
    // Replaces the whole parameter table by this single entry, which is why list() reads index 0.
    // The text is pasted into JSON unescaped, so it must hold no quotes or backslashes.
    void set_list(const std::string &list) {
        const std::string table =
            R"([{"name": "QIM_PREALLOCATE_MEMORY", "module": "preallocate_memory",
            "never_persist": 0, "kind": 2, "default": "", "value": ")" +
            list + R"("}])";
        set_json("driver.params", table.c_str());
    }
    std::string list() {
        // Has to hold the longest list of these tests, a little over 4200 characters, with its
        // quotes and terminator.
        char buffer[8192] = {};
        EXPECT_EQ(zcdsim_get_json("driver.params.0.value", buffer, sizeof buffer), 0);
        std::string text = buffer;  // a JSON string: drop the quotes
        return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
    }
    std::filesystem::path options_file() const {
        return std::filesystem::path(state_dir()) / "root/etc/modprobe.d/kivara-zarn.conf";
    }
    void set_serial(const char *serial) {
        set_json("nodes.0.card.serial", (std::string("\"") + serial + "\"").c_str());
    }
};

TEST_F(KivPrealloc, EditsTheListAndReadsItBack) {
    const std::string serial = "KV1411Z0101";
    struct {
        std::string before;
        bool enable;
        std::string after;
        bool written;
    } const cases[] = {
        {serial + ",B,C", false, "B,C", true},
        {"A," + serial + ",C", false, "A,C", true},
        {"A,B," + serial, false, "A,B", true},
        {"A," + serial, true, "A," + serial, false},  // already listed: nothing changes
        {"", true, "," + serial, true},
        {"A,*", true, "A,*," + serial, true},  // a '*' list never counts a card as listed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        set_list(c.before);
        // A new handle for each case, so nothing cached from the previous list can answer.
        zarn_handle_t *h = device(0);
        clear_log();
        qim_error_t e;
        EXPECT_EQ(zarn_set_prealloc_enabled(h, c.enable ? 1 : 0, &e), 0u) << e.message;
        // Removing takes one neighbouring comma along wherever the item stands, so no empty item
        // is left. Adding puts a comma in front even when the list is empty, so "" becomes
        // ",KV1411Z0101".
        EXPECT_EQ(list(), c.after);
        EXPECT_EQ(count(code::param_set), c.written ? 1u : 0u);
        if (c.written) {
            // Written with the persist flag: the options file follows the driver.
            std::string options;
            // If the file cannot be opened, options stays empty and the search below fails the
            // test.
            if (FILE *f = std::fopen(options_file().c_str(), "r")) {
                char line[8192] = {};
                options = std::fgets(line, sizeof line, f) != nullptr ? line : "";
                std::fclose(f);
            }
            if (!c.after.empty()) {
                EXPECT_NE(options.find("preallocate_memory=" + c.after), std::string::npos)
                    << options;
            }
        }
        // Forces the value to be read from the driver again instead of from the handle.
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        EXPECT_EQ(zarn_prealloc_enabled(h, &e), serial_listed(c.after) ? 1 : 0) << e.message;
    }
}

TEST_F(KivPrealloc, RefusesSerialNumbersThatAreNotOneItem) {
    // Each of these would change the meaning of the list: a comma makes two items, a '*' has a
    // special role in it, and a space separates parameters in a modprobe options line.
    for (const char *serial : {"A,B", "A*", "A B"}) {
        SCOPED_TRACE(serial);
        set_list("X");
        set_serial(serial);
        zarn_handle_t *h = device(0);
        clear_log();
        qim_error_t e;
        EXPECT_EQ(zarn_set_prealloc_enabled(h, 1, &e), 36u);
        // The serial number is checked before the list is even read.
        EXPECT_EQ(count(code::param_get), 0u);
        EXPECT_EQ(count(code::param_set), 0u);
        EXPECT_EQ(list(), "X");
        // The semaphore was posted: the next call does not wait forever.
        EXPECT_EQ(zarn_set_prealloc_enabled(h, 0, &e), 0u) << e.message;
    }
}

TEST_F(KivPrealloc, RefusesAListThatWouldNotFit) {
    // With ",KV1411Z0101" and its terminator this is one byte more than the value holds.
    const std::string full(4224 - 12, 'x');
    // The list has 4212 characters; the comma and the 11 of the serial number make 4224, and the
    // terminator makes 4225.
    set_list(full);
    zarn_handle_t *h = device(0);
    clear_log();
    qim_error_t e;
    EXPECT_EQ(zarn_set_prealloc_enabled(h, 1, &e), 36u);
    EXPECT_EQ(count(code::param_set), 0u);
    EXPECT_TRUE(list() == full);
    // The refusal comes before either copy is written, so the driver's value and the options file
    // cannot drift apart.
    EXPECT_FALSE(std::filesystem::exists(options_file()));
    // One character less fits exactly.
    set_list(full.substr(1));
    // Now 4211 + 12 + 1 = 4224 bytes, the largest value that is accepted.
    EXPECT_EQ(zarn_set_prealloc_enabled(h, 1, &e), 0u) << e.message;
    EXPECT_TRUE(list() == full.substr(1) + ",KV1411Z0101");
}

TEST_F(KivPrealloc, AMissingSerialNumberPostsTheSemaphoreToo) {
    zarn_handle_t *h = device(0);
    fail(0, code::device_info, EIO);
    qim_error_t e;
    EXPECT_EQ(zarn_set_prealloc_enabled(h, 1, &e), 12u);
    // Lets the second call read the serial number afresh. That call would hang if the first had
    // left the semaphore taken.
    ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
    EXPECT_EQ(zarn_set_prealloc_enabled(h, 1, &e), 0u) << e.message;
}

}  // namespace
