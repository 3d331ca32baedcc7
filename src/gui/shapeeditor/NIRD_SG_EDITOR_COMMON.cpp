// The shape-editor window: construction, binding to a node copy, layout, painting and its 300 ms
// timer. The command hub is ShapeEditorHub.cpp.
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "shapes/SG.h"

using namespace sorbel::shapeeditor;

NIRD_SG_EDITOR_COMMON::NIRD_SG_EDITOR_COMMON (SG* node, int, int, int, int, fast_Bezier* curves)
    : SG_Current (node), Bezier (curves), screen (node), curve (node, curves), tools (node, 0, 0, 0, 0, curves),
      browser (node, curves)
{
    setOpaque (true);
    Current_Shape_Index = current_shape_index();

    addAndMakeVisible (screen);
    addAndMakeVisible (curve);
    addAndMakeVisible (tools);
    curve.Draw_Data = tools.Stamp.get();
    addAndMakeVisible (browser);
    Browser_Node_Row = &browser.Node_Row;
    Reload_Shapes_On_Show = true;
    startTimer (300);
}

NIRD_SG_EDITOR_COMMON::~NIRD_SG_EDITOR_COMMON() { stopTimer(); }

int NIRD_SG_EDITOR_COMMON::current_shape_index() const noexcept
{
    if (SG_Current == nullptr)
        return 0;
    return currentShapeIndex ((int) SG_Current->shapes.size(), SG_Current->rec->SGC_GUI_CURRENT_IN[4]);
}

void NIRD_SG_EDITOR_COMMON::apply_Preference (int index, bool value)
{
    if (index == 16)
        curve.Wheel_Zoom_Dir = value;
    else if (index == 22)
        curve.Wheel_Open = value;
    else if (index >= 0 && index < 32 && ((0x7483 >> index) & 1) != 0)
        tools.set_Preference (index, value);
}

void NIRD_SG_EDITOR_COMMON::update_SG_Current (SG* node)
{
    SG_Current = node;
    if (node != nullptr)
        sorbel::shapeeditor::copyIdentity (*node, SG_Ident);
    // A copy without shapes keeps the surface's editing form (the engine never sends one).
    curve.bind_node (node);
    tools.update_SG_Current (node);
    browser.update_SG_Current (node);
    bind_screen();
    resized();
}

void NIRD_SG_EDITOR_COMMON::bind_screen()
{
    screen.set_node (SG_Current);
    screen.ZEPH_Refresh_from_SG_Current();
}

void NIRD_SG_EDITOR_COMMON::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 1 || H < 1)
        return;
    const auto l = windowLayout (W, H, Screen_Div);
    tools.setBounds (l.tool_panel);
    tools.setVisible (! is_showing_load);

    Current_Shape_Index = current_shape_index();
    const bool gridShape = SG_Current != nullptr && Current_Shape_Index < (int) SG_Current->shapes.size()
                           && SG_Current->shapes[(size_t) Current_Shape_Index]->eS[20] == 1;
    // While the MORPH knob turns, the surface shows the shapes it passes over.
    const auto& morph = tools.morph_badge().Badge_Knob;
    go_full = ! gridShape || morph.Is_Dragging || morph.Wheel_Activity > 0.0f;
    if (go_full)
    {
        curve.setBounds (l.left_area);
        if (! curve.Active)
        {
            curve.Active = true;
            curve.Grid_State = -1;
            curve.Hover_Create = curve.Hover_Recall = false;
            curve.Create_Hover_Fade = curve.Recall_Hover_Fade = 0.0f;
            curve.repaint();
        }
    }
    else
    {
        // The surface shrinks into a box at the bottom left of the tool panel.
        const auto panel = tools.getBounds();
        const float m = (float) tools.Surface_Box_Width / (float) juce::jmax (1, l.left_area.getWidth());
        const int h = juce::roundToInt ((float) H * m);
        curve.setBounds (panel.getX(), panel.getBottom() - h, juce::roundToInt (Screen_Div * m * (float) W), h);
        tools.Surface_Box_Top = panel.getHeight() - h;
        tools.repaint();
        tools.resized(); // the side panel ends where the box begins
        if (curve.Active)
        {
            curve.Active = false;
            curve.reset_zoom_state (0.6f, 0.7f);
        }
    }
    curve.setAlwaysOnTop (true);
    curve.setVisible (! is_showing_load);

    browser.setBounds (0, 0, W, H);
    browser.setVisible (is_showing_load);
    browser.setEnabled (is_showing_load);

    const bool screenShown = ! go_full && ! is_showing_load;
    screen.setVisible (screenShown);
    screen.setEnabled (screenShown);
    if (screenShown)
    {
        screen.anchors[0] = (float) curve.getY() + (float) curve.getHeight() / 2.0f;
        // The link lines end at the centres of the side panel's rows (none before its first layout).
        const auto& side = tools.pattern_grid;
        for (int i = 0; i < NIRD_SG_EDITOR_MOTIFLOOM::kRows; ++i)
        {
            const float y = side.row_centre_y (i);
            screen.anchors[i + 1] = y < 0.0f ? -1.0f : (float) (tools.getY() + side.getY()) + y;
        }
        screen.setBounds (l.left_area);
    }
}

void NIRD_SG_EDITOR_COMMON::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 1 || H < 1)
        return;
    g.fillAll (juce::Colours::black);
    if (is_showing_load)
        return;
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (juce::roundToInt (Screen_Div * (float) W), 0, 1, H);
}

void NIRD_SG_EDITOR_COMMON::mouseDown (const juce::MouseEvent&)
{
    // A click below the tool panel raises a pattern-grid shape's level (0 -> 1 -> 2), in this copy only.
    const int i = current_shape_index();
    if (SG_Current == nullptr || i >= (int) SG_Current->shapes.size())
        return;
    auto& e = SG_Current->shapes[(size_t) i]->eS;
    if (e[20] != 1)
        return;
    e[21] = juce::jmin (juce::jmax (juce::jmin (e[21], 2), 0) + 1, 2);
    resized();
    repaint();
}

void NIRD_SG_EDITOR_COMMON::timerCallback()
{
    if (Shape_Sent_Pending)
    {
        Shape_Sent_Pending = false;
        post_node (1058, 1, 0, 0, nullptr);
    }
    // The dice show the stamp lit while the decay or attack pencil is in use.
    const bool lit = curve.Mode == 2 || curve.Mode == 3;
    for (int kind = 11; kind <= 14; ++kind)
        if (auto& b = tools.button (kind); b.Stamp_Lit != lit)
        {
            b.Stamp_Lit = lit;
            b.repaint();
        }
}
