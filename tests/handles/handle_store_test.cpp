// The attribute store of handle_base: typed caches, strings, lazy group loading, the
// missing-attribute failure, cache clearing and the default operations of the class tree.
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "scripted_kind.hpp"
#include "zarn/handles/access_handle.hpp"
#include "zarn/handles/cachable_handle.hpp"

namespace zarn::test {
namespace {

// Each test gets its own dev and err, since the framework constructs a new fixture object per
// test. The schema belongs to device_like_block and is shared, so building it again before each
// test must also succeed when it is already built.
class HandleStore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(device_like_block::build_schema()); }
    device_like_handle dev;
    qim_error_t err{};
};

TEST_F(HandleStore, FreshHandleHasNoGroupsAndNoInternalAccess) {
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xffff to 0 and the loop
    // would not end. ASSERT stops at the first wrong group instead of reporting up to 65536 of
    // them.
    for (std::uint32_t group = 0; group <= 0xffff; ++group) {
        ASSERT_FALSE(dev.group_loaded(static_cast<std::uint16_t>(group))) << group;
    }
    EXPECT_FALSE(dev.internal_access());
    dev.set_internal_access(true);
    EXPECT_TRUE(dev.internal_access());
}

// Each typed cache on its own: write, read back, overwrite, erase; a value stored under
// another type is not seen, and an absent read leaves the out value alone.
TEST_F(HandleStore, TypedCachesAreSeparateAndKeepFullValues) {
    // One id serves every type, so a store that kept its values by id alone would fail the absent
    // reads below.
    const std::uint32_t id = 42;
    dev.write_bool_value(id, 0x41);  // a u8 keeps the whole byte (a PCI bus number)
    std::uint8_t u8 = 0;
    ASSERT_TRUE(dev.read_bool_value(id, &u8));
    EXPECT_EQ(u8, 0x41);

    // The sevens and "untouched" are markers: an absent read has to return false and leave them as
    // they are.
    std::uint16_t u16 = 7;
    std::uint32_t u32 = 7;
    std::int64_t s64 = 7;
    std::uint64_t u64 = 7;
    float f = 7.0f;
    const char *text = "untouched";
    EXPECT_FALSE(dev.read_u16_value(id, &u16));
    EXPECT_FALSE(dev.read_u32_value(id, &u32));
    EXPECT_FALSE(dev.read_s64_value(id, &s64));
    EXPECT_FALSE(dev.read_u64_value(id, &u64));
    EXPECT_FALSE(dev.read_float_value(id, &f));
    EXPECT_FALSE(dev.read_string_value(id, &text));
    EXPECT_EQ(u16, 7);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(s64, 7);
    EXPECT_EQ(u64, 7u);
    EXPECT_EQ(f, 7.0f);
    EXPECT_STREQ(text, "untouched");

    // The values sit near the edges of their types, so a cache that narrowed or changed sign would
    // show it. 1.5 has an exact binary form, which makes the plain float comparison below valid.
    dev.write_u16_value(id, 0xfffe);
    dev.write_u32_value(id, 0xfffffffd);
    dev.write_s64_value(id, -5);
    dev.write_u64_value(id, 0xffffffffffffff01u);
    dev.write_float_value(id, 1.5f);
    dev.write_u64_value(id, 0x1234567890abcdefu);  // overwrite
    EXPECT_TRUE(dev.read_u16_value(id, &u16) && u16 == 0xfffe);
    EXPECT_TRUE(dev.read_u32_value(id, &u32) && u32 == 0xfffffffdu);
    EXPECT_TRUE(dev.read_s64_value(id, &s64) && s64 == -5);
    EXPECT_TRUE(dev.read_u64_value(id, &u64) && u64 == 0x1234567890abcdefu);
    EXPECT_TRUE(dev.read_float_value(id, &f) && f == 1.5f);

    // Erasing one type first shows that the same id survives in the other caches; the rest are
    // erased afterwards. No string was written, so none is erased.
    dev.erase_u32_value(id);
    EXPECT_FALSE(dev.has_u32_value(id));
    EXPECT_TRUE(dev.has_u16_value(id));
    EXPECT_TRUE(dev.has_bool_value(id));
    dev.erase_bool_value(id);
    dev.erase_u16_value(id);
    dev.erase_s64_value(id);
    dev.erase_u64_value(id);
    dev.erase_float_value(id);
    EXPECT_FALSE(dev.has_bool_value(id) || dev.has_u16_value(id) || dev.has_s64_value(id) ||
                 dev.has_u64_value(id) || dev.has_float_value(id));
}

