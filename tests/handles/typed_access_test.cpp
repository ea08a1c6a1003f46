// The typed access cores, the attribute name and type lookups and the restricted rule, on
// the test kind's block.
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "scripted_kind.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn_build_config.h"

namespace zarn::test {
namespace {

// Runs the getter, setter and availability cores against a scripted handle whose attribute groups
// are filled by lambdas or made to fail with a status. A core is given an opaque handle, an
// attribute id, an error record and the kind's check callbacks; a passed check leads to a group
// load or to the kind's setter. Two states decide the answer for restricted attributes: the
// library-wide access code and a flag on the handle. The fixture therefore sets the code back to 0
// around each test. Load counters on the handle show whether a failed group is tried again.
constexpr qim_error_code_t unset = 0xdead;

// Restores the library's lock state after each test.
class TypedAccess : public ::testing::Test {
  protected:
    // The schema has to exist before a check can tell which attributes the kind has, and a failed
    // ASSERT here keeps the test body from running. The fill callbacks are only stored at this
    // point; they run when a getter or availability call loads their group. No callback writes
    // product_name or lifetime_ext_days, and the tests for absent attributes depend on that.
    void SetUp() override {
        ASSERT_TRUE(device_like_block::build_schema());
        store_access_code(0);
        dev.groups[group_pci].fill = [](handle_base &b) {
            b.write_bool_value(ZARN_FIELD_PCI_BUS, 0x41);
            b.write_u16_value(ZARN_FIELD_PCI_DEVICE_ID, 0x1005);
            b.write_float_value(ZARN_FIELD_TEMP_INTERNAL_DEG_C, 47.5f);
        };
        dev.groups[group_identity].fill = [](handle_base &b) {
            b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN-0001", 129);
        };
        dev.groups[group_versions].fill = [](handle_base &b) {
            b.write_u32_value(ZARN_FIELD_FW_CURRENT_MAJOR_VER, 7);
            // The highest and the lowest bit are both set, so passing the value through 32 bits or
            // through a double would lose one of them and show up in the getter test.
            b.write_u64_value(ZARN_FIELD_KIV_CAPABILITIES, 0x8000000000000001u);
            b.write_s64_value(ZARN_FIELD_FIRST_USE_TS, -2);
        };
        // The restricted attributes do get values here, so a refusal in the tests comes from the
        // lock and not from a missing value.
        dev.groups[group_lifetime].fill = [](handle_base &b) {
            b.write_bool_value(ZARN_FIELD_LIFETIME_EXT_ENABLED, 1);
            b.write_bool_value(ZARN_FIELD_LIFETIME_EXT_CAPABLE, 1);
        };
    }
    void TearDown() override { store_access_code(0); }

    // Returns a record that already holds a code and a text. A test can then tell a record that
    // was left alone (still 0xdead) from one that was reset to 0 and an empty message, which a
    // zeroed record could not show.
    static qim_error_t filled_record() {
        qim_error_t e{};
        e.code = unset;
        std::strcpy(e.message, "earlier text");
        return e;
    }

