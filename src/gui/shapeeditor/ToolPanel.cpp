// The tool panel: construction, layout, painting, binding to the node copy, the visible set, the
// modifier keys, the wheel, live values, the pencil stamp and the message label.
#include "gui/shapeeditor/ToolPanel.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/NIRD_FX_LOAD.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/topbar/NIRD_HELP.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "messages/EditorStateRecord.h"
#include "shapes/SG.h"
#include "shapes/ShapeDrawData.h"

#include <cmath>

namespace
{
// Builds the tool panel's children, lays them out in proportion to the panel's size and keeps them
// in step with the node copy. update_SG_Current is the central path: it rebuilds the tile column
// from the node, copies the record's settings into buttons and badges, and leaves
// update_visible_elements to decide what is seen. resized works from the node's shape count and
// ends in the same visibility pass. A 10 ms timer compares the modifier keys with their last known
// state and tells the parent window about changes through posted command messages. A null node is
// accepted throughout and leaves an empty tile column.
struct Cell
{
    // Tenths of the height below the top band, counted from 0; -1 keeps a button out of the grid
    // loop in resized.
    int row;
    // Left and right edges as fractions of the grid width, so 0.375 to 0.625 is the middle
    // quarter.
    float x1, x2;
};

// The grid cell of each laid-out button (kinds 10 and 31 to 33 are placed otherwise or not at all).
constexpr Cell kCells[31] = {
    { 2, 0.25f, 0.75f },  { 2, 0.75f, 1.0f },   { 3, 0.75f, 1.0f },  { 2, 0.0f, 0.25f },  { 3, 0.0f, 0.25f },
    { 3, 0.25f, 0.75f },  { 0, 0.375f, 0.625f }, { 1, 0.0f, 0.375f }, { 1, 0.375f, 0.625f }, { 1, 0.625f, 1.0f },
    { -1, 0.0f, 0.0f },   { 8, 0.75f, 1.0f },   { 7, 0.75f, 1.0f },  { 6, 0.75f, 1.0f },  { 5, 0.75f, 1.0f },
    { 5, 0.0f, 0.25f },   { 5, 0.25f, 0.5f },   { 6, 0.0f, 0.25f },  { 6, 0.25f, 0.5f },  { 7, 0.5f, 0.75f },
    { 8, 0.5f, 0.75f },   { 7, 0.0f, 0.25f },   { 7, 0.25f, 0.5f },  { 5, 0.5f, 0.75f },  { 6, 0.5f, 0.75f },
    { 8, 0.0f, 0.25f },   { 8, 0.25f, 0.5f },   { 9, 0.0f, 0.5f },   { 9, 0.5f, 1.0f },   { 0, 0.0f, 0.375f },
    { 0, 0.625f, 1.0f },
};

// Rounded to the nearest integer, halves to even.
int nearest (double v) { return (int) std::nearbyint (v); }

// The selector receives these in this order and is later set with the record's SG_MODE, so
// reordering the names would change which one a mode selects.
const char* const kKindNames[] = { "FLW", "LFO", "SEQ", "ENV", "WAV", "OUT", "MET" };
}

// The clock is read before the timer starts, so the first callback measures from construction and
// not from zero.
NIRD_SG_EDITOR_PROPS_LABEL::NIRD_SG_EDITOR_PROPS_LABEL() : Last_Tick (sorbel::gui::nowMs()) { startTimer (30); }

NIRD_SG_EDITOR_PROPS_LABEL::~NIRD_SG_EDITOR_PROPS_LABEL() { stopTimer(); }

// Moves Level by elapsed time, not by tick count, so a late timer doesn't slow the fade. Rising
// takes 0.2 s from 0 to 1; falling loses 3 per second.
void NIRD_SG_EDITOR_PROPS_LABEL::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    // While the label is hidden or disabled the clock moves on but Level stands still. Without
    // this, the first tick after showing it would take off the whole hidden time at once.
    if (! isEnabled() || ! isVisible())
    {
        Last_Tick = now;
        return;
    }
    const float dt = (float) (now - Last_Tick) * 0.001f;
    Last_Tick = now;
    if (Rising && Level < 1.0f)
    {
        Level = juce::jlimit (0.0f, 1.0f, Level + 5.0f * dt);
        repaint();
    }
    else if (! Rising && Level > 0.0f)
    {
        // The fall isn't clamped, so Level can end slightly below zero; the tests for greater than
        // zero here and in paint treat that as finished.
        Level -= 3.0f * dt;
        repaint();
    }
}

