// The element families on the surface in a real window: knobs, curve displays, button grids, the
// live overlays, the randomizer section and the about screen. A flat grey "alternategui.png"
// makes every expected pixel a computable blend; pixels are read at computed places, never on
// text, and every snapshot is saved for a look.
#include "gui/kit/UiClock.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "gui/surface/SurfaceFamilyRules.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfaceTables.h"
#include "shapes/ShapeShort.h"
#include "windows/harness/FixtureElement.h"
#include "windows/harness/FlatSurface.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel_window;

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
const juce::Colour kGround = kFlatGround; // the flat background picture
const juce::Colour kNeedle (0xffff2020);   // colour 4
const juce::Colour kRing (0xff20e020);     // colour 6
const juce::Colour kLit (0xff2060ff);      // colour 1

void setColour (FFX_Element& e, int k, juce::Colour c)
{
    e.colours[k][0] = c.getRed();
    e.colours[k][1] = c.getGreen();
    e.colours[k][2] = c.getBlue();
    e.colours[k][3] = c.getAlpha();
}

FFX_Element* element (int type, juce::Rectangle<float> bounds, const char* label = "-")
{
    auto* e = fixtureElement (type, bounds, label);
    setColour (*e, 1, kLit);
    setColour (*e, 4, kNeedle);
    setColour (*e, 6, kRing);
    e->params[12] = 0.2f;
    e->params[13] = 0.8f;
    e->params[14] = 3.0f;
    e->set_all_FFX_PROPS_FINAL_LABEL();
    return e;
}

FFX_Element* knob (juce::Rectangle<float> bounds, float value, float third, int type = 18, const char* label = "-")
{
    auto* e = element (type, bounds, label);
    e->current_in = value;
    e->follow_out = third;
    return e;
}

// A fresh window whose surface shows the flat grey picture, no veil, and `list` taken over as the
// engine's list record would hand it.
struct Families : FlatSurface
{
    using FlatSurface::FlatSurface;

    // A value update as the engine sends it for element i.
    void value (int i, float v, float v2, float v3, bool pending = false)
    {
        const auto& e = *surface->element (i);
        surface->set_FFX_UPDATE_OPENGL (i, e.grid_x, e.grid_y, e.shape_count, v, v2, v3, pending, nullptr, nullptr);
    }
    // The surface as painted with the values the test set: the interface clock stands still and the
    // timer counts as having just worked, so it moves no fade meanwhile.
    juce::Image shot (const juce::String& name)
    {
        surface->previous_call_ms = surface->previous_work_ms = sorbel::gui::nowMs();
        surface->repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return snapshot (*surface, name);
    }
    juce::Point<float> centreOf (int i) const
    {
        const auto& e = *surface->element (i);
        return { (e.x + 0.5f * e.w) * (float) W(), (e.y + 0.5f * e.h) * (float) H() };
    }
};

// A thin line is smoothed over the pixels it crosses: the best match within `reach` pixels across
// it is taken.
void expectLine (const juce::Image& image, juce::Point<float> at, juce::Colour expected, bool vertical, const juce::String& what, int reach = 2)
{
    int best = 1 << 20;
    juce::Colour found;
    for (int d = -reach; d <= reach; ++d)
    {
        const auto c = image.getPixelAt ((int) at.x + (vertical ? d : 0), (int) at.y + (vertical ? 0 : d));
        const int err = std::abs (c.getRed() - expected.getRed()) + std::abs (c.getGreen() - expected.getGreen()) + std::abs (c.getBlue() - expected.getBlue());
        if (err < best)
        {
            best = err;
            found = c;
        }
    }
    EXPECT_LE (best, 6) << what << " at " << at.toString() << ": " << found.toDisplayString (false) << " for " << expected.toDisplayString (false);
}

// The point at `radius` pixels from `centre` at `angle` clockwise from twelve o'clock.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
}

TEST (SurfaceFamiliesWindow, KnobNeedlePointsAtTheValue)
{
    const juce::Rectangle<float> b (0.1f, 0.2f, 0.15f, 0.6f);
    Families f (new std::vector<FFX_Element*> { knob (b, 0.0f, 0.0f), knob (b.translated (0.3f, 0.0f), 0.5f, 0.0f),
                                                knob (b.translated (0.6f, 0.0f), 1.0f, 0.0f) });
    const auto shot = f.shot ("families_knob_needles");
    for (int i = 0; i < 3; ++i)
    {
        const auto k = sorbel::gui::knobGeometry (*f.surface->element (i), f.W(), f.H());
        // The needle runs from 0.8 to 0.08 of 0.82 r before the centre, turned by the value.
        const float angle = (float) i * 0.5f * 1.5f * kPi - 0.25f * kPi;
        const float d = 0.44f * 0.82f * k.radius;
        const juce::Point<float> middle (k.centre.x - d * std::cos (angle), k.centre.y - d * std::sin (angle));
        expectColour (shot, middle, kNeedle, 2, "needle of value " + juce::String (i * 0.5f));
        // Half a turn away there is no needle.
        expectColour (shot, k.centre + (k.centre - middle), kGround, 2, "opposite the needle");
    }
}

