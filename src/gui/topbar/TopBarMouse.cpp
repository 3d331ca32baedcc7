// The top bar's mouse: hover zones with their help messages, the clicks on MIDI learn, undo and
// redo, the lock, the logo, the web link and the star, and the star's favourite toggle.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/SystemActions.h"
#include "gui/topbar/PresetFileText.h"
#include "messages/CommandIds.h"

#include <cmath>

namespace
{
namespace cmd = sorbel::cmd;
// Rounds to the nearest whole pixel; in the default rounding mode a half goes to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int rnd (float v) { return (int) std::nearbyint (v); }

constexpr int kHelpNone = 5149, kLogoHelp = 5176, kLinkHelp = 5177, kStarHelp = 5178, kLockHelp = 5186,
              kLearnHelp = 5189, kUndoHelp = 5190, kRedoHelp = 5191;
constexpr int kAbout = 5095, kLearnOff = 5097, kLearnOn = 5098, kLockNone = 5122, kLockUser = 5126;

bool anyModifier (const juce::ModifierKeys& m)
{
    // The right button counts as a modifier too, so a right click on MIDI learn or on the web link
    // does the same as a click with a key held.
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown() || m.isRightButtonDown();
}
}

// One mouse move calls this for several zones in turn, with enterPosted shared between them. A
// zone left after another was entered posts no kHelpNone, which would wipe the new help text. A
// zone left before another is entered does post it, but the enter message follows and has the last
// word.
void NIRD_GUI_PRESET::hover_changed (bool& flag, bool now, int enterId, bool& enterPosted, bool repaintOnChange)
{
    if (flag == now)
        return;
    flag = now;
    if (now)
    {
        postCommandMessage (enterId);
        enterPosted = true;
    }
    else if (! enterPosted)
        postCommandMessage (kHelpNone);
    if (repaintOnChange)
        repaint();
}

void NIRD_GUI_PRESET::mouseMove (const juce::MouseEvent& e)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const int x = e.x, y = e.y, Hr = rnd (H);
    bool entered = false;

    // The zones are half open and follow the size of the bar. At 1000 by 50 the logo takes x 0 to
    // 79 and y 0 to 39, and the link takes x 86 to 102.
    const bool inLogo = x >= 0 && x < rnd (0.08f * W) && y >= 0 && y < rnd (0.8f * H);
    hover_changed (logo_hover, inLogo, kLogoHelp, entered, true);

    const int linkX = rnd (0.086f * W), linkW = rnd (0.017f * W);
    const bool inLink = x >= linkX && x < linkX + linkW && y >= 0 && y < Hr;
    // This has to stand before hover_changed(), which overwrites link_hover; after it the
    // comparison would never see a change, and the cursor would stay as it was.
    if (inLink != link_hover)
        setMouseCursor (inLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    hover_changed (link_hover, inLink, kLinkHelp, entered, true);

    const auto pair = undo_pair.toNearestInt();
    if (pair.contains (x, y))
    {
        // With an odd width the redo half gets the extra pixel: a pair at x 700 that is 41 wide
        // has undo on 700 to 719 and redo on 720 to 740. mouseDown splits the pair in the same
        // way.
        const bool onUndo = x < pair.getX() + pair.getWidth() / 2;
        // Enter messages first, so moving from one half into the other tells only of the new one.
        const bool undoWas = undo_hover, redoWas = redo_hover;
        undo_hover = onUndo;
        redo_hover = ! onUndo;
        if (undo_hover && ! undoWas)
            postCommandMessage (kUndoHelp), entered = true;
        if (redo_hover && ! redoWas)
            postCommandMessage (kRedoHelp), entered = true;
        if (((undoWas && ! undo_hover) || (redoWas && ! redo_hover)) && ! entered)
            postCommandMessage (kHelpNone);
        if (undoWas != undo_hover || redoWas != redo_hover)
            repaint();
    }
    else if (undo_hover || redo_hover)
    {
        undo_hover = redo_hover = false;
        repaint();
    }

    const auto p = e.position;
    // No repaint is asked for the lock and MIDI learn zones, because paint() draws them from their
    // fade values and not from these flags.
    hover_changed (lock_hover, lock_button.contains (p), kLockHelp, entered, false);
    hover_changed (learn_hover, learn_button.contains (p), kLearnHelp, entered, false);

    // At a width of 1000 the zone is x 176 to 195, around the star that paint() centres at 186.
    const int starX = rnd (0.176f * W), starW = rnd (0.02f * W);
    hover_changed (star_hover, x >= starX && x < starX + starW && y >= 0 && y < Hr, kStarHelp, entered, true);
}

