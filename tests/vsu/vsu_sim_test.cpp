// VSUs against the simulated cards: walks over a VSU-aware driver (several VSUs, none, a
// failing step), the legacy single VSU of a driver without VSUs, attributes and their groups,
// the gather switch, erase and delete, and the exported shells of the VSU and NAND-module
// kinds.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zarn/handles/vsu_handle.hpp"
#include "zcdsim_fixture.hpp"

namespace {

// Request codes as they appear in the simulator's log. The tests count them to prove what was or
// was not asked of the driver, and name them to fail() to make a given request fail.
constexpr std::uint32_t vsu_next_code = 0xc01068eb, vsu_info_code = 0xc14868ea,
                        vsu_use_code = 0x801868ed, vsu_erase_code = 0xc00868ec,
                        vsu_delete_code = 0x400868e9;

// Three VSUs: a large kind-1 one with a unit name, a kind-2 one without a block device and
// one of an unknown kind with a plain name.
constexpr const char *three_vsus = R"({"list": [
  {"id": 3, "kind": 1, "uuid": "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6",
   "sector_count": 8589934592, "sector_bytes": 4096, "name": "qimkiva",
   "min_reserved": 100, "max_allowed": 900, "in_use": 77},
  {"id": 9, "kind": 2, "uuid": "00000000-0000-0000-0000-000000000009",
   "sector_count": 10, "sector_bytes": 512, "name": ""},
  {"id": 12, "kind": 5, "uuid": "00000000-0000-0000-0000-00000000000c",
   "sector_count": 20, "sector_bytes": 512, "name": "qima"}]})";

class VsuSim : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(zarn_kiv_create_by_index(0, &device_, nullptr), 0u);
        // The switch takes no handle, so it holds for the whole process. It is set here and again
        // in TearDown so that the test that turns it off cannot affect another one.
        zarn_vsu_set_gather_os_storage_fields(true, nullptr);
    }
    void TearDown() override {
        // Everything in owned_ is destroyed here, so a test must not put a handle there that it
        // also destroys or lets a walk release.
        for (zarn_handle_t *h : owned_) {
            zarn_destroy(&h, nullptr);
        }
        // A test may have destroyed device_ already, so this relies on zarn_destroy having cleared
        // the variable the first time.
        zarn_destroy(&device_, nullptr);
        zarn_vsu_set_gather_os_storage_fields(true, nullptr);
        SimTest::TearDown();
    }
    // Replaces the whole VSU setup of the first simulated card. The ASSERT leaves only this
    // helper, so a test goes on after a failure here, though it is marked as failed.
    void set_vsus(const char *json) { ASSERT_EQ(zcdsim_set_json("nodes.0.card.vsus", json), 0); }

    // Every VSU handle of one walk with release_previous false (kept for TearDown).
    std::vector<zarn_handle_t *> walk() {
        std::vector<zarn_handle_t *> found;
        zarn_handle_t *cursor = nullptr;
        qim_error_t err;
        // The cursor goes back in unchanged: the handle of one step is what the next step
        // continues from. With false, the earlier handles stay alive and can be returned together.
        while (zarn_vsu_iterate(device_, &cursor, false, &err)) {
            found.push_back(cursor);
            owned_.push_back(cursor);
        }
        // The end of a walk is a false return with a null cursor and error code 0. A failed walk
        // would be told apart only by its code, hence the check of both.
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(err.code, 0u) << err.message;
        return found;
    }
    // Counts the logged requests with this code. Tests that care only about a later part call
    // clear_log() first, as the log otherwise includes the earlier requests.
    int count(std::uint32_t code) const {
        int n = 0;
        for (std::uint32_t c : codes()) {
            n += c == code ? 1 : 0;
        }
        return n;
    }

    zarn_handle_t *device_ = nullptr;
    std::vector<zarn_handle_t *> owned_;
};