TEST (SurfaceFamiliesWindow, KnobRingSweepsOrMarksTheThirdValue)
{
    const juce::Rectangle<float> b (0.1f, 0.2f, 0.15f, 0.6f);
    auto* sweep = knob (b, 0.5f, 0.75f);
    sweep->params[48] = 1.0f;
    Families f (new std::vector<FFX_Element*> { sweep, knob (b.translated (0.4f, 0.0f), 0.5f, 0.5f, 19) });
    const auto shot = f.shot ("families_knob_rings");

    const auto ringAt = [&] (int i, float angle) {
        const auto k = sorbel::gui::knobGeometry (*f.surface->element (i), f.W(), f.H());
        return onCircle (k.centre, 0.5f * (1.0f + k.ring_inner) * k.radius, angle);
    };
    // From twelve o'clock to 0.75: the right side only.
    expectColour (shot, ringAt (0, 0.25f * kPi), kRing, 2, "sweep at +45°");
    expectColour (shot, ringAt (0, -0.25f * kPi), kGround, 2, "sweep at -45°");
    // Type 19 marks ±0.03π around the value.
    expectColour (shot, ringAt (1, 0.02f * kPi), kRing, 2, "marker inside");
    expectColour (shot, ringAt (1, -0.02f * kPi), kRing, 2, "marker inside, left");
    expectColour (shot, ringAt (1, 0.05f * kPi), kGround, 2, "marker outside");
    expectColour (shot, ringAt (1, -0.05f * kPi), kGround, 2, "marker outside, left");
}

TEST (SurfaceFamiliesWindow, PointNameKnobAtTheMiddleIsVeiled)
{
    const juce::Rectangle<float> b (0.1f, 0.2f, 0.15f, 0.6f);
    Families f (new std::vector<FFX_Element*> { knob (b, 0.5f, 0.0f), knob (b.translated (0.4f, 0.0f), 0.3f, 0.0f) });
    f.surface->point_names[0] = { 0, 1 };
    const auto k = sorbel::gui::knobGeometry (*f.surface->element (0), f.W(), f.H());
    const auto ring = onCircle (k.centre, 0.5f * (1.0f + k.ring_inner) * k.radius, -0.5f * kPi);
    const auto veiled = over (juce::Colours::black.withAlpha ((juce::uint8) 0xb5), kGround);

    f.value (0, 0.5f, 0.0f, 0.0f);
    auto shot = f.shot ("families_point_name_neutral");
    expectColour (shot, ring, veiled, 2, "neutral point-name knob");
    // Redrawn again and again, the veil stays the same (the cleared area reaches its bottom).
    for (int n = 0; n < 3; ++n)
    {
        f.value (0, 0.5f, 0.0f, 0.0f);
        shot = f.shot ("families_point_name_neutral_again");
    }
    expectColour (shot, { k.centre.x, k.centre.y + 0.97f * k.radius }, veiled, 3, "bottom of the veil");

    f.value (0, 0.5001f, 0.0f, 1.0f);
    shot = f.shot ("families_point_name_off_middle");
    expectColour (shot, ring, kRing, 2, "point-name knob off the middle");
}

TEST (SurfaceFamiliesWindow, InactiveKnobIsVeiledAndStreamingKnobsDrawLive)
{
    const juce::Rectangle<float> b (0.1f, 0.2f, 0.15f, 0.6f);
    Families f (new std::vector<FFX_Element*> { knob (b, 0.5f, 0.0f), knob (b.translated (0.4f, 0.0f), 0.5f, 0.0f) });
    const auto k0 = sorbel::gui::knobGeometry (*f.surface->element (0), f.W(), f.H());
    const auto k1 = sorbel::gui::knobGeometry (*f.surface->element (1), f.W(), f.H());
    const float mid = 0.5f * (1.0f + k0.ring_inner);
    f.surface->element_active[0] = false;
    f.surface->mark_dirty (0);
    // The second knob streams its modulated value: drawn live, at the newest value.
    f.value (1, 0.5f, 0.0f, 1.0f, true);
    auto shot = f.shot ("families_knob_inactive_and_live");
    expectColour (shot, onCircle (k0.centre, mid * k0.radius, -0.5f * kPi), over (juce::Colours::black.withAlpha ((juce::uint8) 0xb5), kGround), 2,
                  "inactive knob");
    expectColour (shot, onCircle (k1.centre, mid * k1.radius, 0.5f * kPi), kRing, 2, "live ring");
    f.surface->element (1)->follow_out = 0.5f;
    shot = f.shot ("families_knob_live_moved");
    expectColour (shot, onCircle (k1.centre, mid * k1.radius, 0.5f * kPi), kGround, 2, "live ring moved");
}