void NIRD_SG_EDITOR_PROPS_LABEL::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    g.fillAll (juce::Colour (0x26ff0000));
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, (float) W - 2.0f, (float) H - 2.0f), 2.0f);
    if (Level > 0.0f)
    {
        // Level may be above 1, which holds the text at full opacity before the fade is seen. A
        // Level of 0.5 gives 127.5, which rounds to the even 128.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) nearest (juce::jmin (Level, 1.0f) * 255.0)));
        // Text height is 43 percent of the box. A very flat box rounds to 0, which is replaced by
        // 0.1 so that the font height stays positive.
        const int fh = nearest (0.43 * H);
        g.setFont (juce::Font ("Tahoma", "Regular", fh <= 0 ? 0.1f : (float) juce::jmin (fh, 10000)));
        g.drawText (Text, 0, 0, W, H, juce::Justification::centred, true);
    }
    // The stripes are H - 6 high, so H must be at least 7 for one pixel to be drawn.
    if (H - 4 > 2)
    {
        g.setColour (juce::Colour (0x0fff0000));
        for (int x = 0; x < W; x += 2)
            g.fillRect (x, 2, 1, H - 6);
    }
    g.setColour (juce::Colours::black);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H), 2.0f);
}

// Creates the children first and binds the node last, because update_SG_Current reaches into the
// buttons, badges, array and selector. The curves pointer is only kept and handed on to the tiles.
// The node may be null.
NIRD_SG_EDITOR_PROPS::NIRD_SG_EDITOR_PROPS (SG* node, int rack, int lv, int fx, int sg, fast_Bezier* curves)
    : SG_Ident { rack, lv, fx, sg }, SG_Current (node), Bezier (curves)
{
    Message_Label = std::make_unique<NIRD_SG_EDITOR_PROPS_LABEL>();
    addAndMakeVisible (*Message_Label);
    Close_Button = std::make_unique<NIRD_SG_EDITOR_CLOSE>();
    addAndMakeVisible (*Close_Button);

    Kind_Selector = std::make_unique<NIRD_SG_SELECTOR> (5292, NIRD_SG_SELECTOR::list_mode);
    addAndMakeVisible (*Kind_Selector);
    for (const char* k : kKindNames)
        Kind_Selector->add_selection (juce::translate (k), {});
    if (node != nullptr)
        Kind_Selector->set_current_selection (node->rec->SG_MODE);

    for (int i = 0; i < kButtons; ++i)
    {
        Tool_Buttons[(size_t) i] = std::make_unique<NIRD_SG_EDITOR_BUTTON> (i);
        addAndMakeVisible (button (i));
    }
    Array = std::make_unique<NIRD_ARRAY>();
    addAndMakeVisible (*Array);
    Add_Button = std::make_unique<NIRD_FX_LOAD>();
    addAndMakeVisible (*Add_Button);
    Add_Button->addMouseListener (&Add_Press, false);
    Help = std::make_unique<NIRD_HELP>();
    addAndMakeVisible (*Help);
    Help->compact = true;
    // Added without being shown; update_visible_elements makes it visible while the current shape
    // is a pattern-grid shape.
    addChildComponent (pattern_grid);

    for (int r = 0; r < kRoles; ++r)
    {
        // The three numbers are message ids offset by the role. For the morph role, 4, they are
        // 5223, 5242 and 5261; handleCommandMessage answers 5223 and 5261, so the bases must stay
        // in step with it.
        Role_Badges[(size_t) r] = std::make_unique<NIRD_KNOB_SHOW> (5219 + r, 5238 + r, 5257 + r);
        addAndMakeVisible (*Role_Badges[(size_t) r]);
    }
    auto& mixer = Role_Badges[17]->Badge_Knob;
    mixer.SG_GUI_Current->Polarity = 1;
    mixer.SG_GUI_Current->Default = 0.5f;
    mixer.repaint();
    for (int r = 15; r <= 17; ++r)
    {
        Role_Badges[(size_t) r]->Badge_Knob.Highlight = true;
        Role_Badges[(size_t) r]->Badge_Knob.repaint();
    }
    auto& morph = morph_badge().Badge_Knob;
    morph.Arc_Colour_Custom = true;
    morph.Arc_Colour = NIRD_SG_KNOB::kArcColour;
    morph.repaint();

    Stamp = std::make_unique<SHAPE_DRAW_Data>();
    Pencil_Record_A = std::make_unique<SG_GUI_KNOB_RECORD>();
    Pencil_Record_B = std::make_unique<SG_GUI_KNOB_RECORD>();
    // Knob B starts from the stamp's own decay, so the stamp has to exist before this record is
    // filled.
    Pencil_Record_B->Value = Pencil_Record_B->Output = Stamp->decay;
    Pencil_Knob_A = std::make_unique<NIRD_SG_KNOB>();
    Pencil_Knob_B = std::make_unique<NIRD_SG_KNOB>();
    // The knobs only borrow these records. The destructor takes the pointers back before the knobs
    // go.
    Pencil_Knob_A->SG_GUI_Current = Pencil_Record_A.get();
    Pencil_Knob_B->SG_GUI_Current = Pencil_Record_B.get();
    addAndMakeVisible (*Pencil_Knob_A);
    addAndMakeVisible (*Pencil_Knob_B);

    update_SG_Current (node);
    startTimer (10);
}