    device_like_handle dev;
    device_like_handle *h = &dev;
};

// Keeps a null handle null instead of calling a member through it.
zarn_handle_t *op(device_like_handle *h) {
    return h != nullptr ? h->opaque() : nullptr;
}

constexpr kind_check_fn kind = &device_like_block::check_handle;
constexpr attribute_check_fn attr = &device_like_block::check_attribute;

// Unlocking needs the exact code: one more than it still hides the restricted name. Ids 132 and
// 421 answer "internal data" even under the right code, so that text can mean a locked attribute
// as well as an id that has no name to show.
TEST_F(TypedAccess, AttributeNamesHideRestrictedOnesWhileLocked) {
    struct name_case {
        std::uint32_t id;
        std::uint32_t code;
        const char *name;
    } cases[] = {
        {ZARN_FIELD_SERIAL_NUMBER, 0, "serial_number"},
        {ZARN_FIELD_LIFETIME_EXT_ENABLED, 0, "internal data"},
        {ZARN_FIELD_LIFETIME_EXT_ENABLED, ZARN_ACCESS_CODE, "lifetime_ext_enabled"},
        {ZARN_FIELD_LIFETIME_EXT_ENABLED, ZARN_ACCESS_CODE + 1, "internal data"},
        {132, 0, "internal data"},
        {132, ZARN_ACCESS_CODE, "internal data"},
        {421, ZARN_ACCESS_CODE, "internal data"},
        {0xffffffffu, 0, "internal data"},
    };
    for (const name_case &c : cases) {
        // The code is stored before each lookup because the name depends on the lock state at the
        // time of the call.
        store_access_code(c.code);
        EXPECT_STREQ(attribute_name(c.id), c.name) << c.id << " under " << c.code;
    }
    // The raw catalogue name ignores the lock.
    store_access_code(0);
    EXPECT_STREQ(attribute_catalogue_name(ZARN_FIELD_LIFETIME_EXT_ENABLED), "lifetime_ext_enabled");
    EXPECT_STREQ(attribute_catalogue_name(137), "internal data");
}

// Successful lookups leave the record as it was, which is why the code is still the preset one
// after two of them. The failing lookup answers type 0 and overwrites the record. No handle is
// passed in, so the object name in the message is empty.
TEST_F(TypedAccess, AttributeTypeOfAnInvalidIdIsNoneWithErrorFour) {
    qim_error_t e = filled_record();
    EXPECT_EQ(attribute_type(ZARN_FIELD_SERIAL_NUMBER, &e), 4);
    EXPECT_EQ(attribute_type(ZARN_FIELD_PCI_BUS, &e), 7);
    EXPECT_EQ(e.code, unset);
    EXPECT_EQ(attribute_type(421, &e), 0);
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_ATTRIBUTE);
    EXPECT_STREQ(e.message, "Invalid attribute 421 specified for object .");
}

// Every getter core returns its value when it can, and its default otherwise.
TEST_F(TypedAccess, GetterCoresReturnValuesOfEveryType) {
    qim_error_t e{};
    EXPECT_EQ(get_attribute_u8(op(h), ZARN_FIELD_PCI_BUS, &e, kind, attr), 0x41);
    EXPECT_EQ(get_attribute_u16(op(h), ZARN_FIELD_PCI_DEVICE_ID, &e, kind, attr), 0x1005);
    EXPECT_EQ(get_attribute_u32(op(h), ZARN_FIELD_FW_CURRENT_MAJOR_VER, &e, kind, attr), 7u);
    EXPECT_EQ(get_attribute_u64(op(h), ZARN_FIELD_KIV_CAPABILITIES, &e, kind, attr),
              0x8000000000000001u);
    EXPECT_EQ(get_attribute_s64(op(h), ZARN_FIELD_FIRST_USE_TS, &e, kind, attr), -2);
    EXPECT_EQ(get_attribute_float(op(h), ZARN_FIELD_TEMP_INTERNAL_DEG_C, &e, kind, attr), 47.5f);
    EXPECT_STREQ(get_attribute_string(op(h), ZARN_FIELD_SERIAL_NUMBER, &e, kind, attr), "SN-0001");
    EXPECT_EQ(e.code, 0u);
    // Null callbacks are skipped.
    EXPECT_EQ(get_attribute_u8(op(h), ZARN_FIELD_PCI_BUS, &e, nullptr, nullptr), 0x41);
}

// Shared front part of the case tables. The getter and setter cases derive from it and stay
// aggregates, so each row has an inner pair of braces for these three members, followed by its
// own.
struct failure_case {
    const char *what;
    qim_error_code_t code;
    const char *message;
};

TEST_F(TypedAccess, GetterCoresAnswerDefaultsWithTheReason) {
    // Uses the same attribute-to-group mapping as the device-like kind but a different kind
    // number, so the kind check is what turns it away.
    scripted_handle<access_handle> other(23, "vsu", &device_like_block::attribute_group);
    device_like_handle failing;
    // Loading the identity group of this handle ends with status 9, which the getter passes on as
    // its error code.
    failing.groups[group_identity].status = 9;

    struct getter_case : failure_case {
        zarn_handle_t *handle;
        std::uint32_t id;
    };
    // The rows follow a call from its first check to the end of the load. Id 421 is reported as an
    // unsupported method here, while the type lookup calls it an invalid attribute. The last row
    // is no error for a getter: an attribute missing after a good load gives the default with code
    // 0, and the earlier text in the record is cleared.
    const getter_case cases[] = {
        {{"null handle", 1, "Invalid handle."}, nullptr, ZARN_FIELD_SERIAL_NUMBER},
        {{"other kind", 20, "The object does not support this interface method."},
         other.opaque(),
         ZARN_FIELD_SERIAL_NUMBER},
        {{"not in schema", 20, "The object does not support this interface method."},
         op(h),
         ZARN_FIELD_BUS_VOLTS},
        {{"id above catalogue", 20, "The object does not support this interface method."},
         op(h),
         421},
        {{"restricted, locked", 17, "lifetime_ext_enabled is not available."},
         op(h),
         ZARN_FIELD_LIFETIME_EXT_ENABLED},
        {{"load failed", 9, "Failed to communicate with device."},
         failing.opaque(),
         ZARN_FIELD_SERIAL_NUMBER},
        {{"absent after load", 0, ""}, op(h), ZARN_FIELD_PRODUCT_NAME},
    };
    for (const getter_case &c : cases) {
        SCOPED_TRACE(c.what);
        qim_error_t e = filled_record();
        const char *text = get_attribute_string(c.handle, c.id, &e, kind, attr);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(e.code, c.code);
        EXPECT_STREQ(e.message, c.message);
        e = filled_record();
        // The u8 and float getters are given the same ids, text attributes included, because the
        // reason for a failure must not depend on the type asked for. The float call also shows
        // that a null error record is accepted.
        EXPECT_EQ(get_attribute_u8(c.handle, c.id, &e, kind, attr), 0);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(get_attribute_float(c.handle, c.id, nullptr, kind, attr), 0.0f);
    }
    // The default text belongs to no handle: it is the same constant for every failure.
    EXPECT_EQ(get_attribute_string(nullptr, 1, nullptr, kind, attr),
              get_attribute_string(op(h), ZARN_FIELD_PRODUCT_NAME, nullptr, kind, attr));
    // A failed group is not loaded again by later getters.
    EXPECT_EQ(failing.loads[group_identity], 1);
}

// Either way of access is enough alone. First the flag on the handle opens the attribute while the
// access code is 0, then the code opens it for a handle without the flag.
TEST_F(TypedAccess, RestrictedAttributesAnswerWhenUnlockedOrWithInternalAccess) {
    qim_error_t e{};
    dev.set_internal_access(true);
    EXPECT_EQ(get_attribute_u8(op(h), ZARN_FIELD_LIFETIME_EXT_ENABLED, &e, kind, attr), 1);
    EXPECT_EQ(e.code, 0u);

    // A new handle with the same fill callbacks but no internal access, so only the library-wide
    // code can unlock it.
    device_like_handle plain;
    plain.groups = dev.groups;
    store_access_code(ZARN_ACCESS_CODE);
    EXPECT_EQ(get_attribute_u8(plain.opaque(), ZARN_FIELD_LIFETIME_EXT_ENABLED, &e, kind, attr), 1);
    EXPECT_EQ(e.code, 0u);
    // The value was read as 1 just before, but with one bit of the code changed the getter refuses
    // it again. The rule is applied at each read, not only when the group is loaded.
    store_access_code(ZARN_ACCESS_CODE ^ 1);
    EXPECT_EQ(get_attribute_u8(plain.opaque(), ZARN_FIELD_LIFETIME_EXT_ENABLED, &e, kind, attr), 0);
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
}

TEST_F(TypedAccess, AvailabilityCoreTellsAbsentFromFailedAndKeepsTheRecordOnSuccess) {
    // Success on a group not loaded before, whose loader writes nothing: record untouched.
    qim_error_t e = filled_record();
    EXPECT_TRUE(has_attribute(op(h), ZARN_FIELD_SERIAL_NUMBER, &e, attr));
    EXPECT_EQ(e.code, unset);
    EXPECT_STREQ(e.message, "earlier text");

    // The getter answers code 0 for this same attribute, so this call is how a user can tell a
    // missing value from a real default.
    e = filled_record();
    EXPECT_FALSE(has_attribute(op(h), ZARN_FIELD_PRODUCT_NAME, &e, attr));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "product_name is not available.");

