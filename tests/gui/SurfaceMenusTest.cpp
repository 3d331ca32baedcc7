// The surface's menus answered through the prompt service: the trees they show (texts, ids,
// enabled, ticked) and what each answer posts, the deferred menus on the timer's next visible
// tick, and the menus' care when the element list changes while they are open.
#include "gui/SurfacePointerFixture.h"
#include "engine/chain/UserLockTable.h"
#include "gui/kit/Modifiers.h"
#include "platform/UserFolders.h"
#include "shapes/ShapeStore.h"
#include "support/ManualUiClock.h"
#include "support/ScriptedPrompts.h"

#include <sys/stat.h>

#include <tuple>

using namespace sorbel;
using namespace sorbel_test;

namespace
{
using MenuItem = ScriptedPrompts::Item;

// One record the surface posted, read before it is freed: fields, text and the payload's segments.
struct Post
{
    int id = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    std::string text;
    bool payload = false;
    std::vector<float> ys; // y1, y2 of every segment of a shape payload
};

// Empties the surface's queue into plain copies and frees each record after it is read. Tests
// therefore also call it just to discard earlier posts, and a second call returns only what was
// posted in between. A null text becomes an empty string.
std::vector<Post> takePosts (NIRD_OPENGL_FINAL_FX& s)
{
    std::vector<COMMAND_POST*> out;
    s.fill_all_posts (&out);
    std::vector<Post> posts;
    for (auto* r : out)
    {
        Post p { r->id, r->a, r->b, r->c, r->d, r->e, r->f, r->g, r->text != nullptr ? std::string (r->text) : std::string(),
                 r->payload != nullptr, {} };
        // The cast is right only for these two commands, so other payloads are merely noted as
        // present.
        if (r->payload != nullptr && (r->id == cmd::insert_shape || r->id == cmd::start_with_shape))
            for (const auto& seg : static_cast<NIRD_SHAPE_Store*> (r->payload)->segments())
            {
                p.ys.push_back (seg.y1);
                p.ys.push_back (seg.y2);
            }
        posts.push_back (p);
        COMMAND_POST_delete (r);
    }
    return posts;
}

std::vector<int> idsOf (const std::vector<Post>& posts)
{
    std::vector<int> ids;
    for (const auto& p : posts)
        ids.push_back (p.id);
    return ids;
}

// Serves what is requested: a working tick of the visible surface.
void serveTick (NIRD_OPENGL_FINAL_FX& s)
{
    // Both time stamps are set to the present before the clock moves on 10 ms, so the callback
    // sees the same step whatever earlier ticks left behind.
    s.previous_call_ms = s.previous_work_ms = ManualUiClock::now;
    ManualUiClock::now += 10;
    s.timerCallback();
}

// Kept outside the struct because the lambda given to setModifierSource captures nothing and can
// only read a variable of this scope.
juce::ModifierKeys heldKeys;
struct HeldKeys
{
    explicit HeldKeys (int flags)
    {
        heldKeys = juce::ModifierKeys (flags);
        gui::setModifierSource ([] { return heldKeys; });
    }
    // Clears the source again, so that the held keys do not carry over into the next test.
    ~HeldKeys() { gui::setModifierSource (nullptr); }
};

// A knob (the morph source) and a curve display whose label is `label` (the destination).
struct MorphBench
{
    // The knob is element 0 and the curve display element 1; ready() uses these indices as source
    // and destination. The label decides which menu tree is shown.
    explicit MorphBench (const char* label, int shapes = 4)
        : b ({ SurfaceBench::knob ("S:MORPHMENUSRC1", 0, 0.5f), SurfaceBench::box (label, 9, 300, 300, 200, 100) })
    {
        ready (shapes, 0.5f);
    }
    // Arms a morph request by hand. A served request loses its shape, so this must be called again
    // before each further menu. It changes only the request: the knob's current_in stays as it
    // was.
    void ready (int shapes, float source)
    {
        auto& r = b.surface.morph_menu_request;
        r.shape = std::make_unique<NIRD_SHAPE_Store>();
        // One segment that rises from y 0 to y 1, which later shows up as ys { 0, 1 } when nothing
        // rescales it.
        r.shape->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
        r.destination = 1;
        r.source = 0;
        r.source_value = source;
        r.shape_count = shapes;
        // Both flags follow from the count: 4 shapes set both, 1 shape leaves more_than_1 off.
        r.fewer_than_10 = shapes < 10;
        r.more_than_1 = shapes > 1;
        // Ties the request to the present element list. A list taken over later makes the
        // request's indices meaningless.
        b.surface.morph_request_generation = b.surface.list_generation;
        r.on = true;
        // Drops whatever was posted before, so a test sees only the posts of its own menu.
        takePosts (b.surface);
    }
    // The clock and the prompts are declared before the bench, so they exist before the surface
    // does and outlive it.
    ManualUiClock clock { 1000 };
    ScriptedPrompts prompts;
    SurfaceBench b;
};

// The grooves folder emptied (it lies in the tests' temporary home).
void freshFolder (const juce::File& folder)
{
    // The tests count the files listed, so leftovers of another test would spoil the result.
    folder.deleteRecursively();
    folder.createDirectory();
}

// Looks through the top level only, not into submenus. The result points into the given items and
// is null when no text matches.
const MenuItem* findText (const std::vector<MenuItem>& items, const juce::String& text)
{
    for (const auto& it : items)
        if (it.text == text)
            return &it;
    return nullptr;
}
}

