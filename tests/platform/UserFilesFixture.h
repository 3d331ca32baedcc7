// Test fixture of the user files: the maker folder is removed before and after each test.
#pragma once

#include "platform/UserFolders.h"

#include <gtest/gtest.h>

class UserFiles : public ::testing::Test
{
protected:
    void SetUp() override { maker().deleteRecursively(); }
    void TearDown() override { maker().deleteRecursively(); }

    static juce::File maker() { return sorbel::userApplicationDataRoot().getChildFile ("TOVEK Audio"); }

    static juce::String preferencesFolder()
    {
        juce::String path;
        _get_path_TOVEK_CURRENT_PLUGIN_Preferences (path);
        return path;
    }
};
