/*
 * Calls one C function and checks that it returns 1.
 */
#include <gtest/gtest.h>
extern "C" int zarn_skeleton_probe(void);
TEST(Skeleton, Links) { EXPECT_EQ(zarn_skeleton_probe(), 1); }