TEST (SurfaceContextMenus, StartMenuCategoriesAndArpeggio)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    // The ids are 20 plus the category: 27 posts random category 7 and 28 posts 8. Answer 27 also
    // posts a preset category, 10, ahead of it, while 28 posts none.
    for (const auto& [answer, ids, e0] : { std::tuple { 27, std::vector<int> { cmd::preset_category, cmd::random_category, cmd::random_mode_on }, 10 },
                                           std::tuple { 28, std::vector<int> { cmd::random_category, cmd::random_mode_on }, 8 } })
    {
        prompts.menu_answers = { answer };
        b.click (s.zones[0].getCentre());
        const auto posts = takePosts (s);
        EXPECT_EQ (idsOf (posts), ids);
        EXPECT_EQ (posts[0].e, e0);
        if (answer == 27)
        {
            EXPECT_EQ (posts[1].e, 7);
        }
        EXPECT_EQ (posts.back().a, -1);
    }
    const auto& start = prompts.at ({ 0 });
    EXPECT_EQ (start.text, "Start Randomizer");
    ASSERT_EQ (start.sub.size(), 10u);
    EXPECT_EQ (start.sub[7].text, "Sfx / Riser");
    EXPECT_EQ (start.sub[7].id, 27);
    // The separator takes up an index, so the entry with id 28 is at place 9, not 8.
    EXPECT_TRUE (start.sub[8].separator);
    EXPECT_EQ (start.sub[9].id, 28);
    EXPECT_EQ (prompts.at ({ 2 }).id, 8000);

    // 8000 opens the mutate panel instead of starting a category, and no press menu may stay
    // pending afterwards.
    prompts.menu_answers = { 8000 };
    b.click (s.zones[0].getCentre());
    EXPECT_TRUE (s.mutate_panel_open);
    EXPECT_EQ (s.press_menu, NIRD_OPENGL_FINAL_FX::PressMenu::none);
}

TEST (SurfaceContextMenus, RandomizerMenuItemsAndActions)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    std::string clipboard;
    // A local string stands in for the system clipboard, so the copy and paste steps below touch
    // nothing outside the test.
    s.write_clipboard = [&] (const juce::String& t) { clipboard = t.toStdString(); };
    s.read_clipboard = [&] { return clipboard; };
    s.random_mode = true;
    s.random_category = 5;
    s.seeds[5] = 0xABCDE;
    const auto seedBox = s.zones[2].getCentre();

    prompts.menu_answers = { 3000 };
    b.click (seedBox);
    // The name of category 5 is added to the text; further down category 12 adds nothing and
    // leaves "Generate Next " with its space at the end.
    EXPECT_EQ (prompts.at ({ 0 }).text, "Generate Next Pad");
    EXPECT_EQ (prompts.at ({ 1 }).text, "Generate Previous Pad");
    EXPECT_EQ (prompts.at ({ 7 }).text, "Start Mutate");
    const auto& locks = prompts.at ({ 9 });
    EXPECT_EQ (locks.text, "Use Lock Mode");
    EXPECT_EQ (locks.sub[4].text, "Enter User Lock Mode");
    EXPECT_EQ (locks.sub[7].text, "Same as Lock 2");
    auto posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::randomize_now });
    EXPECT_EQ (posts[0].f, 0);
    EXPECT_FALSE (s.menu_open);

    // A category change keeps the menu-open flag: the next element press only clears it.
    prompts.menu_answers = { 2023 };
    b.click (seedBox);
    posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), (std::vector<int> { cmd::preset_category, cmd::random_category }));
    // The preset category is three above the random one, 6 and 3, the same distance as the 10 and
    // 7 of the start menu.
    EXPECT_EQ (posts[0].e, 6);
    EXPECT_EQ (posts[1].e, 3);
    EXPECT_TRUE (s.menu_open);
    s.menu_open = false;

    prompts.menu_answers = { 2040 };
    b.click (seedBox);
    // The category is written with two digits, 05, and the seed as ten hexadecimal digits, so
    // 0xABCDE gets five leading zeros.
    EXPECT_EQ (clipboard, "SORBEL_00_05_00000ABCDE");
    // Pasting sends the clipboard text on unchanged as one record; the surface does not take the
    // code apart here.
    prompts.menu_answers = { 2050 };
    b.click (seedBox);
    posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::apply_seed_code });
    EXPECT_EQ (posts[0].text, clipboard);
    prompts.menu_answers = { 2032 };
    b.click (seedBox);
    EXPECT_EQ (prompts.pages.size(), 1);

    // Stopping while a lock mode is on turns locking off first.
    s.lock_mode_flags[1] = true;
    prompts.menu_answers = { 2030 };
    b.click (seedBox);
    EXPECT_EQ (prompts.at ({ 9 }).sub[4].text, "Exit Lock Mode");
    // The lock change goes out as a message and the stop as a post, so the two are read from
    // different queues.
    EXPECT_EQ (b.messages(), std::vector<int> { ui::lock_mode_none });
    EXPECT_EQ (idsOf (takePosts (s)), std::vector<int> { cmd::random_mode_off });

    // Out of the randomizer its items are greyed.
    s.random_mode = false;
    s.random_category = 12;
    s.menu_open = false;
    // The menu is opened directly, without a click, because only its greyed items matter here.
    s.show_randomizer_menu();
    EXPECT_EQ (prompts.at ({ 0 }).text, "Generate Next ");
    EXPECT_FALSE (prompts.at ({ 0 }).enabled);
    EXPECT_EQ (prompts.at ({ 13 }).text, "Stop Randomizer");
    EXPECT_FALSE (prompts.at ({ 13 }).enabled);
}

