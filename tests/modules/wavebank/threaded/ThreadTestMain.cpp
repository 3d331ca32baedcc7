// Entry point of the thread-test runner: a temporary HOME, then gtest (no JUCE here).
#include "support/TestHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    sorbel_test::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
