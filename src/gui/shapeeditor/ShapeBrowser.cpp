// The shape browser: its lists, layout, painting and timer. What each tile and the node column
// report is turned into records in ShapeBrowserCommands.cpp.
#include "gui/shapeeditor/ShapeBrowser.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/SharedLook.h"
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/ShapeEditorRules.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "gui/shapeeditor/ToolButton.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "shapes/FactoryShapes.h"
#include "shapes/SG.h"

#include <algorithm>

using namespace sorbel::shapeeditor;

namespace
{
// Shows the node's shapes in a column at the right, factory shapes or one set's shapes above, and
// the saved morph sets in pages below. Load_All_Shapes() fills the lists from the factory table
// and the save folder of the node's kind, then sorting gives the set tiles their final numbers.
// Every change of list, page or section ends in resized(), which alone decides what is visible.
// The node column is rebuilt whenever the node changes, while the browser's own tiles keep their
// shapes. A timer polls the modifier keys and switches the sets between loading and trashing.
constexpr int kFactoryShapes = 12;
constexpr int kSortSelectorId = 5115;
}

NIRD_SG_EDITOR_LOAD::NIRD_SG_EDITOR_LOAD (SG* node, fast_Bezier* curves) : Bezier (curves)
{
    Sort_Selector = std::make_unique<NIRD_SG_SELECTOR> (kSortSelectorId, NIRD_SG_SELECTOR::list_mode);
    for (int k = 0; k < kSetOrderCount; ++k)
        Sort_Selector->add_selection (setOrderName (k), {});
    Page_Left = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, false);
    Page_Right = std::make_unique<NIRD_SG_SELECTOR_ARROW> (NIRD_SG_SELECTOR_ARROW::step, true);
    Page_Left->setOpaque (false);
    Page_Right->setOpaque (false);
    Browser_Close_Button = std::make_unique<NIRD_SG_EDITOR_CLOSE>();
    addAndMakeVisible (*Sort_Selector);
    addAndMakeVisible (*Page_Left);
    addAndMakeVisible (*Page_Right);
    addAndMakeVisible (*Browser_Close_Button);

    Sort_Choice = readSortChoice (sortChoiceFile());
    Sort_Selector->set_current_selection (Sort_Choice);

    // Creates the node column that resized() and paint() use without a null test, so it has to run
    // before any layout. The lists stay empty here; Load_All_Shapes() fills them.
    update_SG_Current (node);
    startTimer (10);
}

NIRD_SG_EDITOR_LOAD::~NIRD_SG_EDITOR_LOAD()
{
    stopTimer();
    // The column forgets its items before the node tiles it points to go.
    Shape_Array.reset();
    for (auto& t : Node_Tiles)
        t.reset();
    Delete_All_Shapes();
}

// Gives 0 without a node, so a caller needing to tell "no node" from "first shape" must test
// SG_Current itself.
int NIRD_SG_EDITOR_LOAD::current_shape_index() const noexcept
{
    if (SG_Current == nullptr)
        return 0;
    return currentShapeIndex ((int) SG_Current->shapes.size(), SG_Current->rec->SGC_GUI_CURRENT_IN[4]);
}

// Accepts null: the column is then empty, while SG_Ident and Node_Kind keep the last node's
// values. Saved shapes are not rescanned here, even when the kind changes.
void NIRD_SG_EDITOR_LOAD::update_SG_Current (SG* node)
{
    SG_Current = node;
    if (node != nullptr)
    {
        sorbel::shapeeditor::copyIdentity (*node, SG_Ident);
        Node_Kind = node->rec->SG_MODE;
    }
    rebuild_node_row();
    // The browser's own tiles keep the shapes they show: a set tile stands for its files, not for
    // the node's shape of the same number.
    for (auto* list : { &Factory_Tiles, &Set_Shape_Tiles, &Set_Tiles })
        for (auto& t : *list)
        {
            t->update_SG_Current (node, false);
            // A visible close button would also make the tile paint its grey veil.
            t->Close_Button->setVisible (false);
        }
    resized();
}