TEST (SurfaceContextMenus, MidiAssignMenuIdsAndConfirmations)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0), SurfaceBench::knob ("L:NAME_L", 1) });
    auto& s = b.surface;
    s.midi_learn_mode = true;
    // The id packs channel and code as (channel - 1) x 1000 + code: 2074 is channel 3 with code
    // 74, and 15131 is channel 16 with code 131. Codes above the controllers stand for the entries
    // that follow them in the submenu.
    for (const auto& [answer, channel, code] : { std::tuple { 2074, 3, 74 }, std::tuple { 130, 1, 130 }, std::tuple { 15131, 16, 131 } })
    {
        prompts.menu_answers = { answer };
        b.click (knobCentre (1), SurfaceBench::rightButton());
        const auto posts = takePosts (s);
        ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::midi_assign });
        EXPECT_EQ (std::tie (posts[0].b, posts[0].d, posts[0].e, posts[0].f, posts[0].g),
                   std::make_tuple (2, 11, 1, channel, code));
    }
    // The tree: 16 channels of 128 controllers, pitch bend and aftertouch.
    ASSERT_EQ (prompts.menu_trees.back().size(), 21u);
    const auto& ch3 = prompts.at ({ 2 });
    EXPECT_EQ (ch3.text, "CH 3");
    ASSERT_EQ (ch3.sub.size(), 132u);
    // The list starts at CC 1, so a controller's index is one below its number.
    EXPECT_EQ (ch3.sub[73].text, "Assign to CC 74");
    EXPECT_EQ (ch3.sub[73].id, 2074);
    EXPECT_EQ (ch3.sub[129].text, "Assign to PitchBend");
    EXPECT_EQ (ch3.sub[131].id, 2131);
    const auto* deassign = findText (prompts.menu_trees.back(), "De-Assign Control (Shift)");
    ASSERT_NE (deassign, nullptr);
    // Nothing is mapped to the knob yet. The mapping set just below is what enables the entry.
    EXPECT_FALSE (deassign->enabled);

    s.midi_map = { { 1, 7, 1 } };
    prompts.menu_answers = { 10000001 };
    b.click (knobCentre (1), SurfaceBench::rightButton());
    EXPECT_TRUE (findText (prompts.menu_trees.back(), "De-Assign Control (Shift)")->enabled);
    auto posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::midi_learn_arm });
    EXPECT_EQ (std::tie (posts[0].e, posts[0].f, posts[0].g), std::make_tuple (1, 1, 0));

    // The same choice is made twice, refused and then confirmed; a refusal must post nothing.
    for (const int ok : { 0, 1 })
    {
        prompts.menu_answers = { 10000000 };
        prompts.ok_answers = { ok };
        b.click (knobCentre (1), SurfaceBench::rightButton());
        EXPECT_EQ (prompts.asked.back().title, "Confirm Clearing All MIDI Learned Controls?");
        EXPECT_EQ (idsOf (takePosts (s)), ok ? std::vector<int> { cmd::midi_learn_clear_all } : std::vector<int> {});
    }
    prompts.menu_answers = { 10000002 };
    b.click (knobCentre (1), SurfaceBench::rightButton());
    EXPECT_EQ (idsOf (takePosts (s)), std::vector<int> { cmd::write_default_midi_mapping });

    // A list taken over while the menu is open: the element the menu was for is gone.
    prompts.during_menu = [&] {
        auto* list = new std::vector<FFX_Element*> { SurfaceBench::knob ("X:NAME_X", 0) };
        ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (list));
    };
    // The same answer posted midi_assign in the loop above. Here it must post nothing, because the
    // knob it was meant for belongs to the replaced list.
    prompts.menu_answers = { 2074 };
    b.click (knobCentre (1), SurfaceBench::rightButton());
    EXPECT_TRUE (takePosts (s).empty());
}