TEST_F(HandleStore, StringBufferIsFixedByTheFirstStore) {
    const std::uint32_t id = ZARN_FIELD_SERIAL_NUMBER;
    // The size counts the terminator, so 16 leaves room for 15 characters.
    dev.write_string_value(id, "short", 16);
    const char *first = nullptr;
    ASSERT_TRUE(dev.read_string_value(id, &first));
    EXPECT_STREQ(first, "short");

    const std::string forty(40, 'x');
    dev.write_string_value(id, forty.c_str(), 1024);  // the later size is ignored
    const char *second = nullptr;
    ASSERT_TRUE(dev.read_string_value(id, &second));
    // The same address means the text was rewritten in place, so a pointer handed out earlier
    // stays valid and shows the new text. Of the forty characters 15 fit: the 16 bytes of the
    // first store still bind, in spite of the 1024 passed later.
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::string(second), std::string(15, 'x'));

    // Clearing empties the text but keeps the entry and its buffer, unlike the erase calls of the
    // number caches. The value still counts as present, and the old pointer reads "".
    dev.clear_string_value(id);
    EXPECT_TRUE(dev.has_string_value(id));
    EXPECT_STREQ(second, "");

    // A size of 0 still gives a terminated, empty text; a null text stores an empty one.
    dev.write_string_value(7, "abc", 0);
    dev.write_string_value(8, nullptr, 4);
    const char *zero = nullptr;
    const char *null_text = nullptr;
    ASSERT_TRUE(dev.read_string_value(7, &zero));
    ASSERT_TRUE(dev.read_string_value(8, &null_text));
    EXPECT_STREQ(zero, "");
    EXPECT_STREQ(null_text, "");
}

TEST_F(HandleStore, FailedGroupIsNotLoadedAgainUntilTheCacheIsCleared) {
    dev.groups[group_identity].status = 9;
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, &err), 9u);
    EXPECT_EQ(dev.loads[group_identity], 1);

    // Wiping the record proves that the second call fills it again from the stored status. The
    // product name shares the identity group with the serial number, so it receives the failure of
    // a load it did not start.
    std::memset(&err, 0, sizeof err);
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PRODUCT_NAME, &err), 9u);
    EXPECT_EQ(dev.loads[group_identity], 1);
    EXPECT_EQ(err.code, ZARN_ERR_COMMUNICATION_FAILED);
    EXPECT_STREQ(err.message, "Failed to communicate with device.");

    // Clearing has to come before the retry: letting the loader succeed would change nothing while
    // the stored 9 still answers for the group.
    EXPECT_EQ(dev.clear_cache(&err), 0u);
    dev.groups[group_identity].status = 0;
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, &err), 0u);
    EXPECT_EQ(dev.loads[group_identity], 2);
    // A loaded group answers its stored success and leaves the record clear.
    std::strcpy(err.message, "stale");
    err.code = 3;
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PRODUCT_NAME, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_STREQ(err.message, "");
    EXPECT_EQ(dev.loads[group_identity], 2);
}

TEST_F(HandleStore, LoaderThatRecordsNothingIsAskedAgain) {
    // The loader returns 9 without storing a status for the group. Since both calls then load,
    // ensure_attribute_loaded does not remember a result itself; a loader that wants to be asked
    // once must record its outcome.
    dev.groups[group_pci] = {nullptr, 9, false};
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PCI_BUS, &err), 9u);
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PCI_BUS, &err), 9u);
    EXPECT_EQ(dev.loads[group_pci], 2);
    EXPECT_FALSE(dev.group_loaded(group_pci));
}