void NIRD_GUI_PRESET::mouseExit (const juce::MouseEvent&)
{
    bool any = false;
    for (bool* f : { &star_hover, &lock_hover, &learn_hover, &undo_hover, &redo_hover, &logo_hover, &link_hover })
    {
        // Whether any zone was lit has to be noted before its flag is cleared, because only then
        // is a repaint needed. The help text is cleared in either case.
        any = any || *f;
        *f = false;
    }
    // The pointer may leave straight from the web link, where the hand cursor was set.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (any)
        repaint();
    postCommandMessage (kHelpNone);
}

void NIRD_GUI_PRESET::mouseDown (const juce::MouseEvent& e)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const bool modifier = anyModifier (e.mods);
    const auto p = e.position;

    if (learn_button.contains (p))
    {
        if (modifier)
        {
            // With a modifier the click changes whether the map is kept and tells the engine.
            // Without one it switches learning itself, which goes through the parent.
            keep_midi_map = ! keep_midi_map;
            ___POST (true, cmd::keep_midi_learn, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, keep_midi_map ? 1 : 0, 0, 0, nullptr, nullptr);
            repaint();
        }
        else
        {
            midi_learn = ! midi_learn;
            if (auto* parent = getParentComponent())
                parent->postCommandMessage (midi_learn ? kLearnOn : kLearnOff);
        }
    }

    const auto pair = undo_pair.toNearestInt();
    if (pair.contains (e.x, e.y))
    {
        const bool onUndo = e.x < pair.getX() + pair.getWidth() / 2;
        // The command is posted whether or not there is a step to undo or redo; only the pressed
        // flag depends on that.
        ___POST (true, onUndo ? cmd::undo_value : cmd::redo_value, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        if (onUndo)
            undo_pressed = undo_available;
        else
            redo_pressed = redo_available;
    }

    if (lock_button.contains (p))
    {
        int next;
        // A right click switches between 4 and 0. A left click goes 0, 1, 2, 3, 4 and back to 0.
        // After a load made with a lock on, lock_cycle shortens this so that 2 leads to 0.
        if (e.mods.isRightButtonDown())
            next = lock_indicator == 4 ? 0 : 4;
        else if (lock_cycle && (lock_indicator == 0 || lock_indicator == 2))
            next = 0;
        else
            next = (lock_indicator + 1) % 5;
        lock_indicator = next;
        // Reaching 0 ends the short cycle, so the next left click starts again at 1.
        if (next == 0)
            lock_cycle = false;
        repaint();
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (next == 0 ? kLockNone : next == 4 ? kLockUser : kLockNone + next);
        resized();
        return;
    }

    if (e.x >= 0 && e.x < rnd (0.08f * W) && e.y >= 0 && e.y < rnd (0.8f * H))
    {
        const bool left = e.mods.isLeftButtonDown();
        // Shift is tested before Alt, so with both held the install question comes up. A right
        // click, or a left click with neither key, opens the about command at the parent.
        if (left && e.mods.isShiftDown())
            ask_install_factory_presets();
        else if (left && e.mods.isAltDown())
            ask_restore_factory_presets();
        else if (auto* parent = getParentComponent())
            parent->postCommandMessage (kAbout);
    }

    const int linkX = rnd (0.086f * W), linkW = rnd (0.017f * W);
    if (e.x >= linkX && e.x < linkX + linkW && e.y >= 0 && e.y < rnd (H))
    {
        sorbel::gui::system_actions::open_url (modifier ? kVideoPage : kWebPage);
        resized();
        repaint();
    }

    // The flag, not the press position: a press before any move over the star does nothing.
    if (star_hover)
        toggle_favourite();
}

