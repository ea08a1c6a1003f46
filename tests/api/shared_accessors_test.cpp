// The exported shared accessors on test kinds: kind sets, applicability, defaults, the
// record rules of getters and availability tests, and no restricted rule.
#include <gtest/gtest.h>

#include <zarn/accessors.h>
#include <zarn/fields.h>
#include <zarn/lifecycle.h>

#include <cstring>

#include "scripted_kind.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/fini_registry.hpp"

namespace zarn::test {
namespace {

// An adapter-like test kind (type id 0) carrying two adapter attributes.
constexpr schema_row adapter_like_rows[] = {
    {ZARN_FIELD_BUS_VOLTS, 1},
    {ZARN_FIELD_SERIAL_NUMBER, 2},
};
// Gives kind_block the type id and the schema of the kind. The second number of a row is the
// attribute's group: bus volts is in group 1, which is why SetUp fills adapter.groups[1].
struct adapter_like_traits {
    static constexpr std::uint64_t type_id = 0;
    static std::span<const schema_row> rows() { return adapter_like_rows; }
};
using adapter_like_block = kind_block<adapter_like_traits>;

// Holds one handle of each of two kinds, so a test can ask either for an attribute that only the
// other supports. zarn_fini in TearDown drops the schemas, so SetUp has to build both again for
// every test.
class SharedAccessors : public ::testing::Test {
  protected:
    void SetUp() override {
        // Code 0 keeps the library locked, so a restricted attribute that still answers proves
        // that the shared accessors skip the restricted rule.
        store_access_code(0);
        ASSERT_TRUE(device_like_block::build_schema());
        ASSERT_TRUE(adapter_like_block::build_schema());
        dev.groups[group_pci].fill = [](handle_base &b) {
            // The bool writer is given 0x41 on purpose: a value cut down to 0 or 1 would fail the
            // later check for the full byte.
            b.write_bool_value(ZARN_FIELD_PCI_BUS, 0x41);
            b.write_float_value(ZARN_FIELD_TEMP_INTERNAL_DEG_C, 41.25f);
        };
        dev.groups[group_identity].fill = [](handle_base &b) {
            b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN-0001", 129);
        };
        dev.groups[group_lifetime].fill = [](handle_base &b) {
            b.write_bool_value(ZARN_FIELD_LIFETIME_EXT_CAPABLE, 1);
            b.write_u16_value(ZARN_FIELD_LIFETIME_EXT_DAYS, 90);
        };
        // Group 2 gets no fill, so the adapter's serial number is in its schema but has no value.
        adapter.groups[1].fill = [](handle_base &b) {
            b.write_float_value(ZARN_FIELD_BUS_VOLTS, 12.5f);
        };
    }
    void TearDown() override { zarn_fini(); }

    // A record that looks like the leftover of an earlier failure. Code 99 and its text show
    // whether a call wrote to the record or left it alone.
    static qim_error_t filled_record() {
        qim_error_t e{};
        e.code = 99;
        std::strcpy(e.message, "earlier text");
        return e;
    }