TEST_F(VsuSim, WalkOverSeveralVsus) {
    set_vsus(three_vsus);
    const std::vector<zarn_handle_t *> vsus = walk();
    ASSERT_EQ(vsus.size(), 3u);
    qim_error_t err;
    // The numbers have gaps, so they show that the walk hands on the driver's own ids and not a
    // running index.
    EXPECT_EQ(zarn_numeric_id(vsus[0], &err), 3u);
    EXPECT_EQ(zarn_numeric_id(vsus[1], &err), 9u);
    EXPECT_EQ(zarn_numeric_id(vsus[2], &err), 12u);

    zarn_handle_t *big = vsus[0];
    // 8589934592 sectors are 2^33, and times 4096 bytes that is 2^45.
    EXPECT_EQ(zarn_size_bytes(big, &err), std::uint64_t{1} << 45);
    EXPECT_EQ(zarn_sector_size_bytes(big, &err), 4096u);
    EXPECT_EQ(zarn_min_physical_reserved_sectors(big, &err), 100u);
    EXPECT_EQ(zarn_max_physical_allowed_sectors(big, &err), 900u);
    EXPECT_EQ(zarn_in_use_physical_sectors(big, &err), 77u);
    EXPECT_EQ(zarn_vsu_type(big, &err), 0u);
    EXPECT_STREQ(zarn_persistent_uid(big, &err), "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6");
    EXPECT_STREQ(zarn_device_name(big, &err), "qimkiva");
    EXPECT_STREQ(zarn_device_path(big, &err), "/dev/disks/eui.a1b2c3d4e5f6a7b8002471f2a3b4c5d6");
    EXPECT_EQ(zarn_vsu_state(big, &err), 1u);  // attached, no operation running

    // No block device: neither name nor path, and the path's group reports success.
    zarn_handle_t *unnamed = vsus[1];
    EXPECT_EQ(zarn_vsu_type(unnamed, &err), 1u);
    EXPECT_FALSE(zarn_has_device_name(unnamed, &err));
    EXPECT_FALSE(zarn_has_device_path(unnamed, &err));
    EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE) << err.message;  // absent, not failed

    zarn_handle_t *plain = vsus[2];
    // Kind 5 maps to no type, yet the rest of the same answer is still used: the name is there and
    // gives the fallback path text.
    EXPECT_FALSE(zarn_has_vsu_type(plain, &err));
    EXPECT_STREQ(zarn_device_path(plain, &err), "qima (location unknown)");

    // One information request fills the name, format and kind groups of a handle.
    EXPECT_EQ(count(vsu_info_code), 3);
}

TEST_F(VsuSim, ReleasingAndKeepingThePreviousHandle) {
    set_vsus(three_vsus);
    zarn_handle_t *cursor = nullptr;
    ASSERT_TRUE(zarn_vsu_iterate(device_, &cursor, true, nullptr));
    // The next step overwrites cursor, so the pointer has to be saved now or the kept handle could
    // not be destroyed.
    zarn_handle_t *first = cursor;
    ASSERT_TRUE(zarn_vsu_iterate(device_, &cursor, false, nullptr));
    // The kept handle lost only its cursor: it still answers, and is the caller's to destroy.
    EXPECT_EQ(zarn_numeric_id(first, nullptr), 3u);
    EXPECT_EQ(zarn_vsu_type(first, nullptr), 0u);
    zarn_destroy(&first, nullptr);
    // This step releases the handle of VSU 9, to which the test holds no other pointer.
    ASSERT_TRUE(zarn_vsu_iterate(device_, &cursor, true, nullptr));
    EXPECT_EQ(zarn_numeric_id(cursor, nullptr), 12u);
    qim_error_t err;
    // The last step also releases the handle it was given, here VSU 12, so nothing is left to
    // destroy after the walk.
    EXPECT_FALSE(zarn_vsu_iterate(device_, &cursor, true, &err));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(err.code, 0u);
}

TEST_F(VsuSim, WalksThatFindNothing) {
    struct Case {
        const char *name;
        const char *vsus;
        int fault;  // errno of the first walk step, 0 for none
    } cases[] = {
        {"no VSU", R"({"list": []})", 0},
        {"other failure", three_vsus, EPERM},
    };
    // Finding nothing is no error to the caller: an empty list and a refusal with EPERM both end
    // the walk with code 0. EIO and ENXIO are different, as the legacy test shows.
    for (const Case &c : cases) {
        set_vsus(c.vsus);
        if (c.fault != 0) {
            fail(0, vsu_next_code, c.fault);
        }
        zarn_handle_t *cursor = nullptr;
        qim_error_t err;
        EXPECT_FALSE(zarn_vsu_iterate(device_, &cursor, true, &err)) << c.name;
        EXPECT_EQ(cursor, nullptr) << c.name;
        EXPECT_EQ(err.code, 0u) << c.name;
    }
    // A device that is not attached has no VSUs, and the walk asks the driver nothing.
    set_vsus(three_vsus);
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", R"("detached")"), 0);
    // Cleared because the cases above did send walk requests, which would spoil the count of zero
    // below.
    clear_log();
    zarn_handle_t *cursor = nullptr;
    qim_error_t err;
    EXPECT_FALSE(zarn_vsu_iterate(device_, &cursor, true, &err));
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(count(vsu_next_code), 0);
}

