// The shape browser without a screen, in a temporary HOME whose shape folders hold files written
// by the project's own writer: the lists a scan builds, the five set orders and "SORT.txt", what
// the tiles and the node column report turned into records (the oracle), a set moved to an
// injected trash, the rating stars, paging, and a set played by the interface clock.
#include "gui/kit/Modifiers.h"
#include "gui/kit/SystemActions.h"
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/shapeeditor/ShapeBrowser.h"
#include "gui/shapeeditor/ShapeFiles.h"
#include "gui/topbar/NIRD_SG_SELECTOR.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "shapes/FactoryShapes.h"
#include "shapes/SG.h"
#include "shapes/ShapeTestSupport.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace sorbel::shapeeditor;

namespace
{
namespace cmd = sorbel::cmd;

// A plain copy of one queued post, taken before the post and its payload are deleted, so a test
// can compare it afterwards. Fields that do not belong to the post's id keep their defaults:
// `shapes` stays -1, which tells "no node payload" apart from a node with no shapes.
struct Record
{
    int id;
    // For a replace, a selection and a delete `e` is the index of the shape concerned; for a
    // reorder it is the number of entries in the order.
    int a, e;
    int shapes = -1;            // 1063: the shapes of the node payload
    std::vector<float> first_y; // 1059, 1067: the y1 of every segment of the shape payload
    std::vector<int> order;     // 1071
};

// A node copy of `count` shapes, shape k one segment from 0.1 k to 1.
std::unique_ptr<SG> nodeOf (int count, int kind = SG_KIND_LFO, float morph = 0.0f)
{
    // The shapes differ in their first y (0, 0.1, 0.2 ...), so a shape can be told by its values.
    // The morph value and the shapes are both in place before `Update_Morph` runs, because the
    // current shape follows from the two together: 0.5 over three shapes is 0.5 * 2 = shape 1.
    auto n = std::make_unique<SG>();
    auto& r = *n->rec;
    r.ID_RK = 0;
    r.ID_LV = 1;
    r.ID_FX = 2;
    r.ID_SG = 3;
    r.SG_MODE = kind;
    r.SGC_GUI_CURRENT_IN[4] = morph;
    n->shapes.clear();
    for (int k = 0; k < count; ++k)
    {
        auto s = std::make_unique<NIRD_SHAPE_Store>();
        s->push_segment ({ 0.0f, 0.1f * (float) k, 0.5f, 0.5f, 1.0f, 1.0f });
        n->shapes.push_back (std::move (s));
    }
    n->Update_Morph();
    return n;
}

// A one-shape file through the project's writer: a flat line at `level`.
void writeShape (const juce::File& file, float level)
{
    // The node is emptied first so that the pushed shape has index 0, the index handed to the
    // writer. The level stands at both ends of the segment, so a single y1 read back identifies
    // the file it came from.
    SG node;
    node.shapes.clear();
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    s->push_segment ({ 0.0f, level, 0.5f, 0.5f, 1.0f, level });
    node.shapes.push_back (std::move (s));
    auto path = file.getFullPathName();
    node.Save_Shape_to_Path (path, 0);
}

juce::File freshFolder (int kind)
{
    // Wipes what an earlier test left in this kind's folder, since the tests count files and sets
    // exactly.
    const auto folder = saveFolder (kind);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// A set of `size` files "stem_0".."stem_{size-1}", levels 0, 1/(size-1) ...
void writeSet (const juce::File& folder, const juce::String& stem, int size)
{
    // Three files get the levels 0, 0.5 and 1. A set of one has no range to divide (0 / 0), so its
    // single file takes 0.5.
    for (int k = 0; k < size; ++k)
        writeShape (folder.getChildFile (stem + "_" + juce::String (k) + ".xml"), size > 1 ? (float) k / (float) (size - 1) : 0.5f);
}

juce::String textOf (const juce::File& f)
{
    // Takes the bytes as they are, so a stray line end in a written file would make a comparison
    // fail. A file that is missing gives an empty string.
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m.toString();
}

// Replaces the modifier keys the interface sees for as long as the object lives. The source reads
// the shared `held`, and the destructor removes whatever source is installed, so two of these must
// not overlap: let one go out of scope before making the next.
struct Keys
{
    explicit Keys (int flags)
    {
        held = flags;
        sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (held); });
    }
    ~Keys() { sorbel::gui::setModifierSource (nullptr); }
    static inline int held = 0;
};

