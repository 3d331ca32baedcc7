// The menus the press and release handlers only ask for, served by the timer's next visible working
// tick: the lock menu, the morph menu of a curve display (with the wavetable import) and the knob
// menu. Each request's flag is cleared before its menu opens, since the menu's modal loop keeps
// the timer running.
#include "engine/chain/UserLockTable.h"
#include "engine/texts/UnitLabel.h"
#include "gui/kit/CustomPopupMenu.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandIds.h"
#include "messages/CommandPost.h"

#include <cmath>
#include <cstring>

using namespace sorbel;
using namespace sorbel::gui;

namespace
{
// Opens the menus and turns the chosen item into a table edit, a parameter write or a posted
// command. The item id is the only link between building a menu and acting on its result, so ids
// are kept in ranges that the dispatch tests in turn. showMenu returns after the menu closes, and
// a new element list can arrive meanwhile; the morph and knob menus therefore check the list
// generation again before they act. Lock items go through apply_lock_item, and the wavetable item
// hands over to import_wavetable.
constexpr int kWavetables = 312, kWavetableGroup = 39, kWaveShapes = 505;
// Bases of the id ranges in the morph menu: 1000 to 1504 for wave shapes, 10000000 to 10000311 and
// 20000000 to 20000311 for the two wavetable lists. They must not overlap each other or the small
// fixed ids, because the result is decoded by range.
constexpr int kImportWavetable = 40000101, kWavetableIds = 10000000, kPulseWidthIds = 20000000, kWaveShapeIds = 1000;

// The node-kind masks of lock modes 0, 1 and 2: bit k locks the nodes of kind k.
constexpr int kLockMasks[3] = { 89, 106, 116 };

juce::String tr (const char* text) { return juce::translate (text); }

// The eight groups of built-in wavetables, each a sub-menu; `base` + n is the id of wavetable n.
void addWavetableGroups (juce::PopupMenu& menu, int base)
{
    static const char* const groups[] = { "Osc", "Sin", "Saw", "Squ", "Dbs", "Ebs", "Bit", "Voc" };
    // 312 / 39 gives 8 passes, one for each entry of `groups`; a change to either constant has to
    // keep that match.
    for (int g = 0; g < kWavetables / kWavetableGroup; ++g)
    {
        juce::PopupMenu sub;
        for (int k = 0; k < kWavetableGroup; ++k)
        {
            juce::String name;
            // The first group takes its names from the unit label at 39 even positions from 0 to
            // 1; the last position is written as exactly 1.
            if (g == 0)
                UNIT_get_LABEL (false, name, 15, k == kWavetableGroup - 1 ? 1.0f : (float) k / (float) (kWavetableGroup - 1));
            else
                name = juce::String (groups[g]) + " " + juce::String (k + 1);
            // The wavetable number is recovered later by subtracting `base`: group 2, k 4 is
            // wavetable 82, shown as "Saw 5".
            sub.addItem (base + g * kWavetableGroup + k, name);
        }
        menu.addSubMenu (tr ("Internal WaveTables ") + groups[g], sub);
    }
}

// Whether a full path fits a record's text whole (a cut one would name another file).
bool fitsRecordText (const juce::String& path) { return (int) path.getNumBytesAsUTF8() <= NIRD_OPENGL_FINAL_FX::kLongestPath; }
}

