// The on-screen keyboard: which keys are lit, and how lit keys look, drawn into an image.
#include "gui/keyboard/SORBEL_MidiKeyboardComponent.h"

#include <gtest/gtest.h>

namespace
{
struct Keys
{
    Keys()
    {
        keyboard.setAvailableRange (24, 77);
        keyboard.setLowestVisibleKey (24);
        keyboard.setSize (32 * 30, 120);
        keyboard.setKeyWidth (30.0f);
    }

    juce::Image draw()
    {
        juce::Image image (juce::Image::ARGB, keyboard.getWidth(), keyboard.getHeight(), true);
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, false);
        return image;
    }

    // A point on the lower half of white key `note`, a fraction across it.
    juce::Point<int> on (int note, float across)
    {
        const auto r = keyboard.getRectangleForKey (note);
        return { (int) (r.getX() + across * r.getWidth()), (int) (r.getBottom() - 10.0f) };
    }

    juce::MidiKeyboardState state;
    SORBEL_MidiNoteDisplayState display;
    SORBEL_MidiKeyboardComponent keyboard { state, display, juce::MidiKeyboardComponent::verticalKeyboardFacingLeft };
};

int grey (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y).getGreen(); }
}

TEST (Keyboard, LitByTheEngineOrByAHeldKeyWithinItsRange)
{
    Keys k;
    EXPECT_EQ (k.keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    k.display.levels[64] = 3;
    k.state.noteOn (1, 60, 1.0f);
    k.display.levels[100] = 1; // outside the range: never checked
    k.keyboard.refreshLitKeys();
    EXPECT_TRUE (k.keyboard.lit[64]);
    EXPECT_TRUE (k.keyboard.lit[60]);
    EXPECT_FALSE (k.keyboard.lit[100]);

    k.display.levels[64] = 0;
    k.keyboard.refreshLitKeys();
    EXPECT_FALSE (k.keyboard.lit[64]);
}

TEST (Keyboard, LitWhiteKeysShadowOrWashByTheirLowerNeighbour)
{
    Keys k;
    k.display.levels[64] = 1; // E: its lower white neighbour D is unlit
    auto image = k.draw();
    // Right half: white under the wash and 0x30 of black.
    EXPECT_NEAR (grey (image, k.on (64, 0.75f)), 0xcf, 2);
    // Left edge: the shadow, far darker.
    EXPECT_LT (grey (image, k.on (64, 0.05f)), 0x50);
    // An unlit key stays white.
    EXPECT_GT (grey (image, k.on (67, 0.75f)), 0xf0);

    // With D lit too, E gets the flat wash: no shadow at its left edge.
    k.display.levels[62] = 1;
    image = k.draw();
    EXPECT_NEAR (grey (image, k.on (64, 0.1f)), 0xcf, 2);
    EXPECT_LT (grey (image, k.on (62, 0.05f)), 0x50);

    // The range start has no neighbour in range: it shows the shadow.
    k.display.levels[24] = 1;
    k.display.levels[23] = 1;
    image = k.draw();
    EXPECT_LT (grey (image, k.on (24, 0.05f)), 0x50);
}