TEST (SurfaceFamiliesWindow, OscillatorShapeKnobPreviewsTheSelectedCurve)
{
    const juce::Rectangle<float> b (0.3f, 0.5f, 0.15f, 0.4f);
    auto* shapeKnob = knob (b, 1.0f, 0.0f, 18, "OSC:NAME_OSC Shape:");
    auto* unitGrid = element (23, { 0.7f, 0.1f, 0.1f, 0.1f }, "-:ISUNITSRC(16):");
    unitGrid->params[0] = 1.0f; // drawn by the picture, not in layer 3
    unitGrid->current_in = 1.0f;
    Families f (new std::vector<FFX_Element*> { element (11, { 0.0f, 0.0f, 0.01f, 0.01f }), unitGrid, shapeKnob });
    ASSERT_EQ (f.surface->specials.osc_shape, 2);
    ASSERT_EQ (f.surface->specials.unit_source, 1);
    // Preview 311 is a flat line at the middle, every other one at the top.
    for (int i = 0; i < NIRD_OPENGL_FINAL_FX::kOscillatorPreviews; ++i)
    {
        auto* values = new float[32];
        std::fill (values, values + 32, i == 311 ? 0.0f : -1.0f);
        f.surface->set_oscillator_preview (i, values);
    }
    f.surface->full_redraw();
    const auto shot = f.shot ("families_osc_shape_preview");
    EXPECT_EQ (f.surface->selected_preview, 311);
    const juce::Rectangle<float> box ((0.3f + 0.001f) * (float) f.W(), (0.5f - 0.105f) * (float) f.H(), 0.075f * (float) f.W(),
                                      0.2f * (float) f.H());
    const auto previewColour = juce::Colours::lightgreen.interpolatedWith (juce::Colours::white, 0.5f);
    expectColour (shot, box.getCentre(), previewColour, 3, "the middle line of curve 311");
    expectColour (shot, { box.getCentreX(), box.getY() + 0.2f * box.getHeight() }, kGround, 3, "no top line");
}

namespace
{
const juce::Rectangle<float> kDisplay (0.25f, 0.25f, 0.5f, 0.5f);

FFX_Element* display (int type, const char* label, juce::Rectangle<float> bounds = kDisplay)
{
    auto* e = element (type, bounds, label);
    e->grid_x = e->grid_y = 0; // no grid lines to dodge
    return e;
}

// A shape of flat segments at `level`, or none.
std::unique_ptr<NIRD_SHAPE_Short> flatShape (std::initializer_list<float> levels)
{
    auto shape = std::make_unique<NIRD_SHAPE_Short>();
    const int n = (int) levels.size();
    int k = 0;
    for (float v : levels)
    {
        NIRD_SHAPE_Short_Segment s;
        s.x1 = (float) k / (float) n;
        s.x2 = (float) (k + 1) / (float) n;
        s.y1 = s.y2 = v;
        shape->segments.push_back (s);
        ++k;
    }
    return shape;
}

juce::Point<float> inDisplay (const Families& f, int i, float u, float v)
{
    const auto& e = *f.surface->element (i);
    return { (e.x + u * e.w) * (float) f.W(), (e.y + v * e.h) * (float) f.H() };
}
}

TEST (SurfaceFamiliesWindow, CurveIsFilledWithAFadingGradientAndSilenceIsTintedRed)
{
    // Lines are under 3 px thick: the full width makes them thick enough to cover whole pixels.
    Families f (new std::vector<FFX_Element*> { display (9, "-CURVE", { 0.0f, 0.1f, 1.0f, 0.35f }),
                                                display (9, "-QUIET:ISRESPONS:", { 0.0f, 0.5f, 0.5f, 0.3f }),
                                                display (9, "-OFF", { 0.6f, 0.5f, 0.3f, 0.3f }) });
    const auto fill = juce::Colours::white; // colour 3
    f.surface->element_shapes[0] = flatShape ({ 0.5f });
    f.surface->element_shapes[1] = flatShape ({ 0.02f, 0.0f });
    f.surface->element_active[2] = false;
    f.surface->full_redraw();
    const auto shot = f.shot ("families_curve_fill_and_silence");

    // The gradient runs from 0xc6 at the top to 0x5e at the bottom of the display.
    const juce::uint8 alpha = (juce::uint8) juce::roundToInt (0xc6 + 0.75f * (0x5e - 0xc6));
    expectColour (shot, inDisplay (f, 0, 0.5f, 0.75f), over (fill.withAlpha (alpha), kGround), 3, "fill below the curve");
    expectColour (shot, inDisplay (f, 0, 0.5f, 0.25f), kGround, 2, "above the curve");
    expectLine (shot, inDisplay (f, 0, 0.3f, 0.5f), kNeedle, false, "stroke in colour 4");
    // Never above 0.02: red at (0.05 - 0.02) / 0.05 = 0.6.
    expectColour (shot, inDisplay (f, 1, 0.5f, 0.3f), over (juce::Colours::red.withAlpha ((juce::uint8) 153), kGround), 2, "silence tint");
    expectColour (shot, inDisplay (f, 2, 0.5f, 0.5f), over (juce::Colours::black.withAlpha ((juce::uint8) 0xba), kGround), 2, "inactive veil");
}