void NIRD_GUI_PRESET::mouseUp (const juce::MouseEvent&)
{
    // Both flags fall on release, wherever the pointer is by then.
    undo_pressed = redo_pressed = false;
}

void NIRD_GUI_PRESET::toggle_favourite()
{
    favourite = ! favourite;
    ___POST (true, cmd::preset_bar_fv, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, favourite ? 1 : 0, 0, 0, nullptr, nullptr);

    // Only an edited preset that is becoming a favourite raises the question. Taking the star
    // away, or starring an unedited preset, goes straight on.
    if (! (preset_bar.modified && favourite))
    {
        rewrite_favourite (false);
        return;
    }
    // The rest waits for the answer; the box never holds the message thread.
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Save Favorite Preset ?"),
        juce::translate ("This favorite preset has been edited.\n\nPress 'OK' to save this preset."), [self] (bool ok) {
            // Cancel does not take the star back: the flag has already been changed and posted,
            // and the trailer is still rewritten. Only the edits stay unsaved.
            if (self != nullptr)
                self->rewrite_favourite (ok);
        });
}

void NIRD_GUI_PRESET::rewrite_favourite (bool save)
{
    juce::String name;
    preset_bar.get_File_Save_As_Text (name);
    // Drops the folder before the name, so "Pads/Mist" looks for "Mist" in the list.
    if (name.containsChar ('/'))
        name = name.fromFirstOccurrenceOf ("/", false, false);
    refresh_preset_list (name.toRawUTF8());
    if (preset_bar.entries.isEmpty())
        refresh_preset_list (nullptr);

    juce::String oldText, newText, baseName;
    preset_bar.set_is_favorite_and_kind (-1, favourite, oldText, newText, baseName, -1);
    ___POST (true, cmd::preset_category, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0, 0, nullptr, nullptr);

    // A text this short means that there is no new trailer to write, so neither the file nor the
    // cache is touched.
    if (newText.length() >= 2)
    {
        const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, baseName);
        // Only the trailer changes, never the encoded preset before it; a file that cannot be
        // read whole is left alone rather than rewritten from nothing.
        const auto from = oldText.fromLastOccurrenceOf ("/", false, false), to = newText.fromLastOccurrenceOf ("/", false, false);
        // Only the part after the last "/" is exchanged, without regard to case. If the old text
        // ends in "/Mist(B00)" and the new one in "/Mist(B01)", the folder part of the trailer
        // stays as it is.
        sorbel::gui::preset_text::rewriteTrailer (file, [&] (const juce::String& trailer) { return trailer.replace (from, to, true); });
        bool saved = false;
        if (save)
        {
            juce::String rel;
            const bool inPack = preset_bar.get_File_Save_As_Text (rel);
            const auto file2 = sorbel::gui::preset_text::presetFileFor (presets_folder, rel);
            // The engine's save replaces the file itself; deleting it first would lose the preset
            // if the save did not happen. A path the engine would cut is refused with a message.
            if (path_fits (file2))
            {
                post_save (file2, inPack, true);
                post_text (cmd::preset_bar_text, 0, file2.getFileNameWithoutExtension());
                ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
                // The edited mark goes only on this branch. When the path is refused, the preset
                // stays marked as edited, since nothing was saved.
                preset_bar.modified = false;
                preset_bar.repaint();
                repaint();
                saved = true;
            }
        }
        // This comes after the trailer has been rewritten, and it happens with or without a save.
        resave_cache_when_changing_rank (file.getFullPathName());
        if (! saved)
            refresh_preset_list (baseName.toRawUTF8());
    }
    repaint();
}