TEST (SurfaceContextMenus, GrooveMenuListsFilesAndImports)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::box ("G:NAME_Groove", 23, 300, 300, 200, 100) });
    auto& s = b.surface;
    // Makes element 0 the groove display, so a click inside its box opens the groove menu.
    s.specials.groove = 0;
    juce::String path;
    _get_path_TOVEK_SHAPES_GROOVES (path);
    const juce::File folder (path);
    freshFolder (folder);
    // Four kinds of entry: a plain file, one in a subfolder, a wrong extension, and a folder named
    // like a MIDI file. Only funk.mid and deep.mid are expected, so the search goes into
    // subfolders and skips folders themselves.
    ASSERT_TRUE (folder.getChildFile ("funk.mid").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("sub/deep.mid").create());
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("x.mid").createDirectory());
    const auto at = juce::Point<float> (400.0f, 350.0f);

    // "Import on closest 1/16" twice returns to 1/16.
    prompts.menu_answers = { 10, 10 };
    b.click (at);
    EXPECT_EQ (s.groove_base, 5);
    b.click (at);
    EXPECT_EQ (s.groove_base, 4);
    // This tree was shown at the second click, while groove_base was still 5, so the entry is
    // ticked although the answer then set it back to 4.
    EXPECT_TRUE (prompts.at ({ 2 }).ticked);
    EXPECT_EQ (prompts.at ({ 2 }).text, "Import on closest 1/16");

    juce::StringArray listed;
    for (const auto& it : prompts.menu_trees.back())
        if (it.id >= 1000 && it.id < 2000)
            listed.add (it.text);
    // The order in which a folder is read is not fixed, so the names are sorted before they are
    // compared.
    listed.sort (false);
    EXPECT_EQ (listed, juce::StringArray ({ "deep.mid", "funk.mid" }));

    // A file's id is 1000 plus its index in listed_grooves. The index depends on the reading
    // order, so it is looked up instead of assumed.
    const int funk = s.listed_grooves[0].getFileName() == "funk.mid" ? 1000 : 1001;
    prompts.menu_answers = { funk };
    s.keep_retime_rate = true;
    b.click (at);
    auto posts = takePosts (s);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::import_groove_and_lock);
    // The first value is the groove_base of 4, the second the keep_retime_rate just switched on.
    EXPECT_EQ (std::tie (posts[0].e, posts[0].f), std::make_tuple (4, 1));
    EXPECT_EQ (posts[0].text, folder.getChildFile ("funk.mid").getFullPathName().toStdString());
    EXPECT_TRUE (s.groove_lock_on_load);

    // Importing switched the lock on; this entry switches it off again and posts the new state.
    prompts.menu_answers = { 7 };
    b.click (at);
    EXPECT_FALSE (s.groove_lock_on_load);
    posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::groove_lock });
    EXPECT_EQ (posts[0].e, 0);

    // Reveal writes the help file when missing.
    prompts.menu_answers = { 20000005 };
    b.click (at);
    const auto help = folder.getChildFile ("Using Your Own MIDI Grooves.txt");
    EXPECT_TRUE (help.existsAsFile());
    EXPECT_TRUE (help.loadFileAsString().contains (".mid"));
    ASSERT_EQ (prompts.revealed.size(), 1);
    EXPECT_EQ (prompts.revealed[0], help);

    // A chosen file whose path does not fit a record is refused with a message.
    const auto deep = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (juce::String::repeatedString ("d", 200) + "/"
                                                + juce::String::repeatedString ("e", 200) + "/"
                                                + juce::String::repeatedString ("f", 150) + ".mid");
    ASSERT_TRUE (deep.create());
    prompts.menu_answers = { 8 };
    prompts.file_answers = { juce::Array<juce::File> { deep } };
    b.click (at);
    EXPECT_TRUE (takePosts (s).empty());
    EXPECT_EQ (prompts.asked.back().kind, "message");
}

TEST (SurfaceContextMenus, GrooveFolderOfManyOddAndLoopingEntries)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::box ("G:NAME_Groove", 23, 300, 300, 200, 100) });
    b.surface.specials.groove = 0;
    juce::String path;
    _get_path_TOVEK_SHAPES_GROOVES (path);
    const juce::File folder (path);
    freshFolder (folder);
    for (int k = 0; k < 3000; ++k)
        ASSERT_TRUE (folder.getChildFile ("g" + juce::String (k) + ".mid").create());
    // Spaces at the edges, letters beyond ASCII, separators and percent signs must not make a file
    // vanish from the list.
    for (const char* odd : { " lead .mid", "ünï cödé ✓.mid", "a;b|c.mid", "%s%n.mid" })
        ASSERT_TRUE (folder.getChildFile (odd).create());
    // The link points back at the folder that holds it, so a search that followed it without a
    // check would not end or would list files twice.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));
    ASSERT_TRUE (folder.getChildFile ("locked/hidden.mid").create());
    // Without any rights the folder normally cannot be read, but a user such as root can still
    // read it. That is why the count below may be one higher.
    chmod (folder.getChildFile ("locked").getFullPathName().toRawUTF8(), 0);

    prompts.menu_answers = { 0 };
    b.click ({ 400.0f, 350.0f });
    // The rights come back before any check, so that a later freshFolder can delete the folder.
    chmod (folder.getChildFile ("locked").getFullPathName().toRawUTF8(), 0755);
    int files = 0;
    for (const auto& it : prompts.menu_trees.back())
        files += it.id >= 1000 && it.id < 20000000 ? 1 : 0;
    // Every file once (the loop walked once); the locked folder's file at most.
    EXPECT_GE (files, 3004);
    EXPECT_LE (files, 3005);
}