// Stands in for the window around the browser. It passes presses in as command ids and collects
// the two things that come out: the command messages sent to the parent, in `got`, and the posts
// queued for the node, through `records()`.
struct BrowserWindow : juce::Component
{
    explicit BrowserWindow (std::unique_ptr<SG> n, int w = 1300, int h = 700) : node (std::move (n)), browser (node.get(), &shape_test::tables())
    {
        setSize (w, h);
        addAndMakeVisible (browser);
        browser.setBounds (0, 0, w, h);
    }
    // Keeps the id and does nothing else, so a request to close is seen by the test but leaves the
    // browser in place for further steps.
    void handleCommandMessage (int id) override { got.push_back (id); }

    // Posted command messages arrive through the message loop, not during the call that posts
    // them. Several short rounds also deliver what is posted while an earlier message is being
    // handled.
    static void pump()
    {
        for (int i = 0; i < 4; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    // Empties the list on return, so the next call reports what came since. `records()` pumps too
    // but leaves `got` alone, which is why a test can read the records first and still find the
    // close message here.
    std::vector<int> messages()
    {
        pump();
        auto out = got;
        got.clear();
        return out;
    }
    // Takes the queued posts out of the browser, copies what the tests compare and deletes them. A
    // second call without a new action therefore returns an empty list.
    std::vector<Record> records()
    {
        pump();
        std::vector<COMMAND_POST*> out;
        browser.fill_all_posts (&out);
        std::vector<Record> list;
        for (auto* r : out)
        {
            Record c { r->id, r->a, r->e, -1, {}, {} };
            // The payload is an untyped pointer, so the id decides what it may be cast to. Reading
            // it under another id would treat one type's memory as another's.
            if (r->id == cmd::copy_node_shapes && r->payload != nullptr)
                c.shapes = (int) static_cast<const SG*> (r->payload)->shapes.size();
            if ((r->id == cmd::replace_shape || r->id == cmd::append_shape) && r->payload != nullptr)
                for (const auto& s : static_cast<const NIRD_SHAPE_Store*> (r->payload)->segments())
                    c.first_y.push_back (s.y1);
            // The order arrives as a bare int array with no length of its own; `e` gives the
            // number of entries.
            if (r->id == cmd::reorder_shapes && r->payload != nullptr)
                c.order.assign (static_cast<const int*> (r->payload), static_cast<const int*> (r->payload) + r->e);
            list.push_back (c);
        }
        // The posts belong to the caller once they are handed out. They go here, after the last
        // read of a payload; the copied records hold no pointer into them.
        sorbel::CommandExchange::deleteAll (out);
        return list;
    }
    // Lists the names in tile order, so comparing the result checks the sort as well as the
    // content. A set goes by its first file's name, such as "Pair_0".
    std::vector<juce::String> setNames() const
    {
        std::vector<juce::String> v;
        for (const auto& t : browser.Set_Tiles)
            v.push_back (t->Shape_Name);
        return v;
    }
    // Gives -1 for an unknown name. Callers use the result directly as an index or add it to a
    // command id, so ask for a set the test has made.
    int setIndex (const juce::String& name) const
    {
        for (int k = 0; k < (int) browser.Set_Tiles.size(); ++k)
            if (browser.Set_Tiles[(size_t) k]->Shape_Name == name)
                return k;
        return -1;
    }
    // Builds a left press whose down position and time equal the current ones, so it counts as a
    // click without any drag. The result is handed straight to a component's mouse method, with no
    // real pointer involved.
    juce::MouseEvent event (juce::Component& c, juce::Point<int> at, int clicks = 1) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 at.toFloat(), now, clicks, false);
    }

    // Declared before `browser`, which is built with a pointer to this node. Members are destroyed
    // in reverse order, so the node also outlives the browser.
    std::unique_ptr<SG> node;
    NIRD_SG_EDITOR_LOAD browser;
    std::vector<int> got;
};
}