    device_like_handle dev;
    // The 0 repeats adapter_like_traits::type_id; the two must agree for the handle to count as
    // this kind.
    scripted_handle<access_handle> adapter{0, "adapter", &adapter_like_block::attribute_group};
};

TEST_F(SharedAccessors, AnswerValuesOnTheKindsOfTheirSet) {
    qim_error_t e = filled_record();
    // A getter that succeeds clears the record: the 99 becomes 0 and the text becomes empty.
    EXPECT_STREQ(zarn_serial_number(dev.opaque(), &e), "SN-0001");
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(e.message, "");
    EXPECT_EQ(zarn_pci_bus(dev.opaque(), &e), 0x41);  // the full byte
    EXPECT_EQ(zarn_temp_internal_deg_c(dev.opaque(), &e), 41.25f);
    EXPECT_EQ(zarn_bus_volts(adapter.opaque(), &e), 12.5f);
    EXPECT_TRUE(zarn_has_bus_volts(adapter.opaque(), &e));
    // The attribute applies to this kind but was never filled, so the answer is the empty default.
    // A null record is allowed.
    EXPECT_STREQ(zarn_serial_number(adapter.opaque(), nullptr), "");
}

TEST_F(SharedAccessors, RefuseNullHandlesAndKindsOutsideTheSet) {
    // Null is refused with 1 before any question of kind arises; a live handle of a kind outside
    // the attribute's set gets 20.
    struct {
        const char *what;
        bool (*has)(zarn_handle_t *, qim_error_t *);
        zarn_handle_t *handle;
        qim_error_code_t code;
    } cases[] = {
        {"serial_number of null", &zarn_has_serial_number, nullptr, 1},
        {"ip_address of a device", &zarn_has_ip_address, dev.opaque(), 20},
        {"pci_addr of an adapter", &zarn_has_pci_addr, adapter.opaque(), 20},
        {"bus_volts of a device", &zarn_has_bus_volts, dev.opaque(), 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record per case keeps the 20 of one case from satisfying the next.
        qim_error_t e = filled_record();
        EXPECT_FALSE(c.has(c.handle, &e));
        EXPECT_EQ(e.code, c.code);
    }
    qim_error_t e = filled_record();
    EXPECT_STREQ(zarn_serial_number(nullptr, &e), "");
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_STREQ(e.message, "Invalid handle.");
    EXPECT_STREQ(zarn_ip_address(dev.opaque(), &e), "");
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_STREQ(zarn_pci_addr(adapter.opaque(), &e), "");
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_EQ(zarn_bus_volts(dev.opaque(), &e), 0.0f);
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_STREQ(e.message, "The object does not support this interface method.");
    // A kind of the set whose schema lacks the attribute: the applicability check.
    EXPECT_EQ(zarn_pci_device(dev.opaque(), &e), 0);
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
}

TEST_F(SharedAccessors, AbsentValueIsSuccessForTheGetterAndSeventeenForTheTest) {
    qim_error_t e = filled_record();
    // No fill in SetUp writes product_name. For a getter that is no error, so 99 turns into 0 and
    // only the availability test can tell an absent value from an empty one.
    EXPECT_STREQ(zarn_product_name(dev.opaque(), &e), "");
    EXPECT_EQ(e.code, 0u);
    e = filled_record();
    EXPECT_FALSE(zarn_has_product_name(dev.opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "product_name is not available.");
}

TEST_F(SharedAccessors, SuccessfulTestKeepsAnEarlierError) {
    qim_error_t e = filled_record();
    // Unlike a getter, a test that answers true does not touch the record. Callers must go by the
    // returned bool, because the code may still be that of an earlier call.
    EXPECT_TRUE(zarn_has_serial_number(dev.opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_CONTROL_DEVICE);
    EXPECT_STREQ(e.message, "earlier text");
}

TEST_F(SharedAccessors, FailedLoadIsReportedAndNotRepeated) {
    // Makes the load of the identity group fail, although its fill could supply a serial number.
    dev.groups[group_identity].status = 9;
    // Two rounds of a getter and a test make four accesses, yet the load count at the end is 1:
    // the handle remembers the failure and each access reports it again.
    for (int i = 0; i < 2; ++i) {
        qim_error_t e{};
        EXPECT_STREQ(zarn_serial_number(dev.opaque(), &e), "");
        EXPECT_EQ(e.code, ZARN_ERR_COMMUNICATION_FAILED);
        EXPECT_FALSE(zarn_has_serial_number(dev.opaque(), &e));
        EXPECT_STREQ(e.message, "Failed to communicate with device.");
    }
    EXPECT_EQ(dev.loads[group_identity], 1);
}

// The shared accessors apply no restricted rule: the values answer under access code 0;
// only the name in a 17 follows the lock.
TEST_F(SharedAccessors, RestrictedSharedAttributesAnswerWhileLocked) {
    qim_error_t e{};
    // The 1 and the 90 are the values from SetUp, read with access code 0.
    EXPECT_EQ(zarn_lifetime_ext_capable(dev.opaque(), &e), 1);
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(zarn_lifetime_ext_days(dev.opaque(), &e), 90);
    EXPECT_TRUE(zarn_has_lifetime_ext_capable(dev.opaque(), &e));
    // The per-kind rule refuses the same attribute.
    EXPECT_EQ(
        get_attribute_u8(dev.opaque(), ZARN_FIELD_LIFETIME_EXT_ENABLED, &e,
                         &device_like_block::check_handle, &device_like_block::check_attribute),
        0);
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "lifetime_ext_enabled is not available.");
}

TEST_F(SharedAccessors, SurvivingHandleAnswersTwentyAfterShutdownUntilRebuilt) {
    // This first read loads the value, so the refusals after zarn_fini cannot be due to missing
    // data.
    ASSERT_STREQ(zarn_serial_number(dev.opaque(), nullptr), "SN-0001");
    // Shutdown drops the kind's schema but not the handle. Without a schema no attribute applies,
    // so the answer is 20 and not 1.
    zarn_fini();
    qim_error_t e{};
    EXPECT_STREQ(zarn_serial_number(dev.opaque(), &e), "");
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_FALSE(zarn_has_serial_number(dev.opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    // Building the schema again is enough; the old handle answers without being recreated.
    ASSERT_TRUE(device_like_block::build_schema());
    EXPECT_STREQ(zarn_serial_number(dev.opaque(), &e), "SN-0001");
}

}  // namespace
}  // namespace zarn::test
