// Creation and options of the attach and detach kinds through their exported functions,
// and the class setters that no export reaches.
#include <cstring>

#include "attach_detach_fixture.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_detach_handle.hpp"

namespace attach_test {
namespace {

using OptionsTest = AttachDetachTest;

// Checks what creation, setters and getters of the two operation kinds accept, without starting a
// run. Refusals are told apart by code: 1 for an invalid handle, 20 for a handle of another kind,
// 17 for an option that needs the access code, 19 for immediate detach and 5 for a field the kind
// lacks. After several refusals the tests also read back the output pointer or the stored value,
// to show that nothing was changed.
TEST_F(OptionsTest, CreateChecksTheDeviceHandle) {
    // A made-up address that is only compared and never dereferenced. It shows that a refused
    // creation leaves the output pointer alone instead of setting it to null.
    zarn_handle_t *const untouched = reinterpret_cast<zarn_handle_t *>(0x1);
    zarn_handle_t *op = untouched;
    qim_error_t err{};
    EXPECT_EQ(zarn_kiv_attach_create(nullptr, &op, &err), 1u);
    EXPECT_STREQ(err.message, "Invalid handle.");
    EXPECT_EQ(op, untouched);

    // A valid handle, but of an operation and not of a device: creation refuses it with the same
    // code 1 as a null one.
    zarn_handle_t *other = attach();
    EXPECT_EQ(zarn_kiv_detach_create(other, &op, &err), 1u);
    EXPECT_EQ(op, untouched);

    // A null record is allowed; the new handle has the kind's identity.
    zarn_handle_t *made = nullptr;
    ASSERT_EQ(zarn_kiv_detach_create(device_, &made, nullptr), 0u);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(zarn::handle_from_opaque(made)->type_id(), 13u);
    EXPECT_STREQ(zarn::handle_from_opaque(made)->type_name(), "kiv_detach");
    EXPECT_EQ(zarn::handle_from_opaque(other)->type_id(), 12u);
    zarn_destroy(&made, nullptr);
}

TEST_F(OptionsTest, ScanModeIsStoredUnchanged) {
    zarn_handle_t *op = attach();
    qim_error_t err{};
    // The getter returns the mode itself, so 0 may be the default or a failure; only err.code
    // tells which.
    EXPECT_EQ(zarn_kiv_attach_scan_mode(op, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_TRUE(zarn_kiv_attach_has_scan_mode(op, &err));
    // The setter makes no range check: 7 and 0xffffffff are kept as given. What an unknown mode
    // means is settled only when the run builds its flags.
    for (const uint32_t mode : {2u, 7u, 0xffffffffu, 1u}) {
        EXPECT_EQ(zarn_kiv_attach_set_scan_mode(op, mode, &err), 0u);
        EXPECT_EQ(zarn_kiv_attach_scan_mode(op, &err), mode);
        EXPECT_EQ(err.code, 0u);
    }
}

TEST_F(OptionsTest, KindChecksOfSettersAndGetters) {
    zarn_handle_t *a = attach();
    zarn_handle_t *d = detach();
    qim_error_t err{};
    struct Case {
        const char *what;
        qim_error_code_t got;
        qim_error_code_t want;
    };
    // The calls run here, in the order listed, while the array is being filled; the loop below
    // only compares the saved codes. By then the refused force setter has already been applied to
    // the attach handle.
    const Case cases[] = {
        {"force on attach", zarn_kiv_detach_set_force(a, 1, &err), 20},
        {"scan mode on detach", zarn_kiv_attach_set_scan_mode(d, 2, &err), 20},
        {"auto online on detach", zarn_kiv_attach_set_auto_online_all_vsu(d, 0, &err), 20},
        {"scan mode on a device", zarn_kiv_attach_set_scan_mode(device_, 2, &err), 20},
        {"force on null", zarn_kiv_detach_set_force(nullptr, 1, &err), 1},
        {"scan mode on null", zarn_kiv_attach_set_scan_mode(nullptr, 1, &err), 1},
        {"force on detach", zarn_kiv_detach_set_force(d, 1, &err), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // The refused force setter left the attach handle as it was.
    EXPECT_EQ(zarn_kiv_attach_scan_mode(a, &err), 0u);

    // On the wrong kind the getter also returns 0, the same value as the default mode, so the
    // error record is what shows the refusal.
    EXPECT_EQ(zarn_kiv_attach_scan_mode(d, &err), 0u);
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    // Emptied so that the code checked next must come from the has-call and not from the getter
    // before it.
    err = qim_error_t{};
    EXPECT_FALSE(zarn_kiv_attach_has_scan_mode(d, &err));
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_FALSE(zarn_kiv_attach_has_scan_mode(nullptr, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_HANDLE);
}

TEST_F(OptionsTest, AutoOnlineNeedsTheAccessCode) {
    // Starts the library again without the access code, which locks the restricted option for
    // handles made from here on.
    zarn_fini();
    ASSERT_EQ(zarn_init(0, nullptr), 0u);
    zarn_handle_t *op = attach();
    qim_error_t err{};
    EXPECT_EQ(zarn_kiv_attach_set_auto_online_all_vsu(op, 0, &err), 17u);
    EXPECT_STREQ(err.message, "auto_online_all_vsu is not available.");
    EXPECT_EQ(zarn_kiv_attach_set_scan_mode(op, 1, &err), 0u);  // not restricted

    // zarn_fini dropped the kind's schema: a new creation builds it again.
    zarn_fini();
    ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, nullptr), 0u);
    zarn_handle_t *unlocked = attach();
    EXPECT_EQ(zarn_kiv_attach_set_auto_online_all_vsu(unlocked, 0, &err), 0u);
    // The handle made while the option was locked accepts it now, so the lock follows the current
    // initialisation and is not frozen into the handle.
    EXPECT_EQ(zarn_kiv_attach_set_auto_online_all_vsu(op, 0, &err), 0u);
}

TEST_F(OptionsTest, ImmediateDetachIsRefusedAndForceIsKept) {
    zarn_handle_t *op = detach();
    zarn::handle_base *handle = zarn::handle_from_opaque(op);
    qim_error_t err{};
    EXPECT_EQ(handle->set_bool_attribute(ZARN_FIELD_INTERNAL_137, 1, &err), 19u);
    EXPECT_STREQ(err.message,
                 "The immediate detach feature is not supported by the hardware, no changes "
                 "were made to the hardware.");
    // Starts at 0xff so that the 0 checked below must have been read from the handle.
    uint8_t value = 0xff;
    EXPECT_TRUE(handle->read_bool_value(ZARN_FIELD_INTERNAL_137, &value));
    EXPECT_EQ(value, 0);

    // 5 is not reduced to 1: the setter keeps the byte, so a reader must test for non-zero and not
    // compare with 1.
    EXPECT_EQ(zarn_kiv_detach_set_force(op, 5, &err), 0u);
    EXPECT_TRUE(handle->read_bool_value(ZARN_FIELD_KIV_DETACH_FORCE, &value));
    EXPECT_EQ(value, 5);  // stored unchanged

    // Ids the kind does not carry go to the base: error 5.
    EXPECT_EQ(handle->set_bool_attribute(ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU, 1, &err), 5u);
    EXPECT_EQ(zarn::handle_from_opaque(attach())->set_u64_attribute(ZARN_FIELD_KIV_STATE, 1, &err),
              5u);
}

}  // namespace
}  // namespace attach_test