TEST (ShapeBrowser, ScanListsFactoryShapesAndTheSetsOfTheKindsFolder)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    const auto seq = freshFolder (SG_KIND_SEQ);
    freshFolder (SG_KIND_ENV);
    for (const char* name : { "Lead_0", "Lead_2", "Lead_10", "lead_1", "Solo_0", "Loose" })
        writeShape (lfo.getChildFile (juce::String (name) + ".xml"), 0.5f);
    writeSet (seq, "Step", 3);

    struct Case
    {
        int kind;
        int users, sets;
    };
    // Kinds 0, 1, 4, 5 and 6 find the six LFO files, which form two sets: Lead_0 with Lead_2, and
    // Solo_0 alone. Kind 2 finds the three Step files, kind 3 an empty folder, and the unknown
    // kind 9 has no user shapes. The twelve factory shapes are there for each of them.
    for (const Case c : { Case { 0, 6, 2 }, Case { 1, 6, 2 }, Case { 2, 3, 1 }, Case { 3, 0, 0 }, Case { 4, 6, 2 }, Case { 5, 6, 2 },
                          Case { 6, 6, 2 }, Case { 9, 0, 0 } })
    {
        BrowserWindow w (nodeOf (2, c.kind));
        EXPECT_TRUE (w.browser.Factory_Tiles.empty()) << "nothing before the first scan";
        w.browser.Load_All_Shapes();
        EXPECT_EQ (w.browser.Factory_Count, 12) << c.kind;
        EXPECT_EQ (w.browser.User_Count, c.users) << c.kind;
        EXPECT_EQ (w.browser.Set_Count, c.sets) << c.kind;
    }

    BrowserWindow w (nodeOf (2));
    // Order 3 puts the smallest set first, which fixes the expected list without depending on
    // creation times: Solo has one member, Lead two.
    w.browser.Sort_Choice = 3;
    w.browser.Load_All_Shapes();
    // Lead_10 and lead_1 join nothing: Lead is a set of two.
    ASSERT_EQ (w.setNames(), (std::vector<juce::String> { "Solo_0", "Lead_0" }));
    EXPECT_EQ (w.browser.Set_Tiles[1]->Morph_Node->shapes.size(), 2u);
    EXPECT_EQ (w.browser.Set_Tiles[1]->Preview_Path, lfo.getChildFile ("Lead_0.xml").getFullPathName());
    // Factory tile i shows factory shape i.
    for (int i = 0; i < 12; ++i)
    {
        NIRD_SHAPE_Store expected;
        _fill_factory_shape (&expected, i, false, false);
        const auto& tile = *w.browser.Factory_Tiles[(size_t) i];
        EXPECT_EQ (tile.Tile_Shape->segment_count(), expected.segment_count()) << i;
        // An id carries both the action and the tile: ten thousand per action plus the index, so
        // 20004 is a drop of factory tile 4. Set tiles use 40000, 50000 and 60000 in the same way.
        EXPECT_EQ (tile.Press_Id, 10000 + i);
        EXPECT_EQ (tile.Drop_Id, 20000 + i);
        EXPECT_EQ (tile.Add_Id, 30000 + i);
        EXPECT_TRUE (tile.Browser_Mode);
    }
}

