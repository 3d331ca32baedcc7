// The tool panel's component messages: edit modes, grid divisions and the link, help texts, the
// MORPH knob, adding shapes, the tile requests and the tile menu with its math cascade.
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Prompts.h"
#include "gui/shapeeditor/MathMenu.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/topbar/NIRD_HELP.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"

#include <cstdlib>
#include <utility>

namespace cmd = sorbel::cmd;
using namespace sorbel::shapeeditor;

namespace
{
// Carries out the panel's component messages. handleCommandMessage sorts them by id: some edit the
// node copy and post the same change to the engine, some are passed to the window, and some act on
// the tiles. Settings the node copy holds are written next to the post, so the panel shows the new
// value without waiting for an answer. The tile menu and its confirmation boxes answer later, so
// their callbacks compare the node identity again before they act.
struct HelpText
{
    const char* title;
    const char* hint;
};

constexpr HelpText kButtonHelp[31] = {
    { "POINT EDITOR", "(RIGHTCLICK on screen)" },
    { "LINE PENCIL", "(COMMAND)" },
    { "STEP PENCIL", "(ALT)" },
    { "DECAY PENCIL", "" },
    { "ATTACK PENCIL", "" },
    { "SELECT - BLOCK EDITOR", "(RIGHTCLICK on screen)" },
    { "SNAP TO GRID", "(SHIFT)" },
    { "SNAP GRID X", "Left=Down / Right=Up / Shift=fine" },
    { "X & Y GRID LINK", "" },
    { "SNAP GRID Y", "Left=Down / Right=Up / Shift=fine" },
    { "MORPH MODE", "(Off / Smooth / Linear)" },
    { "RANDOM RE-ORDER", "(STEP RANDOM KEEP)" },
    { "RANDOM CURVE", "(STEP RANDOM FEW)" },
    { "RANDOM SEQUENCE", "(STEP RANDOM MORE)" },
    { "RANDOMIZE", "(STEP RANDOM FULL)" },
    { "SMOOTH", "" },
    { "NORMALIZE", "" },
    { "DOUBLE", "" },
    { "MIRROR", "" },
    { "SIMPLIFY / ALT=ALL", "SHIFT=CHOP ON GRID X" },
    { "OPTIMIZE MORPHS", "SHIFT=GRID / ALT=ALL POINTS" },
    { "ROLL POINTS LEFT", "SHIFT=ROLL ON GRID" },
    { "ROLL POINTS RIGHT", "SHIFT=ROLL ON GRID" },
    { "FLIP VERTICAL", "" },
    { "FLIP HORIZONTAL", "" },
    { "COPY", "" },
    { "PASTE", "(can paste from other TOVEK)" },
    { "LOAD MORPH", "" },
    { "SAVE MORPH", "" },
    { "UNDO", "" },
    { "REDO", "" },
};

// Tile menu results.
enum TileItem
{
    // Numbering starts at 1 because a dismissed popup menu returns 0. The math submenu's results
    // arrive through the same number, so its ids and these must not overlap.
    deleteBefore = 1, deleteOthers = 2, deleteAfter = 3, duplicate = 4, initBottom = 5, initTop = 6, initDiagUp = 7,
    deleteOne = 8, loadShapes = 9, saveShape = 10, switchMode = 11, initMiddle = 12, initDiagDown = 13, randomCascade = 14
};
}

// Posts a record addressed to the node by its four identity numbers. A payload goes with the
// record, which frees it, so the caller must not use or free it afterwards.
void NIRD_SG_EDITOR_PROPS::post_node (int id, float x, int e, int f, int g, void* payload)
{
    ___POST (true, id, false, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], x, 0.0f, 0.0f, e, f, g, payload, nullptr);
}

// Same addressing as post_node but with the first argument false and no payload; used for the
// speed and header of a single shape.
void NIRD_SG_EDITOR_PROPS::post_tile (int id, float x, int e, int f, int g)
{
    ___POST (false, id, false, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], x, 0.0f, 0.0f, e, f, g, nullptr, nullptr);
}