void NIRD_SG_EDITOR_LOAD::rebuild_node_row()
{
    // Replacing the column first destroys the old one while the tiles it points to still exist,
    // the same order as in the destructor.
    Shape_Array = std::make_unique<NIRD_ARRAY>();
    addAndMakeVisible (*Shape_Array);
    // Node_Row holds plain pointers, so it must be given the new column on each rebuild or it
    // would point to the destroyed one.
    Node_Row.Array = Shape_Array.get();
    Node_Row.Tiles = &Node_Tiles;
    for (auto& t : Node_Tiles)
        t.reset();
    if (SG_Current == nullptr)
        return;
    // Node_Tiles has a fixed number of slots; shapes beyond it get no tile.
    const int n = juce::jmin ((int) SG_Current->shapes.size(), kNodeSlots);
    for (int k = 0; k < n; ++k)
    {
        auto tile = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (SG_Current, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], k, Bezier);
        tile->update_SG_Current (SG_Current, true);
        // The column gets only a pointer. Node_Tiles owns the tile, and moving the unique_ptr into
        // its slot leaves that address valid.
        Shape_Array->COMP_ADD (tile.get(), k);
        Node_Tiles[(size_t) k] = std::move (tile);
    }
    Shape_Array->refresh_comp_sizes();
}

// The three ids lie 10000 apart: base 40000 and index 3 give 40003, 50003 and 60003. An index must
// stay below 10000 or it would run into the next block. The tile is already a child of the
// browser, but the caller has to keep the returned pointer, as dropping it deletes the tile.
std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER> NIRD_SG_EDITOR_LOAD::make_tile (int index, int pressBase)
{
    auto tile = std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (SG_Current, SG_Ident[0], SG_Ident[1], SG_Ident[2], SG_Ident[3], index, Bezier);
    tile->Browser_Mode = true;
    tile->setInterceptsMouseClicks (true, true);
    tile->Press_Id = pressBase + index;
    tile->Drop_Id = pressBase + 10000 + index;
    tile->Add_Id = pressBase + 20000 + index;
    addAndMakeVisible (*tile);
    return tile;
}

// Leaves the node column and the three counts alone; Load_All_Shapes() sets the counts again after
// its scan.
void NIRD_SG_EDITOR_LOAD::Delete_All_Shapes()
{
    Factory_Tiles.clear();
    Set_Shape_Tiles.clear();
    Set_Tiles.clear();
    User_Shapes.clear();
}

void NIRD_SG_EDITOR_LOAD::Load_All_Shapes()
{
    Delete_All_Shapes();
    // Remembers which kind the lists were read for, since Node_Kind can change later without a
    // rescan.
    Scanned_Kind = Node_Kind;

    for (int i = 0; i < kFactoryShapes; ++i)
    {
        auto tile = make_tile (i, 10000);
        // A local store is enough because the tile makes its own copy.
        NIRD_SHAPE_Store store;
        _fill_factory_shape (&store, i, false, false);
        tile->Update_Shape_from_engine (&store);
        Factory_Tiles.push_back (std::move (tile));
    }
    Factory_Count = (int) Factory_Tiles.size();

    // Kinds beyond the seven have no folder of their own.
    if (Node_Kind >= 0 && Node_Kind < SG_KIND_COUNT)
        User_Shapes = scanUserShapes (saveFolder (Node_Kind));
    User_Count = (int) User_Shapes.size();

    std::vector<juce::String> names;
    names.reserve (User_Shapes.size());
    for (const auto& f : User_Shapes)
        names.push_back (f.name);
    // Grouping looks at the names only and gives lists of indices into User_Shapes. The names are
    // collected in the same order as the shapes, which is what makes those indices valid for both.
    const auto sets = groupMorphSets (names);
    for (int m = 0; m < (int) sets.size(); ++m)
    {
        // The set's first member stands for the whole set: its file gives the tile's path, rating,
        // creation date and name.
        const auto& first = User_Shapes[(size_t) sets[(size_t) m].front()];
        auto tile = make_tile (m, 40000);
        // A rescan while the modifier is still held (after a set went to the trash) keeps the
        // cross on the sets a further press would trash.
        tile->Trash_Mode = Trash_Mode;
        tile->set_preview_Path (first.path);
        tile->Shape_Name = first.name;
        // Each member is copied because the tile takes over the store it is given, while
        // User_Shapes keeps its own.
        for (int member : sets[(size_t) m])
            tile->add_Container_LFO_SHAPE (new NIRD_SHAPE_Store (User_Shapes[(size_t) member].shape.get()));
        // Done once after the last member, so the curve is built from the complete set.
        tile->Update_Shape_to_pixel();
        Set_Tiles.push_back (std::move (tile));
    }
    Set_Count = (int) Set_Tiles.size();

    // The set list was rebuilt: a remembered set number may now name another set, and the set
    // shown above is gone, so the upper section shows the factory shapes again.
    Selected_Set = -1;
    Show_Factory = true;

    SORT_MORPH_SHAPES();
    Top_Row_Y = 0.015f;
    resized();
}