TEST (SurfaceFamiliesWindow, SelectionOverlayWrapsAroundTheRightEdge)
{
    Families f (new std::vector<FFX_Element*> { display (9, "-FROZEN:FREEZEOUT:") });
    ASSERT_EQ (f.surface->element (0)->props.FREEZEOUT, 1);
    f.surface->selection_switches = { true, true };
    f.surface->selection_start = 0.8f;
    f.surface->selection_length = 0.5f;
    f.surface->set_layer_dirty (1);
    const auto shot = f.shot ("families_selection_wrapped");

    const auto tinted = over (juce::Colours::lightyellow.withAlpha ((juce::uint8) 0x0d), kGround);
    const int W = f.W();
    // Hatch lines every 0.025 W: probe beside them.
    const auto offHatch = [&] (juce::Point<float> p) {
        const float step = 0.025f * (float) W;
        const float phase = std::fmod (p.x, step);
        return phase < 3.0f || phase > step - 3.0f ? p.translated (0.5f * step, 0.0f) : p;
    };
    expectColour (shot, offHatch (inDisplay (f, 0, 0.9f, 0.6f)), tinted, 2, "selection at 0.9");
    expectColour (shot, offHatch (inDisplay (f, 0, 0.1f, 0.6f)), tinted, 2, "wrapped part at 0.1");
    expectColour (shot, offHatch (inDisplay (f, 0, 0.5f, 0.6f)), kGround, 1, "outside at 0.5");

    f.surface->selection_switches = { true, false };
    f.surface->set_layer_dirty (1);
    const auto off = f.shot ("families_selection_switched_off");
    expectColour (off, offHatch (inDisplay (f, 0, 0.9f, 0.6f)), kGround, 1, "switch off");
}

TEST (SurfaceFamiliesWindow, TransformPlateShowsTheTransformColour)
{
    Families f (new std::vector<FFX_Element*> { display (9, "-DYNA:ISDYNA:") });
    auto shape = std::make_unique<NIRD_SHAPE_Short>();
    shape->transform_a = 270;
    shape->transform_mix = 0.03f;
    f.surface->element_shapes[0] = std::move (shape);
    f.surface->full_redraw();
    const auto shot = f.shot ("families_transform_plate");
    const auto& e = *f.surface->element (0);
    const juce::Rectangle<float> B ((e.x + 0.67f * e.w) * (float) f.W(), (e.y + 0.77f * e.h) * (float) f.H(), 0.32f * e.w * (float) f.W(),
                                    0.19f * e.h * (float) f.H());
    const auto I = B.reduced (0.05f * B.getWidth(), 0.12f * B.getHeight());
    // Left of the name, right of the rounded end and its outline.
    expectColour (shot, { I.getX() + 0.15f * I.getWidth(), I.getCentreY() }, juce::Colour (0xffe5c454), 2, "plate");
    // The dark margin between the outer and inner plate.
    expectColour (shot, { B.getCentreX(), B.getY() + 0.05f * B.getHeight() }, over (juce::Colours::black.withAlpha ((juce::uint8) 204), kGround), 3,
                  "outer plate");
}

TEST (SurfaceFamiliesWindow, PlayAndStartLinesFollowTheAudioAndThePlayheadFlags)
{
    Families f (new std::vector<FFX_Element*> { display (9, "-LFO", { 0.0f, 0.25f, 1.0f, 0.5f }) });
    auto shape = std::make_unique<NIRD_SHAPE_Short>();
    shape->ST = 0.3f;
    f.surface->element_shapes[0] = std::move (shape);
    f.value (0, 0.6f, 0.25f, 0.0f);
    pump (20);
    const auto play = inDisplay (f, 0, 0.6f, 0.5f), start = inDisplay (f, 0, 0.3f, 0.5f);
    const auto orange = over (juce::Colours::orange.withAlpha ((juce::uint8) 0xa3), kGround);

    // Painted straight away: the editor's tick would put the audio flag back to the drive's.
    const auto paintWithAudio = [&] (bool audio, const juce::String& name) {
        f.surface->audio_running = audio;
        return snapshot (*f.surface, name);
    };
    struct Case
    {
        bool audio;
        int e, fl;
        bool playLine, startLine;
    };
    for (const auto c : { Case { false, 0, 0, false, false }, Case { true, 0, 0, true, true }, Case { true, 1, 1, false, true },
                          Case { true, 1, 0, true, true } })
    {
        // Executed as the editor's tick executes the engine's records, and painted before the
        // next tick: the drive's own meter records would otherwise set the flags back.
        auto* r = makeRecord (sorbel::cmd::input_meter);
        r->e = c.e;
        r->f = c.fl;
        std::vector<COMMAND_POST*> records { r };
        f.s.main().COMMAND_execute_GUI_POST (&records);
        COMMAND_POST_delete (r);
        const auto what = juce::String ("audio ") + (c.audio ? "on" : "off") + ", e " + juce::String (c.e) + ", f " + juce::String (c.fl);
        const auto shot = paintWithAudio (c.audio, "families_play_lines_" + juce::String (c.audio ? 1 : 0) + juce::String (c.e) + juce::String (c.fl));
        if (c.playLine)
            expectLine (shot, play, kRing, true, what + ": play line");
        else
            expectColour (shot, play, kGround, 2, what + ": no play line");
        if (c.startLine)
            expectLine (shot, start, orange, true, what + ": start line");
        else
            expectColour (shot, start, kGround, 2, what + ": no start line");
    }
}

