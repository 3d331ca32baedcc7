// The tile's rate label: typed speeds and arrow steps, when "x" is shown, and a change travelling
// through the tile and the tool panel to the engine.
#include "ToolPanelFixture.h"
#include "gui/shapeeditor/TileRateLabel.h"

#include <gtest/gtest.h>

namespace
{
// Hosts a rate label in a parent that collects the command messages reaching it, so that tests can
// count reported changes. The table test enters text and then applies an arrow; the next sends an
// arrow to a tile and reads the record from the panel's outbox. The last paints the label into an
// image to see when its own drawing leaves pixels.
struct Holder : juce::Component
{
    Holder()
    {
        addAndMakeVisible (label);
        label.setBounds (0, 0, 120, 30);
    }
    void handleCommandMessage (int id) override { got.push_back (id); }
    // The messages arrive through the message loop, so it must run before they are counted.
    // Reading empties the list: a call counts only what came since the one before.
    int reports()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const int n = (int) got.size();
        got.clear();
        return n;
    }
    NIRD_SHAPE_PREVIEW_CONTAINER_RATE label;
    std::vector<int> got;
};
}

TEST (TileRateLabel, TypedSpeedsAndArrowSteps)
{
    struct Case
    {
        const char* typed;
        int arrow; // 0 none, -1 left, +1 right
        float speed;
        bool multiplier;
    };
    // Arrows step from the rounded speed: 3.7 goes to 4 and then 5, 2.5 to 3 and then 2 or 4.
    // Typed speeds are held to 1..1000, and text without a number gives 1. The multiplier belongs
    // to whole speeds above 1 and below 100, so 42 has it and 100 does not.
    for (const auto c : { Case { "5000", 0, 1000.0f, false }, Case { "abc", 0, 1.0f, false }, Case { "0", 0, 1.0f, false },
                          Case { "3.7", 0, 3.7f, false }, Case { "3.7", +1, 5.0f, true }, Case { "2.5", -1, 2.0f, true },
                          Case { "2.5", +1, 4.0f, true }, Case { "1.0", -1, 1.0f, false }, Case { "1000", +1, 1000.0f, false },
                          Case { "7", 0, 7.0f, true }, Case { "42", 0, 42.0f, true }, Case { "100", 0, 100.0f, false },
                          Case { "1e2x", 0, 100.0f, false }, Case { "nan", 0, 1.0f, false } })
    {
        Holder h;
        auto& l = h.label;
        l.Speed_Label->setText (c.typed, juce::sendNotificationSync);
        if (c.arrow != 0)
            l.handleCommandMessage (c.arrow < 0 ? 5116 : 5117);
        EXPECT_FLOAT_EQ (l.Speed, c.speed) << c.typed << " " << c.arrow;
        EXPECT_EQ (l.shows_multiplier(), c.multiplier) << c.typed;
        EXPECT_EQ (h.reports(), c.arrow != 0 ? 2 : 1) << c.typed; // every change is reported, also 1 again at 1
        // The number is shown on yellow above 1, transparent at 1.
        EXPECT_EQ (l.Speed_Label->findColour (juce::Label::backgroundColourId).getARGB(), c.speed > 1.0f ? 0xbfffff00u : 0u);
    }

    // Set by the tile without a report.
    Holder h;
    h.label.set_CURRENT_SHAPE_SPEED (12.0f, false);
    EXPECT_EQ (h.reports(), 0);
    EXPECT_EQ (h.label.Speed_Label->getText(), juce::String (12.0));
}

TEST (TileRateLabel, AChangeBecomesTheToolPanelsSpeedRecord)
{
    // The fixture drains the panel while it is built, so the single record below is the arrow's:
    // speed 2, with the tile's index in e.
    sorbel_test::ToolWindow w (3);
    auto& tile = *w.panel.Tiles[2];
    tile.Rate_Label->handleCommandMessage (5117);
    const auto r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, 1105);
    EXPECT_FLOAT_EQ (r[0].x, 2.0f);
    EXPECT_EQ (r[0].e, 2);
    EXPECT_FALSE (tile.Speed_Changed);
}

TEST (TileRateLabel, NeitherRateNorTheMultiplierIsPaintedWhileTheNumberIsEdited)
{
    Holder h;
    auto& l = h.label;
    // Whether the label's own painting (under and over its children) puts anything down.
    const auto inked = [&l]
    {
        juce::Image image (juce::Image::ARGB, l.getWidth(), l.getHeight(), true);
        {
            juce::Graphics g (image);
            l.paint (g);
            l.paintOverChildren (g);
        }
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;
        return false;
    };
    EXPECT_TRUE (inked()) << "RATE at speed 1";
    l.set_CURRENT_SHAPE_SPEED (7.0f, false);
    EXPECT_TRUE (inked()) << "x before 7";
    l.set_CURRENT_SHAPE_SPEED (7.5f, false);
    EXPECT_FALSE (inked()) << "the number alone";

    for (const float speed : { 1.0f, 7.0f })
    {
        l.set_CURRENT_SHAPE_SPEED (speed, false);
        l.Speed_Label->showEditor();
        ASSERT_NE (l.Speed_Label->getCurrentTextEditor(), nullptr);
        EXPECT_FALSE (inked()) << speed;
        // True discards the editor's text, so the speed stays and its drawing must return.
        l.Speed_Label->hideEditor (true);
        EXPECT_TRUE (inked()) << speed;
    }
}