TEST_F(VsuSim, DriverWithoutVsusShowsOneLegacyVsu) {
    // Either errno on the VSU requests means a driver that knows no VSUs. The whole device is then
    // shown as a single VSU with number 0.
    for (const int unsupported : {EIO, ENXIO}) {
        set_vsus(("{\"unsupported_errno\": " + std::to_string(unsupported) + "}").c_str());
        const std::vector<zarn_handle_t *> vsus = walk();
        ASSERT_EQ(vsus.size(), 1u) << unsupported;
        zarn_handle_t *legacy = vsus[0];
        qim_error_t err;
        EXPECT_EQ(zarn_numeric_id(legacy, &err), 0u);
        EXPECT_STREQ(zarn_persistent_uid(legacy, &err), zarn_format_uuid(device_, nullptr));
        // Guards the comparison above, which would also hold if both ids were empty.
        EXPECT_NE(std::string(zarn_persistent_uid(legacy, &err)), "");
        EXPECT_EQ(zarn_size_bytes(legacy, &err), zarn_size_bytes(device_, nullptr));
        EXPECT_EQ(zarn_sector_count(legacy, &err), zarn_sector_count(device_, nullptr));
        EXPECT_EQ(zarn_sector_size_bytes(legacy, &err), zarn_sector_size_bytes(device_, nullptr));
        EXPECT_EQ(zarn_vsu_type(legacy, &err), 0u);  // the card's format kind 1
        // The legacy handle got its values from the device handle's side, so reading its sector
        // use must report it absent without any VSU request. The log is cleared to prove just
        // that.
        clear_log();
        EXPECT_FALSE(zarn_has_in_use_physical_sectors(legacy, &err));
        EXPECT_EQ(count(vsu_use_code), 0);
        EXPECT_EQ(count(vsu_info_code), 0);

        // A copy of the legacy VSU is VSU-aware: its sector use is asked of the driver.
        zarn_handle_t *copy = nullptr;
        ASSERT_EQ(zarn_vsu_create_by_copy(legacy, &copy, &err), 0u);
        owned_.push_back(copy);
        // The result is ignored, since this driver refuses the request anyway. What counts is that
        // the copy sent it, while the original did not.
        zarn_has_in_use_physical_sectors(copy, &err);
        EXPECT_EQ(count(vsu_use_code), 1);
    }
}

TEST_F(VsuSim, StateOfTheVsuFollowsTheDeviceStatus) {
    struct Case {
        const char *status;
        bool present;
        std::uint64_t state;
    } cases[] = {
        {R"({"code": 6, "mode_word": 0})", true, 1},  {R"({"code": 6, "mode_word": 1})", true, 1},
        {R"({"code": 6, "mode_word": 2})", true, 0},  {R"({"code": 3, "mode_word": 0})", false, 0},
        {R"({"code": 9, "mode_word": 0})", false, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.status", c.status), 0);
        zarn_handle_t *vsu = nullptr;
        // Each status gets a new handle, so no value loaded under the previous status can answer.
        // The state belongs to the card as a whole, and the number 1 plays no part in the expected
        // values.
        ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 1, &vsu, nullptr), 0u);
        owned_.push_back(vsu);
        qim_error_t err;
        EXPECT_EQ(zarn_has_vsu_state(vsu, &err), c.present) << c.status;
        if (c.present) {
            EXPECT_EQ(zarn_vsu_state(vsu, &err), c.state) << c.status;
        }
    }
}