TEST (SurfaceFamiliesWindow, VoiceMapDrawsAStarPerVoiceOverTheDarkenedDisplay)
{
    Families f (new std::vector<FFX_Element*> { display (10, "-VOICES:ISUNISON:") });
    ASSERT_EQ (f.surface->specials.unison, 0);
    auto shape = voiceShape ({ 0.3f, 0.7f }, 0.5f, 1.0f);
    shape->voice_counts = 2 | (1 << 16);
    f.surface->element_shapes[0] = std::move (shape);
    f.surface->full_redraw();
    const auto shot = f.shot ("families_voice_map");
    const auto dark = over (juce::Colours::black.withAlpha ((juce::uint8) 0x5e), kGround);
    const auto star = over (juce::Colours::orange.interpolatedWith (juce::Colours::white, 0.2f).withAlpha ((juce::uint8) 0x80), dark);
    expectColour (shot, inDisplay (f, 0, 0.3f, 0.5f), star, 2, "first voice");
    expectColour (shot, inDisplay (f, 0, 0.7f, 0.5f), star, 2, "second voice");
    expectColour (shot, inDisplay (f, 0, 0.5f, 0.8f), dark, 2, "between the voices");
}

TEST (SurfaceFamiliesWindow, ButtonGridsLightTheirSwitchOrSelectedCell)
{
    auto grid = [] (juce::Rectangle<float> b, float v, int columns, int rows, int extra) {
        auto* e = element (23, b);
        e->current_in = v;
        e->params[16] = ((float) columns - 1.0f) / 9.0f + 0.01f;
        e->params[17] = ((float) rows - 1.0f) / 9.0f + 0.01f;
        e->params[15] = (float) extra / 9.0f + 0.01f;
        return e;
    };
    auto* pictured = grid ({ 0.8f, 0.1f, 0.1f, 0.2f }, 1.0f, 1, 1, 0);
    pictured->params[0] = 0.5f; // left to the picture
    Families f (new std::vector<FFX_Element*> { grid ({ 0.05f, 0.1f, 0.1f, 0.2f }, 0.5f, 1, 1, 0), grid ({ 0.2f, 0.1f, 0.1f, 0.2f }, 0.005f, 1, 1, 0),
                                                grid ({ 0.35f, 0.1f, 0.4f, 0.6f }, 0.4375f, 4, 2, 1), pictured });
    auto shot = f.shot ("families_button_grids");
    const auto corner = [&] (const FFX_Element& e) {
        const auto r = juce::Rectangle<float> (e.x * (float) f.W(), e.y * (float) f.H(), e.w * (float) f.W(), e.h * (float) f.H());
        return r.reduced (0.041f * r.getWidth() + 2.0f, 0.041f * r.getHeight() + 2.0f).getTopLeft();
    };
    expectColour (shot, corner (*f.surface->element (0)), over (kLit.withAlpha ((juce::uint8) 0x80), kGround), 2, "switch at 0.5");
    expectColour (shot, corner (*f.surface->element (1)), kGround, 1, "switch at 0.005");
    expectColour (shot, corner (*f.surface->element (3)), kGround, 1, "parameter 0 at 0.5");

    // 4 x 2 and one extra cell: the extra cell comes first, then the lower row; at 0.4375 cell 4,
    // the lower row's last.
    const auto cells = sorbel::gui::get_Button_Sub_Element (*f.surface->element (2), 4, 2, 1, 0.0f, 0.0f);
    ASSERT_EQ (cells->size(), 9u);
    expectColour (shot, corner (*(*cells)[4]), kLit, 2, "grid at 0.4375: cell 4");
    expectColour (shot, corner (*(*cells)[3]), kGround, 1, "grid at 0.4375: not cell 3");
    // Hidden, the switch leaves no lit box behind; an update of it while hidden does not wipe
    // the switch shown in its place.
    f.surface->element_shown[0] = false;
    f.surface->full_redraw();
    expectColour (f.shot ("families_button_grid_hidden"), corner (*f.surface->element (0)), kGround, 1, "hidden switch");
    auto* stand = f.surface->element (1);
    stand->x = f.surface->element (0)->x;
    stand->current_in = 1.0f;
    f.surface->full_redraw();
    f.shot ("families_button_grid_replaced");
    f.surface->element (0)->current_in = 0.7f;
    f.surface->mark_dirty (0); // an update reaching the hidden switch
    expectColour (f.shot ("families_button_grid_hidden_update"), corner (*stand), kLit, 2, "the switch shown in its place");

    std::vector<FFX_Element*>* alone = new std::vector<FFX_Element*> { grid ({ 0.35f, 0.1f, 0.4f, 0.6f }, 0.43f, 4, 2, 1) };
    ASSERT_TRUE (f.surface->set_FFX_List_And_Rebuilt_OPENGL (alone));
    shot = f.shot ("families_button_grid_043");
    expectColour (shot, corner (*(*cells)[3]), kLit, 2, "grid at 0.43: cell 3");
    expectColour (shot, corner (*(*cells)[4]), kGround, 1, "grid at 0.43: not cell 4");
}