TEST (SurfaceDeferredMenus, LockMenuItemsAndMasks)
{
    ManualUiClock clock (1000);
    ScriptedPrompts prompts;
    std::vector<FFX_Element*> list;
    for (int k = 0; k < 4; ++k)
        list.push_back (SurfaceBench::knob ("K:NAME_K", k));
    SurfaceBench b (list);
    auto& s = b.surface;
    // Four elements with different kinds and all locks on, so the answer has to clear some locks
    // and keep others.
    const int kinds[] = { 0, 1, 3, 7 };
    for (int k = 0; k < 4; ++k)
        b.element (k).node_kind = kinds[k];
    s.user_locks.fill (true);

    // Setting the flag shows nothing by itself; the menu appears in the tick that follows.
    s.lock_menu_request = true;
    prompts.menu_answers = { 15 };
    serveTick (s);
    const auto& menu = prompts.menu_trees.back();
    ASSERT_EQ (menu.size(), 9u);
    EXPECT_EQ (menu[4].text, "Exit Lock Mode");
    EXPECT_FALSE (menu[4].enabled);
    EXPECT_EQ (menu[8].text, "Same as Lock 3");
    // Answer 15 keeps locks 1 and 2, the elements of kind 1 and 3. It clears kinds 0 and 7 and the
    // 252 entries that have no element, which the count of 2 confirms.
    EXPECT_EQ (std::vector<bool> (s.user_locks.begin(), s.user_locks.begin() + 5), (std::vector<bool> { false, true, true, false, false }));
    EXPECT_EQ (std::count (s.user_locks.begin(), s.user_locks.end(), true), 2);
    EXPECT_EQ (b.messages(), std::vector<int> { ui::lock_mode_user });
    std::array<bool, 256> stored {};
    _TOVEK_get_all_lock_user (stored.data());
    // The choice must reach the shared table too, not only the surface's copy.
    EXPECT_EQ (stored, s.user_locks);
    EXPECT_FALSE (s.menu_open);

    // "Lock Invert" inverts the table as stored, not a stale copy.
    std::array<bool, 256> other {};
    other[9] = true;
    _TOVEK_set_all_lock_user (other.data());
    // Tells the surface that its copy no longer matches the table. Inverting the old copy, with
    // locks 1 and 2 on, would turn lock 1 off; inverting the stored one turns off lock 9 only and
    // leaves 255 on.
    s.lock_table_stale = true;
    s.lock_menu_request = true;
    prompts.menu_answers = { 4 };
    serveTick (s);
    EXPECT_FALSE (s.user_locks[9]);
    EXPECT_TRUE (s.user_locks[1]);
    EXPECT_EQ (std::count (s.user_locks.begin(), s.user_locks.end(), true), 255);

    // "Exit Lock Mode" only turns locking off; a dismissed menu swallows the next press.
    s.lock_mode_flags[3] = true;
    s.lock_menu_request = true;
    prompts.menu_answers = { 13 };
    // Discards the messages of the steps before, so the next check sees only those of this tick.
    b.messages();
    serveTick (s);
    EXPECT_TRUE (prompts.menu_trees.back()[4].enabled);
    EXPECT_EQ (b.messages(), std::vector<int> { ui::lock_mode_none });
    s.lock_menu_request = true;
    prompts.menu_answers = { 0 };
    serveTick (s);
    EXPECT_TRUE (s.menu_open);
    b.click (knobCentre (0));
    EXPECT_FALSE (s.menu_open);
    EXPECT_TRUE (b.posts().empty());
}

