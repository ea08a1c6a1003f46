// Filling, copying and clearing error records with the built-in messages.
#include <zarn/error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zarn/core/error.hpp"

namespace {

// A record full of junk, so that a test sees whether a function wrote it.
qim_error_t dirty_record() {
    qim_error_t record;
    record.code = 0xDEADBEEF;
    // Fills all but the last byte, which gets the terminator, so the junk is still a string that
    // EXPECT_STREQ can read and print.
    std::memset(record.message, 'Z', sizeof record.message - 1);
    record.message[sizeof record.message - 1] = '\0';
    return record;
}

// A code and the text left once each blank followed by %s is cut from its template.
struct plain_case {
    qim_error_code_t code;
    const char *text;
};

// The plain setter has no arguments, so it drops each pair of a blank and %s and leaves other
// conversions as they are. Code 12 loses two pairs and ends in two full stops; code 17 begins with
// %s, has no blank before it and keeps it.
TEST(PlainSetter, RemovesOnlyBlankPrecededStringConversions) {
    const plain_case cases[] = {
        {0, ""},
        {12, "Missing required to perform function.."},
        {4, "Invalid attribute %u specified for object."},
        {17, "%s is not available."},
        {74, "The device is not properly configured.  No PPS found on this device."},
        {99, "Device is not a control device."},
        {87, "The pid:%d currently holds a lock on the device in slot %d."},
        // " %s" goes even where it begins a word.
        {39,
         "Proposed format size %.3fytes is larger than the default size %.3fytes.  Try again, "
         "specifying a valid format size."},
        {10,
         "Failed to lock channel.  Make sure the device is detached (by running qim-detach) "
         "and not running another configuration operation."},
        {61, "Critical Error (T1). Please contact customer service."},
    };
    for (const plain_case &c : cases) {
        // A new junk record for each case keeps an earlier text from passing for the current one.
        qim_error_t record = dirty_record();
        EXPECT_EQ(zarn::set_error_plain(c.code, &record), c.code);
        EXPECT_EQ(record.code, c.code);
        EXPECT_STREQ(record.message, c.text) << "code " << c.code;
    }
}

TEST(FormattedSetter, FillsConversionsWithArguments) {
    qim_error_t record = dirty_record();
    EXPECT_EQ(zarn::set_error_formatted(17, &record, "serial_number"), 17u);
    EXPECT_EQ(record.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(record.message, "serial_number is not available.");

    EXPECT_EQ(zarn::set_error_formatted(4, &record, 301u, "kiv"), 4u);
    EXPECT_STREQ(record.message, "Invalid attribute 301 specified for object kiv.");

    zarn::set_error_formatted(12, &record, "pci_bus", "[ioctl failure: Device not found.]");
    EXPECT_STREQ(record.message,
                 "Missing pci_bus required to perform function. [ioctl failure: Device not "
                 "found.].");

    // The arguments must match the template's conversions in order and type, here a double and a
    // string, twice. The %s stands right before "ytes", so GB completes the word GBytes.
    zarn::set_error_formatted(39, &record, 2.5, "GB", 1.25, "GB");
    EXPECT_STREQ(record.message,
                 "Proposed format size 2.500 GBytes is larger than the default size 1.250 "
                 "GBytes.  Try again, specifying a valid format size.");
}

TEST(FormattedSetter, CutsLongOutputAt1023Characters) {
    const std::string long_name(2000, 'n');
    qim_error_t record = dirty_record();
    // The full text would be 2000 + 18 characters, so the cut falls inside the name and the rest
    // of the template is lost.
    zarn::set_error_formatted(17, &record, long_name.c_str());
    EXPECT_EQ(std::strlen(record.message), 1023u);
    EXPECT_EQ(std::string(record.message), long_name.substr(0, 1023));
}

TEST(Setters, NullRecordOnlyReturnsTheCode) {
    EXPECT_EQ(zarn::set_error_plain(32, nullptr), 32u);
    EXPECT_EQ(zarn::set_error_formatted(17, nullptr, "x"), 17u);
    // 16 is EBUSY, which maps to 32 with or without a record.
    EXPECT_EQ(zarn::error_from_errno(16, nullptr), 32u);
    EXPECT_EQ(zarn::check_new_handle(nullptr, nullptr), 6u);
}

TEST(RecordCopy, CopiesCodeAndTextAndHandlesNulls) {
    qim_error_t source = dirty_record();
    zarn::set_error_formatted(17, &source, "pci_bus");
    // Starts as junk, so the code and text found below can only have come from the copy.
    qim_error_t target = dirty_record();
    EXPECT_EQ(zarn::error_record_copy(&target, &source), 17u);
    EXPECT_EQ(target.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(target.message, "pci_bus is not available.");

    // The source's code is returned even when there is no target to write.
    EXPECT_EQ(zarn::error_record_copy(nullptr, &source), 17u);
    EXPECT_EQ(zarn::error_record_copy(nullptr, nullptr), 0u);

    // A missing source means "no error".
    EXPECT_EQ(zarn::error_record_copy(&target, nullptr), 0u);
    EXPECT_EQ(target.code, 0u);
    EXPECT_STREQ(target.message, "");
}

TEST(RecordClearing, ZeroesEveryByte) {
    qim_error_t record = dirty_record();
    zarn::clear_error_record(&record);
    const qim_error_t zero{};
    // Compares the whole record, because a string comparison would stop at the first zero byte and
    // miss junk behind it.
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    zarn::clear_error_record(nullptr);  // must not fault
}

TEST(CheckNewHandle, ReportsOutOfMemoryForMissingObject) {
    qim_error_t record = dirty_record();
    // Only the address matters: a non-null pointer counts as a created object.
    int object = 0;
    EXPECT_EQ(zarn::check_new_handle(&object, &record), 0u);
    EXPECT_EQ(record.code, 0xDEADBEEFu);  // success writes nothing
    EXPECT_EQ(zarn::check_new_handle(nullptr, &record), 6u);
    EXPECT_EQ(record.code, ZARN_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(record.message, "Out of memory.");
}

}  // namespace