TEST (ShapeBrowser, SetsFollowTheFiveOrdersAndTheChoiceIsKept)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    // Made oldest first, a little apart so their creation times differ.
    writeSet (lfo, "One", 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    writeSet (lfo, "Five", 5);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    writeSet (lfo, "Three", 3);
    lfo.getChildFile ("Five_0.txt").replaceWithText ("4");
    lfo.getChildFile ("One_0.txt").replaceWithText ("2");

    const auto sortFile = sortChoiceFile();
    // Must go before the window is built: the choice is already read by the time the constructor
    // returns, before any scan.
    sortFile.deleteRecursively();
    BrowserWindow w (nodeOf (2));
    EXPECT_EQ (w.browser.Sort_Choice, 0);
    w.browser.Load_All_Shapes();

    struct Case
    {
        int choice;
        std::vector<juce::String> names;
    };
    // In turn: newest first, oldest first, best rated first, fewest shapes first, most shapes
    // first. The ratings are Five 4, One 2 and Three none, which counts as 0. The sets were made
    // in the order One, Five, Three.
    const Case cases[] = {
        { 0, { "Three_0", "Five_0", "One_0" } },
        { 1, { "One_0", "Five_0", "Three_0" } },
        { 2, { "Five_0", "One_0", "Three_0" } },
        { 3, { "One_0", "Three_0", "Five_0" } },
        { 4, { "Five_0", "Three_0", "One_0" } },
    };
    for (const auto& c : cases)
    {
        // Sets the selector's entry by hand and then sends the id it reports with, so the browser
        // takes the new choice from the selector, sorts and saves.
        w.browser.Sort_Selector->entry_index = c.choice;
        w.browser.handleCommandMessage (5115);
        EXPECT_EQ (w.browser.Sort_Choice, c.choice);
        EXPECT_EQ (w.setNames(), c.names) << c.choice;
        // The index and the three ids must follow the tile to its new place. With stale ids a
        // press on one tile would act on the set now standing at its old position.
        for (int p = 0; p < 3; ++p)
        {
            const auto& t = *w.browser.Set_Tiles[(size_t) p];
            EXPECT_EQ (t.Tile_Index, p);
            EXPECT_EQ (t.Press_Id, 40000 + p);
            EXPECT_EQ (t.Drop_Id, 50000 + p);
            EXPECT_EQ (t.Add_Id, 60000 + p);
        }
        // Entry 0 was already the choice when the loop began, so that first round is no change and
        // writes no file to compare with.
        if (c.choice > 0)
        {
            EXPECT_EQ (textOf (sortFile), juce::String (c.choice));
        }
    }
    // The same entry again writes nothing.
    sortFile.deleteFile();
    w.browser.handleCommandMessage (5115);
    EXPECT_FALSE (sortFile.exists());

    // A set whose first file vanished counts as the oldest: last when newest first, first when oldest first.
    lfo.getChildFile ("Three_0.xml").deleteFile();
    w.browser.Sort_Choice = 0;
    // Sorts the existing tiles without a scan. A scan would drop the set altogether, because files
    // without a "_0" member form none.
    w.browser.SORT_MORPH_SHAPES();
    EXPECT_EQ (w.setNames(), (std::vector<juce::String> { "Five_0", "One_0", "Three_0" }));
    w.browser.Sort_Choice = 1;
    w.browser.SORT_MORPH_SHAPES();
    EXPECT_EQ (w.setNames(), (std::vector<juce::String> { "Three_0", "One_0", "Five_0" }));
}

TEST (ShapeBrowser, TheSortFileIsReadAsAPersonWouldAndAFolderIsLeftAlone)
{
    const auto sortFile = sortChoiceFile();
    struct Case
    {
        const char* text; // null: a folder
        int choice;
    };
    // "9" is a valid number but lies outside the five orders, so it falls back to 0 just as text
    // does.
    for (const Case c : { Case { "2 \n", 2 }, Case { "4", 4 }, Case { "letters", 0 }, Case { "9", 0 }, Case { nullptr, 0 } })
    {
        sortFile.deleteRecursively();
        if (c.text != nullptr)
            sortFile.replaceWithText (c.text, false, false, nullptr);
        else
            sortFile.createDirectory();
        BrowserWindow w (nodeOf (1));
        EXPECT_EQ (w.browser.Sort_Choice, c.choice) << (c.text ? c.text : "folder");
        EXPECT_EQ (w.browser.Sort_Selector->entry_index, c.choice);
        // The entry has to differ from the one just read, because choosing the same one again
        // writes nothing and the file check below would prove nothing.
        w.browser.Sort_Selector->entry_index = c.choice == 3 ? 1 : 3;
        w.browser.handleCommandMessage (5115);
        if (c.text == nullptr)
            EXPECT_TRUE (sortFile.isDirectory());
        else
            EXPECT_EQ (textOf (sortFile), juce::String (w.browser.Sort_Choice));
    }
    sortFile.deleteRecursively();
}