NIRD_SG_EDITOR_PROPS::~NIRD_SG_EDITOR_PROPS()
{
    // The callback reads Array and Tiles, so the timer is stopped before either is released.
    stopTimer();
    // The tiles live in the array: it goes first, then the tiles.
    Array.reset();
    for (auto& t : Tiles)
        t.reset();
    // The pencil records belong to the panel, not to the knobs.
    Pencil_Knob_A->SG_GUI_Current = nullptr;
    Pencil_Knob_B->SG_GUI_Current = nullptr;
}

// Posting is asynchronous: the window handles the message after the present call has returned, so
// the lines after a call still run first. Without a parent nothing is sent, which is the case for
// the mode message of the first binding in the constructor.
void NIRD_SG_EDITOR_PROPS::tell_window (int id)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (id);
}

// Derives the index from the morph position in the record. With no node it returns 0, so a result
// of 0 doesn't prove that a shape exists; check the shape list before indexing with it.
int NIRD_SG_EDITOR_PROPS::current_shape() const noexcept
{
    if (SG_Current == nullptr)
        return 0;
    return sorbel::shapeeditor::currentShapeIndex ((int) SG_Current->shapes.size(), SG_Current->rec->SGC_GUI_CURRENT_IN[4]);
}

// Reads a mark in the current shape itself, so moving the morph position to another shape can
// switch the panel's whole appearance.
bool NIRD_SG_EDITOR_PROPS::grid_mode() const noexcept
{
    if (SG_Current == nullptr || SG_Current->shapes.empty())
        return false;
    const int k = current_shape();
    return k < (int) SG_Current->shapes.size() && SG_Current->shapes[(size_t) k]->eS[20] == 1;
}