// Reorders the set tiles and then numbers them by position. A choice outside the known orders
// skips the sort but not the numbering.
void NIRD_SG_EDITOR_LOAD::SORT_MORPH_SHAPES()
{
    if (Sort_Choice >= 0 && Sort_Choice < kSetOrderCount)
    {
        // The keys are read once: a file that vanishes during the sort cannot change its place.
        struct Keyed
        {
            SetSortKey key;
            std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER> tile;
        };
        std::vector<Keyed> keyed;
        keyed.reserve (Set_Tiles.size());
        // File dates are read only for the two orders that use them; otherwise the key stays 0.
        const bool byDate = Sort_Choice == 0 || Sort_Choice == 1;
        for (auto& t : Set_Tiles)
        {
            SetSortKey k;
            k.created_ms = byDate ? fileCreationMs (juce::File (t->Preview_Path)) : 0;
            k.rating = t->Rating;
            k.shape_count = t->Morph_Node != nullptr && ! t->Morph_Node->shapes.empty() ? (int) t->Morph_Node->shapes.size() : 1;
            // Moving the tile out leaves a null slot in Set_Tiles until the loop after the sort
            // puts a tile back into each one.
            keyed.push_back ({ k, std::move (t) });
        }
        const int order = Sort_Choice;
        // The comparison must be a strict ordering, as std::sort requires. Sets with equal keys
        // may end up in either order.
        std::sort (keyed.begin(), keyed.end(), [order] (const Keyed& a, const Keyed& b) { return setGoesBefore (order, a.key, b.key); });
        for (size_t p = 0; p < keyed.size(); ++p)
            Set_Tiles[p] = std::move (keyed[p].tile);
    }
    // The ids carry the position, so they must follow every sort: a tile moved from place 5 to
    // place 0 changes from 40005 to 40000. The bases have to match those in make_tile().
    for (int p = 0; p < (int) Set_Tiles.size(); ++p)
    {
        auto& t = *Set_Tiles[(size_t) p];
        t.Tile_Index = p;
        t.Press_Id = 40000 + p;
        t.Drop_Id = 50000 + p;
        t.Add_Id = 60000 + p;
    }
    resized();
}

// Lays a list out in rows from `top`, a fraction of the height. Only a paged list changes Page,
// Last_Page and Per_Page, so the upper lists can't disturb the sets' paging.
void NIRD_SG_EDITOR_LOAD::resize_shapes (TileList& list, bool paged, float top)
{
    if (list.empty())
        return;
    const int W = getWidth(), H = getHeight();
    // Sizes come from the tile width in whole pixels: d = 90 gives rows 62 apart and tiles 60
    // high.
    const int d = (int) ((float) W * (Tile_Area_Fraction - 0.046f)) / kRowTiles;
    const int q = d * 207 / 300;
    const int f = 2 * d / 3;
    const int y0 = (int) ((float) H * (top + 0.03f + 0.02f));
    const int count = (int) list.size();
    int first = 0;
    if (paged)
    {
        // Starts at 1 so the division below can't be by zero, even when no row fits. With y0 =
        // 300, f = 60, q = 62 and H = 500 the rows end at 360, 422, 484 and 546, so three rows
        // make a page.
        Per_Page = 1;
        for (int j = 0; j < count; ++j)
            if (y0 + f + q * (j / kRowTiles) < H)
                Per_Page = j + 1;
        if (Per_Page < count)
        {
            // Pages count from 0: 50 tiles at 24 a page give 49 / 24 = 2, three pages, while 48
            // give 1. A page that no longer exists after a resize or rescan falls back to the
            // first.
            Last_Page = (count - 1) / Per_Page;
            if (Page > Last_Page)
                Page = 0;
        }
        else
            Page = Last_Page = 0;
        first = Page * Per_Page;
    }
    // Everything is hidden first, because the loop below never reaches the tiles of earlier pages.
    for (auto& t : list)
        t->setVisible (false);
    for (int k = 0; first + k < count; ++k)
    {
        auto& t = *list[(size_t) (first + k)];
        const int r = k / kRowTiles, c = k % kRowTiles;
        const int y = y0 + q * r;
        if (y + f < H && (! paged || k < Per_Page))
        {
            t.setBounds (c * d, y, d, f);
            t.setVisible (true);
        }
        else
            t.setBounds (0, 0, d, f);
    }
}