    e = filled_record();
    EXPECT_FALSE(has_attribute(nullptr, ZARN_FIELD_PRODUCT_NAME, &e, attr));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);

    e = filled_record();
    EXPECT_FALSE(has_attribute(op(h), ZARN_FIELD_BUS_VOLTS, &e, attr));
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);

    // Restricted and locked: refused by the kind's check, with the catalogue name.
    e = filled_record();
    EXPECT_FALSE(has_attribute(op(h), ZARN_FIELD_LIFETIME_EXT_ENABLED, &e, attr));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "lifetime_ext_enabled is not available.");
    // Without an attribute check only presence counts, and the hidden name is shown.
    e = filled_record();
    // This attribute is right for the case because no fill callback writes it: with the check left
    // out, only its absence can make the answer false.
    EXPECT_FALSE(has_attribute(op(h), ZARN_FIELD_LIFETIME_EXT_DAYS, &e, nullptr));
    EXPECT_STREQ(e.message, "internal data is not available.");

    device_like_handle failing;
    failing.groups[group_identity].status = 9;
    // The second round must give the same code and message from the kept status, without another
    // load.
    for (int i = 0; i < 2; ++i) {
        e = filled_record();
        EXPECT_FALSE(has_attribute(failing.opaque(), ZARN_FIELD_SERIAL_NUMBER, &e, attr));
        EXPECT_EQ(e.code, ZARN_ERR_COMMUNICATION_FAILED);
        EXPECT_STREQ(e.message, "Failed to communicate with device.");
    }
    EXPECT_EQ(failing.loads[group_identity], 1);
}