TEST (SurfaceFamiliesWindow, LearnPanelMarksOptionsBadgesAndRebuildsItsMask)
{
    auto* k = knob ({ 0.1f, 0.2f, 0.15f, 0.6f }, 0.5f, 0.0f);
    k->host_index = 7;
    Families f (new std::vector<FFX_Element*> { k });
    auto& s = *f.surface;
    s.learn_fade = 1.0f;
    s.learn_upper_option = true;
    // Armed at angle 0: the mask and the wait icon are off, so the boxes show plainly.
    s.learn_armed = true;
    s.learn_wait_angle = 0.0f;
    s.midi_map = { { 1, 7, 7 } };
    auto shot = f.shot ("families_learn_panel");
    const float W = (float) f.W(), H = (float) f.H();
    const juce::Point<float> upperCorner (0.17f * W + 5.0f, 0.77f * H + 0.5f * 0.06f * H);
    const juce::Point<float> lowerCorner (0.17f * W + 5.0f, 0.845f * H + 0.5f * 0.06f * H);
    expectColour (shot, upperCorner, juce::Colour (0xff800000), 2, "upper option: red over black");
    expectColour (shot, lowerCorner, juce::Colours::black, 1, "lower option: black");
    const auto kg = sorbel::gui::knobGeometry (*s.element (0), f.W(), f.H());
    const auto inBadge = kg.centre.translated (0.0f, 0.25f * 0.746f * s.element (0)->w * W);
    expectColour (shot, inBadge, over (juce::Colours::blue.withAlpha ((juce::uint8) 179), kGround), 2, "badge");

    // Unarmed, the mask tints everything but knobs and grids. A new list with the knob elsewhere
    // moves the clear hole with it.
    s.learn_armed = false;
    s.midi_map.clear();
    shot = f.shot ("families_learn_mask");
    const auto tint = juce::Colours::blue.withAlpha (sorbel::gui::opacityByte (0.55f * 0.37f)).withSaturation (0.61f);
    const auto old = kg.centre, moved = kg.centre.translated (0.5f * W, 0.0f);
    expectColour (shot, old, kGround, 2, "under the knob");
    expectColour (shot, moved, over (tint, kGround), 2, "away from the knob");
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (new std::vector<FFX_Element*> { knob ({ 0.6f, 0.2f, 0.15f, 0.6f }, 0.5f, 0.0f) }));
    shot = f.shot ("families_learn_mask_new_list");
    expectColour (shot, old, over (tint, kGround), 2, "where the knob was");
    expectColour (shot, moved, kGround, 2, "under the moved knob");
}

TEST (SurfaceFamiliesWindow, RandomizeButtonBrightensWithHoverAndAboutScreenFadesIn)
{
    Families f (new std::vector<FFX_Element*> { element (11, { 0.0f, 0.0f, 0.01f, 0.01f }) });
    auto& s = *f.surface;
    const auto r0 = s.zones[0];
    ASSERT_FALSE (r0.isEmpty());
    const juce::Point<float> corner (r0.getX() + 2.0f, r0.getY() + 2.0f);
    for (const auto& [hover, alpha] : { std::pair { 0.0f, 14 }, std::pair { 1.0f, 60 } })
    {
        s.zone_hover_fade[0] = hover;
        const auto shot = f.shot ("families_randomize_button_" + juce::String (alpha));
        expectColour (shot, corner, over (juce::Colours::white.withAlpha ((juce::uint8) alpha), kGround), 1, "R0 corner at hover " + juce::String (hover));
    }

    // The about screen is drawn on nothing (the component is not opaque): its pixels carry their
    // own alpha.
    const float W = (float) f.W(), H = (float) f.H();
    s.about_open = true;
    s.about_openness = 0.25f;
    auto geo = sorbel::gui::aboutGeometry (W, H, 0.25f, true);
    const juce::Colour nothing (0x00000000);
    const auto expectArgb = [] (const juce::Image& image, juce::Point<float> at, juce::Colour expected, const juce::String& what) {
        const auto c = image.getPixelAt ((int) at.x, (int) at.y);
        EXPECT_NEAR (c.getAlpha(), expected.getAlpha(), 2) << what;
        if (expected.getAlpha() > 100)
        {
            EXPECT_NEAR (c.getRed(), expected.getRed(), 3) << what;
        }
    };
    // Above the picture, between the version line and the web address.
    const float bandY = 0.05f * geo.s - geo.m + 0.6f * geo.b;
    const juce::Point<float> plain (0.5f * W, 0.5f * geo.picture_y);
    ASSERT_LT (bandY, geo.picture_y);
    auto shot = f.shot ("families_about_quarter");
    expectArgb (shot, plain, nothing.overlaidWith (juce::Colour (0xfffcfcfc).withAlpha ((juce::uint8) 16)), "veil at a = 0.25");
    expectArgb (shot, { 0.9f * W, bandY }, nothing.overlaidWith (juce::Colour (0xfffcfcfc).withAlpha ((juce::uint8) 16)), "no band at a = 0.25");

    s.about_openness = 0.625f;
    shot = f.shot ("families_about_fiveeighths");
    const auto veil = nothing.overlaidWith (juce::Colour (0xfffcfcfc).withAlpha (sorbel::gui::opacityByte (0.625f * 0.625f)));
    expectArgb (shot, { 0.55f * W, bandY }, veil, "left of the band at 0.55 W");
    expectArgb (shot, { 0.6f * W, bandY }, veil.overlaidWith (juce::Colours::black.withAlpha (sorbel::gui::opacityByte (0.96f * 0.625f))), "band at 0.6 W");

    s.about_openness = 1.0f;
    snapshot (s, "families_about_open");
    s.about_openness = 0.0f;
    s.about_open = false;
}

