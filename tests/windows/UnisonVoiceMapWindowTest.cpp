// What the engine reports beside a curve, drawn in a real window: the unison display's voices (a
// held note of seven voices on a detune curve of the test's own, posted by the knob refresh and
// taken by the surface as the engine's update; each voice's star sits where the engine placed it)
// and the transform plate of a node whose shapes carry math transforms.
#include "gui/kit/UiClock.h"
#include "messages/CommandPost.h"
#include "support/UnisonVoiceRig.h"
#include "windows/harness/FixtureElement.h"
#include "windows/harness/FlatSurface.h"

#include <gtest/gtest.h>

using namespace sorbel_window;

namespace
{
struct NoCount
{
    long count() const { return 0; }
};

void tintColour (FFX_Element& e, int k, juce::Colour c)
{
    e.colours[k][0] = c.getRed();
    e.colours[k][1] = c.getGreen();
    e.colours[k][2] = c.getBlue();
    e.colours[k][3] = c.getAlpha();
}

// A unison display whose curve leaves no trace: filled in the ground's own colour and stroked
// transparent, so the map alone shows.
FFX_Element* unisonDisplay()
{
    auto* e = fixtureElement (10, { 0.1f, 0.1f, 0.8f, 0.8f }, "-UNISON:ISUNISON:");
    tintColour (*e, 3, kFlatGround);
    tintColour (*e, 4, juce::Colours::transparentBlack);
    e->grid_x = e->grid_y = 0;
    e->shape = std::make_unique<NIRD_SHAPE_Store>(); // the record's store, which takes engine updates
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}
}

TEST (UnisonVoiceMapWindow, TheEnginesVoicesAreDrawnWhereItPlacedThem)
{
    // The engine's side: seven voices of a held note on a rising detune curve, posted.
    sorbel_test::UnisonVoiceRig rig (7, 0.2f, 0.9f);
    ASSERT_NE (rig.display, nullptr);
    rig.hold (12);
    std::vector<COMMAND_POST*> posts;
    long allocations = 0;
    auto* post = rig.refresh_until_posted<NoCount> (posts, allocations);
    ASSERT_NE (post, nullptr);
    const auto& posted = *static_cast<const NIRD_SHAPE_Store*> (post->payload);
    ASSERT_NE (posted.display(), nullptr);
    ASSERT_EQ (posted.display()->voice_point_count, 7);

    // The surface's side: the update as the engine's record brings it (the record keeps its shape).
    FlatSurface f (new std::vector<FFX_Element*> { unisonDisplay() });
    ASSERT_EQ (f.surface->specials.unison, 0);
    const auto& e = *f.surface->element (0);
    f.surface->set_FFX_UPDATE_OPENGL (0, e.grid_x, e.grid_y, e.shape_count, 0.0f, 0.0f, 0.0f, false, &posted, nullptr);
    ASSERT_NE (f.surface->element_shapes[0], nullptr);
    ASSERT_EQ (f.surface->element_shapes[0]->voice_points.size(), 7u);
    EXPECT_EQ (f.surface->element_shapes[0]->voice_counts, 7 | (1 << 16));
    f.surface->full_redraw();
    f.surface->previous_call_ms = f.surface->previous_work_ms = sorbel::gui::nowMs();
    f.surface->repaint();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto shot = snapshot (*f.surface, "unison_voice_map_from_engine");

    const auto dark = over (juce::Colours::black.withAlpha ((juce::uint8) 0x5e), kFlatGround);
    const auto star = over (juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.2f).withAlpha ((juce::uint8) 0x80), dark);
    const auto at = [&] (float u, float v) {
        return juce::Point<float> ((e.x + u * e.w) * (float) f.W(), (e.y + v * e.h) * (float) f.H());
    };
    // The outer two sit on the display's edges; the inner five are probed at their centres.
    for (int v = 1; v < 6; ++v)
    {
        const auto& p = posted.display()->voice_points[(size_t) v];
        expectColour (shot, at (p.x, p.y), star, 3, "voice " + juce::String (v));
    }
    expectColour (shot, at (0.25f, 0.1f), dark, 3, "above the voices");
    expectColour (shot, at (0.75f, 0.9f), dark, 3, "below the voices");

    sorbel_test::UnisonVoiceRig::release (posts);
}

// The modulation LFO's shapes given math transforms (Multiply, then Gain) with its morph three
// quarters of the way: the knob refresh posts the two, and the display's plate shows the second's
// colour (the switch between them lies between mixes 0.45 and 0.55).
TEST (UnisonVoiceMapWindow, TheTransformsOfANodesShapesPaintItsPlate)
{
    sorbel_test::UnisonVoiceRig rig (2, 0.0f, 1.0f);
    rig.hold (2);
    SG* lfo = nullptr;
    for (auto* n : rig.p.chain->modulationChain())
        if (n != nullptr && juce::String (n->rec->SG_FINAL_LABEL).contains ("LFO:MORPHMENUDST6"))
            lfo = n;
    ASSERT_NE (lfo, nullptr);
    ASSERT_EQ (lfo->shapes.size(), 2u);
    lfo->shapes[0]->SMM = 270;
    lfo->shapes[1]->SMM = 271;
    lfo->rec->SG_SHAPE_MORPH_MODE = 2;
    lfo->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.75f;
    lfo->rec->morph_changed = true;
    rig.display = lfo;
    std::vector<COMMAND_POST*> posts;
    long allocations = 0;
    auto* post = rig.refresh_until_posted<NoCount> (posts, allocations);
    ASSERT_NE (post, nullptr);
    const auto& posted = *static_cast<const NIRD_SHAPE_Store*> (post->payload);

    auto* display = fixtureElement (9, { 0.1f, 0.1f, 0.8f, 0.8f }, "-LFO");
    display->shape = std::make_unique<NIRD_SHAPE_Store>();
    display->set_all_FFX_PROPS_FINAL_LABEL();
    FlatSurface f (new std::vector<FFX_Element*> { display });
    const auto& e = *f.surface->element (0);
    f.surface->set_FFX_UPDATE_OPENGL (0, e.grid_x, e.grid_y, e.shape_count, 0.0f, 0.0f, 0.0f, false, &posted, nullptr);
    ASSERT_NE (f.surface->element_shapes[0], nullptr);
    EXPECT_EQ (f.surface->element_shapes[0]->transform_a, 270);
    EXPECT_EQ (f.surface->element_shapes[0]->transform_b, 271);
    f.surface->full_redraw();
    f.surface->previous_call_ms = f.surface->previous_work_ms = sorbel::gui::nowMs();
    f.surface->repaint();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto shot = snapshot (*f.surface, "transform_plate_from_engine");

    const juce::Rectangle<float> B ((e.x + 0.67f * e.w) * (float) f.W(), (e.y + 0.77f * e.h) * (float) f.H(), 0.32f * e.w * (float) f.W(),
                                    0.19f * e.h * (float) f.H());
    const auto I = B.reduced (0.05f * B.getWidth(), 0.12f * B.getHeight());
    expectColour (shot, { I.getX() + 0.15f * I.getWidth(), I.getCentreY() }, juce::Colour (0xff52d6a4), 2, "plate in the second transform's colour");

    sorbel_test::UnisonVoiceRig::release (posts);
}