// Carries out one lock item and returns whether the id was known. Ids 4, 11, 12 and 14 to 16 edit
// the user table, then share the tail that writes it out and asks the parent for user lock mode.
// Id 13 only changes the mode and leaves the table as it is.
bool NIRD_OPENGL_FINAL_FX::apply_lock_item (int id)
{
    const bool locked = lock_mode_flags[0] || lock_mode_flags[1] || lock_mode_flags[2] || lock_mode_flags[3];
    auto* parent = getParentComponent();
    switch (id)
    {
        case 11: user_locks.fill (true); break;
        case 12: user_locks.fill (false); break;
        case 4:
            // The copy may be older than the file another instance wrote: read before inverting.
            if (lock_table_stale)
            {
                // Cleared here because the read on the next line brings the copy up to date.
                lock_table_stale = false;
                _TOVEK_get_all_lock_user (user_locks.data());
            }
            for (auto& entry : user_locks)
                entry = ! entry;
            break;
        case 13:
            // With any lock mode on, 13 leaves it; otherwise it enters user mode. The menu
            // forwards 13 only if a mode was on when it opened.
            if (locked)
            {
                if (parent != nullptr)
                    parent->postCommandMessage (ui::lock_mode_none);
                return true;
            }
            if (parent != nullptr)
                parent->postCommandMessage (ui::lock_mode_user);
            set_layer_dirty (6);
            repaint();
            return true;
        case 14: case 15: case 16:
        {
            // Clearing first leaves entries unlocked where there is no element or the node kind is
            // outside 0 to 6.
            user_locks.fill (false);
            // Id 14 takes mask 89 = 64 + 16 + 8 + 1, which locks node kinds 0, 3, 4 and 6 and
            // unlocks 1, 2 and 5.
            const int mask = kLockMasks[id - 14];
            for (int j = 0; j < std::min (element_count(), kElements); ++j)
                if (const auto* e = element (j); e != nullptr && e->node_kind >= 0 && e->node_kind <= 6)
                    user_locks[(size_t) j] = ((mask >> e->node_kind) & 1) != 0;
            break;
        }
        default:
            return false;
    }
    // The whole table is written, so the local copy is now the newest one and need not be read
    // again before the next invert.
    _TOVEK_set_all_lock_user (user_locks.data());
    lock_table_stale = false;
    if (parent != nullptr)
        parent->postCommandMessage (ui::lock_mode_user);
    set_layer_dirty (6);
    repaint();
    return true;
}

// Shows the lock menu and passes the choice to apply_lock_item. The lock state is sampled before
// the menu opens and decides whether the exit item is enabled.
void NIRD_OPENGL_FINAL_FX::serve_lock_menu()
{
    lock_menu_request = false;
    const bool locked = lock_mode_flags[0] || lock_mode_flags[1] || lock_mode_flags[2] || lock_mode_flags[3];
    CustomPopupMenu popup;
    auto& m = popup.menu;
    m.addItem (11, tr ("Lock All"));
    m.addItem (12, tr ("Lock None"));
    m.addItem (4, tr ("Lock Invert"));
    m.addSeparator();
    m.addItem (13, tr ("Exit Lock Mode"), locked);
    m.addSeparator();
    for (int k = 1; k <= 3; ++k)
        m.addItem (13 + k, tr ("Same as Lock ") + juce::String (k));

    // Set for as long as the menu is up. A choice clears it at the end, while a dismissal leaves
    // it set on purpose.
    menu_open = true;
    const int result = Prompts::current().showMenu (m, juce::PopupMenu::Options());
    if (result <= 0)
        return; // dismissed: the next press is swallowed
    // Guards against 13 entering lock mode from an item that is meant to leave it.
    if (result != 13 || locked)
        apply_lock_item (result);
    menu_open = false;
}

