#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

TEST(MainRunLoopTest, placeholder) { SUCCEED(); }