// Sizes follow from W, H and the shape count. With H = 1000 and up to ten shapes, the title band T
// is 70, the tile column C is 139 wide, and the button grid starts at B = 150 with rows of 85
// pixels, so row 2 spans 320 to 405.
void NIRD_SG_EDITOR_PROPS::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    const int n = SG_Current != nullptr ? (int) SG_Current->shapes.size() : 0;
    // Counting at least ten slots keeps the column width steady while shapes are added; only more
    // than ten would narrow it.
    const int N = juce::jmax (n, 10);
    const int T = H * 7 / 100;
    const int C = (int) ((float) (H - T) / (float) N * 1.5f);

    const int B = H * 15 / 100, D = H - B;
    // Turns a row and two width fractions into bounds, leaving a small gap around the component.
    // The gap is 1.5 percent of the row height, and sizes are held at zero or above.
    const auto place = [&] (juce::Component& c, int row, float x1s, float x2s, double M, double X)
    {
        const double y1 = B + 0.1 * row * D, y2 = B + 0.1 * (row + 1) * D;
        const double x1 = M + x1s * X, x2 = M + x2s * X;
        const double m = 0.015 * (y2 - y1);
        c.setBounds (nearest (x1 + m), nearest (y1 + 1.2 * m), nearest (juce::jmax (x2 - x1 - 2 * m, 0.0)),
                     nearest (juce::jmax (y2 - y1 - 2.4 * m, 0.0)));
    };
    // When the area is too small for the grid, the buttons simply keep their former bounds.
    if (D > 39)
    {
        const double M = 0.03 * (W - C), X = (W - C) - 1.6 * M;
        if (X >= 10)
        {
            for (int i = 0; i <= 30; ++i)
                if (kCells[i].row >= 0)
                    place (button (i), kCells[i].row, kCells[i].x1, kCells[i].x2, M, X);
            // The pencil knobs share row 4 with the help line below; update_visible_elements keeps
            // the knobs hidden, so the two don't show together.
            place (*Pencil_Knob_A, 4, 0.0f, 0.2f, M, X);
            place (*Pencil_Knob_B, 4, 0.2f, 0.4f, M, X);
        }
    }
    Help->setVisible (true);
    Help->setBounds (0, nearest (B + 0.4 * D), nearest (W - C), nearest (0.1 * D));
    const int K = T - 9;
    Close_Button->setBounds (W - T + 4, 4, K, K);
    Array->setBounds (W - C, T, C, H - T);
    Message_Label->setBounds (nearest (0.01 * W), nearest (0.15 * H), nearest (0.4 * W), nearest (0.06 * H));
    Kind_Selector->setBounds (0, 0, nearest (0.233 * W), nearest (0.029 * H));

    const int s = C / 2;
    {
        // The morph badge is larger than the knob by a and b on each side. For C = 139, s is 69, a
        // is 13 and b is 24, giving a badge 95 wide and 117 high.
        const int a = (int) (0.2 * s), b = (int) (0.35 * s);
        morph_badge().setBounds (nearest (0.037 * W) - a, T - b - nearest (0.0079 * H), s + 2 * a, s + 2 * b);
    }
    // Badge centres in tenths of the panel width, by role. The entry for role 4 isn't used because
    // the morph badge was placed above.
    static constexpr int kColumn[kRoles] = { 1, 3, 5, 7, 0, 7, 9, 1, 3, 5, 1, 3, 5, 7, 9, 7, 5, 9 };
    for (int r = 0; r < kRoles; ++r)
    {
        auto& badge = *Role_Badges[(size_t) r];
        if (r != kMorphRole)
        {
            // Roles 15 to 17 go one badge height lower, so they don't cover the upper row.
            const int y = T + W / 100 + (r >= 15 ? (int) (1.7 * s) : 0);
            badge.setBounds ((int) ((W / 10) * kColumn[r] - 0.6 * s), y, (int) (1.4 * s), (int) (1.7 * s));
        }
        badge.repaint();
    }

    const float A = (float) (C * 20 / 32);
    const int left = (int) (A + 3 * nearest (0.02 * W) - nearest (0.019 * W));
    const int g = nearest (0.009 * H);
    const int right = W - C * 30 / 37 - (int) ((float) (H - T) / (float) N * 1.5f);
    button (10).setBounds (left + C / 21, T + g, right - left, (int) (A - 2 * g));

    const int q = (2 * C) / 3;
    const double v = 0.1 * q;
    // The button starts slightly above the bottom of the title band and reaches across the left
    // edge of the tile column.
    Add_Button->setBounds (nearest (right - C / 3 - v), nearest (T - v), nearest (C + 0.2 * q), nearest (1.2 * q));

    // Needs the bounds set above only for painting, but must run on a resize too, as Help was just
    // made visible and grid mode has to hide it again.
    update_visible_elements();
    Message_Label->setVisible (false);

    // Read after the grid loop, since button 29 gets its position there. The side panel starts at
    // its top edge and fills the width left of the tiles.
    const int undoY = button (29).getY();
    pattern_grid.setBounds (0, undoY, Array->getX(), juce::jmax (0, Surface_Box_Top - undoY));
    Surface_Box_Width = Array->getX();
}