// Serves a right click on a curve display. Returns false when a modifier shortcut took the place
// of the menu, and true once a menu was shown, whether or not anything was picked.
bool NIRD_OPENGL_FINAL_FX::serve_morph_menu()
{
    auto& request = morph_menu_request;
    request.on = false;
    // Whatever happens below, the request ends here and its shape copy is freed unless a post took it.
    struct EndRequest
    {
        NIRD_OPENGL_FINAL_FX& s;
        ~EndRequest()
        {
            s.menu_open = false;
            s.morph_menu_request.destination = -1;
            s.morph_menu_request.shape.reset();
        }
    } end { *this };

    // Still the element it was asked for: the same list, an element at the index.
    auto holds = [this, &request] {
        return list_generation == morph_request_generation && request.destination >= 0
               && request.destination < std::min (element_count(), kElements) && element (request.destination) != nullptr
               && request.shape != nullptr;
    };
    // What later steps need is copied out of the record here, since taking over a new list deletes
    // the records while the menu is open. For a request that no longer holds, the label is empty,
    // so no shortcut fires, and the check after the menu drops the result.
    const auto* d = holds() ? element (request.destination) : nullptr;
    const juce::String label = d != nullptr ? juce::String::fromUTF8 (d->label) : juce::String();
    const bool retime = label.contains ("*TIME:NOTRAIL:"), envelope = label.contains (":MORPHMENUDST1:"),
               dyna = label.contains (":MORPHMENUDST5:"), visual = d != nullptr && d->props.ISVISUAL == 1;
    const int level = d != nullptr ? d->level : 0, node = d != nullptr ? d->node_index : 0;
    // Addresses a command to the display's level and node; `e` carries the index or variant. A
    // shape passed as `payload` must be released from the request, or EndRequest would free it as
    // well.
    auto post = [&] (int id, int e, void* payload) {
        ___POST (true, id, false, 0, level, 0, node, 0.0f, 0.0f, 0.0f, e, 0, 0, payload, nullptr);
    };

    const auto mods = currentModifiers();
    // Shift posts a random envelope at once. Alt alone posts nothing but still skips the menu.
    if (envelope && (mods.isShiftDown() || mods.isAltDown()))
    {
        if (mods.isShiftDown())
            post (cmd::random_envelope_set, 0, nullptr);
        return false;
    }
    // The two keys are tested separately, so Shift and Alt together post both a random wave shape
    // (0 to 504) and a random math cascade.
    if (dyna && (mods.isShiftDown() || mods.isAltDown()))
    {
        if (mods.isShiftDown())
            post (cmd::wave_shape_set, juce::Random().nextInt (kWaveShapes), nullptr);
        if (mods.isAltDown())
            post (cmd::random_math_cascade, 0, nullptr);
        return false;
    }

    CustomPopupMenu popup;
    auto& m = popup.menu;
    if (dyna)
    {
        m.addItem (kImportWavetable, tr ("Import Wavetable (WT, WAV, AIFF)..."));
        m.addSeparator();
        juce::PopupMenu fromTables, pulseWidth;
        addWavetableGroups (fromTables, kWavetableIds);
        addWavetableGroups (pulseWidth, kPulseWidthIds);
        m.addSubMenu (tr ("Create From WaveTables"), fromTables);
        m.addSeparator();
        m.addSubMenu (tr ("Create PWM Morph From WaveTables"), pulseWidth);
        m.addSeparator();
    }
    juce::PopupMenu basics;
    if (retime)
    {
        // Ids 13 to 16 become variants 0 to 3 of one command, so their order here matters.
        basics.addItem (13, tr ("Basic Groove"));
        basics.addSeparator();
        basics.addItem (14, tr ("Inverted Groove"));
        basics.addSeparator();
        basics.addItem (15, tr ("Basic Reverse"));
        basics.addSeparator();
        basics.addItem (16, tr ("Basic Forward/Reverse"));
        m.addSubMenu (tr ("Create Basic Retime"), basics);
    }
    else
    {
        // Ids 20 to 26 become morph numbers 0 to 6.
        basics.addItem (20, tr ("Unipolar 0 to 1"));
        basics.addItem (21, tr ("Unipolar 0 to Sine"));
        basics.addItem (22, tr ("Unipolar 0 to Triangle"));
        basics.addItem (23, tr ("Unipolar 0 to Square"));
        basics.addSeparator();
        basics.addItem (24, tr ("Bipolar Center to Sine"));
        basics.addItem (25, tr ("Bipolar Center to Triangle"));
        basics.addItem (26, tr ("Bipolar Center to Square"));
        if (envelope)
        {
            basics.addSeparator();
            // Ids 7 to 10 are added to random_envelope_set as offsets 0 to 3, so the commands must
            // be consecutive. The items are listed out of id order: 10 comes before 9.
            basics.addItem (7, tr ("Random Simple Envelop (Shift+R.Click)"));
            basics.addSeparator();
            basics.addItem (8, tr ("Random Simple Wobble"));
            basics.addSeparator();
            basics.addItem (10, tr ("1st Half -> 2nd Half"));
            basics.addSeparator();
            basics.addItem (9, tr ("2nd Half -> 1st Half"));
        }
        m.addSubMenu (tr ("Create Basic Morphs"), basics);
    }
    m.addSeparator();
    // Greyed out by flags taken when the request was made, not by a count made now.
    m.addItem (1, tr ("Insert This Morph"), request.fewer_than_10);
    m.addItem (2, tr ("Remove This Morph"), request.more_than_1);
    m.addSeparator();
    m.addItem (3, tr ("Start With This Morph"));
    if (visual)
        m.addItem (4, tr ("Start With This Morph (Ranged)"));
    m.addSeparator();
    m.addItem (5, tr ("Reverse Shape Order"), request.more_than_1);
    if (dyna)
    {
        m.addSeparator();
        juce::PopupMenu shapes;
        // The labels count from 001 while the ids carry the index from 0: id 1000 is "001" and id
        // 1504 is "505".
        for (int n = 1; n <= kWaveShapes; ++n)
            shapes.addItem (kWaveShapeIds + n - 1, tr ("Dove Zad ") + juce::String (n).paddedLeft ('0', 3));
        m.addSubMenu (tr ("Dove Zad Shapes"), shapes);
        m.addSeparator();
        m.addItem (11, tr ("Randomize Dove Zad (Shift R.Click)"));
        m.addSeparator();
        // Shares id 13 with the basic groove; the dispatch tests for `dyna` first, so in this menu
        // 13 means the cascade.
        m.addItem (13, tr ("Randomize Math Cascade (Alt R.Click)"));
    }

    menu_open = true;
    const int result = Prompts::current().showMenu (m, juce::PopupMenu::Options());
    // The modal loop may have taken a new element list over: act only for the element asked about.
    if (result <= 0 || ! holds())
        return true;

    const int count = request.shape_count;
    const float p = request.source_value;
    // The source is a separate element and may be absent; setSource then does nothing while the
    // command is still posted.
    const bool sourceValid = request.source >= 0 && request.source < std::min (element_count(), kElements)
                             && element (request.source) != nullptr;
    auto setSource = [&] (float v) {
        if (sourceValid)
            _____Set_Parameter_from_GUI (false, true, request.source, 0, v);
    };

    if (result == 1)
    {
        // Rounds the source value to one of the shapes but the last: with 4 shapes and p 0.5, i is
        // floor(0.5 * 2 + 0.5) = 1, j is 2 and the source is set to 2 / 4 = 0.5. Below two shapes
        // the range would be negative, so i is 0 and the source goes to 1.
        const int i = count < 2 ? 0 : juce::jlimit (0, count - 2, (int) std::floor (p * (float) (count - 2) + 0.5f));
        const int j = i + 1;
        setSource (count < 2 || j >= count ? 1.0f : (float) j / (float) count);
        // release() gives the copy up to the post; EndRequest then finds nothing to free.
        post (cmd::insert_shape, i, request.shape.release());
    }
    else if (result == 2)
        post (cmd::remove_shape, count < 2 ? 0 : juce::jlimit (0, count - 1, (int) std::floor (p * (float) (count - 1) + 0.5f)),
              nullptr);
    else if (result == 3 || result == 4)
    {
        // Asks only when there is more than one shape to lose.
        if (count >= 2)
        {
            const bool ok = Prompts::current().askOkCancelNow (tr ("Delete All Current Shapes?"),
                                                               tr ("Delete All Current Shapes and start with this morph shape?"));
            // The prompt is a second wait in which the list can be replaced, so the request is
            // checked once more.
            if (! ok || ! holds())
                return true;
        }
        // Entries 1 and 2 of the display's row are the range and offset values that
        // update_VISUAL_DST_SRC puts there; a negative entry falls back to 1 or 0.5.
        const auto& links = visual_values[(size_t) request.destination];
        const float r = links[1] >= 0.0f ? links[1] : 1.0f, o = links[2] >= 0.0f ? links[2] : 0.5f;
        // Works out to y * r + (1 - r) * o, limited to 0..1. With r 0.5 and o 0.5 the heights 0
        // and 1 become 0.25 and 0.75; with r 1 they stay as they are.
        auto fit = [r, o] (float y) { return juce::jlimit (0.0f, 1.0f, (y - 0.5f) * r + 0.5f * r + (1.0f - r) * o); };
        for (auto& s : request.shape->segments_for_edit())
        {
            s.y1 = fit (s.y1);
            s.y2 = fit (s.y2);
        }
        post (cmd::start_with_shape, result == 4 ? 1 : 0, request.shape.release());
    }
    else if (result == 5)
        post (cmd::reverse_shapes, 0, nullptr);
    else if (result >= 7 && result <= 10)
        post (cmd::random_envelope_set + result - 7, 0, nullptr);
    else if (result == 11)
        post (cmd::wave_shape_set, juce::Random().nextInt (kWaveShapes), nullptr);
    else if (result == 13 && dyna)
        post (cmd::random_math_cascade, 0, nullptr);
    else if (result >= 13 && result <= 16)
    {
        // The source returns to 0 before the new shapes are asked for.
        setSource (0.0f);
        menu_open = false;
        post (cmd::basic_groove, result - 13, nullptr);
    }
    else if (result >= 20 && result <= 26)
    {
        setSource (0.0f);
        menu_open = false;
        post (cmd::basic_morph, result - 20, nullptr);
    }
    else if (result >= kWaveShapeIds && result < kWaveShapeIds + kWaveShapes)
        post (cmd::wave_shape_set, result - kWaveShapeIds, nullptr);
    else if (result >= kWavetableIds && result < kWavetableIds + kWavetables)
        post (cmd::builtin_wave_shape, result - kWavetableIds, nullptr);
    else if (result >= kPulseWidthIds && result < kPulseWidthIds + kWavetables)
        post (cmd::pulse_width_morph, result - kPulseWidthIds, nullptr);
    else if (result == kImportWavetable)
        import_wavetable (level, node);
    return true;
}