// Goes to the next smaller division and wraps from 2 to 64. Coarse steps take the first listed
// number below v, so 20 gives 16 and 64 gives 48.
int NIRD_SG_EDITOR_PROPS::division_down (int v, bool fine) noexcept
{
    if (v < 3)
        return 64;
    if (fine)
        return v - 1;
    for (int d : { 48, 32, 24, 16, 12, 8, 6 })
        if (d < v)
            return d;
    // Reached for v from 3 to 6, where the list has nothing smaller: 6 and 5 give 4, 4 gives 3,
    // and 3 gives 2.
    return v == 4 ? 3 : v == 3 ? 2 : 4;
}

// The counterpart of division_down: 64 wraps to 2, 20 goes to 24, and values from 48 to 63 go to
// 64. Fine steps add one, so 63 also reaches 64.
int NIRD_SG_EDITOR_PROPS::division_up (int v, bool fine) noexcept
{
    if (v > 63)
        return 2;
    if (fine)
        return v + 1;
    if (v < 3)
        return 3;
    if (v == 3)
        return 4;
    for (int d : { 6, 8, 12, 16, 24, 32 })
        if (d > v)
            return d;
    return v < 48 ? 48 : 64;
}

// Steps one axis and keeps three places equal: the button, the engine and the node copy. Shift, as
// last seen by the timer, makes the step fine.
void NIRD_SG_EDITOR_PROPS::step_division (bool y, bool up)
{
    if (SG_Current == nullptr)
        return;
    auto& rec = *SG_Current->rec;
    auto& own = button (y ? 9 : 7);
    const int v = up ? division_up (own.Value, Shift_Down) : division_down (own.Value, Shift_Down);
    own.Value = v;
    own.repaint();
    post_node (y ? cmd::grid_y : cmd::grid_x, 0.0f, v, 0, 0);
    (y ? rec.SG_GRID_Y : rec.SG_GRID_X) = v;
    // The linked axis takes the same number and isn't stepped from its own. With X at 8 and Y at
    // 12, a coarse step up on X leaves both at 12.
    if (rec.SG_GRID_XY_LINK != 0)
    {
        auto& other = button (y ? 7 : 9);
        other.Value = v;
        other.repaint();
        post_node (y ? cmd::grid_x : cmd::grid_y, 0.0f, v, 0, 0);
        (y ? rec.SG_GRID_X : rec.SG_GRID_Y) = v;
    }
    tell_window (5022);
}

void NIRD_SG_EDITOR_PROPS::set_link (bool on)
{
    if (SG_Current == nullptr)
        return;
    auto& rec = *SG_Current->rec;
    post_node (cmd::grid_xy_link, 0.0f, on ? 1 : 0, 0, 0);
    rec.SG_GRID_XY_LINK = on ? 1 : 0;
    // Turning the link on copies X to Y. Turning it off changes only the flag, and both divisions
    // stay as they are.
    if (on)
    {
        const int v = button (7).Value;
        button (9).Value = v;
        button (9).repaint();
        post_node (cmd::grid_y, 0.0f, v, 0, 0);
        rec.SG_GRID_Y = v;
    }
    tell_window (5022);
}

// Selects a tool by click. The id indexes the tables directly, so it must be 5005 to 5011, which
// handleCommandMessage ensures. For example, 5007 lights button 2 and posts mode 4, while 5010 and
// 5011 share button 5 and mode 5.
void NIRD_SG_EDITOR_PROPS::edit_mode (int id)
{
    static constexpr int kButton[7] = { 0, 1, 2, 3, 4, 5, 5 };
    static constexpr int kMode[7] = { 0, 1, 4, 2, 3, 5, 5 };
    const int b = kButton[id - 5005];
    // Remembered as the tool to return to when a modifier key is released.
    Current_Tool = b;
    set_mode_buttons (b);
    tell_window (id);
    post_node (cmd::pencil_mode, 0.0f, kMode[id - 5005], 0, 0);
    // The decay and attack pencils draw with the stamp, so it is recomputed and announced as soon
    // as one of them is chosen.
    if (id == 5008 || id == 5009)
        Update_SHAPE_DRAW (true);
    update_visible_elements();
}