// The empty-size test also protects the divisions by width and height below. The order matters:
// the row positions and Tile_Area_Fraction are set before resize_shapes() reads them.
void NIRD_SG_EDITOR_LOAD::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    const float fw = (float) W, fh = (float) H;
    Top_Row_Y = 0.015f;
    if (! Factory_Tiles.empty())
    {
        const int P = W / kRowTiles * 207 / 300;
        // Rounds up to whole rows. Two rows of 62 pixels at a height of 1000 put the lower section
        // at 0.124 + 0.095 = 0.219.
        const int R = ((int) Factory_Tiles.size() - 1) / kRowTiles + 1;
        Lower_Row_Y = (float) (P * R) / fh + 0.045f + 0.05f;
    }
    else
        Lower_Row_Y = 0.045f;

    const int closeSize = juce::roundToInt (0.0405f * fh);
    Browser_Close_Button->setBounds (W - juce::roundToInt (0.045f * fh), juce::roundToInt (0.01f * fh), closeSize, closeSize);

    // The width kept for the node column depends on the height: 1000 gives 123 pixels, which at a
    // width of 1600 leaves a fraction of about 0.92 for the tiles.
    const float L = (float) juce::roundToInt (0.82f * fh) / 10.0f * 1.5f;
    Tile_Area_Fraction = (fw - L) / fw;
    Shape_Array->setBounds (juce::roundToInt (Tile_Area_Fraction * fw), juce::roundToInt (0.09f * fh),
                            juce::roundToInt ((1.0f - Tile_Area_Fraction) * fw), (int) (L * 10.0f / 1.48f));

    Sort_Selector->setBounds (juce::roundToInt (0.197f * fw), juce::roundToInt (Lower_Row_Y * fh), juce::roundToInt (0.136f * fw),
                              juce::roundToInt (0.0435f * fh));
    const int arrow = juce::roundToInt (0.03f * fh);
    const int arrowY = juce::roundToInt ((Lower_Row_Y + 0.005f) * fh);
    Page_Left->setBounds (juce::roundToInt (0.0995f * fw), arrowY, arrow, arrow);
    Page_Right->setBounds (juce::roundToInt (0.11415f * fw), arrowY, arrow, arrow);

    resize_shapes (Factory_Tiles, false, Top_Row_Y);
    resize_shapes (Set_Shape_Tiles, false, Top_Row_Y);
    // Only the sets page; with none there is one page.
    if (Set_Tiles.empty())
        Page = Last_Page = 0;
    resize_shapes (Set_Tiles, true, Lower_Row_Y);

    // Both upper lists were laid out in the same place, so one of them is hidden here. Combining
    // with isVisible() keeps hidden the tiles that resize_shapes() found no room for.
    for (auto& t : Factory_Tiles)
        t->setVisible (Show_Factory && t->isVisible());
    for (auto& t : Set_Shape_Tiles)
        t->setVisible (! Show_Factory && t->isVisible());

    // Comes after the sets' layout, which settles Page and Last_Page. The first page has no left
    // arrow and the last no right one.
    Page_Left->setVisible (Last_Page > 0 && Page > 0);
    Page_Right->setVisible (Last_Page > 0 && Page < Last_Page);
}