TEST (SurfaceFamiliesWindow, TheBuiltInListShowsEveryFamily)
{
    forgetEditorFiles();
    WindowSession s;
    pump (3600);
    auto& surface = *s.main().surface();
    ASSERT_GT (surface.element_count(), 100);
    EXPECT_GE (surface.specials.unison, 0) << "the built-in list has its unison display";
    surface.randomizer_fade = 0.0f;
    snapshot (surface, "families_built_in");

    // Each family is drawn in its own colours: somewhere inside a shown, active element of the
    // family its layer holds a pixel of that element's colour k (an edge smoothed over the clear
    // layer keeps the colour, at a lower alpha).
    const auto drawnIn = [&] (int layer, auto isFamily, int k, int minAlpha) {
        const auto& image = surface.painter.image (layer);
        for (int i = 0; i < surface.element_count(); ++i)
        {
            const auto* e = surface.element (i);
            if (e == nullptr || ! isFamily (e->type) || ! surface.is_element_shown (i) || ! surface.is_element_active (i))
                continue;
            const auto colour = sorbel::gui::elementColour (*e, k);
            if (colour.getAlpha() == 0)
                continue;
            const auto r = juce::Rectangle<float> (e->x * (float) image.getWidth(), e->y * (float) image.getHeight(), e->w * (float) image.getWidth(),
                                                   e->h * (float) image.getHeight())
                               .toNearestInt()
                               .getIntersection (image.getBounds());
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (c.getAlpha() >= minAlpha && std::abs (c.getRed() - colour.getRed()) <= 8 && std::abs (c.getGreen() - colour.getGreen()) <= 8
                        && std::abs (c.getBlue() - colour.getBlue()) <= 8)
                        return true;
                }
        }
        return false;
    };
    const auto curves = [] (int t) { return t == 9 || t == 10; };
    const auto knobs = [] (int t) { return t >= 17 && t <= 19; };
    const auto grids = [] (int t) { return t == 23; };
    EXPECT_TRUE (drawnIn (2, curves, 3, 0x50)) << "curve fill in colour 3";
    EXPECT_TRUE (drawnIn (2, curves, 4, 0x80)) << "curve stroke in colour 4";
    EXPECT_TRUE (drawnIn (3, grids, 1, 0xc0)) << "lit box or selected cell in colour 1";
    EXPECT_TRUE (drawnIn (4, knobs, 4, 0xc0)) << "knob needle in colour 4";
    EXPECT_TRUE (drawnIn (4, knobs, 6, 0xc0)) << "knob ring in colour 6";

    // Grids of several cells show one selected cell, not a lit box over the whole grid: the
    // built-in voice-count grid holds 54 cells.
    int voices = -1;
    for (int i = 0; i < surface.element_count() && voices < 0; ++i)
        if (const auto* e = surface.element (i); e != nullptr && e->type == 23 && juce::String (e->label).contains ("Voice Number"))
            voices = i;
    ASSERT_GE (voices, 0);
    const auto& v = *surface.element (voices);
    const float range = v.params[20] > 0.5f ? 10.0f : 1.0f;
    EXPECT_EQ (((int) std::floor (9.0f * v.params[16] * range) + 1) * ((int) std::floor (9.0f * v.params[17] * range) + 1), 54);

    // The randomize button and its seed buttons sit where no control is, so a press there is theirs.
    for (int i = 0; i < surface.element_count(); ++i)
    {
        const auto* e = surface.element (i);
        if (e == nullptr || ! (curves (e->type) || knobs (e->type) || grids (e->type)) || ! surface.is_element_shown (i))
            continue;
        const juce::Rectangle<float> r (e->x * (float) surface.getWidth(), e->y * (float) surface.getHeight(), e->w * (float) surface.getWidth(),
                                        e->h * (float) surface.getHeight());
        for (size_t z : { 0u, 4u, 5u, 6u })
            EXPECT_FALSE (r.intersects (surface.zones[z])) << "zone R" << z << " over element " << i << " " << e->label;
    }
}

