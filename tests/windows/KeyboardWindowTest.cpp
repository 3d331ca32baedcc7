// The bottom keyboard in the window: a click holds a key; the engine's note report lights keys.
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;

namespace
{
// Builds a note report with one level byte per note for 128 notes. calloc zeroes the table, so
// every note but the given one reads 0; `note` must be 0 to 127, as nothing checks it.
COMMAND_POST* noteReport (int note, juce::uint8 level)
{
    auto* r = makeRecord (sorbel::cmd::note_levels);
    auto* bytes = static_cast<juce::uint8*> (std::calloc (128, 1));
    bytes[note] = level;
    r->payload = bytes;
    return r;
}

// A point in the keyboard's own coordinates, `across` being the fraction of the key's width.
// Staying 12 px above the bottom edge keeps it on a white key's front, below the black keys.
juce::Point<int> lowerPart (SORBEL_MidiKeyboardComponent& k, int note, float across)
{
    const auto r = k.getRectangleForKey (note);
    return { (int) (r.getX() + across * r.getWidth()), (int) (r.getBottom() - 12.0f) };
}
}

TEST (KeyboardWindow, AClickOnAKeyHoldsItInTheKeyboardState)
{
    WindowSession s;
    auto& k = s.main().keyboard();
    press (k, lowerPart (k, 60, 0.5f));
    EXPECT_TRUE (s.processor.keyboard_state.isNoteOn (1, 60));
    snapshot (s.editor(), "key_60_held");
    release();
    EXPECT_FALSE (s.processor.keyboard_state.isNoteOn (1, 60));
}

// Both pictures are probed at the same point, so the green rising from about 0xcf to above 0xf0
// comes from the second report's level 0.
TEST (KeyboardWindow, TheEnginesNoteReportLightsAKey)
{
    WindowSession s;
    auto& k = s.main().keyboard();
    pump (3700); // past the veil
    s.postToInterface (noteReport (64, 1));
    pump (50);
    EXPECT_TRUE (k.lit[64]);
    auto image = snapshot (k, "key_64_lit");
    const auto right = lowerPart (k, 64, 0.75f);
    EXPECT_NEAR (image.getPixelAt (right.x, right.y).getGreen(), 0xcf, 3);

    s.postToInterface (noteReport (64, 0));
    pump (50);
    EXPECT_FALSE (k.lit[64]);
    image = snapshot (k, "key_64_unlit");
    EXPECT_GT (image.getPixelAt (right.x, right.y).getGreen(), 0xf0);
}