TEST (SurfaceDeferredMenus, MorphMenuTreeOfADynaDestination)
{
    MorphBench m ("D:MORPHMENUDST5:");
    serveTick (m.b.surface);
    const auto& menu = m.prompts.menu_trees.back();
    EXPECT_EQ (menu[0].id, 40000101);
    const auto& tables = m.prompts.at ({ 2 });
    EXPECT_EQ (tables.text, "Create From WaveTables");
    ASSERT_EQ (tables.sub.size(), 8u);
    EXPECT_EQ (tables.sub[7].text, "Internal WaveTables Voc");
    EXPECT_EQ (tables.sub[7].sub[38].text, "Voc 39");
    // The ids number the wave tables through all the submenus from 10000000 on, so the 39th Voc
    // entry has number 311, not 38.
    EXPECT_EQ (tables.sub[7].sub[38].id, 10000311);
    EXPECT_EQ (tables.sub[1].sub[0].text, "Sin 1");
    EXPECT_EQ (m.prompts.at ({ 4 }).sub[0].sub[0].id, 20000000);
    const auto* shapes = findText (menu, "Dove Zad Shapes");
    ASSERT_NE (shapes, nullptr);
    ASSERT_EQ (shapes->sub.size(), 505u);
    EXPECT_EQ (shapes->sub[0].text, "Dove Zad 001");
    EXPECT_EQ (shapes->sub[504].text, "Dove Zad 505");
    // The ids start at 1000 and the texts at 001, so the last of the 505 shapes is id 1504 with
    // the text 505.
    EXPECT_EQ (shapes->sub[504].id, 1504);
    EXPECT_EQ (menu.back().id, 13);
    EXPECT_EQ (findText (menu, "Start With This Morph (Ranged)"), nullptr);
    EXPECT_FALSE (m.b.surface.menu_open);
    // The request's copy of the shape is released once the menu has been served, and unlike a
    // dismissed lock menu this leaves no open flag behind.
    EXPECT_EQ (m.b.surface.morph_menu_request.shape, nullptr);

    // Each range is reduced to an index by taking off its start: 1504 - 1000 = 504, 10000040 gives
    // 40, and 20000311 gives 311.
    for (const auto& [answer, id, e] : { std::tuple { 1504, cmd::wave_shape_set, 504 }, std::tuple { 13, cmd::random_math_cascade, 0 },
                                         std::tuple { 10000040, cmd::builtin_wave_shape, 40 }, std::tuple { 20000311, cmd::pulse_width_morph, 311 } })
    {
        m.ready (4, 0.5f);
        m.prompts.menu_answers = { answer };
        serveTick (m.b.surface);
        const auto posts = takePosts (m.b.surface);
        ASSERT_EQ (idsOf (posts), std::vector<int> { id });
        EXPECT_EQ (std::tie (posts[0].b, posts[0].d, posts[0].e), std::make_tuple (3, 40, e));
    }
}

TEST (SurfaceDeferredMenus, MorphMenuInsertRemoveAndBasics)
{
    MorphBench m ("D:MORPHMENUDST1:");
    auto& s = m.b.surface;
    // Insert with 4 shapes at 0.5: place 1, the knob to 2/4; with 1 shape: place 0, the knob to 1.
    for (const auto& [shapes, knob, e] : { std::tuple { 4, 0.5f, 1 }, std::tuple { 1, 1.0f, 0 } })
    {
        m.ready (shapes, 0.5f);
        m.prompts.menu_answers = { 1 };
        serveTick (s);
        const auto posts = takePosts (s);
        ASSERT_FALSE (posts.empty());
        // The shape command is the last post; others may come before it, so only the last one is
        // checked.
        EXPECT_EQ (posts.back().id, cmd::insert_shape);
        EXPECT_EQ (posts.back().e, e);
        EXPECT_TRUE (posts.back().payload);
        EXPECT_FLOAT_EQ (m.b.element (0).current_in, knob);
    }
    EXPECT_FALSE (m.prompts.at ({ 3 }).enabled); // one shape: nothing to remove

    // Both this and the check above read the tree of the last round, the one with a single shape.
    const auto& basics = m.prompts.at ({ 0 });
    EXPECT_EQ (basics.text, "Create Basic Morphs");
    EXPECT_EQ (basics.sub.back().text, "2nd Half -> 1st Half");

    m.ready (5, 0.6f);
    m.prompts.menu_answers = { 2 };
    serveTick (s);
    auto posts = takePosts (s);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::remove_shape });
    // The place follows the source's value: 0.6 x (5 - 1) = 2.4 is cut to 2.
    EXPECT_EQ (posts[0].e, 2);

    for (const auto& [answer, id, e] : { std::tuple { 9, cmd::copy_second_half_to_first, 0 }, std::tuple { 24, cmd::basic_morph, 4 },
                                         std::tuple { 5, cmd::reverse_shapes, 0 } })
    {
        m.ready (4, 0.7f);
        m.prompts.menu_answers = { answer };
        serveTick (s);
        posts = takePosts (s);
        ASSERT_FALSE (posts.empty());
        EXPECT_EQ (posts.back().id, id);
        EXPECT_EQ (posts.back().e, e);
        EXPECT_EQ (s.morph_menu_request.shape, nullptr);
    }
    // The insert with one shape left the knob at 1 and ready() does not touch it, so the 0 comes
    // from the menu answers given since.
    EXPECT_FLOAT_EQ (m.b.element (0).current_in, 0.0f); // basic morphs start the source at 0
}