// Asks for a wavetable file and posts its path to the given level and node. Cancelling or picking
// a path that is too long ends it with nothing posted and the remembered folder unchanged.
void NIRD_OPENGL_FINAL_FX::import_wavetable (int level, int node)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "SORBEL";
    options.filenameSuffix = ".settings";
    options.folderName = "TOVEK Audio";
    options.osxLibrarySubFolder = "Application Support";
    juce::PropertiesFile settings (options);

    const juce::String last = settings.getValue ("LastWavetableFolder");
    // juce::File expects an absolute path, so anything else is replaced by an empty file, which is
    // no directory and leads to the home folder below.
    const juce::File lastFolder = juce::File::isAbsolutePath (last) ? juce::File (last) : juce::File();
    const juce::File start = lastFolder.isDirectory() ? lastFolder
                                                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto chosen = Prompts::current().chooseFileNow (tr ("Import Wavetable"), start, "*.wt;*.wav;*.aif;*.aiff");
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;
    const auto path = chosen.getFullPathName();
    // Tested before the folder is stored. The limit is in UTF-8 bytes, so accented letters count
    // more than once.
    if (! fitsRecordText (path))
    {
        Prompts::current().showMessage (tr ("Import Wavetable"), tr ("The file's path is too long to import:") + "\n" + path);
        return;
    }
    settings.setValue ("LastWavetableFolder", chosen.getParentDirectory().getFullPathName());
    settings.saveIfNeeded();
    // The pointer belongs to `path`, which lives only until this method returns.
    ___POST_TEXT (true, cmd::load_oscillator_shapes, 0, level, 0, node, 0.0f, 0.0f, 0.0f, 0, 0, 0, path.toRawUTF8());
}