TEST_F(HandleStore, AttributeTheKindLacksFailsWithTwenty) {
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_BUS_VOLTS, &err), 20u);
    EXPECT_STREQ(err.message, "The object does not support this interface method.");
    // The code stays 20 and is not turned into the 12 of a missing value, because the kind has no
    // such attribute at all. Both calls fail before a loader runs, which the empty loads confirms.
    EXPECT_EQ(dev.require_attribute(ZARN_FIELD_BUS_VOLTS, &err), 20u);
    EXPECT_TRUE(dev.loads.empty());
}

// load_status is what the scripted loader reports, code is what require_attribute must return.
// They differ when a load fails: 9 goes in, 12 comes out, and the 9 survives only as text within
// the message.
struct require_case {
    const char *what;
    qim_error_code_t load_status;
    bool supplies_value;
    qim_error_code_t code;
    const char *message;
};

TEST_F(HandleStore, RequireAttributeNamesWhatIsMissingAndWhy) {
    // The bracketed part gives the reason: the plain "not available" sentence when the load worked
    // but brought no value, or "ioctl failure: " and the message of the load's status when it did
    // not.
    const require_case cases[] = {
        {"value absent", 0, false, 12,
         "Missing serial_number required to perform function. [serial_number is not "
         "available.]."},
        {"load failed", 9, false, 12,
         "Missing serial_number required to perform function. [ioctl failure: Failed to "
         "communicate with device.]."},
        {"value present", 0, true, 0, ""},
    };
    for (const require_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new handle per case starts with no group status and no counted loads, so the count of
        // 1 below belongs to this case alone.
        device_like_handle h;
        h.groups[group_identity].status = c.load_status;
        if (c.supplies_value) {
            h.groups[group_identity].fill = [](handle_base &b) {
                b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN1", 129);
            };
        }
        qim_error_t e{};
        EXPECT_EQ(h.require_attribute(ZARN_FIELD_SERIAL_NUMBER, &e), c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_STREQ(e.message, c.message);
        // Once the group has a status, require makes no further load.
        h.require_attribute(ZARN_FIELD_SERIAL_NUMBER, nullptr);
        EXPECT_EQ(h.loads[group_identity], 1);
    }
    // A null error record must be accepted on the first, loading call too; in the loop it was
    // passed only after the group already had a status.
    device_like_handle h;
    EXPECT_EQ(h.require_attribute(ZARN_FIELD_SERIAL_NUMBER, nullptr), 12u);
}

TEST_F(HandleStore, RequireAttributeBoundsALongReason) {
    // A loader that leaves a long message behind: the reason is cut, never overflows.
    struct long_loader : device_like_handle {
        // Fills the message to its last usable byte, so that the reason together with the text put
        // in front of it cannot fit into a record of the same size.
        qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *e) override {
            e->code = 9;
            std::memset(e->message, 'm', sizeof e->message - 1);
            e->message[sizeof e->message - 1] = '\0';
            return 9;
        }
    } h;
    qim_error_t e{};
    EXPECT_EQ(h.require_attribute(ZARN_FIELD_SERIAL_NUMBER, &e), 12u);
    // The result must use the whole buffer, with the terminator in the last byte. The search below
    // starts and ends at position 0, which makes it a test of how the message begins; the cut
    // therefore falls at the end and the attribute's name is kept.
    EXPECT_EQ(std::strlen(e.message), sizeof e.message - 1);
    EXPECT_EQ(std::string(e.message).rfind("Missing serial_number required to perform "
                                           "function. [ioctl failure: mmm",
                                           0),
              0u);
}

