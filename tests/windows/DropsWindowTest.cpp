// A preset pack hovering over the editor window in a real window: the surface fades in its white
// drop veil with the pack's message, and fades it out when the file leaves. The OS cannot drag a
// file under the virtual screen, so the test calls the editor's drag handlers as the framework
// would; pixels are read away from the message text (never on it), and the snapshots are saved
// for a look.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "windows/harness/FixtureElement.h"
#include "windows/harness/FlatSurface.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;

TEST (DropsWindow, AHoveringPackVeilsTheSurfaceUntilItLeaves)
{
    auto* knob = fixtureElement (17, { 0.4f, 0.1f, 0.1f, 0.2f }, "-K");
    knob->grid_x = knob->grid_y = -1;
    knob->set_all_FFX_PROPS_FINAL_LABEL();
    FlatSurface f (new std::vector<FFX_Element*> { knob });
    const auto pack = f.s.main().preferences_folder().getChildFile ("Sorbel_PACK_Night Drive.zip");
    ASSERT_TRUE (pack.replaceWithText ("PK"));
    const juce::StringArray files (pack.getFullPathName());
    // Above the message's box (0, H/2, W, H/6), clear of the knob.
    const juce::Point<float> probe (0.1f * (float) f.W(), 0.3f * (float) f.H());

    ASSERT_TRUE (f.s.editor().isInterestedInFileDrag (files));
    f.s.editor().fileDragEnter (files, 10, 10);
    pump (600); // the fade rises at 7 per second
    EXPECT_FLOAT_EQ (f.surface->painter.drop.pack_fade, 1.0f);
    f.surface->audio_running = false;
    const auto hovering = snapshot (*f.surface, "drops_pack_hovering");
    expectColour (hovering, probe, juce::Colours::white, 2, "pack veil");

    f.s.editor().fileDragExit (files);
    pump (600);
    f.surface->audio_running = false;
    const auto left = snapshot (*f.surface, "drops_pack_left");
    expectColour (left, probe, kFlatGround, 2, "no veil after the file left");
    pack.deleteFile();
}
