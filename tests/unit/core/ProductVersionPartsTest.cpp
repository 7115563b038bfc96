#include "ProductVersion.h"

#include <gtest/gtest.h>

using namespace quillorbit;

// Built with a version of its own (tests/unit/core/CMakeLists.txt): each part is an unsigned 16-bit
// number, written in order, the largest one included.
TEST(ProductVersion, WritesEveryPartInOrder)
{
    EXPECT_EQ(productVersionUtf8(), "65535.1.258.0");
    EXPECT_EQ(productVersionString(), u"65535.1.258.0");
}