TEST_F(HandleStore, ClearCacheEmptiesTextsInPlaceAndReloads) {
    // Lets just the first load supply the text: the test supplies-- > 0 sees 1 and then 0. The
    // second load writes the device id alone, which shows what becomes of a text that is not
    // supplied again.
    int supplies = 1;
    dev.groups[group_identity].fill = [&supplies](handle_base &b) {
        if (supplies-- > 0) {
            b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN-0001", 129);
        }
        b.write_u16_value(ZARN_FIELD_PCI_DEVICE_ID, 0x1005);
    };
    // Gives a second group a status without a loader, so the clearing below has more than one
    // group to forget.
    dev.record_group_result(group_pci, 0, nullptr);
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, &err), 0u);
    const char *before = nullptr;
    ASSERT_TRUE(dev.read_string_value(ZARN_FIELD_SERIAL_NUMBER, &before));
    EXPECT_STREQ(before, "SN-0001");

    // A marker: clear_cache returns 0 but must leave the caller's record alone, so the 5 has to be
    // there afterwards.
    err.code = 5;
    EXPECT_EQ(dev.clear_cache(&err), 0u);
    EXPECT_EQ(err.code, ZARN_ERR_ATTRIBUTE_NOT_SETTABLE);  // the record is not written
    EXPECT_FALSE(dev.group_loaded(group_identity));
    EXPECT_FALSE(dev.group_loaded(group_pci));
    EXPECT_FALSE(dev.has_u16_value(ZARN_FIELD_PCI_DEVICE_ID));
    // The number is gone but the text is emptied in its buffer, so before may still be read after
    // the clearing.
    EXPECT_STREQ(before, "");

    // The reload supplies no text: still present, empty, same buffer.
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, &err), 0u);
    EXPECT_EQ(dev.loads[group_identity], 2);
    // The emptied text counts as available, since the check asks whether an entry exists and not
    // whether it holds anything. Callers have to expect "" from a successful read after a clear.
    EXPECT_EQ(dev.check_attribute_available(ZARN_FIELD_SERIAL_NUMBER, &err), 0u);
    const char *after = nullptr;
    ASSERT_TRUE(dev.read_string_value(ZARN_FIELD_SERIAL_NUMBER, &after));
    EXPECT_EQ(after, before);
    EXPECT_STREQ(after, "");
}

TEST_F(HandleStore, CheckAttributeAvailableTestsPresenceOnly) {
    dev.write_bool_value(ZARN_FIELD_LIFETIME_EXT_ENABLED, 1);  // restricted, library locked
    err.code = 3;
    EXPECT_EQ(dev.check_attribute_available(ZARN_FIELD_LIFETIME_EXT_ENABLED, &err), 0u);
    EXPECT_EQ(err.code, ZARN_ERR_PERMISSION_DENIED);  // untouched on success
    // Absence gives 17 here, while require_attribute returns 12 and places this same sentence
    // within its brackets.
    EXPECT_EQ(dev.check_attribute_available(ZARN_FIELD_SERIAL_NUMBER, &err), 17u);
    EXPECT_STREQ(err.message, "serial_number is not available.");
    // Restricted names are hidden in this message while the library is locked.
    EXPECT_EQ(dev.check_attribute_available(ZARN_FIELD_LIFETIME_EXT_DAYS, &err), 17u);
    EXPECT_STREQ(err.message, "internal data is not available.");
    // An id above the catalogue has no name to print, and gets the same neutral wording as a
    // restricted one.
    EXPECT_EQ(dev.check_attribute_available(421, &err), 17u);
    EXPECT_STREQ(err.message, "internal data is not available.");
}