TEST_F(VsuSim, GatherSwitchOffKeepsThePathAway) {
    set_vsus(three_vsus);
    qim_error_t err;
    // Turned off before the walk makes its handles, so none of them can have loaded a path
    // earlier.
    ASSERT_EQ(zarn_vsu_set_gather_os_storage_fields(false, &err), 0u);
    const std::vector<zarn_handle_t *> vsus = walk();
    ASSERT_EQ(vsus.size(), 3u);
    EXPECT_STREQ(zarn_device_name(vsus[0], &err), "qimkiva");
    EXPECT_FALSE(zarn_has_device_path(vsus[0], &err));
    // Not even the fallback text appears for the plain name: with the switch off the path is
    // absent, not unknown.
    EXPECT_FALSE(zarn_has_device_path(vsus[2], &err));
}

TEST_F(VsuSim, UnknownIdShowsOnlyWhenLoaded) {
    set_vsus(three_vsus);
    zarn_handle_t *vsu = nullptr;
    qim_error_t err;
    // Creating a handle by number does not check the number. That the driver has no VSU 77 comes
    // out at the first access to a loaded field.
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 77, &vsu, &err), 0u);
    owned_.push_back(vsu);
    EXPECT_EQ(count(vsu_info_code), 0);
    EXPECT_FALSE(zarn_has_sector_count(vsu, &err));
    EXPECT_EQ(err.code, ZARN_ERR_DEVICE_NOT_FOUND) << err.message;  // ENOENT from the driver
    // The failure is kept: the next access does not ask again.
    EXPECT_FALSE(zarn_has_persistent_uid(vsu, &err));
    EXPECT_EQ(count(vsu_info_code), 1);
}

TEST_F(VsuSim, AHandleWithoutCursorEndsTheWalk) {
    set_vsus(three_vsus);
    zarn_handle_t *cursor = nullptr;
    // A handle made by number was not reached by a walk and has no position to go on from.
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 3, &cursor, nullptr), 0u);
    clear_log();
    qim_error_t err;
    // The walk neither starts again from the first VSU nor reports an error. It releases the
    // handle, since release_previous is true, which is why the test does not destroy it.
    EXPECT_FALSE(zarn_vsu_iterate(device_, &cursor, true, &err));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(count(vsu_next_code), 0);
}

// A VSU handle that tells when it is destroyed.
class watched_vsu : public zarn::vsu_handle {
  public:
    // Built on the C++ class directly, because the exported creation calls return a plain VSU
    // handle that cannot report its end.
    watched_vsu(zarn_handle_t *parent, bool *destroyed)
        : vsu_handle(zarn::handle_from_opaque(parent), 3), destroyed_(destroyed) {}
    ~watched_vsu() override { *destroyed_ = true; }

  private:
    // Not owned. It points to a local of the test, which must live until the handle is destroyed.
    bool *destroyed_;
};

TEST_F(VsuSim, AStepThatEndsEarlyStillReleasesThePreviousHandle) {
    set_vsus(three_vsus);
    // A live handle of the wrong kind, to be passed where a device handle is expected.
    zarn_handle_t *other_kind = nullptr;
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 9, &other_kind, nullptr), 0u);
    owned_.push_back(other_kind);
    struct Case {
        const char *name;
        zarn_handle_t *parent;
        bool detached;
    } const cases[] = {
        {"no parent", nullptr, false},
        {"parent not a device", other_kind, false},
        {"device not attached", device_, true},
    };
    for (const Case &c : cases) {
        // The state is set in every case, not just the detached one, so that the cases do not
        // depend on their order.
        ASSERT_EQ(
            zcdsim_set_json("nodes.0.card.state", c.detached ? R"("detached")" : R"("attached")"),
            0);
        for (const bool release : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (release ? ", released" : ", kept"));
            bool destroyed = false;
            // Ownership goes with the cursor: with release true the step itself must destroy this
            // object, otherwise the test does it below.
            auto *previous = new watched_vsu(device_, &destroyed);
            zarn_handle_t *cursor = zarn::to_opaque(previous);
            EXPECT_FALSE(zarn_vsu_iterate(c.parent, &cursor, release, nullptr));
            // The cursor is cleared in both variants, so after a keeping step only the pointer
            // saved in previous still leads to the handle.
            EXPECT_EQ(cursor, nullptr);
            // Returning early on a bad parent or a detached card must not skip the release, or a
            // caller that lost its cursor would leak the handle.
            EXPECT_EQ(destroyed, release);
            if (!destroyed) {
                zarn_handle_t *kept = zarn::to_opaque(previous);
                zarn_destroy(&kept, nullptr);
                EXPECT_TRUE(destroyed);
            }
        }
    }
}

