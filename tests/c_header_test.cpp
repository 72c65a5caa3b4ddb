/*
 * Calls a function with C linkage and expects 1 back.
 */
#include <gtest/gtest.h>

extern "C" int VorlanHeaderCompilesAsC(void);

TEST(PublicHeader, CompilesAsPlainC) {
    EXPECT_EQ(VorlanHeaderCompilesAsC(), 1);
}