TEST_F(HandleStore, GroupStatusHelpers) {
    // The helper returns the code it was given, fills in the matching message and stores the
    // status, so the later ensure call repeats 15 without running a loader.
    EXPECT_EQ(dev.record_group_code(group_pci, 15, &err), 15u);
    EXPECT_STREQ(err.message, "Not supported on current OS.");
    EXPECT_TRUE(dev.group_loaded(group_pci));
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PCI_BUS, &err), 15u);

    // Marking the group loaded replaces the stored failure with success, while forgetting it
    // removes the status altogether, so the next access would load.
    dev.set_group_loaded(group_pci, true);
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PCI_BUS, &err), 0u);
    dev.forget_group(group_pci);
    EXPECT_FALSE(dev.group_loaded(group_pci));

    std::memset(&err, 0, sizeof err);
    // Must stand directly before the call, because with false the helper takes the cause from
    // errno: ENODEV becomes 2.
    errno = ENODEV;
    EXPECT_EQ(dev.record_group_errno(group_versions, false, &err), 2u);
    EXPECT_STREQ(err.message, "Device not found.");
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_VERSION, &err), 2u);
    // With true the call counts as a success whatever errno holds, and the 0 replaces the stored
    // 2.
    EXPECT_EQ(dev.record_group_errno(group_versions, true, &err), 0u);
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_VERSION, &err), 0u);
    // Every status seen for this group came from the recording helpers; no ensure call had to
    // load.
    EXPECT_EQ(dev.loads[group_versions], 0);

    // The variant that is handed the number leaves errno alone and takes either sign.
    for (const int failure : {EBUSY, -EBUSY}) {
        // A decoy: a helper that read errno would answer 2 for ENODEV instead of the 32 that EBUSY
        // gives. The negative round covers calls that return -errno.
        errno = ENODEV;
        EXPECT_EQ(dev.record_group_errno_value(group_versions, failure, &err), 32u) << failure;
        EXPECT_EQ(errno, ENODEV);
        EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_VERSION, &err), 32u);
    }
    err.code = 3;
    EXPECT_EQ(dev.record_group_errno_value(group_versions, 0, &err), 0u);
    EXPECT_EQ(err.code, 3u);  // untouched on success
    EXPECT_TRUE(dev.group_loaded(group_versions));
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_VERSION, &err), 0u);
}

// Setter slots that a kind does not override refuse with 5, naming the id and the kind.
TEST_F(HandleStore, DefaultSettersRefuseWithTheKindsName) {
    // A second kind, so the name in the refusal must come from the handle itself. It borrows the
    // device kind's group lookup, which plays no part in refusing a set.
    scripted_handle<access_handle> vsu(23, "vsu", &device_like_block::attribute_group);
    using setter = qim_error_code_t (*)(handle_base &, qim_error_t *);
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // go through setters with different value types. Each calls through handle_base, so the
    // virtual slot decides what runs.
    const setter setters[] = {
        [](handle_base &h, qim_error_t *e) { return h.set_bool_attribute(131, 1, e); },
        [](handle_base &h, qim_error_t *e) { return h.set_u16_attribute(131, 1, e); },
        [](handle_base &h, qim_error_t *e) { return h.set_u32_attribute(131, 1, e); },
        [](handle_base &h, qim_error_t *e) { return h.set_s64_attribute(131, -1, e); },
        [](handle_base &h, qim_error_t *e) { return h.set_u64_attribute(131, 1, e); },
        [](handle_base &h, qim_error_t *e) { return h.set_string_attribute(131, "x", e); },
        [](handle_base &h, qim_error_t *e) { return h.set_float_attribute(131, 1.0f, e); },
    };
    for (setter set : setters) {
        qim_error_t e{};
        EXPECT_EQ(set(vsu, &e), 5u);
        // The message carries the raw number 131, not an attribute name as the availability
        // messages do.
        EXPECT_STREQ(e.message, "Attribute 131 is not settable for object vsu.");
    }
}

TEST_F(HandleStore, OpenSemanticsAndPersistentPathsDefaults) {
    EXPECT_EQ(dev.open(&err), 20u);
    EXPECT_STREQ(err.message, "The object does not support this interface method.");
    EXPECT_EQ(dev.close(&err), 20u);
    // Clears what close left behind, so the code checked below is the one is_open wrote. Its bool
    // cannot tell "closed" from "not supported"; the record is where the difference shows.
    err = {};
    EXPECT_FALSE(dev.is_open(&err));
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);

    // A non-null marker that is not dereferenced: the call has to overwrite it with null, and the
    // count of 9 with 0. Having no paths is a success, and this success also clears the record,
    // unlike that of clear_cache or check_attribute_available.
    const char **paths = reinterpret_cast<const char **>(&dev);
    std::uint16_t count = 9;
    err.code = 4;
    EXPECT_EQ(dev.persistent_paths(&paths, &count, &err), 0u);
    EXPECT_EQ(paths, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(err.code, 0u);
}

}  // namespace
}  // namespace zarn::test