// A live value, when shown and not zero, takes the place of the name. Otherwise the name is cut at
// its last underscore and then at its first colon: "Tone:Left_2" becomes "Tone:Left" and then
// "TONE".
juce::String NIRD_SG_EDITOR_PROPS::title_text() const
{
    if (Show_Value && Shown_Value != 0.0f)
        return juce::String (Shown_Value, 2).toUpperCase();
    if (SG_Current == nullptr)
        return {};
    juce::String name (SG_Current->rec->SG_NAME);
    if (const int u = name.lastIndexOfChar ('_'); u >= 0)
        name = name.substring (0, u);
    if (const int c = name.indexOfChar (':'); c >= 0)
        name = name.substring (0, c);
    return name.toUpperCase();
}

void NIRD_SG_EDITOR_PROPS::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    g.fillAll (juce::Colours::black);
    const int T = H * 7 / 100;
    const int morphY = button (10).getY(), undoY = button (29).getY();
    // In grid mode the buttons are hidden but keep their bounds, so the gap between buttons 10 and
    // 29 can still be used for the heading.
    if (grid_mode())
    {
        g.setColour (juce::Colours::orange.interpolatedWith (juce::Colours::yellow, 0.5f));
        // The lower limit covers the case where the two buttons have no positions yet and the gap
        // is zero or negative.
        g.setFont (juce::Font ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.55f * (float) (undoY - morphY))));
        g.drawText ("MOTIFLOOM SESSION", 0, morphY, Array->getX(), undoY - morphY, juce::Justification::centredTop, true);
    }
    g.setColour (juce::Colour (0xe0ffffff));
    g.setFont (juce::Font ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, 0.67f * (float) T)));
    g.drawText (title_text(), 0, 0, W - (T * 10) / 6, T, juce::Justification::centred, true);
    if (button (10).isVisible())
    {
        g.setColour (juce::Colour (0x66ffffff));
        g.fillRect (juce::Rectangle<float> (0.12f * (float) W, (float) (T + nearest (0.0443 * H)), 0.83f * (float) W, 1.0f));
    }
}

// Draws the veil over the children, which paint could not do. veil_level starts at 1, so the panel
// is fully black until it is lowered; at 0 nothing is drawn.
void NIRD_SG_EDITOR_PROPS::paintOverChildren (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0 || veil_level <= 0.0f)
        return;
    g.fillAll (juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) nearest (juce::jmin (veil_level, 1.0f) * 255.0)));
}

