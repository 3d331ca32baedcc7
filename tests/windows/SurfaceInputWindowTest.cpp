// The control surface worked with the real pointer in a real window (xdotool), with the built-in
// document: a knob drag reaches the host (values and one gesture) and the engine (undo steps),
// hovering a knob asks for its value text once, and a click on a grid cell chooses that cell.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/SurfaceLabels.h"
#include "gui/surface/SurfaceTables.h"
#include "messages/CommandIds.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

using namespace sorbel_window;
using sorbel_test::RecordLog;
namespace cmd = sorbel::cmd;

namespace
{
struct HostEar : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

// A shown, active, editable continuous knob with a float host parameter and room to turn up;
// one that shows its value text when there is one.
int continuousKnob (NIRD_OPENGL_FINAL_FX& s)
{
    auto* hosts = s.host_parameters();
    for (int n = 0; n < 2 * s.element_count(); ++n)
    {
        const int i = n % s.element_count();
        auto* e = s.element (i);
        if (n < s.element_count() && e != nullptr && e->label[0] != '+')
            continue;
        if (e == nullptr || e->type != 17 || ! s.is_element_shown (i) || ! s.is_element_active (i)
            || ! sorbel::gui::FFX_PROPS_ALLOW_EDIT (e) || e->params[48] > 0.0f || e->current_in > 0.5f || e->w < 0.02f)
            continue;
        if (hosts == nullptr || e->host_index < 0 || e->host_index >= (int) hosts->size())
            continue;
        const auto* hp = (*hosts)[(size_t) e->host_index];
        if (hp != nullptr && ! hp->is_choice && ! hp->follows && s.slave_masks[(size_t) i] == 0)
            return i;
    }
    return -1;
}

// The session's surface once the editor's and the surface's fade-in veils are gone.
NIRD_OPENGL_FINAL_FX& unveiledSurface (WindowSession& s)
{
    pump (300);
    auto& surface = *s.main().surface();
    s.main().veil_level = 0.0f;
    surface.veil_level = 0.0f;
    pump (300);
    return surface;
}

juce::Point<int> centreOf (NIRD_OPENGL_FINAL_FX& s, const FFX_Element& e)
{
    return { juce::roundToInt ((e.x + 0.5f * e.w) * (float) s.getWidth()),
             juce::roundToInt ((e.y + 0.5f * e.h) * (float) s.getHeight()) };
}
}

TEST (SurfaceInputWindow, AKnobDragReachesTheHostAndTheEngine)
{
    WindowSession s;
    auto& surface = unveiledSurface (s);
    const int i = continuousKnob (surface);
    ASSERT_GE (i, 0);
    auto& e = *surface.element (i);
    auto* parameter = (*surface.host_parameters())[(size_t) e.host_index]->parameter();
    HostEar ear;
    parameter->addListener (&ear);

    const float start = e.current_in;
    const auto centre = centreOf (surface, e);
    snapshot (surface, "surface-knob-drag-before");
    const auto since = s.log.sent.size();
    drag (surface, centre, centre + juce::Point<int> (0, -40));
    pump (200);
    snapshot (surface, "surface-knob-drag-after");
    captureScreen ("surface-knob-drag-screen");
    parameter->removeListener (&ear);

    // 40 px up: 0.232 more.
    EXPECT_NEAR (e.current_in, std::min (1.0f, start + 40 * 0.0058f), 1e-4f);
    EXPECT_NEAR (parameter->getValue(), e.current_in, 1e-4f);
    EXPECT_EQ (ear.gestures, (std::vector<bool> { true, false }));
    ASSERT_FALSE (ear.values.empty());
    EXPECT_NEAR (ear.values.back(), e.current_in, 1e-4f);

    const std::vector<sorbel_test::RecordCopy> sent (s.log.sent.begin() + (long) since, s.log.sent.end());
    const auto* before = RecordLog::first (sent, RecordLog::id (cmd::undo_step_drag));
    const auto* after = RecordLog::first (sent, RecordLog::id (cmd::set_undo_value));
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (before->e, i);
    EXPECT_FLOAT_EQ (before->x, start);
    EXPECT_NEAR (after->x, e.current_in, 1e-4f);
    EXPECT_LT (RecordLog::position (sent, RecordLog::id (cmd::undo_step_drag)),
               RecordLog::position (sent, RecordLog::id (cmd::set_undo_value)));
    // The preset counts as modified.
    EXPECT_NE (RecordLog::first (sent, RecordLog::id (cmd::preset_bar_star)), nullptr);
    EXPECT_FALSE (surface.pressed);
}

