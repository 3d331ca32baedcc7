// The window's size rules and the main component's layout, as tables of sizes.
#include "gui/PluginEditor.h"
#include "gui/main/MainLayout.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using sorbel::gui::computeEditorSize;

TEST (WindowSize, AspectMinimumAndOpeningSizeFromDisplayAndStoredHeight)
{
    struct Case
    {
        bool keyboard;
        int display, stored;
        int width, height, minWidth;
    };
    const Case cases[] = {
        { false, 2560, 0, 1408, 264, 1064 },
        { true, 2560, 0, 1408, 352, 797 },
        { false, 2560, 600, 1989, 373, 1064 },  // wider than 77.7 % of the display
        { true, 2560, 300, 1196, 300, 797 },
        { false, 2560, 30, 159, 30, 1064 },     // below the minimum, which binds only later resizes
        { false, 2560, 29, 1408, 264, 1064 },   // out of range: as if none were stored
        { false, 2560, 1001, 1408, 264, 1064 },
        { false, 0, 0, 220, 41, 1064 },         // no display known: 400
    };
    for (const auto& c : cases)
    {
        const auto r = computeEditorSize (6.5f, c.keyboard, c.display, c.stored);
        EXPECT_EQ (r.width, c.width) << c.keyboard << " " << c.stored;
        EXPECT_EQ (r.height, c.height) << c.keyboard << " " << c.stored;
        EXPECT_EQ (r.min_width, c.minWidth);
        EXPECT_EQ (r.min_height, 200);
    }
    EXPECT_NEAR (computeEditorSize (6.5f, false, 2560, 0).aspect, 5.3235, 1e-4);
    EXPECT_NEAR (computeEditorSize (6.5f, true, 2560, 0).aspect, 3.9891, 1e-4);
}

TEST (WindowSize, StoredHeightReadsOnlyALeadingNumberFromAFile)
{
    const juce::File folder = juce::File (sorbel_test::useTemporaryHome()).getChildFile ("stored-height");
    folder.createDirectory();
    const auto file = folder.getChildFile ("last_resized_H.txt");
    struct Case
    {
        const char* text;
        int value;
    };
    for (const Case c : { Case { "700", 700 }, Case { "", 0 }, Case { "abc", 0 }, Case { "-5", -5 }, Case { "412px", 412 },
                          Case { "99999999999", 1 << 30 } })
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (sorbel::gui::readStoredHeight (folder), c.value) << c.text;
    }
    // Values outside 30 .. 1000 fall back to 55 % of the display.
    for (int bad : { 0, -5, 1 << 30 })
        EXPECT_EQ (computeEditorSize (6.5f, false, 2560, bad).width, 1408);

    file.deleteFile();
    EXPECT_EQ (sorbel::gui::readStoredHeight (folder), 0);
    file.createDirectory();
    EXPECT_EQ (sorbel::gui::readStoredHeight (folder), 0);
    folder.deleteRecursively();
}

TEST (MainLayoutTable, SurfaceTopBarKeyboardAndShapeEditor)
{
    struct Case
    {
        int W, H;
        bool keyboard;
        juce::Rectangle<int> surface, bar, keys, window;
    };
    const Case cases[] = {
        // 0.031 x 1000 is exactly 31 in single precision (30 in double).
        { 1000, 618, true, { 0, 31, 1000, 153 }, { 0, 0, 1000, 31 }, { 6, 190, 988, 428 }, { 0, 0, 1000, 184 } },
        // The surface sits at the bottom; the top bar is capped at W / 25.
        { 1000, 618, false, { 0, 465, 1000, 153 }, { 0, 0, 1000, 40 }, {}, { 0, 0, 1000, 618 } },
        // A window exactly as tall as the surface: top 0, no top bar.
        { 1000, 153, false, { 0, 0, 1000, 153 }, { 0, 0, 1000, 0 }, {}, { 0, 0, 1000, 153 } },
    };
    for (const auto& c : cases)
    {
        const auto l = sorbel::gui::computeMainLayout (c.W, c.H, 6.5f, c.keyboard);
        EXPECT_EQ (l.surface, c.surface);
        EXPECT_EQ (l.top_bar, c.bar);
        EXPECT_EQ (l.shape_editor, c.window);
        if (c.keyboard)
        {
            EXPECT_EQ (l.keyboard, c.keys);
            EXPECT_NEAR (l.key_width, 988.0f / 31.94f, 1e-4f);
        }
    }
}