// Shows one of two menus for a knob, chosen by params[48]: strictly between 0 and 1 it lists the
// host parameter's choices, otherwise it offers a reset.
void NIRD_OPENGL_FINAL_FX::serve_knob_menu()
{
    knob_menu_request.on = false;
    const int i = knob_menu_request.element;
    // Run before the menu and again after it, because the index may by then belong to another list
    // or to none.
    auto valid = [this, i] {
        const auto* e = element (i);
        return list_generation == knob_request_generation && i >= 0 && i < std::min (element_count(), kElements)
               && e != nullptr && host_params != nullptr && e->host_index >= 0 && e->host_index < (int) host_params->size();
    };
    if (! valid())
        return;
    const auto* e = element (i);
    const float code = e->params[48];
    const auto* host = (*host_params)[(size_t) e->host_index];

    CustomPopupMenu popup;
    auto& m = popup.menu;
    if (code > 0.0f && code < 1.0f)
    {
        if (host == nullptr || ! host->is_choice || host->choice_param == nullptr)
            return;
        const auto& names = host->choice_param->choices;
        const int n = names.size();
        const float v = juce::jlimit (0.0f, 1.0f, e->current_in);
        // Nearest choice to the current value: with 5 choices and v 0.6, floor(0.6 * 4 + 0.5) = 2,
        // so the third one is ticked.
        const int current = n < 1 ? 0 : juce::jlimit (0, n - 1, (int) std::floor (v * (float) (n - 1) + 0.5f));
        // Ids start at 1 because 0 means the menu was dismissed.
        for (int k = 0; k < n; ++k)
            m.addItem (k + 1, tr (names[k].toRawUTF8()), true, k == current);
        const int result = Prompts::current().showMenu (m, juce::PopupMenu::Options());
        // Choice 3 of 5 gives 2 / 4 = 0.5. The last one is set to 1 directly, which also avoids
        // dividing by zero when there is a single choice.
        if (result >= 1 && result <= n && valid())
            _____Set_Parameter_from_GUI (false, true, i, 0, result == n ? 1.0f : (float) (result - 1) / (float) (n - 1));
        set_layer_dirty (5);
        repaint();
        deferred_layer5 = true;
        return;
    }

    m.addItem (2, tr ("Reset Position"));
    if (Prompts::current().showMenu (m, juce::PopupMenu::Options()) != 2 || ! valid())
        return;
    // Looked up again rather than read through `e`, which may point to a deleted record after the
    // menu.
    const float d = element (i)->default_value;
    _____Set_Parameter_from_GUI (false, true, i, 3, d);
    wheel_memory = juce::jlimit (0.0f, 1.0f, d);
    pressed = false;
    ___POST (true, cmd::resend_labels, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
}