// Binds the panel to a node, or to none. The old tiles are saved, detached and destroyed,
// SG_Current and SG_Ident are switched, and new tiles are built from them. Button states come from
// the record after that, so what the buttons showed before doesn't survive.
void NIRD_SG_EDITOR_PROPS::update_SG_Current (SG* node)
{
    pattern_grid.node = node;
    pattern_grid.repaint();
    pattern_grid.ZEPH_Update_from_SG_Current();
    Show_Value = false;
    Shown_Value = 0.0f;

    if (node != nullptr)
        for (int r = 0; r < kRoles; ++r)
        {
            auto& badge = *Role_Badges[(size_t) r];
            // An entry of -1 means no link. Only badges whose state changes are laid out and
            // painted again.
            const bool linked = node->rec->SGC_P[r] != -1;
            if (badge.Badge_Toggle != linked)
            {
                badge.Badge_Toggle = linked;
                badge.repaint();
                badge.resized();
            }
        }

    // The tiles are rebuilt; their flashes and delete crosses carry over.
    struct Kept
    {
        float flash = 0, green = 0, violet = 0;
        bool cross = false;
    };
    std::array<Kept, kTiles> kept {};
    // The array's items refer to the tiles, so it lets go of them before they are destroyed.
    if (Array != nullptr)
        Array->clear_items();
    for (size_t j = 0; j < kTiles; ++j)
        if (Tiles[j] != nullptr)
            kept[j] = { Tiles[j]->Flash, Tiles[j]->Flash_Green, Tiles[j]->Flash_Violet, Tiles[j]->Close_Button->isVisible() };
    for (auto& t : Tiles)
        t.reset();
    // The new column stands where the old one stood.
    const auto arrayBounds = Array != nullptr ? Array->getBounds() : juce::Rectangle<int>();
    if (Array != nullptr)
        removeChildComponent (Array.get());
    Array.reset();

    SG_Current = node;
    if (node != nullptr)
    {
        // The tiles below take the four identity numbers in their constructor, so these must be
        // copied first.
        sorbel::shapeeditor::copyIdentity (*node, SG_Ident);
        Is_Warp_Shape = juce::String (node->rec->SG_NAME) == "OSC Warp Shape";
    }
    Array = std::make_unique<NIRD_ARRAY>();
    addAndMakeVisible (*Array);
    if (node != nullptr)
        Kind_Selector->set_current_selection (node->rec->SG_MODE);

    // Only kTiles slots exist; shapes beyond the tenth get no tile.
    const int count = node != nullptr ? juce::jmin ((int) node->shapes.size(), kTiles) : 0;
    for (int j = 0; j < count; ++j)
    {
        auto& tile = Tiles[(size_t) j];
        tile = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (node, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], j, Bezier);
        Array->COMP_ADD (tile.get(), j);
        tile->update_SG_Current (node, true);
        tile->Close_Button->setVisible (kept[(size_t) j].cross);
        tile->Tile_View = Tile_View;
        tile->resized();
        tile->repaint();
    }
    // The column gets its old bounds before the tile sizes are worked out, since resized isn't run
    // by a rebuild.
    Array->setBounds (arrayBounds);
    Array->refresh_comp_sizes();

    Current_Tool = 0;
    // Forgetting the keys makes the next timer tick treat a key still held as newly pressed, so
    // its mode is applied again to the new node.
    Shift_Down = Alt_Down = Command_Down = false;
    for (int i = 0; i <= 9; ++i)
        button (i).State = 0;

    if (node == nullptr)
    {
        update_visible_elements();
        return;
    }
    auto& rec = *node->rec;
    // A stored colour of 0 counts as not set and falls back to the level's default colour.
    button (5).Tint = rec.SG_COLOR[12] != 0 ? rec.SG_COLOR[12] : _get_Level_Color (rec.SG_COLOR_DEFAULT);

    morph_badge().take_value (rec.SGC_GUI_CURRENT_IN[4]);

    // Maps the record's pencil mode to a button: modes 2, 3 and 4 light buttons 3, 4 and 2. It is
    // the reverse of the tables in edit_mode, and the two must be changed together.
    static constexpr int kModeButton[6] = { 0, 1, 3, 4, 2, 5 };
    const int pm = juce::jlimit (0, 5, (int) rec.SG_PENCIL_MODE);
    button (kModeButton[pm]).State = 1;
    tell_window (5005 + kModeButton[pm]);

    button (6).State = rec.SG_GRID_SNAP == 1 ? 1 : 0;
    // Modes other than 1 and 2 are shown as off.
    button (10).State = rec.SG_SHAPE_MORPH_MODE == 1 || rec.SG_SHAPE_MORPH_MODE == 2 ? rec.SG_SHAPE_MORPH_MODE : 0;
    button (7).Value = rec.SG_GRID_X;
    button (9).Value = rec.SG_GRID_Y;
    button (8).State = rec.SG_GRID_XY_LINK == 1 ? 1 : 0;
    for (int i : { 6, 7, 8, 9, 10 })
        button (i).repaint();

    // Decided from the new SG_Current, so it must come after the switch above.
    update_visible_elements();
    pattern_grid.ZEPH_Update_from_SG_Current();
    const auto now = juce::Time::getMillisecondCounter();
    for (int j = 0; j < count; ++j)
    {
        auto& tile = *Tiles[(size_t) j];
        const auto& k = kept[(size_t) j];
        if (k.flash > 0.0f)
            tile.Flash = k.flash;
        // One of the two may have run slightly below zero while the other is still lit, hence the
        // lower limit on both.
        if (k.green > 0.0f || k.violet > 0.0f)
        {
            tile.Flash_Green = juce::jmax (0.0f, k.green);
            tile.Flash_Violet = juce::jmax (0.0f, k.violet);
            tile.Last_Tick = now;
        }
    }
}