// Title and hint are translated separately and joined as two lines; the index is passed on to the
// help line with them.
void NIRD_SG_EDITOR_PROPS::show_help (const char* title, const char* hint, int index)
{
    Help->set_Current_Help (juce::translate (title) + "\n" + juce::translate (hint), index);
}

// The first hovered button in index order supplies the help text; with none hovered, the old text
// stays.
void NIRD_SG_EDITOR_PROPS::hover_help()
{
    int found = -1;
    for (int i = 0; i <= 30 && found < 0; ++i)
        if (button (i).Hover)
            found = i;
    if (found >= 0)
        show_help (kButtonHelp[found].title, kButtonHelp[found].hint, found);
    // Only buttons 11 to 28 count as functions. Moving from button 12 to button 7 therefore gives
    // -1, and the window is told once about that change too.
    const int function = found >= 11 && found <= 28 ? found : -1;
    if (function != Hovered_Function)
    {
        Hovered_Function = function;
        tell_window (5057);
    }
}

// Lights the tile of the current shape. Last_Tick is set together with the flash so that its time
// counts from now. A current index without a tile is skipped.
void NIRD_SG_EDITOR_PROPS::flash_current_tile()
{
    const int k = current_shape();
    if (k >= 0 && k < kTiles && Tiles[(size_t) k] != nullptr)
    {
        Tiles[(size_t) k]->Flash = 0.8f;
        Tiles[(size_t) k]->Last_Tick = juce::Time::getMillisecondCounter();
    }
}

void NIRD_SG_EDITOR_PROPS::flash_all_tiles_green()
{
    for (auto& t : Tiles)
        if (t != nullptr)
        {
            t->Flash_Green = 0.5f;
            t->Last_Tick = juce::Time::getMillisecondCounter();
        }
}