void NIRD_SG_EDITOR_LOAD::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    const float fw = (float) W, fh = (float) H;
    g.fillAll (juce::Colour (0xff282828));

    const auto grey = juce::Colour (0xbf808080);
    g.setColour (grey);
    const auto a = Shape_Array->getBounds().toFloat();
    const float e = 0.12f * a.getWidth();
    g.drawRoundedRectangle (a.getX() - e, a.getY() - e, juce::jmax (0.0f, a.getWidth() + 2 * e), juce::jmax (0.0f, a.getHeight() + 2 * e), e,
                            0.5f * e);
    const float t = fh / 13.0f;
    // Eleven arrows point at the node column, spaced by a thirteenth of the height: at 1300 they
    // lie from 150 to 1150.
    for (int k = 1; k <= 11; ++k)
    {
        const float y = ((float) k + 0.5f) * t;
        const juce::Line<float> arrow (fw - 1.78f * a.getWidth(), y, fw - 1.3f * a.getWidth(), y);
        g.drawArrow (arrow, 0.2f * t, 0.5f * t, 0.5f * arrow.getLength());
    }
    const int textH = juce::roundToInt (0.2f * fh);
    g.setFont (sorbel::gui::substitutedFont ("Arial Narrow", "Regular", 0.25f * (float) textH));
    g.drawText (TRANS ("Double click to load, or drag here"), juce::roundToInt (0.55f * fw), juce::roundToInt (0.129f * fh),
                juce::roundToInt (0.28f * fw), textH, juce::Justification::centredRight, true);
    if (Trash_Mode)
    {
        g.setColour (juce::Colour (0xffff8b8b));
        g.drawText (TRANS ("Click to move to trash"), juce::roundToInt (0.44f * fw), juce::roundToInt (0.129f * fh),
                    juce::roundToInt (0.28f * fw), textH, juce::Justification::centredLeft, true);
    }

    const int T = juce::roundToInt (0.03f * fh);
    // Returns the header's y so that the page number and the sort label can share its line. It
    // also leaves its font set, which those two texts use.
    const auto header = [&] (float Y, const juce::String& text)
    {
        const int y = juce::roundToInt ((Y + 0.005f) * fh);
        g.setColour (juce::Colour (0xffb5b5b5));
        g.fillRoundedRectangle ((float) juce::roundToInt (0.005f * fw), (float) y, (float) juce::roundToInt (0.121f * fw), (float) T,
                                0.125f * (float) T);
        g.setColour (juce::Colours::black);
        g.setFont (sorbel::gui::substitutedFont ("Tahoma", "Regular", 0.9f * (float) T));
        g.drawText (TRANS (text), juce::roundToInt (0.01f * fw), y, juce::roundToInt (0.121f * fw), T, juce::Justification::centredLeft, false);
        return y;
    };
    if (Factory_Count > 0)
        header (Top_Row_Y, "Factory / Individual Shapes");
    if (User_Count > 0)
    {
        const int y = header (Lower_Row_Y, "Morphings ");
        const int w = juce::roundToInt (0.121f * fw);
        g.setColour (juce::Colour (0xe0ffffff));
        // Page counts from 0 but is shown from 1, so the first of three pages reads "1/3".
        g.drawText (juce::String (Page + 1) + "/" + juce::String (Last_Page + 1), juce::roundToInt (0.1314f * fw), y, w, T,
                    juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (0xb2ffffff));
        g.drawText (TRANS ("Sort by"), juce::roundToInt (0.165f * fw), y, w, T, juce::Justification::centredLeft, false);
    }
}

// Any of the four keys counts. Returning when nothing changed matters because the timer calls this
// every 10 ms and would otherwise repaint all sets each time. The tiles get the flag too, as they
// draw the cross under the pointer themselves.
void NIRD_SG_EDITOR_LOAD::follow_modifiers()
{
    const auto m = sorbel::gui::polledModifiers();
    const bool held = m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
    if (held == Trash_Mode)
        return;
    Trash_Mode = held;
    for (auto& t : Set_Tiles)
    {
        t->Trash_Mode = held;
        t->repaint();
    }
    repaint();
}

void NIRD_SG_EDITOR_LOAD::timerCallback()
{
    // While hidden, the browser keeps its last Trash_Mode and catches up on the first tick after
    // it shows again.
    if (isShowing())
        follow_modifiers();
}

// A press on the browser's free area drops the chosen set and brings the factory shapes back;
// resized() is what makes the switch visible.
void NIRD_SG_EDITOR_LOAD::mouseDown (const juce::MouseEvent&)
{
    clear_highlights (true);
    Selected_Set = -1;
    Show_Factory = true;
    resized();
}