// The built-in voice-count grid holds a cell per choice: a click on one cell sets the host
// parameter to that choice (cells count from the lower left), and the grid lights that cell alone.
TEST (SurfaceInputWindow, AClickOnAGridCellChoosesThatCell)
{
    WindowSession s;
    auto& surface = unveiledSurface (s);
    int i = -1;
    for (int k = 0; k < surface.element_count() && i < 0; ++k)
        if (const auto* e = surface.element (k); e != nullptr && e->type == 23 && juce::String (e->label).contains ("Voice Number"))
            i = k;
    ASSERT_GE (i, 0);
    auto& e = *surface.element (i);
    ASSERT_TRUE (surface.is_element_shown (i) && surface.is_element_active (i));
    const auto cells = sorbel::gui::get_Button_Sub_Element (e, 9, 6, 0, e.params[18], e.params[19]);
    ASSERT_NE (cells, nullptr);
    ASSERT_EQ (cells->size(), 54u);
    const auto* hp = (*surface.host_parameters())[(size_t) e.host_index];
    ASSERT_TRUE (hp != nullptr && hp->is_choice && hp->choice_param != nullptr);
    ASSERT_EQ (hp->choice_param->choices.size(), 54);

    // Cell 12 (14 voices): the fourth of the second row from the bottom, 9 cells a row.
    const auto& cell = *(*cells)[12];
    const juce::Point<int> at (juce::roundToInt ((cell.x + 0.5f * cell.w) * (float) surface.getWidth()),
                               juce::roundToInt ((cell.y + 0.5f * cell.h) * (float) surface.getHeight()));
    click (surface, at);
    pump (300);
    EXPECT_EQ (hp->choice_param->getIndex(), 12);
    EXPECT_NEAR (e.current_in, 12.0f / 53.0f, 1e-4f);
    const auto shot = snapshot (surface, "surface-grid-cell-chosen");
    const auto& layer = surface.painter.image (3);
    const auto lit = sorbel::gui::elementColour (e, 1);
    const auto litAt = [&] (const FFX_Element& c) {
        const auto p = layer.getPixelAt (juce::roundToInt ((c.x + 0.5f * c.w) * (float) layer.getWidth()),
                                         juce::roundToInt ((c.y + 0.5f * c.h) * (float) layer.getHeight()));
        return p.getAlpha() > 200 && std::abs (p.getRed() - lit.getRed()) <= 4 && std::abs (p.getBlue() - lit.getBlue()) <= 4;
    };
    EXPECT_TRUE (litAt (cell)) << "the chosen cell";
    EXPECT_FALSE (litAt (*(*cells)[0])) << "the first cell";
    EXPECT_FALSE (litAt (*(*cells)[13])) << "the next cell";
}

TEST (SurfaceInputWindow, HoveringAKnobAsksForItsValueTextOnce)
{
    WindowSession s;
    pump (300);
    auto& surface = *s.main().surface();
    const int i = continuousKnob (surface);
    ASSERT_GE (i, 0);
    const auto centre = centreOf (surface, *surface.element (i));
    const auto since = s.log.sent.size();
    const auto taken = s.log.taken.size();
    press (surface, centre); // moves the pointer there first
    release();
    for (const int dx : { 1, 2, 3 })
        pointTo (surface, centre + juce::Point<int> (dx, 0));
    pump (200);
    const std::vector<sorbel_test::RecordCopy> sent (s.log.sent.begin() + (long) since, s.log.sent.end());
    EXPECT_EQ (RecordLog::count (sent, [i] (const auto& r) { return r.id == cmd::send_master_label && r.e == i; }), 1);
    // The engine answers with the value text.
    std::vector<sorbel_test::RecordCopy> answers (s.log.taken.begin() + (long) taken, s.log.taken.end());
    EXPECT_GE (RecordLog::count (answers, RecordLog::id (cmd::knob_value_text)), 1);
}

TEST (SurfaceInputWindow, WithMouseHideThePointerComesBackWhereItWasPressed)
{
    WindowSession s;
    pump (300);
    auto& surface = *s.main().surface();
    surface.set_Preference (10, true, false);
    const int i = continuousKnob (surface);
    ASSERT_GE (i, 0);
    auto& e = *surface.element (i);
    const float start = e.current_in;
    const auto centre = centreOf (surface, e);
    press (surface, centre);
    EXPECT_TRUE (surface.pointer_hidden);
    movePointer (surface, centre + juce::Point<int> (0, -30));
    pump (20);
    release();
    pump (100);
    EXPECT_FALSE (surface.pointer_hidden);
    EXPECT_GT (e.current_in, start);
    EXPECT_EQ (juce::Desktop::getMousePosition(), surface.localPointToGlobal (centre));
}