TEST_F(VsuSim, EraseAndDelete) {
    set_vsus(three_vsus);
    zarn_handle_t *vsu = nullptr;
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 3, &vsu, nullptr), 0u);
    owned_.push_back(vsu);
    qim_error_t err;

    // The fault is used up by one request: the first erase meets EBUSY and the second one goes
    // through.
    fail(0, vsu_erase_code, EBUSY);
    EXPECT_EQ(zarn_vsu_erase(vsu, &err), 32u);
    EXPECT_STREQ(err.message, "The device is busy.");
    EXPECT_EQ(zarn_vsu_erase(vsu, &err), 0u);
    zarn_handle_t *fresh = nullptr;
    // The sector use is read through a new copy, so that the figure is asked of the driver after
    // the erase. It was 77 in the setup and must now be 0.
    ASSERT_EQ(zarn_vsu_create_by_copy(vsu, &fresh, nullptr), 0u);
    owned_.push_back(fresh);
    EXPECT_EQ(zarn_in_use_physical_sectors(fresh, &err), 0u);
    EXPECT_EQ(err.code, 0u);

    // Unlike erase, which turns EBUSY into its own code 32, delete answers 11 for each of these
    // errnos.
    for (const int refusal : {EBUSY, EIO, EINVAL}) {
        fail(0, vsu_delete_code, refusal);
        EXPECT_EQ(zarn_vsu_delete(vsu, &err), 11u) << refusal;
        EXPECT_STREQ(err.message, "Internal failure.");
    }
    EXPECT_EQ(zarn_vsu_delete(vsu, &err), 0u);
    // VSUs 9 and 12 remain, so the three refused attempts deleted nothing and the accepted one
    // removed only VSU 3.
    EXPECT_EQ(walk().size(), 2u);

    // Not attached: 8, and no request is sent.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", R"("detached")"), 0);
    clear_log();
    // The attach check comes before any request, so even a handle whose VSU is already deleted
    // gets 8 and not a driver error.
    EXPECT_EQ(zarn_vsu_erase(vsu, &err), 8u);
    EXPECT_EQ(zarn_vsu_delete(vsu, &err), 8u);
    EXPECT_EQ(count(vsu_erase_code) + count(vsu_delete_code), 0);
}

TEST_F(VsuSim, VsuOutlivesTheDeviceHandleItCameFrom) {
    set_vsus(three_vsus);
    zarn_handle_t *cursor = nullptr;
    ASSERT_TRUE(zarn_vsu_iterate(device_, &cursor, true, nullptr));
    owned_.push_back(cursor);
    zarn_destroy(&device_, nullptr);
    // The sector size is first read after the device handle is gone, so the VSU handle must reach
    // the card without the caller's handle.
    EXPECT_EQ(zarn_sector_size_bytes(cursor, nullptr), 4096u);
    zarn_handle_t *parent = nullptr;
    // The way back from a VSU to its device gives a new handle that the caller must destroy.
    ASSERT_EQ(zarn_kiv_create_by_vsu(cursor, &parent, nullptr), 0u);
    EXPECT_STREQ(zarn_serial_number(parent, nullptr), "KV1411Z0101");
    zarn_destroy(&parent, nullptr);
}

TEST_F(VsuSim, RefreshAfterAttachReloadsThePathUnlessOfType1) {
    set_vsus(three_vsus);
    const std::vector<zarn_handle_t *> vsus = walk();
    ASSERT_EQ(vsus.size(), 3u);
    // The method is called on the C++ object behind the opaque pointer. These pointers own
    // nothing; the handles still belong to owned_.
    auto *type_0 = zarn::as_vsu_handle(zarn::handle_from_opaque(vsus[0]));  // kind 1
    auto *type_1 = zarn::as_vsu_handle(zarn::handle_from_opaque(vsus[1]));  // kind 2
    clear_log();
    // Kind 2 reads as type 1, for which the refresh stops once the type is known and never gets to
    // the path.
    type_1->refresh_after_attach();
    EXPECT_EQ(count(vsu_info_code), 1);  // only the type is loaded
    clear_log();
    type_0->refresh_after_attach();
    EXPECT_EQ(count(vsu_info_code), 2);  // the type, then the name again for the path
    EXPECT_STREQ(zarn_device_path(vsus[0], nullptr),
                 "/dev/disks/eui.a1b2c3d4e5f6a7b8002471f2a3b4c5d6");
}