TEST (ShapeBrowser, TileAndColumnReportsBecomeRecords)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    writeSet (lfo, "Pair", 2);
    BrowserWindow w (nodeOf (3, SG_KIND_LFO, 0.5f));
    w.browser.Load_All_Shapes();
    // Drains whatever building and scanning queued, so the counts below cover the presses alone.
    w.records();

    NIRD_SHAPE_Store factory4;
    _fill_factory_shape (&factory4, 4, false, false);
    std::vector<float> factoryY;
    for (const auto& s : factory4.segments())
        factoryY.push_back (s.y1);

    // A factory tile dropped on a node tile replaces the current shape (morph 0.5 of 3: shape 1).
    w.browser.handleCommandMessage (20004);
    auto r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, cmd::replace_shape);
    EXPECT_EQ (r[0].e, 1);
    EXPECT_EQ (r[0].a, 0);
    EXPECT_EQ (r[0].first_y, factoryY);
    EXPECT_TRUE (w.browser.Factory_Tiles[4]->Highlighted);

    // A double click appends; not to a node of ten shapes.
    w.browser.handleCommandMessage (30004);
    r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, cmd::append_shape);
    EXPECT_EQ (r[0].first_y, factoryY);

    // A set dropped on the column replaces all shapes; a double click also closes the browser.
    w.browser.handleCommandMessage (50000);
    r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, cmd::copy_node_shapes);
    EXPECT_EQ (r[0].shapes, 2);
    EXPECT_FALSE (w.browser.Show_Factory);
    EXPECT_EQ (w.browser.Selected_Set, 0);
    EXPECT_EQ (w.browser.Set_Shape_Tiles.size(), 2u);
    EXPECT_TRUE (w.messages().empty());
    w.browser.handleCommandMessage (60000);
    r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, cmd::copy_node_shapes);
    EXPECT_EQ (w.messages(), (std::vector<int> { 5306 }));

    // With a set shown above, a double click adds the set's shape.
    w.browser.handleCommandMessage (30001);
    r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].first_y, (std::vector<float> { 1.0f }));
    EXPECT_FALSE (w.browser.Show_Factory);
    // A press on the ground goes back to the factory shapes.
    w.browser.mouseDown (w.event (w.browser, { 5, 5 }));
    EXPECT_TRUE (w.browser.Show_Factory);
    EXPECT_EQ (w.browser.Selected_Set, -1);

    // The close cross.
    w.browser.handleCommandMessage (5000);
    EXPECT_EQ (w.messages(), (std::vector<int> { 5306 }));

    // The column: a click selects, a reorder sends the order, a cross deletes the flagged tile.
    auto& a = *w.browser.Shape_Array;
    // Still three tiles: the posts above ask for changes to the node, and this copy of it has not
    // been altered by them.
    ASSERT_EQ (a.Items.size(), 3u);
    // The column leaves its result in its own fields and then reports by id, so the test fills the
    // fields first. 5289 reads the clicked index, 5288 the order and its count, and 5282 looks for
    // a tile flagged for deletion.
    a.Clicked_Index = 2;
    w.browser.handleCommandMessage (5289);
    a.Unit_Order[0] = 1;
    a.Unit_Order[1] = 2;
    a.Unit_Order[2] = 0;
    a.Unit_Order_Count = 3;
    w.browser.handleCommandMessage (5288);
    w.browser.Node_Tiles[1]->Delete_Pending = true;
    w.browser.handleCommandMessage (5282);
    r = w.records();
    ASSERT_EQ (r.size(), 3u);
    EXPECT_EQ (r[0].id, cmd::pattern_select_shape);
    EXPECT_EQ (r[0].e, 2);
    EXPECT_EQ (r[1].id, cmd::reorder_shapes);
    EXPECT_EQ (r[1].order, (std::vector<int> { 1, 2, 0 }));
    EXPECT_EQ (r[2].id, cmd::delete_shape);
    EXPECT_EQ (r[2].e, 1);
    // The flag is used up by the delete. Left standing, it would make the next 5282 ask for the
    // same deletion again.
    EXPECT_FALSE (w.browser.Node_Tiles[1]->Delete_Pending);

    // Nothing for ids beyond the lists, a click on empty space, nothing flagged.
    for (int id : { 10012, 20050, 30012, 40001, 50009, 60001, 5284 })
        w.browser.handleCommandMessage (id);
    a.Clicked_Index = -1;
    w.browser.handleCommandMessage (5289);
    w.browser.handleCommandMessage (5282);
    EXPECT_TRUE (w.records().empty());
    EXPECT_TRUE (w.messages().empty());
}

