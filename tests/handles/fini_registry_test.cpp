// The two shutdown registries: order, entries added during a walk, and reuse afterwards.
#include <gtest/gtest.h>

#include <string>

#include "zarn/handles/fini_registry.hpp"

namespace zarn {
namespace {

std::string trace;

void callback_a() {
    trace += "a";
}
void callback_b() {
    trace += "b";
}
void function_x() {
    trace += "x";
}
void function_y() {
    trace += "y";
}
// Registers more work while the walks run: both additions run in the same zarn_fini.
void callback_adding() {
    trace += "+";
    add_fini_callback(&callback_b);
    add_fini_function(&function_y);
}

void run_fini() {
    run_fini_callbacks();
    run_fini_functions();
}

TEST(FiniRegistry, CallbacksRunBeforeFunctionsEachInRegistrationOrder) {
    run_fini();
    trace.clear();
    ASSERT_TRUE(add_fini_function(&function_x));
    ASSERT_TRUE(add_fini_callback(&callback_a));
    ASSERT_TRUE(add_fini_callback(&callback_adding));
    run_fini();
    EXPECT_EQ(trace, "a+bxy");

    // Both registries are empty afterwards; a second shutdown runs nothing.
    trace.clear();
    run_fini();
    EXPECT_EQ(trace, "");

    // And they take new registrations for the next shutdown.
    ASSERT_TRUE(add_fini_callback(&callback_b));
    ASSERT_TRUE(add_fini_function(&function_x));
    run_fini();
    EXPECT_EQ(trace, "bx");
}

}  // namespace
}  // namespace zarn