// ---- exported shells ------------------------------------------------------------------------

TEST_F(VsuSim, ShellsOfTheVsuAndNandModuleKinds) {
    zarn_handle_t *vsu = nullptr;
    ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 1, &vsu, nullptr), 0u);
    owned_.push_back(vsu);
    qim_error_t err;

    struct Case {
        const char *name;
        // Lambdas without captures convert to this plain function pointer. Each is handed both
        // handles and uses the one it needs, or null.
        qim_error_code_t (*call)(zarn_handle_t *vsu, zarn_handle_t *device, qim_error_t *err);
        qim_error_code_t code;
        const char *message;
    };
    const Case cases[] = {
        {"state of a VSU",
         [](zarn_handle_t *v, zarn_handle_t *, qim_error_t *e) {
             return zarn_set_vsu_state(v, 1, e);
         },
         5, "Attribute 402 is not settable for object vsu."},
        {"state of a device",
         [](zarn_handle_t *, zarn_handle_t *d, qim_error_t *e) {
             return zarn_set_vsu_state(d, 1, e);
         },
         20, "The object does not support this interface method."},
        {"state of null",
         [](zarn_handle_t *, zarn_handle_t *, qim_error_t *e) {
             return zarn_set_vsu_state(nullptr, 1, e);
         },
         1, "Invalid handle."},
        {"erase of a device",
         [](zarn_handle_t *, zarn_handle_t *d, qim_error_t *e) { return zarn_vsu_erase(d, e); }, 1,
         "Invalid handle."},
        {"delete of null",
         [](zarn_handle_t *, zarn_handle_t *, qim_error_t *e) {
             return zarn_vsu_delete(nullptr, e);
         },
         1, "Invalid handle."},
    };
    // The answer depends on the handle: the setter gives 5 for a VSU, 20 for another kind and 1
    // for null. Erase instead treats a wrong kind like null and gives 1.
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(vsu, device_, &err), c.code) << c.name;
        EXPECT_STREQ(err.message, c.message) << c.name;
    }
    // The refused setter changed nothing.
    EXPECT_EQ(zarn_vsu_state(vsu, &err), 1u);

    zarn_handle_t *not_a_vsu = nullptr;
    EXPECT_EQ(zarn_vsu_create_by_copy(device_, &not_a_vsu, &err), 1u);
    EXPECT_EQ(not_a_vsu, nullptr);
    EXPECT_STREQ(err.message, "Invalid handle.");

    // Iterations given a device handle in the variable: the NAND-module walks end at once,
    // the VSU walk starts anew; the device handle stays alive and the caller's.
    using iterate_fn = bool (*)(zarn_handle_t *, zarn_handle_t **, bool, qim_error_t *);
    for (const iterate_fn iterate :
         {iterate_fn{zarn_nand_module_iterate}, iterate_fn{zarn_csr_nand_module_iterate}}) {
        zarn_handle_t *variable = device_;
        EXPECT_FALSE(iterate(device_, &variable, true, &err));
        EXPECT_EQ(variable, nullptr);
        EXPECT_EQ(err.code, 0u);
        // The same walk from a null variable finds nothing either, so the early end above was not
        // due to the device handle in it.
        variable = nullptr;
        EXPECT_FALSE(iterate(device_, &variable, true, &err));
        EXPECT_EQ(variable, nullptr);
    }
    zarn_handle_t *variable = device_;
    ASSERT_TRUE(zarn_vsu_iterate(device_, &variable, true, &err));
    EXPECT_NE(variable, device_);
    // The walk put a new handle into the variable, so it needs its own release next to that of
    // device_.
    owned_.push_back(variable);
    // The variable went in with release true, yet the device handle must still answer: only a
    // previous VSU handle may be released.
    EXPECT_STREQ(zarn_serial_number(device_, nullptr), "KV1411Z0101");

    // Compare by persistent unit id; a handle without one reads as the empty key.
    EXPECT_EQ(zarn_compare_vsu(vsu, vsu), 0);
    EXPECT_EQ(zarn_compare_vsu(device_, device_), 0);
}

}  // namespace
