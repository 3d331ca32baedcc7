// The hub of component messages at the top of the component tree below the editor: the actions
// that reach more than one child, touch the engine through the main component's outbox, or change
// the main component itself. The first matching rule handles an id.
#include "gui/kit/Prompts.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"

namespace
{
using namespace sorbel;

// Both ends belong to the range, so within (5127, 5000, 5127) is true.
bool within (int id, int first, int last) { return id >= first && id <= last; }
}

// Drops MIDI learn and any lock in the engine first, by two posts, then clears the surface's lock
// flags and the top bar's indicator to match. Both children are used without a null check, so
// finish_construction() must have run.
void NIRD_GUI_MAIN::end_learn_and_locks()
{
    ___POST (true, cmd::midi_learn_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 1, 0, nullptr, nullptr);
    ___POST (true, cmd::set_lock_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0, 0, nullptr, nullptr);
    surface()->lock_mode_flags.fill (false);
    top_bar()->lock_indicator = 0;
    top_bar()->repaint();
}

void NIRD_GUI_MAIN::lock_mode_message (int id)
{
    ___POST (true, cmd::set_lock_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, id - 5123, 0, 0, nullptr, nullptr);
    auto& s = *surface();
    // A lock mode and MIDI learn exclude each other on the surface, so a real lock switches learn
    // off first. The surface is laid out again only if learn was on.
    if (id != ui::lock_mode_none && s.midi_learn_mode)
    {
        s.midi_learn_mode = false;
        s.learn_armed = false;
        s.learn_wait_angle = 0.0f;
        s.resized();
    }
    // Modes count from lock_mode_none, so that id itself gives 0, no lock.
    s.set_lock_mode (id - ui::lock_mode_none);
    top_bar()->lock_indicator = juce::jmin (id, (int) ui::lock_mode_user) - ui::lock_mode_none;
    top_bar()->repaint();
    ___POST (true, cmd::midi_learn_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 1, 0, nullptr, nullptr);
}

// Rules are tried from top to bottom and each match returns, so a new range placed above an old
// one takes over the ids they share.
void NIRD_GUI_MAIN::handleCommandMessage (int id)
{
    auto& s = *surface();

    if (within (id, ui::surface_forward_first, ui::surface_forward_last))
    {
        // The message is posted, not called, so the surface handles it later from the message
        // loop.
        s.postCommandMessage (id);
        return;
    }
    if (id == ui::reload_user_background)
    {
        s.reload_user_background (preferences_folder());
        return;
    }
    if (within (id, ui::panel_changed_first, ui::panel_changed_last))
    {
        end_learn_and_locks();
        return;
    }
    if (id == ui::midi_learn_off || id == ui::midi_learn_on)
    {
        ___POST (true, cmd::midi_learn_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, id == ui::midi_learn_on ? 1 : 0, 1, 0,
                 nullptr, nullptr);
        // Turning learn on or off releases the lock either way; only the value in the post above
        // differs, 1 for on and 0 for off.
        ___POST (true, cmd::set_lock_mode, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0, 0, nullptr, nullptr);
        s.lock_mode_flags.fill (false);
        top_bar()->lock_indicator = 0;
        top_bar()->repaint();
        return;
    }
    if (id == ui::top_bar_highlight)
    {
        top_bar()->highlight_flash = 1.0f;
        return;
    }
    if (within (id, ui::hover_help_none, ui::hover_help_last))
    {
        // The folder is scanned only while the list is empty. A presets folder without packs still
        // leaves "All Presets" in the list and is not scanned again here, whereas a missing folder
        // is retried on each such message.
        if (id == ui::add_button_help && pack_list.isEmpty() && REFRESH_PRESET_PACK())
            s.preset_packs = true;
        const int index = id - ui::hover_help_base;
        if (index == s.hover_help)
            return;
        s.hover_help = index;
        // An id below the base gives a negative index: hover_help takes it, but shown_help keeps
        // the last real entry.
        if (id >= ui::hover_help_base)
            s.shown_help = index;
        s.repaint();
        return;
    }
    if (within (id, 5000, 5127))
    {
        switch (id)
        {
            case ui::close_shape_editor:
                ___POST (true, cmd::close_shape_editor, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
                // Closing the shape editor also raises the veil, so the change of view fades in.
                [[fallthrough]];
            case ui::veil_flash:
                // Starting at 1 rather than kVeilStart skips the long black hold: at 3 units a
                // second the veil is gone after about a third of a second.
                veil_level = 1.0f;
                repaint();
                break;
            case ui::surface_edited:
                // Only the first edit repaints the bar, while the engine is told of each one.
                if (! top_bar()->preset_bar.modified)
                {
                    top_bar()->preset_bar.modified = true;
                    top_bar()->preset_bar.repaint();
                }
                ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
                break;
            case ui::show_element_help:
                top_bar()->help_box.set_Current_Help (s.help_text, s.help_element);
                break;
            case ui::toggle_about:
                s.about_open = ! s.about_open;
                break;
            case ui::close_mutate_panel:
                s.mutate_panel_open = false;
                break;
            case ui::open_support_page:
                sorbel::gui::Prompts::current().openWebPage (NIRD_GUI_PRESET::kWebPage);
                break;
            case ui::import_packs:
                load_packs();
                break;
            // A range cannot be a case label, so the lock modes are tested here; other ids in the
            // block are ignored.
            default:
                if (within (id, ui::lock_mode_none, ui::lock_mode_user))
                    lock_mode_message (id);
                break;
        }
    }
}