// A node keeps between one and ten shapes. The browser checks this before it queues a post, so at
// a limit no record appears at all.
TEST (ShapeBrowser, NodeLimitsGuardAddDeleteAndReorder)
{
    freshFolder (SG_KIND_LFO);
    {
        BrowserWindow w (nodeOf (10));
        w.browser.Load_All_Shapes();
        w.browser.handleCommandMessage (30000);
        EXPECT_TRUE (w.records().empty()) << "a node of ten shapes takes no more";
    }
    BrowserWindow w (nodeOf (1));
    w.browser.Load_All_Shapes();
    ASSERT_EQ (w.browser.Shape_Array->Items.size(), 1u);
    w.browser.Node_Tiles[0]->Delete_Pending = true;
    w.browser.handleCommandMessage (5282);
    // With a single tile there is no other order to send, so this reorder is dropped as well.
    w.browser.Shape_Array->Unit_Order_Count = 1;
    w.browser.handleCommandMessage (5288);
    EXPECT_TRUE (w.records().empty()) << "the last shape stays";
}

TEST (ShapeBrowser, AHeldModifierTrashesTheSetsFirstFileAndRescans)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    writeSet (lfo, "Pad", 3);
    writeSet (lfo, "Bass", 2);
    lfo.getChildFile ("Pad_0.txt").replaceWithText ("3");
    const auto trash = lfo.getSiblingFile ("BrowserTrash");
    trash.deleteRecursively();
    trash.createDirectory();
    // The trash function is shared by the whole program. It is put back at the end, since the
    // replacement refers to the local `trash` folder and later tests need the original.
    const auto saved = sorbel::gui::system_actions::move_to_trash;
    sorbel::gui::system_actions::move_to_trash = [&] (const juce::File& f) { return f.moveFileTo (trash.getChildFile (f.getFileName())); };

    BrowserWindow w (nodeOf (2));
    w.browser.Load_All_Shapes();
    ASSERT_EQ (w.browser.Set_Count, 2);
    const int pad = w.setIndex ("Pad_0");
    {
        Keys shift (juce::ModifierKeys::shiftModifier);
        // Changing the source alone alters nothing on view; the browser picks up the held keys
        // when this runs and passes the mode on to its set tiles.
        w.browser.follow_modifiers();
        EXPECT_TRUE (w.browser.Trash_Mode);
        for (const auto& t : w.browser.Set_Tiles)
            EXPECT_TRUE (t->Trash_Mode);
        w.browser.handleCommandMessage (40000 + pad);
        // The sets the rescan made still show the cross a further press would act on.
        ASSERT_EQ (w.browser.Set_Tiles.size(), 1u);
        EXPECT_TRUE (w.browser.Set_Tiles[0]->Trash_Mode);
    }
    EXPECT_TRUE (trash.getChildFile ("Pad_0.xml").existsAsFile());
    EXPECT_EQ (textOf (trash.getChildFile ("Pad_0.txt")), "3");
    EXPECT_TRUE (lfo.getChildFile ("Pad_1.xml").existsAsFile());
    EXPECT_TRUE (lfo.getChildFile ("Pad_2.xml").existsAsFile());
    // Pad_1 and Pad_2 stay on disk but no longer form a set without Pad_0. They still count as
    // user shapes, which with the two Bass files makes four.
    EXPECT_EQ (w.setNames(), (std::vector<juce::String> { "Bass_0" }));
    EXPECT_EQ (w.browser.User_Count, 4);
    EXPECT_TRUE (w.records().empty());

    // Installs a source that reports no keys, so the result does not depend on the real keyboard.
    // The shift source above is gone by now, as the two may not overlap.
    Keys none (0);
    w.browser.follow_modifiers();
    EXPECT_FALSE (w.browser.Trash_Mode);
    EXPECT_FALSE (w.browser.Set_Tiles[0]->Trash_Mode);
    // Without the modifier a press selects the set instead.
    w.browser.handleCommandMessage (40000);
    EXPECT_TRUE (lfo.getChildFile ("Bass_0.xml").existsAsFile());
    EXPECT_EQ (w.browser.Selected_Set, 0);
    sorbel::gui::system_actions::move_to_trash = saved;
}