// Works by overruling itself, so the order counts: everything is shown or hidden by default, then
// the exceptions follow, and grid mode has the last word. Outside grid mode the tool buttons, the
// tiles and the add button are shown, and among the badges only the morph one may be. In grid mode
// the pattern grid, the tile column and the close cross remain.
void NIRD_SG_EDITOR_PROPS::update_visible_elements()
{
    for (auto& b : Tool_Buttons)
        b->setVisible (true);
    for (juce::Component* c : { (juce::Component*) Array.get(), (juce::Component*) Add_Button.get(), (juce::Component*) &button (10),
                                (juce::Component*) Message_Label.get(), (juce::Component*) Kind_Selector.get() })
        c->setVisible (false);
    for (auto& b : Role_Badges)
    {
        b->setVisible (false);
        b->setEnabled (false);
    }
    // Only nodes whose SG_MODE is 0 to 2 get the morph knob, and the others have it disabled as
    // well as hidden.
    const bool morphShown = SG_Current != nullptr && SG_Current->rec->SG_MODE < 3;
    morph_badge().setVisible (morphShown);
    morph_badge().setEnabled (morphShown);

    Array->setVisible (true);
    Add_Button->setVisible (true);
    for (int i : { 10, 27, 28, 29, 30, 20 })
        button (i).setVisible (true);
    Pencil_Knob_A->setVisible (false);
    Pencil_Knob_B->setVisible (false);
    for (int i : { 3, 4, 11, 12, 13, 14 })
        button (i).setVisible (true);
    repaint();
    Close_Button->setVisible (true);

    if (grid_mode())
    {
        pattern_grid.setVisible (true);
        for (auto& b : Tool_Buttons)
            b->setVisible (false);
        for (auto& b : Role_Badges)
            b->setVisible (false);
        Kind_Selector->setVisible (false);
        Help->setVisible (false);
        Add_Button->setVisible (false);
        Array->setVisible (true);
        Close_Button->setVisible (true);
    }
    else
        pattern_grid.setVisible (false);
    Message_Label->setVisible (false);
}

// Brings the panel in line after the morph position in the record has moved. Visibility is decided
// again because the newly current shape may be in a different mode.
void NIRD_SG_EDITOR_PROPS::reset_SG_SHAPE_SELECT()
{
    if (SG_Current == nullptr)
        return;
    auto& badge = morph_badge();
    // A knob the user is dragging or has just turned with the wheel keeps its own value, or it
    // would jump back under the hand.
    if (! badge.Badge_Knob.Is_Dragging && badge.Badge_Knob.Wheel_Activity <= 0.0f)
    {
        const float p = SG_Current->rec->SGC_GUI_CURRENT_IN[4];
        badge.take_value (p);
        badge.take_output (p);
        badge.take_follow (p);
    }
    for (const auto& item : Array->Items)
        item->Comp->repaint();
    Array->repaint();
    Array->refresh_comp_sizes();
    update_visible_elements();
    pattern_grid.ZEPH_Update_from_SG_Current();
}

void NIRD_SG_EDITOR_PROPS::take_live_values (const SG_EDITOR_SGC_GUI_RECORD& state)
{
    for (int r = 0; r < kRoles; ++r)
    {
        // With a composer present, the morph badge takes neither value nor output from this state.
        if (r == kMorphRole && state.composer_present)
            continue;
        auto& badge = *Role_Badges[(size_t) r];
        // The set value waits while the user holds the knob, but the output below is taken
        // regardless, so the display goes on moving.
        if (! badge.Badge_Knob.Is_Dragging && badge.Badge_Knob.Wheel_Activity <= 0.0f)
            badge.take_value (state.state.role_values[r]);
        badge.take_output (state.state.role_values_out[r]);
    }
}

// Copies the two pencil records into the stamp, A as attack and B as decay, and then has the stamp
// recomputed from them. Pass notify when the window must hear of the new stamp.
void NIRD_SG_EDITOR_PROPS::Update_SHAPE_DRAW (bool notify)
{
    Stamp->attack = Pencil_Record_A->Value;
    Stamp->decay = Pencil_Record_B->Value;
    Pencil_Record_A->Output = Pencil_Record_A->Value;
    Pencil_Record_B->Output = Pencil_Record_B->Value;
    Stamp->update_from_current_tools();
    repaint();
    if (notify)
        tell_window (5114);
    update_visible_elements();
}