// Inserts a shape at the current index, or asks for a flash notice when the column already holds
// ten.
void NIRD_SG_EDITOR_PROPS::add_shape (bool rightPress)
{
    if ((int) Array->Items.size() >= 10)
    {
        ___POST (true, cmd::ask_curve_flash_notify, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        return;
    }
    const int k = current_shape();
    // Takes the remembered press and clears it, so a later message can't reuse old buttons or
    // keys.
    const auto mods = std::exchange (Add_Press.mods, {});
    // A left press posts 0, which duplicates. A right press posts 1, 1.5 with Alt or 2 with Shift,
    // and Shift wins when both are held. rightPress overrules a remembered left button.
    if (mods.isLeftButtonDown() && ! rightPress)
        post_node (cmd::insert_new_shape, 0.0f, k, 0, 0);
    else if (mods.isRightButtonDown() || rightPress)
        post_node (cmd::insert_new_shape, mods.isShiftDown() ? 2.0f : mods.isAltDown() ? 1.5f : 1.0f, k, 0, 0);
    tell_window (5113);
}

void NIRD_SG_EDITOR_PROPS::select_tile (bool menu)
{
    if (grid_mode())
        return;
    const int n = Array->Clicked_Index;
    const int c = (int) Array->Items.size();
    // The clicked index is checked against the current items, as the column may have changed since
    // the click. The selection is posted before the menu opens.
    if (n >= 0 && n < c)
        post_node (cmd::pattern_select_shape, 0.0f, n, 0, 0);
    if (menu && c > 0 && n >= 0 && n < c)
        open_tile_menu (n);
}

// Looks for the tile that asked to be deleted and clears the request. If several are marked, all
// marks are cleared and the last one is deleted. A single remaining shape is never removed here.
void NIRD_SG_EDITOR_PROPS::tile_delete_request()
{
    const int c = (int) Array->Items.size();
    if (c <= 1)
        return;
    int n = -1;
    for (int j = 0; j < c && j < kTiles; ++j)
        if (Tiles[(size_t) j] != nullptr && Tiles[(size_t) j]->Delete_Pending)
        {
            Tiles[(size_t) j]->Delete_Pending = false;
            n = j;
        }
    if (n >= 0)
        post_node (cmd::delete_shape, 0.0f, n, 1, 0);
}

// Sends the new tile order to the engine as a list of n indices. Fewer than two leave nothing to
// exchange.
void NIRD_SG_EDITOR_PROPS::tile_reorder()
{
    const int n = Array->Unit_Order_Count;
    if (n < 2)
        return;
    // The record's deletion frees a plain payload with std::free.
    auto* order = static_cast<int*> (std::malloc (sizeof (int) * (size_t) n));
    if (order == nullptr)
        return;
    std::copy (Array->Unit_Order.begin(), Array->Unit_Order.begin() + n, order);
    // The copy now belongs to the record and must not be freed here.
    post_node (cmd::reorder_shapes, 0.0f, n, 0, 0, order);
}

void NIRD_SG_EDITOR_PROPS::tile_rates()
{
    const int c = (int) Array->Items.size();
    for (int j = 0; j < c && j < kTiles; ++j)
        if (auto& t = Tiles[(size_t) j]; t != nullptr && t->Speed_Changed)
        {
            // Cleared before posting, so one change of speed leads to one record. Several changed
            // tiles are sent in the same pass.
            t->Speed_Changed = false;
            post_tile (cmd::set_shape_speed, t->Speed, j, 0, 0);
        }
}

// Posts the same index each time, because the following shapes move down after a deletion. A count
// of 2 at index 3 removes the shapes that were 3 and 4. Only the first record can carry the 1, and
// a count of zero or less posts nothing.
void NIRD_SG_EDITOR_PROPS::delete_shapes (int count, int index, bool first)
{
    for (int k = 0; k < count; ++k)
        post_node (cmd::delete_shape, 0.0f, index, first && k == 0 ? 1 : 0, 0);
}

void NIRD_SG_EDITOR_PROPS::open_tile_menu (int n)
{
    const int c = (int) Array->Items.size();
    // Shared with the callback below, which keeps the menu alive until the user answers; a local
    // object would be gone when this method returns.
    auto popup = std::make_shared<CustomPopupMenu>();
    auto& menu = popup->menu;
    menu.addItem (duplicate, "Duplicate", c < 10);
    menu.addSeparator();
    menu.addItem (deleteOne, "Delete", c > 1);
    menu.addSeparator();
    menu.addItem (initBottom, "Init Bottom");
    menu.addItem (initMiddle, "Init Middle");
    menu.addItem (initTop, "Init Top");
    menu.addItem (initDiagUp, "Init Diag Up");
    menu.addItem (initDiagDown, "Init Diag Down");
    menu.addSeparator();
    const bool hasShape = SG_Current != nullptr && n < (int) SG_Current->shapes.size();
    if (Is_Warp_Shape && hasShape)
        menu.addItem (randomCascade, "Randomize Math Cascade");
    menu.addSeparator();
    // Without a shape at n the submenu is built from the defaults 0 and 2048. It is disabled for
    // the first tile.
    const NIRD_SHAPE_Store* store = hasShape ? SG_Current->shapes[(size_t) n].get() : nullptr;
    menu.addSubMenu ("Math Cascade (" + juce::String (kMathOperations) + ")",
                     createMathTransformMenu (store != nullptr ? store->SMM : 0, store != nullptr ? store->SMP : 2048), n > 0);
    menu.addSeparator();
    menu.addItem (loadShapes, "Load Shape(s)", c < 10);
    menu.addItem (saveShape, "Save Shape");
    menu.addSeparator();
    menu.addItem (switchMode, "Switch Mode (R.Click)");
    menu.addSeparator();
    menu.addItem (deleteBefore, "Delete Before...", n > 0 && c > 1);
    menu.addSeparator();
    menu.addItem (deleteOthers, "Delete Other shapes...", c > 1);
    menu.addSeparator();
    menu.addItem (deleteAfter, "Delete After...", n < c - 1 && c > 1);

    // The menu waits for the user while the exchange may replace the node copy and rebuild the
    // tiles: the answer is taken only while the panel still edits the node it asked about.
    juce::Component::SafePointer<NIRD_SG_EDITOR_PROPS> self (this);
    const std::array<int32_t, 4> asked { SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3] };
    sorbel::gui::Prompts::current().showMenuAsync (menu, juce::PopupMenu::Options().withMousePosition(), [self, asked, n, popup] (int result)
    {
        auto* p = self.getComponent();
        if (p == nullptr || p->SG_Current == nullptr || ! std::equal (asked.begin(), asked.end(), p->SG_Ident))
            return;
        p->take_menu_result (n, result);
    });
}