TEST (ShapeBrowser, StarsWriteTheRatingAndTheSameStarClearsIt)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    writeSet (lfo, "Keys", 2);
    BrowserWindow w (nodeOf (1));
    w.browser.Load_All_Shapes();
    auto& tile = *w.browser.Set_Tiles[0];
    // The star positions are computed from the width, so the tile must have been laid out first.
    ASSERT_GT (tile.getWidth(), 20);
    // The star centres are spaced a sixth of the width apart. On a tile 90 wide b is 15, so star 3
    // is pressed at x 45 and y 13.
    const int b = juce::roundToInt ((float) tile.getWidth() / 6.0f);
    const juce::Point<int> star3 (3 * b, juce::roundToInt (0.88f * (float) b));
    const auto ratingFile = lfo.getChildFile ("Keys_0.txt");

    tile.mouseDown (w.event (tile, star3));
    EXPECT_EQ (tile.Rating, 3);
    EXPECT_EQ (textOf (ratingFile), "3");
    tile.mouseDown (w.event (tile, star3));
    EXPECT_EQ (tile.Rating, 0);
    EXPECT_FALSE (ratingFile.exists());
    // A star press is no tile press: nothing reached the browser.
    EXPECT_TRUE (w.records().empty());
    EXPECT_EQ (w.browser.Selected_Set, -1);

    // A rescan reads the rating back.
    tile.mouseDown (w.event (tile, juce::Point<int> (2 * b, star3.y)));
    w.browser.Load_All_Shapes();
    // The tile is looked up again rather than through `tile`, because a scan makes the set tiles
    // anew and the old reference no longer holds.
    EXPECT_EQ (w.browser.Set_Tiles[0]->Rating, 2);
}

TEST (ShapeBrowser, SetsArePagedInRowsOfThirteen)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    for (int k = 0; k < 40; ++k)
        writeShape (lfo.getChildFile ("Set" + juce::String (k) + "_0.xml"), 0.5f);
    // A low window, so that forty sets do not fit on one page. The size of a page is left to the
    // layout; the checks ask for whole rows of thirteen.
    BrowserWindow w (nodeOf (1), 1300, 350);
    w.browser.Load_All_Shapes();
    auto& b = w.browser;
    ASSERT_EQ (b.Set_Count, 40);
    ASSERT_GT (b.Per_Page, 0);
    ASSERT_LT (b.Per_Page, 40);
    EXPECT_EQ (b.Per_Page % 13, 0);
    // Pages count from 0, so the last one is the last set's index divided by the page size. With
    // 26 to a page, 39 / 26 gives page 1, which holds the remaining 14 sets.
    EXPECT_EQ (b.Last_Page, 39 / b.Per_Page);
    EXPECT_FALSE (b.Page_Left->isVisible());
    EXPECT_TRUE (b.Page_Right->isVisible());
    const auto shown = [&b]
    {
        int n = 0;
        for (const auto& t : b.Set_Tiles)
            n += t->isVisible() ? 1 : 0;
        return n;
    };
    EXPECT_EQ (shown(), b.Per_Page);
    EXPECT_TRUE (b.Set_Tiles[0]->isVisible());
    EXPECT_EQ (b.Set_Tiles[13]->getX(), b.Set_Tiles[0]->getX());
    EXPECT_GT (b.Set_Tiles[13]->getY(), b.Set_Tiles[0]->getY());

    // Ten steps are more than there are pages: even one row to a page gives a last page of 3. The
    // page must stop there and not run past the end.
    for (int k = 0; k < 10; ++k)
        b.handleCommandMessage (5117);
    EXPECT_EQ (b.Page, b.Last_Page);
    EXPECT_TRUE (b.Page_Left->isVisible());
    EXPECT_FALSE (b.Page_Right->isVisible());
    EXPECT_TRUE (b.Set_Tiles[39]->isVisible());
    EXPECT_FALSE (b.Set_Tiles[0]->isVisible());
    b.handleCommandMessage (5116);
    EXPECT_EQ (b.Page, b.Last_Page - 1);
}