TEST (SurfaceDeferredMenus, RetimeGrooveAndShortCuts)
{
    {
        // The ids depend on the destination: 13 creates a basic groove here, while for
        // MORPHMENUDST5 it posts the random math cascade.
        MorphBench m ("R:*TIME:NOTRAIL:MORPHMENUDST3");
        m.prompts.menu_answers = { 13 };
        serveTick (m.b.surface);
        EXPECT_EQ (m.prompts.at ({ 0 }).text, "Create Basic Retime");
        const auto posts = takePosts (m.b.surface);
        ASSERT_FALSE (posts.empty());
        EXPECT_EQ (posts.back().id, cmd::basic_groove);
        EXPECT_EQ (posts.back().e, 0);
    }
    {
        MorphBench m ("D:MORPHMENUDST1:");
        // With Shift held no menu is shown. The tick posts the random choice at once and still has
        // to release the request's shape.
        HeldKeys keys (juce::ModifierKeys::shiftModifier);
        serveTick (m.b.surface);
        EXPECT_TRUE (m.prompts.menu_trees.empty());
        EXPECT_EQ (idsOf (takePosts (m.b.surface)), std::vector<int> { cmd::random_envelope_set });
        EXPECT_EQ (m.b.surface.morph_menu_request.shape, nullptr);
    }
    {
        MorphBench m ("D:MORPHMENUDST5:");
        HeldKeys keys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
        // Set beforehand to show that the short cut clears the flag even though it opens no menu.
        m.b.surface.menu_open = true;
        serveTick (m.b.surface);
        EXPECT_TRUE (m.prompts.menu_trees.empty());
        const auto posts = takePosts (m.b.surface);
        ASSERT_EQ (idsOf (posts), (std::vector<int> { cmd::wave_shape_set, cmd::random_math_cascade }));
        // The index is drawn at random, so only its limits can be checked: 0 to 504, the 505
        // shapes of the menu.
        EXPECT_GE (posts[0].e, 0);
        EXPECT_LE (posts[0].e, 504);
        EXPECT_FALSE (m.b.surface.menu_open);
    }
}

TEST (SurfaceDeferredMenus, StartWithFitsTheVisualRangeAndCancelFreesTheCopy)
{
    MorphBench m ("D:MORPHMENUDST1::VISUAL");
    auto& s = m.b.surface;
    // The first index is the destination element, 1, whose label ends in VISUAL.
    s.visual_values[1][1] = 0.5f;
    s.visual_values[1][2] = 0.2f;
    m.prompts.menu_answers = { 4 };
    m.prompts.ok_answers = { 1 };
    serveTick (s);
    EXPECT_EQ (m.prompts.asked.back().title, "Delete All Current Shapes?");
    auto posts = takePosts (s);
    ASSERT_FALSE (posts.empty());
    EXPECT_EQ (posts.back().id, cmd::start_with_shape);
    EXPECT_EQ (posts.back().e, 1);
    ASSERT_EQ (posts.back().ys.size(), 2u);
    // The shape's 0 and 1 land on 0.1 and 0.6. The height shrinks to 0.5, the first value set
    // above, and a small tolerance allows for float rounding.
    EXPECT_NEAR (posts.back().ys[0], 0.1f, 1e-6f);
    EXPECT_NEAR (posts.back().ys[1], 0.6f, 1e-6f);

    m.ready (3, 0.5f);
    m.prompts.menu_answers = { 3 };
    m.prompts.ok_answers = { 0 };
    serveTick (s);
    // Refusing the question posts nothing but must still release the copied shape.
    EXPECT_TRUE (takePosts (s).empty());
    EXPECT_EQ (s.morph_menu_request.shape, nullptr);

    // A single shape needs no question; unset links leave the shape as it is.
    s.visual_values[1] = { 0.0f, -1.0f, -1.0f, 0.0f };
    m.ready (1, 0.5f);
    m.prompts.menu_answers = { 3 };
    const auto asked = m.prompts.asked.size();
    serveTick (s);
    // The prompts record the menu itself among what was asked, so one more entry means that no
    // question followed.
    EXPECT_EQ (m.prompts.asked.size(), asked + 1); // the menu only
    posts = takePosts (s);
    ASSERT_FALSE (posts.empty());
    EXPECT_EQ (posts.back().e, 0);
    EXPECT_EQ (posts.back().ys, (std::vector<float> { 0.0f, 1.0f }));
}

TEST (SurfaceDeferredMenus, MorphResultIsDroppedWhenTheListChangedMeanwhile)
{
    MorphBench m ("D:MORPHMENUDST1:");
    auto& s = m.b.surface;
    m.prompts.during_menu = [&] {
        auto* list = new std::vector<FFX_Element*> { SurfaceBench::knob ("X:NAME_X", 0) };
        ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (list));
    };
    // This answer would normally insert a shape. The request's destination is element 1, and the
    // new list has only element 0, so the result has to be thrown away and the shape released.
    m.prompts.menu_answers = { 1 };
    serveTick (s);
    EXPECT_TRUE (takePosts (s).empty());
    EXPECT_EQ (s.morph_menu_request.shape, nullptr);
    EXPECT_FALSE (s.menu_open);
}