void NIRD_SG_EDITOR_PROPS::take_menu_result (int n, int r)
{
    if (r <= 0 || SG_Current == nullptr)
        return;
    const int c = (int) Array->Items.size();
    if (n < (int) SG_Current->shapes.size() && n < kTiles && Tiles[(size_t) n] != nullptr)
    {
        auto& s = *SG_Current->shapes[(size_t) n];
        // Worked on as copies, so the shape stays unchanged when the result isn't one of the math
        // menu's.
        int op = s.SMM, opt = s.SMP;
        // Math results are tried first; the ones accepted here are written to the shape, posted
        // and finished. Anything else goes on to the menu items below.
        if (applyMathResult (r, op, opt))
        {
            s.SMM = op;
            s.SMP = opt;
            post_tile (cmd::set_shape_header, 0.0f, n, s.SMM, s.SMP);
            return;
        }
    }
    // The boxes, like the menu, answer later: the deletions go out only for the node they were asked about.
    juce::Component::SafePointer<NIRD_SG_EDITOR_PROPS> self (this);
    const std::array<int32_t, 4> asked { SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3] };
    // The tile index is kept; the tile count is read again at the answer, which also needs the tile.
    const auto confirm = [self, asked, n] (const juce::String& title, const juce::String& text, std::function<void (NIRD_SG_EDITOR_PROPS&, int)> act)
    {
        sorbel::gui::Prompts::current().askOkCancel (title, text, [self, asked, act, n] (bool ok)
        {
            auto* p = self.getComponent();
            if (! ok || p == nullptr || p->SG_Current == nullptr || ! std::equal (asked.begin(), asked.end(), p->SG_Ident))
                return;
            // Counted again because shapes may have come or gone while the box was open. If tile n
            // no longer exists, nothing is deleted.
            const int count = (int) p->Array->Items.size();
            if (n < count)
                act (*p, count);
        });
    };
    // Null when the parent is another kind of component, in which case the init items do nothing.
    auto* window = dynamic_cast<NIRD_SG_EDITOR_COMMON*> (getParentComponent());
    switch (r)
    {
        case deleteBefore:
            confirm (juce::translate ("Delete Before this shape ?"),
                     "The " + juce::String (n) + " shapes before this one will be deleted.\n\n Press OK to proceed.",
                     [n] (NIRD_SG_EDITOR_PROPS& p, int) { if (n >= 1) p.delete_shapes (n, 0, true); });
            return;
        case deleteOthers:
            confirm (juce::translate ("Delete Other shapes ?"),
                     "The " + juce::String (c - 1) + " other shapes will be deleted.\n\nPress OK to proceed.",
                     [n] (NIRD_SG_EDITOR_PROPS& p, int count)
                     {
                         // The shapes behind n go first, so that n keeps its place. With five
                         // shapes and n = 2, two are deleted at index 3 and then two at index 0.
                         p.delete_shapes (count - 1 - n, n + 1, true);
                         // This call may mark its first record only if the call above had nothing
                         // to delete, so the pair sends one marked record in total.
                         p.delete_shapes (n, 0, count - 1 - n <= 0);
                     });
            return;
        case deleteAfter:
            confirm (juce::translate ("Delete After this shape ?"),
                     "The " + juce::String (c - n - 1) + " shapes after this one will be deleted.\n\n Press OK to proceed.",
                     [n] (NIRD_SG_EDITOR_PROPS& p, int count) { if (count - n >= 1) p.delete_shapes (count - n - 1, n + 1, true); });
            return;
        case duplicate: post_node (cmd::insert_new_shape, 0.0f, n, 0, 0); return;
        case deleteOne: post_node (cmd::delete_shape, 0.0f, n, 1, 0); return;
        case initBottom: case initMiddle: case initTop: case initDiagUp: case initDiagDown:
            if (window != nullptr)
            {
                // Start and end heights of the new line: bottom 0 to 0, middle 0.5 to 0.5, top 1
                // to 1, diagonal up 0 to 1, diagonal down 1 to 0. They go to the window's curve
                // and not to tile n directly.
                const float y1 = r == initBottom || r == initDiagUp ? 0.0f : r == initMiddle ? 0.5f : 1.0f;
                const float y2 = r == initBottom || r == initDiagDown ? 0.0f : r == initMiddle ? 0.5f : 1.0f;
                window->curve.init_curve (y1, y2);
            }
            return;
        case loadShapes: tell_window (5042); return;
        case saveShape: tell_window (5043); return;
        case switchMode: tell_window (5001); return;
        case randomCascade: post_node (cmd::random_math_cascade, 0.0f, 0, 0, 0); return;
        default: return;
    }
}