TEST (ShapeBrowser, AHoveredSetPlaysThereAndBackInTwoSeconds)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    writeSet (lfo, "Ramp", 2); // flat at 0, then flat at 1
    sorbel_test::ManualUiClock clock (1000);
    BrowserWindow w (nodeOf (1));
    w.browser.Load_All_Shapes();
    auto& tile = *w.browser.Set_Tiles[0];
    // The two files are flat at 0 and at 1, so the y of the shape on view equals the morph
    // position and can be read as one number.
    const auto level = [&tile] { return tile.Tile_Shape->segments().front().y1; };
    EXPECT_FLOAT_EQ (level(), 0.0f);

    // A tick from the real timer would add steps the test has not counted.
    tile.stopTimer(); // ticked here, by the interface clock only
    tile.timerCallback();
    tile.mouseEnter (w.event (tile, { 5, 5 }));
    // Advances the clock by 10 ms before each tick. The level moves by 1 in a second, so the
    // tolerance of 0.05 below allows 50 ms, or five ticks, of lag.
    const auto step = [&tile] (juce::uint32 ms)
    {
        for (juce::uint32 t = 0; t < ms; t += 10)
        {
            sorbel_test::ManualUiClock::now += 10;
            tile.timerCallback();
        }
    };
    step (500);
    EXPECT_NEAR (level(), 0.5f, 0.05f);
    step (500);
    EXPECT_NEAR (level(), 1.0f, 0.02f);
    step (500);
    EXPECT_NEAR (level(), 0.5f, 0.05f);
    step (500);
    EXPECT_NEAR (level(), 0.0f, 0.02f);
    // Leaving stops the play and goes back to the set's first shape.
    tile.mouseExit (w.event (tile, { 5, 5 }));
    EXPECT_FALSE (tile.Morph_Playing);
    EXPECT_FLOAT_EQ (level(), 0.0f);
}

TEST (ShapeBrowser, OddRatingFilesNeitherFailTheScanNorUpsetTheFavouriteOrder)
{
    const auto lfo = freshFolder (SG_KIND_LFO);
    struct Case
    {
        const char* stem;
        const char* rating; // null: a folder in the rating file's place
        int read;
    };
    // Ratings are held between 0 and 5: the huge number ends at 5 and the negative one at 0.
    // Spaces around a number do no harm, and text or a folder counts as unrated.
    const Case cases[] = {
        { "Letters", "abc", 0 }, { "Huge", "99999999999999999999", 5 }, { "Negative", "-4", 0 },
        { "Spaced", " 3 \n", 3 }, { "Folder", nullptr, 0 },           { "Two", "2", 2 },
    };
    for (const auto& c : cases)
    {
        writeSet (lfo, c.stem, 1);
        const auto rating = lfo.getChildFile (juce::String (c.stem) + "_0.txt");
        if (c.rating != nullptr)
            rating.replaceWithText (c.rating, false, false, nullptr);
        else
            rating.createDirectory();
    }
    // Written before the window is built, which is when the choice is read; 2 is the order by
    // rating.
    juce::File (sortChoiceFile()).replaceWithText ("2");
    BrowserWindow w (nodeOf (1));
    w.browser.Load_All_Shapes();
    ASSERT_EQ (w.browser.Set_Count, (int) std::size (cases));
    for (const auto& c : cases)
        EXPECT_EQ (w.browser.Set_Tiles[(size_t) w.setIndex (juce::String (c.stem) + "_0")]->Rating, c.read) << c.stem;
    // The first three have the distinct ratings 5, 3 and 2, so their places are fixed. The other
    // three tie at 0, and their order among themselves is left unchecked.
    const auto names = w.setNames();
    EXPECT_EQ (names[0], "Huge_0");
    EXPECT_EQ (names[1], "Spaced_0");
    EXPECT_EQ (names[2], "Two_0");
    sortChoiceFile().deleteFile();
}
