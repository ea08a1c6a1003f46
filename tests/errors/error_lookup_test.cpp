// Message lookup for codes beyond the built-in table: the provider registry.
#include <zarn/error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zarn/core/error.hpp"

namespace {

// Looks up texts for error codes through a local registry of providers, each registered under a
// base code. Built-in codes answer from their own table first; any other code goes to the provider
// with the largest base not above it, and a fixed text stands in when no string comes back. Every
// test builds its own registry, so slots start empty and no registration reaches another test.
const char *first_provider(qim_error_code_t) {
    return "first provider";
}
const char *second_provider(qim_error_code_t) {
    return "second provider";
}
const char *null_provider(qim_error_code_t) {
    return nullptr;
}

TEST(ProviderRegistry, PicksLargestBaseNotAboveTheCode) {
    zarn::error_provider_registry registry;
    ASSERT_EQ(registry.register_provider(1000, first_provider), 0);
    ASSERT_EQ(registry.register_provider(2000, second_provider), 1);

    // 999 lies below both bases and falls back, while 50 is a built-in code and needs no provider.
    // UINT64_MAX checks the top of the code range.
    const struct {
        qim_error_code_t code;
        const char *text;
    } cases[] = {
        {1500, "first provider"},
        {1000, "first provider"},
        {2000, "second provider"},
        {5000, "second provider"},
        {UINT64_MAX, "second provider"},
        {999, "Unrecognized internal error."},
        {150, "Unrecognized internal error."},
        {103, "Unrecognized internal error."},
        {50, "Invalid tpk path.  File not found."},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(zarn::error_message_for_code(c.code, registry), c.text) << c.code;
    }
}

TEST(ProviderRegistry, LaterSlotWinsOnlyWithStrictlyLargerBase) {
    zarn::error_provider_registry registry;
    registry.register_provider(2000, second_provider);
    registry.register_provider(1000, first_provider);  // smaller base in a later slot
    // 2500 is above both bases, so simply taking the last matching slot would give the first
    // provider's text.
    EXPECT_STREQ(zarn::error_message_for_code(2500, registry), "second provider");
    EXPECT_STREQ(zarn::error_message_for_code(1500, registry), "first provider");
}

TEST(ProviderRegistry, BuiltInCodesNeverReachAProvider) {
    zarn::error_provider_registry registry;
    // Base 1 would cover 102 by the base rule, so the built-in text proves that the table is asked
    // first.
    registry.register_provider(1, first_provider);
    EXPECT_STREQ(zarn::error_message_for_code(102, registry),
                 "This device is past the physical writes limit for this operation.");
    EXPECT_STREQ(zarn::error_message_for_code(0, registry), "");
    EXPECT_STREQ(zarn::error_message_for_code(103, registry), "first provider");
}

TEST(ProviderRegistry, SlotRulesOfRegistration) {
    zarn::error_provider_registry registry;
    EXPECT_EQ(registry.register_provider(1000, first_provider), 0);
    EXPECT_EQ(registry.register_provider(1000, second_provider), 0);  // replaced in place
    EXPECT_STREQ(zarn::error_message_for_code(1000, registry), "second provider");

    // Base 0 lands in the first empty slot, which stays empty.
    EXPECT_EQ(registry.register_provider(0, first_provider), 1);
    EXPECT_EQ(registry.register_provider(0, first_provider), 1);
    // Slot 0 keeps 1000, so 2000 goes to slot 1 and 2018 to slot 19.
    for (qim_error_code_t base = 2000; base < 2000 + 19; ++base) {
        EXPECT_EQ(registry.register_provider(base, first_provider),
                  static_cast<int>(base - 2000 + 1));
    }
    // All 20 slots hold other bases now: the 21st distinct base is refused.
    EXPECT_EQ(registry.register_provider(9999, second_provider), 20);
    // The refused base left nothing behind: 2018 is now the largest base not above 9999, and its
    // provider answers.
    EXPECT_STREQ(zarn::error_message_for_code(9999, registry), "first provider");
    // A present base can still be replaced.
    EXPECT_EQ(registry.register_provider(2005, second_provider), 6);
}

TEST(ProviderRegistry, NullTextOrNullProviderFallsBack) {
    zarn::error_provider_registry registry;
    registry.register_provider(1000, null_provider);
    // No call may go through this null pointer; 2500 has to end in the fallback text.
    registry.register_provider(2000, nullptr);
    EXPECT_STREQ(zarn::error_message_for_code(1500, registry), "Unrecognized internal error.");
    EXPECT_STREQ(zarn::error_message_for_code(2500, registry), "Unrecognized internal error.");
}

}  // namespace
