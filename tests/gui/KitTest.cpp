// The interface kit: popup items drawn into an image, the add button's circle, messages and disc,
// and the font table against the installed faces.
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/kit/SharedLook.h"
#include "messages/CommandIds.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

namespace
{
// Draws one item labelled "Item" over a plain popup background, so a pixel that still reads as
// kBackground was left alone by the look. The item is never a separator here.
juce::Image drawnItem (bool active, bool highlighted, bool ticked, bool subMenu, int width = 200, int height = 30)
{
    PopupMenuLookAndFeel look;
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (PopupMenuLookAndFeel::kBackground));
    look.drawPopupMenuItem (g, { 0, 0, width, height }, false, active, highlighted, ticked, subMenu, "Item", {}, nullptr, nullptr);
    return image;
}

// The mask drops the alpha byte, so the checks compare red, green and blue only.
juce::uint32 rgb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB() & 0xffffff; }
}

TEST (PopupStyle, HighlightBarInsideAOnePixelInset)
{
    const auto image = drawnItem (true, true, false, false);
    EXPECT_EQ (rgb (image, 0, 15), 0x0a0c0eu);  // the inset keeps the background
    // For an item 200 px wide the bar covers columns 1 to 198; the sample at (198, 1) checks its
    // top right corner.
    EXPECT_EQ (rgb (image, 1, 15), 0x808080u);
    EXPECT_EQ (rgb (image, 198, 1), 0x808080u);
    EXPECT_EQ (rgb (image, 199, 15), 0x0a0c0eu);

    // A highlighted but disabled item is drawn as any disabled one: no bar.
    EXPECT_EQ (rgb (drawnItem (false, true, false, false), 1, 15), 0x0a0c0eu);
}

TEST (PopupStyle, TickedBandStartsAQuarterAcross)
{
    const auto image = drawnItem (true, false, true, false);
    // The left quarter holds the band's starting colour over the background.
    for (int x : { 1, 20, 49 })
    {
        // A quarter of 200 is 50, so column 49 is the last one before the colour starts to change.
        // The tolerance of 1 absorbs rounding in the blend.
        const auto c = image.getPixelAt (x, 2);
        EXPECT_NEAR (c.getRed(), 47, 1) << x;
        EXPECT_NEAR (c.getGreen(), 52, 1) << x;
        EXPECT_NEAR (c.getBlue(), 51, 1) << x;
    }
    EXPECT_GT (image.getPixelAt (190, 2).getGreen(), 180);
    // A sub-menu item gets no band; neither does a highlighted one.
    EXPECT_EQ (rgb (drawnItem (true, false, true, true), 20, 2), 0x0a0c0eu);
    // With both flags set the highlight wins: the pixel is the plain bar grey with no band mixed
    // in.
    EXPECT_EQ (rgb (drawnItem (true, true, true, false), 20, 2), 0x808080u);
}

TEST (PopupStyle, SeparatorAndNarrowItemsStayInside)
{
    PopupMenuLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 100, 9, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        look.drawPopupMenuItem (g, { 0, 0, 100, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // One line, 5 px in from both sides, at round(9 x 0.5 - 0.5) = 4.
    EXPECT_EQ (image.getPixelAt (50, 3).getARGB(), 0xff000000u);
    EXPECT_GT (image.getPixelAt (50, 4).getRed(), 0x40);
    EXPECT_EQ (image.getPixelAt (4, 4).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (95, 4).getARGB(), 0xff000000u);

    // Items of a few pixels draw without a fault.
    for (int w : { 0, 1, 3, 12 })
        drawnItem (true, false, true, true, juce::jmax (1, w), 4);
}

namespace
{
// Receives what the button posts to its parent and keeps the ids in order of arrival, so the
// sequence can be checked too.
struct Parent : juce::Component
{
    void handleCommandMessage (int id) override { ids.push_back (id); }
    std::vector<int> ids;
};
}

TEST (AddButton, CircleMessagesAndDisc)
{
    Parent parent;
    NIRD_FX_LOAD button;
    parent.setSize (300, 100);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 300, 100);

    // Centre (219, 50), radius 37.5: strictly inside only.
    struct Hit
    {
        int x, y;
        bool inside;
    };
    // (250, 80) is 31 and 30 px off the centre, inside the circle's bounding square, yet sqrt(961
    // + 900) is about 43, beyond 37.5. (240, 70) gives sqrt(441 + 400) = 29 and hits.
    for (const Hit h : { Hit { 219, 50, true }, Hit { 219 + 37, 50, true }, Hit { 219, 12, false }, Hit { 181, 50, false },
                         Hit { 100, 50, false }, Hit { 240, 70, true }, Hit { 250, 80, false } })
        EXPECT_EQ (button.hitTest (h.x, h.y), h.inside) << h.x << "," << h.y;

    // The handlers are called directly with the position (0, 0), which lies outside the circle, so
    // the messages expected below do not depend on hitTest.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time(), {}, juce::Time(), 1, false);
    button.mouseEnter (event);
    button.mouseExit (event);
    button.mouseDown (event);
    button.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::rightButtonModifier,
                                        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time(), {}, juce::Time(), 1, false));
    // The messages arrive through the message queue; without running the loop the parent would
    // have received nothing yet.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (parent.ids, (std::vector<int> { sorbel::ui::add_button_hover, sorbel::ui::add_button_help, sorbel::ui::hover_help_none,
                                               sorbel::ui::add_button_press, sorbel::ui::add_button_right_press }));

    // At rest the disc is mid grey (the framework's colour blend: 0x55 + (126 x 115 >> 8)); fully
    // hovered light grey.
    EXPECT_EQ (NIRD_FX_LOAD::discColour (0.0f).getARGB() & 0xffffff, 0x8d8d8du);
    EXPECT_EQ (NIRD_FX_LOAD::discColour (1.0f).getARGB() & 0xffffff, 0xd3d3d3u);
}