TEST (SurfaceFamiliesWindow, RunningRandomizerShowsPasteOnlyWithItsFadeAndMutateBoxesVeil)
{
    Families f (new std::vector<FFX_Element*> { element (11, { 0.0f, 0.0f, 0.01f, 0.01f }) });
    auto& s = *f.surface;
    s.randomizer_fade = 1.0f;
    s.random_category = 2;
    s.seeds[2] = 0x12345;
    // Beside the letters, inside the circles.
    const auto offCentre = [] (juce::Rectangle<float> r) { return r.getCentre().translated (0.33f * r.getWidth(), 0.0f); };
    const auto dim = over (juce::Colours::white.withAlpha (sorbel::gui::opacityByte (0.1f)), kGround);
    ASSERT_TRUE (s.getLocalBounds().toFloat().contains (s.zones[6]));
    for (const float paste : { 0.0f, 1.0f })
    {
        s.paste_fade = paste;
        const auto shot = f.shot ("families_randomizer_running_paste_" + juce::String (paste, 0));
        expectColour (shot, offCentre (s.zones[5]), dim, 2, "copy button");
        expectColour (shot, offCentre (s.zones[6]), paste > 0.0f ? dim : kGround, 2, "paste button at fade " + juce::String (paste));
    }

    s.mutate_panel_fade = 1.0f;
    const auto shot = f.shot ("families_mutate_panel");
    for (size_t k = 0; k < 4; ++k)
    {
        const auto box = s.mutate_boxes[k];
        expectColour (shot, box.getTopLeft().translated (0.02f * box.getWidth() + 4.0f, 0.02f * box.getHeight() + 4.0f),
                      over (juce::Colours::black.withAlpha (sorbel::gui::opacityByte (0.8f)), kGround), 3, "mutate box " + juce::String ((int) k));
    }
}

TEST (SurfaceFamiliesWindow, StepperArcsCoverTheirHalfAndPointNameLinksShowTheRange)
{
    const juce::Rectangle<float> b (0.1f, 0.2f, 0.15f, 0.6f);
    Families f (new std::vector<FFX_Element*> { knob (b, 0.75f, 0.0f), knob (b.translated (0.5f, 0.0f), 0.5f, 0.0f) });
    auto& s = *f.surface;
    const auto arcColour = over (juce::Colours::white.interpolatedWith (juce::Colours::orange, 0.5f).withAlpha (sorbel::gui::opacityByte (0.55f)), kGround);
    const juce::Point<float> centre (0.5f * (float) f.W(), 0.1f * (float) f.H());
    s.stepper.hover = 1.0f;
    s.stepper.hover_centre = centre;
    s.stepper.width = 20.0f;
    s.stepper.height = 100.0f;
    for (const bool left : { false, true })
    {
        s.stepper.hover_left = left;
        const auto shot = f.shot (juce::String ("families_stepper_") + (left ? "left" : "right"));
        expectColour (shot, centre.translated (left ? -8.0f : 8.0f, 0.0f), arcColour, 2, left ? "left arc" : "right arc");
        expectColour (shot, centre.translated (left ? 8.0f : -8.0f, 0.0f), kGround, 1, left ? "left arc, right side" : "right arc, left side");
    }
    s.stepper.hover = 0.0f;

    // The first knob names the point of the second: hovered at 0.75 it spans 0.25 .. 0.75 of the
    // second in green; at 0.25 the range runs the other way, in pink.
    s.point_names[0] = { 0, 1 };
    s.painter.pointer.knob_hover = true;
    s.painter.pointer.knob_hover_element = 0;
    s.painter.pointer.knob_hover_level = 1.0f;
    const auto q = sorbel::gui::knobGeometry (*s.element (1), f.W(), f.H());
    const float outer = 0.262f * 1.27f * s.element (1)->w * (float) f.W(), inner = 0.8f * q.ring_inner * outer;
    const auto top = q.centre.translated (0.0f, -0.5f * (outer + inner));
    for (const auto& [value, colour] : { std::pair { 0.75f, juce::Colours::lightgreen }, std::pair { 0.25f, juce::Colours::pink } })
    {
        f.value (0, value, 0.0f, 0.0f);
        const auto shot = f.shot ("families_point_name_link_" + juce::String (value));
        expectColour (shot, top, over (colour.withAlpha ((juce::uint8) 0x80), kGround), 2, "range arc at " + juce::String (value));
        // Below Q's centre the range 0.25 .. 0.75 does not reach.
        expectColour (shot, q.centre.translated (0.0f, 0.5f * (outer + inner)), kGround, 2, "below the range at " + juce::String (value));
    }
    // Hovering the pointed knob while the naming knob sits at 0.5 draws nothing.
    f.value (0, 0.5f, 0.0f, 0.0f);
    s.painter.pointer.knob_hover_element = 1;
    expectColour (f.shot ("families_point_name_link_neutral"), top, kGround, 2, "no link from the pointed knob");
}
