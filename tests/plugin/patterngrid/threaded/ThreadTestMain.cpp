// Entry point of the curve-thread runner: a temporary HOME, then gtest.
#include "support/TestHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    sorbel_test::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