// Lights one of buttons 0 to 5 and clears the other five. It leaves Current_Tool alone, which lets
// a held key show another mode for a while and restore_from_clicked return to the clicked one.
void NIRD_SG_EDITOR_PROPS::set_mode_buttons (int selected)
{
    for (int i = 0; i <= 5; ++i)
    {
        const int s = i == selected ? 1 : 0;
        if (button (i).State != s)
        {
            button (i).State = s;
            button (i).repaint();
        }
    }
}

// Goes back to the tool last clicked, for example tool 3 with message 5008. No pencil mode is
// posted to the engine, unlike in edit_mode.
void NIRD_SG_EDITOR_PROPS::restore_from_clicked()
{
    set_mode_buttons (Current_Tool);
    tell_window (5005 + juce::jlimit (0, 5, Current_Tool));
}

void NIRD_SG_EDITOR_PROPS::timerCallback()
{
    if (! isEnabled() || ! isVisible())
        return;
    const bool grid = grid_mode();
    Array->Locked = grid;
    for (auto& t : Tiles)
        if (t != nullptr && t->Grid_Mode != grid)
        {
            t->Grid_Mode = grid;
            t->repaint();
        }

    const auto mods = sorbel::gui::polledModifiers();
    // Compares with the last known state, so holding the key sends one message and not one every
    // 10 ms.
    if (mods.isShiftDown() != Shift_Down)
    {
        Shift_Down = mods.isShiftDown();
        button (6).State = Shift_Down ? 1 : 0;
        button (6).repaint();
        tell_window (Shift_Down ? 5012 : 5013);
    }
    if (mods.isAltDown() != Alt_Down)
    {
        Alt_Down = mods.isAltDown();
        if (Alt_Down)
        {
            set_mode_buttons (2);
            tell_window (5007);
        }
        else
        {
            // If the clicked tool was the one this key stands for, releasing the key drops to tool
            // 0 and doesn't stay in the same mode.
            if (Current_Tool == 2)
                Current_Tool = 0;
            restore_from_clicked();
        }
    }
    // JUCE reports Ctrl as the command key on Windows and Linux. When Alt and this key go down
    // within the same tick, this mode wins because it is set last.
    if (mods.isCommandDown() != Command_Down)
    {
        Command_Down = mods.isCommandDown();
        if (Command_Down)
        {
            set_mode_buttons (1);
            tell_window (5006);
        }
        else
        {
            if (Current_Tool == 1)
                Current_Tool = 0;
            restore_from_clicked();
        }
    }
}

void NIRD_SG_EDITOR_PROPS::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    wheel_step (w.deltaY, w.isReversed);
}

// Gathers small wheel movements into whole steps of the X grid. Two calls with deltaY 0.125 add
// -0.625 each; the sum of -1.25 passes -1, causes one step up and leaves -0.25 for the next call.
// A single call makes at most one step, whatever its size.
void NIRD_SG_EDITOR_PROPS::wheel_step (float deltaY, bool reversed)
{
    float d = -5.0f * deltaY;
    if (reversed)
        d = -d;
    Wheel_Accumulator += d;
    if (Wheel_Accumulator < -1.0f)
    {
        Wheel_Accumulator += 1.0f;
        step_division (false, true);
    }
    else if (Wheel_Accumulator > 1.0f)
    {
        Wheel_Accumulator -= 1.0f;
        step_division (false, false);
    }
}

// Stores the flag if the index is within the array. Indices 7 and 10 also take effect at once on
// the role badges; the pencil knobs aren't touched.
void NIRD_SG_EDITOR_PROPS::set_Preference (int index, bool on)
{
    if (index >= 0 && index < (int) preferences.size())
        preferences[(size_t) index] = on;
    for (auto& b : Role_Badges)
    {
        if (index == 7)
            b->Badge_Knob.Wheel_Enabled = on;
        else if (index == 10)
            b->Badge_Knob.Unbounded_Drag = on;
    }
}

void NIRD_SG_EDITOR_PROPS::set_Current_Help (const juce::String& text, int index) { Help->set_Current_Help (text, index); }

// Starting at 4 and losing 3 per second, the text stays at full strength for one second and is
// gone a third of a second later. This doesn't show the label, and Level waits at 4 while the
// label is hidden.
void NIRD_SG_EDITOR_PROPS::show_message (const juce::String& text)
{
    Message_Label->Text = text;
    Message_Label->Level = 4.0f;
    Message_Label->Rising = false;
}