TEST (SurfaceDeferredMenus, WavetableImportRemembersItsFolder)
{
    MorphBench m ("D:MORPHMENUDST5:");
    auto& s = m.b.surface;
    const auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("TOVEK Audio/SORBEL.settings");
    const auto homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Without a settings file no folder is remembered, so the first chooser has to start at home.
    settings.deleteFile();
    const auto tables = homeFolder.getChildFile ("tables");
    const auto wave = tables.getChildFile ("saw.wav");
    ASSERT_TRUE (tables.createDirectory());
    ASSERT_TRUE (wave.replaceWithText ("RIFF"));

    // Runs one whole import: it arms the request, scripts the menu and the file answer, serves a
    // tick and returns the posts. An empty array stands for a cancelled chooser.
    auto import = [&] (juce::Array<juce::File> answer) {
        m.ready (4, 0.5f);
        m.prompts.menu_answers = { 40000101 };
        m.prompts.file_answers = { answer };
        serveTick (s);
        return takePosts (s);
    };
    auto posts = import ({ wave });
    EXPECT_EQ (m.prompts.asked.back().title, "Import Wavetable");
    EXPECT_EQ (m.prompts.asked.back().text, "*.wt;*.wav;*.aif;*.aiff");
    EXPECT_EQ (m.prompts.start_folders.getLast(), homeFolder);
    ASSERT_EQ (idsOf (posts), std::vector<int> { cmd::load_oscillator_shapes });
    EXPECT_EQ (posts[0].text, wave.getFullPathName().toStdString());
    EXPECT_EQ (std::tie (posts[0].b, posts[0].d), std::make_tuple (3, 40));

    import ({});
    // The parent folder of the imported file was remembered, and it is offered even though this
    // chooser is cancelled.
    EXPECT_EQ (m.prompts.start_folders.getLast(), tables);

    // The remembered folder gone, or a file: the chooser starts at home again.
    for (const auto& bad : { juce::String ("/no/such/folder"), wave.getFullPathName(), juce::String() })
    {
        // These options lead to the same settings file that was deleted at the start, so the value
        // written here is the one the import reads.
        juce::PropertiesFile::Options o;
        o.applicationName = "SORBEL";
        o.filenameSuffix = ".settings";
        o.folderName = "TOVEK Audio";
        {
            // The inner scope matters: a PropertiesFile writes pending changes when it is
            // destroyed, so the value is on disk before the next import.
            juce::PropertiesFile f (o);
            f.setValue ("LastWavetableFolder", bad);
        }
        EXPECT_TRUE (import ({}).empty());
        EXPECT_EQ (m.prompts.start_folders.getLast(), homeFolder) << bad;
    }
    EXPECT_TRUE (settings.existsAsFile());

    // A folder chosen, or a path too long for the record, posts nothing.
    EXPECT_TRUE (import ({ tables }).empty());
    const auto deep = homeFolder.getChildFile (juce::String::repeatedString ("w", 250) + "/" + juce::String::repeatedString ("v", 250) + ".wav");
    ASSERT_TRUE (deep.create());
    EXPECT_TRUE (import ({ deep }).empty());
    EXPECT_EQ (m.prompts.asked.back().kind, "message");
}

TEST (SurfaceDeferredMenus, KnobMenuChoicesAndReset)
{
    ManualUiClock clock (1000);
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0, 0.5f), SurfaceBench::knob ("L:NAME_L", 1, 0.3f) }, { 3, 0 });
    auto& s = b.surface;
    // A value of 0.03 here makes the knob a stepped one, whose menu lists the three choices of its
    // parameter instead of the reset entry.
    b.element (0).params[48] = 0.03f;
    b.element (0).current_in = 0.5f;
    b.element (1).default_value = 0.8f;

    s.knob_request_generation = s.list_generation;
    s.knob_menu_request = { true, 0 };
    // Answers count from 1, so 3 is the last choice: index 2 of 0 to 2, or 2/2 = 1.0. The tick
    // belongs to the middle entry because the knob stood at 0.5.
    prompts.menu_answers = { 3 };
    serveTick (s);
    ASSERT_EQ (prompts.menu_trees.size(), 1u);
    const auto& menu = prompts.menu_trees.back();
    ASSERT_EQ (menu.size(), 3u);
    EXPECT_EQ (std::make_tuple (menu[0].ticked, menu[1].ticked, menu[2].ticked), std::make_tuple (false, true, false));
    // The last choice: 1.0 to the host (a choice parameter's element follows what the host took).
    EXPECT_EQ (b.choice_params[0]->getIndex(), 2);
    EXPECT_TRUE (s.deferred_layer5);

    s.knob_menu_request = { true, 1 };
    prompts.menu_answers = { 2 };
    // Set to show that the menu ends a press that was still going on.
    s.pressed = true;
    serveTick (s);
    ASSERT_EQ (prompts.menu_trees.size(), 2u);
    EXPECT_EQ (prompts.menu_trees.back()[0].text, "Reset Position");
    // The reset uses the element's default_value, and wheel_memory must follow it, or it would
    // keep a value from before the reset.
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.8f);
    EXPECT_FLOAT_EQ (s.wheel_memory, 0.8f);
    EXPECT_FALSE (s.pressed);
    const auto ids = idsOf (takePosts (s));
    EXPECT_EQ (ids.back(), cmd::resend_labels);

    // An index outside the list, or a stepped knob whose parameter is no choice: no menu.
    const auto shown = prompts.menu_trees.size();
    // The list has two elements, so index 7 has to be refused before any element is read.
    s.knob_menu_request = { true, 7 };
    serveTick (s);
    // This makes the second knob stepped as well, but it has no choice parameter to list, so the
    // number of menus shown must not grow.
    b.element (1).params[48] = 0.05f;
    s.knob_menu_request = { true, 1 };
    serveTick (s);
    EXPECT_EQ (prompts.menu_trees.size(), shown);
}