TEST (AddButton, AppearsOnlyOnceShownAndThenStops)
{
    const sorbel_test::ManualUiClock clock (5000);
    auto& buttonNow = sorbel_test::ManualUiClock::now;
    {
        NIRD_FX_LOAD button;
        button.setVisible (false);
        buttonNow += 1000;
        // This hidden tick has to take over the new time. Otherwise the first visible tick would
        // count 1100 ms instead of 100 and jump straight to the end.
        button.timerCallback();
        EXPECT_FLOAT_EQ (button.appear_level, -0.2f); // hidden: only the clock moves

        button.setVisible (true);
        buttonNow += 100;
        button.timerCallback();
        // 100 ms add 0.115, a rate of 1.15 per second. One more second would give 1.065, which is
        // clamped to 1, and there the timer stops.
        EXPECT_NEAR (button.appear_level, -0.085f, 1e-4f);
        buttonNow += 1000;
        button.timerCallback();
        EXPECT_FLOAT_EQ (button.appear_level, 1.0f);
        EXPECT_FALSE (button.isTimerRunning());
    }
}

TEST (FontTable, EveryDesignedNameIsDrawnWithAnInstalledFace)
{
    struct Case
    {
        const char* name;
        const char* style;
        const char* family;
        const char* faceStyle;
    };
    // The style does not simply carry over: Impact and Arial Black are asked for in Regular and
    // get a Bold face, and Tahoma gets a condensed one.
    const Case cases[] = {
        { "Tahoma", "Regular", "DejaVu Sans", "Condensed" },
        { "Tahoma", "Bold", "DejaVu Sans", "Condensed Bold" },
        { "Segoe UI", "Regular", "DejaVu Sans", "Book" },
        { "Verdana", "Bold", "DejaVu Sans", "Bold" },
        { "Arial", "Regular", "Liberation Sans", "Regular" },
        { "Helvetica", "Bold", "Liberation Sans", "Bold" },
        { "Arial Narrow", "Regular", "Liberation Sans Narrow", "Regular" },
        { "Impact", "Regular", "Open Sans Condensed", "Bold" },
        { "Arial Black", "Regular", "Open Sans Condensed", "Bold" },
        { "Times New Roman", "Regular", "Liberation Serif", "Regular" },
        { "Georgia", "Italic", "Liberation Serif", "Italic" },
        { "Courier New", "Regular", "Liberation Mono", "Regular" },
        { "Lucida Console", "Bold", "Liberation Mono", "Bold" },
    };
    sorbel::gui::SharedLook look;
    for (const auto& c : cases)
    {
        const auto sub = sorbel::gui::substituteFont (c.name, c.style);
        EXPECT_EQ (sub.family, c.family) << c.name;
        EXPECT_EQ (sub.style, c.faceStyle) << c.name;
        // The face really exists: the framework hands back that family and style.
        const auto face = look.getTypefaceForFont (juce::Font (c.name, c.style, 14.0f));
        // A null face has to end the test here, since the next lines dereference it.
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), c.family) << c.name;
        EXPECT_EQ (face->getStyle(), c.faceStyle) << c.name;
    }
    const auto menu = sorbel::gui::menuFont();
    EXPECT_EQ (menu.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (menu.getHeight(), 20.0f);
}