// A kind that accepts u64 settings of attribute kiv_capabilities.
class settable_handle : public device_like_handle {
  public:
    // Records whatever id and value arrive and reports success. It does not look at the id, so
    // which attributes can be set is decided by the checks that run before it.
    qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                       qim_error_t *) override {
        last_id = id;
        last_value = value;
        return 0;
    }
    std::uint32_t last_id = 0;
    std::uint64_t last_value = 0;
};

// Refusals differ from those of the getters: a wrong kind or an attribute the kind lacks gives 17
// with the attribute's name, where a getter gives 20. The return value and the code in the record
// must agree for each row.
TEST_F(TypedAccess, SetterCoresCheckThenDispatchToTheKindsSetter) {
    settable_handle s;
    scripted_handle<access_handle> other(23, "vsu", &device_like_block::attribute_group);
    struct setter_case : failure_case {
        zarn_handle_t *handle;
        std::uint32_t id;
        kind_check_fn kind_check;
    };
    const setter_case cases[] = {
        {{"kind check fails", 17, "kiv_capabilities is not available."},
         other.opaque(),
         ZARN_FIELD_KIV_CAPABILITIES,
         kind},
        {{"null handle without kind check", 1, "Invalid handle."},
         nullptr,
         ZARN_FIELD_KIV_CAPABILITIES,
         nullptr},
        {{"attribute the kind lacks", 17, "bus_volts is not available."},
         s.opaque(),
         ZARN_FIELD_BUS_VOLTS,
         kind},
        {{"restricted while locked", 17, "lifetime_ext_days is not available."},
         s.opaque(),
         ZARN_FIELD_LIFETIME_EXT_DAYS,
         kind},
        {{"accepted", 0, ""}, s.opaque(), ZARN_FIELD_KIV_CAPABILITIES, kind},
    };
    for (const setter_case &c : cases) {
        SCOPED_TRACE(c.what);
        qim_error_t e{};
        EXPECT_EQ(set_attribute_u64(c.handle, c.id, 99, &e, c.kind_check, attr), c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_STREQ(e.message, c.message);
    }
    // The accepted row comes last, so these members hold its id and value.
    EXPECT_EQ(s.last_id, ZARN_FIELD_KIV_CAPABILITIES);
    EXPECT_EQ(s.last_value, 99u);

    // A type the kind does not override falls through to the default refusal.
    qim_error_t e{};
    // pci_bus belongs to this kind and passes both checks, so the refusal with 5 comes from the
    // setter that settable_handle inherits. The calls below do the same for the other types.
    EXPECT_EQ(set_attribute_u8(s.opaque(), ZARN_FIELD_PCI_BUS, 1, &e, kind, attr), 5u);
    EXPECT_STREQ(e.message, "Attribute 271 is not settable for object kiv.");
    EXPECT_EQ(set_attribute_string(s.opaque(), ZARN_FIELD_SERIAL_NUMBER, "x", &e, kind, attr), 5u);
    EXPECT_EQ(set_attribute_u16(s.opaque(), ZARN_FIELD_PCI_DEVICE_ID, 1, &e, kind, attr), 5u);
    EXPECT_EQ(set_attribute_u32(s.opaque(), ZARN_FIELD_FW_CURRENT_MAJOR_VER, 1, &e, kind, attr),
              5u);
    EXPECT_EQ(set_attribute_s64(s.opaque(), ZARN_FIELD_FIRST_USE_TS, 1, &e, kind, attr), 5u);
    EXPECT_EQ(set_attribute_float(s.opaque(), ZARN_FIELD_TEMP_INTERNAL_DEG_C, 1, &e, kind, attr),
              5u);
}

// A loader that runs out of memory: the core reports 6 and never lets the exception out.
TEST_F(TypedAccess, CoresTurnExceptionsIntoErrors) {
    // Replaces the callback from SetUp before the group is first loaded, so the exception starts
    // inside the load that the core triggers.
    dev.groups[group_identity].fill = [](handle_base &) { throw std::bad_alloc(); };
    qim_error_t e{};
    EXPECT_STREQ(get_attribute_string(op(h), ZARN_FIELD_SERIAL_NUMBER, &e, kind, attr), "");
    EXPECT_EQ(e.code, ZARN_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(e.message, "Out of memory.");
    EXPECT_FALSE(has_attribute(op(h), ZARN_FIELD_SERIAL_NUMBER, &e, attr));
    EXPECT_EQ(e.code, ZARN_ERR_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace zarn::test