// The entry point for messages from the panel's own children. Ids 0 and 2 refresh the pencil stamp
// and work without a node; the others need a node and an id from 5000 to 5297. Ids in that range
// which match no case are ignored.
void NIRD_SG_EDITOR_PROPS::handleCommandMessage (int id)
{
    if (id == 0 || id == 2)
    {
        Update_SHAPE_DRAW (id == 2);
        return;
    }
    if (id < 5000 || id > 5297 || SG_Current == nullptr)
        return;
    switch (id)
    {
        case 5000: tell_window (5000); return;
        case 5005: case 5006: case 5007: case 5008: case 5009: case 5010: case 5011: edit_mode (id); return;
        case 5012:
        case 5013:
            tell_window (id);
            post_node (cmd::grid_snap, 0.0f, id == 5012 ? 1 : 0, 0, 0);
            return;
        case 5014: step_division (false, false); return;
        case 5015: step_division (false, true); return;
        case 5016: step_division (true, false); return;
        case 5017: step_division (true, true); return;
        case 5018: set_link (true); return;
        case 5019: set_link (false); return;
        case 5023: case 5024: case 5025: tell_window (id); return;
        case 5026: hover_help(); return;
        case 5027:
            if (morph_badge().Is_Hovered)
                show_help ("SHAPE SELECT", "Morph (SHIFT to see points)", 47);
            return;
        case 5028: show_help ("ADD NEW SHAPE", "duplicate, or right-click(+alt,+shift) to init", 46); return;
        case 5029: show_help ("SHAPE MANAGER", "(Drag to exchange)", 44); return;
        case 5030: show_help ("CLOSE", "(Keyboard ESC if in pref)", 45); return;
        case 5059: case 5060: case 5061:
            tell_window (id);
            flash_all_tiles_green();
            return;
        // The three ids become morph modes 0, 1 and 2.
        case 5062: case 5063: case 5064: post_node (cmd::shape_morph_mode, 0.0f, id - 5062, 0, 0); return;
        // The ids 5223 here and 5261 below are the morph badge's, built in the constructor as 5219
        // and 5257 plus role 4. The first posts its value, the second its release.
        case 5223: post_node (cmd::role_value, morph_badge().Badge_Value, kMorphRole, 0, 0); return;
        case 5261: post_node (cmd::child_property_release, morph_badge().Badge_Value, kMorphRole, 0, 0); return;
        case 5276: add_shape (false); return;
        case 5277: add_shape (true); return;
        case 5282: tile_delete_request(); return;
        case 5288: tile_reorder(); return;
        case 5289: select_tile (false); return;
        case 5290: select_tile (true); return;
        case 5297: tile_rates(); return;
        default:
            break;
    }
    // These edit requests are carried out by the window. The panel passes them on and lights the
    // current tile as a sign that the request was taken.
    if ((id >= 5031 && id <= 5044) || (id >= 5046 && id <= 5056))
    {
        tell_window (id);
        if (id <= 5056)
            flash_current_tile();
    }
}
