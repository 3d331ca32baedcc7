// Entry point of the window tests: a temporary HOME, the framework's message loop, then gtest with
// a clean screen between tests.
#include "support/TestHome.h"
#include "windows/harness/TestBoundary.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    sorbel_test::useTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new sorbel_window::TestBoundary());
    return RUN_ALL_TESTS();
}
