// The main component's side of the engine's records (ids 507 .. 586): each row reads its fields,
// reaches its component and completes the record. Payloads and texts stay with the record; the
// editor frees them when it deletes the record, so a handler that keeps one copies it.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/TextFields.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "plugin/KnobRefresh.h"

#include <cmath>
#include <cstring>

using namespace sorbel;

// Walks a batch of engine records in order and turns them into changes of the surface, the top
// bar, the shape editor and this component's own fields. The shape editor's handler gets the first
// chance at a record; what it leaves goes through the switch. Clearing valid marks a record as
// done, and a record that arrives without it is passed over. Top bar rows are delegated, while
// preset errors end in a message box queued for later.
void NIRD_GUI_MAIN::COMMAND_execute_GUI_POST (std::vector<COMMAND_POST*>* records)
{
    if (records == nullptr)
        return;

    for (auto* r : *records)
    {
        // The two bounds rely on surface_ratio and note_levels being the lowest and highest ids
        // handled here; a new id outside them would never reach the switch.
        if (r == nullptr || ! r->valid || r->id < cmd::surface_ratio || r->id > cmd::note_levels)
            continue;
        // A true result ends the work on this record, so valid stays as shape_editor_row left it.
        if (shape_editor_row (*r))
            continue;

        // The meter row's playhead flags for the surface; the row itself belongs to the meters.
        if (r->id == cmd::input_meter)
            surface()->set_playhead_flags (r->e == 1, r->f == 1);

        switch (r->id)
        {
            case cmd::surface_ratio:
                // A ratio that is not a positive number would lay the surface out at no or infinite
                // height; such a record changes nothing.
                if (std::isfinite (r->x) && r->x > 0.0f)
                {
                    surface_ratio = r->x;
                    // Until construction is finished the new ratio is stored and laid out, but the
                    // veil is not raised.
                    if (constructed)
                    {
                        veil_level = 1.05f;
                        repaint();
                    }
                    // Runs after surface_ratio is set, so the layout works from the new ratio.
                    resized();
                }
                r->valid = false;
                break;

            case cmd::product_title:
                // A null text leaves the titles as they are, yet the record is still completed.
                if (r->text != nullptr)
                {
                    // The zero fill and the copy of at most size - 1 bytes keep the field
                    // terminated, even when the title is too long for it.
                    std::memset (product_title, 0, sizeof (product_title));
                    std::strncpy (product_title, r->text, sizeof (product_title) - 1);
                    // product_title is kept even when there is no top bar to show it.
                    if (auto* bar = top_bar())
                    {
                        // The bar's fields hold UTF-8 while product_title keeps the bytes as they
                        // came: a 0xE9 is one byte there and becomes 0xC3 0xA9 here.
                        gui::copyLatin1AsUtf8 (bar->titles[0], r->text);
                        gui::copyLatin1AsUtf8 (bar->titles[1], r->text);
                        gui::copyLatin1AsUtf8 (bar->preset_bar.title, r->text);
                    }
                    repaint();
                }
                r->valid = false;
                break;

            case cmd::main_layout:
                resized();
                r->valid = false;
                break;

            case cmd::preference_changed:
                // The top bar gets the row first and whatever its index; the range test below
                // guards only the preference steps.
                execute_top_bar_row (*r);
                r->valid = false;
                // Indices 0 to 25 are accepted, which also bounds the access to
                // stored_preferences.
                if (r->e >= 0 && r->e < 26)
                {
                    const bool value = r->f == 1;
                    // Without a shape editor the value is kept in stored_preferences instead of
                    // being applied; the surface is told in both cases.
                    if (shape_editor() != nullptr)
                        apply_preference (r->e, value);
                    else
                        stored_preferences[(size_t) r->e] = value;
                    surface()->set_Preference (r->e, value, true);
                }
                break;

            case cmd::display_list:
                // A refused list stays with the record, whose deletion frees it with its records.
                if (r->g == 1 && r->payload != nullptr)
                {
                    auto& s = *surface();
                    // True means the surface has taken the list over, so the payload is cleared to
                    // keep the record's deletion from freeing it a second time.
                    if (s.set_FFX_List_And_Rebuilt_OPENGL (static_cast<std::vector<FFX_Element*>*> (r->payload)))
                        r->payload = nullptr;
                    s.full_redraw();
                    s.repaint();
                }
                r->valid = false;
                break;

            // w carries a switch as a float: above 0.5 counts as on.
            case cmd::knob_display:
                // The shape and the trail may be lent by the engine's pool: the surface reads them
                // and the record's deletion gives them back.
                surface()->set_FFX_UPDATE_OPENGL (r->e, r->f, r->g, r->h, r->x, r->y, r->z, r->w > 0.5f,
                                                  static_cast<const NIRD_SHAPE_Store*> (r->payload),
                                                  static_cast<const KnobTrailReport*> (r->payload2));
                r->valid = false;
                break;

            case cmd::control_shown:
                // The range test comes first because r->e also indexes element_shown; an empty
                // slot changes nothing and asks for no repaint.
                if (r->e >= 0 && r->e < NIRD_OPENGL_FINAL_FX::kElements && surface()->element (r->e) != nullptr)
                {
                    surface()->element_shown[(size_t) r->e] = r->f == 1;
                    surface()->repaint();
                }
                r->valid = false;
                break;

            case cmd::control_wavetable:
                surface()->set_FFX_UPDATE_WTS_OPENGL (r->e, static_cast<const NIRD_SHAPE_Store*> (r->payload));
                r->valid = false;
                break;

            case cmd::knob_value_text:
                // A null text is passed on as an empty string, so the surface gets a valid pointer
                // either way.
                surface()->set_FFX_Label_Value (r->e, r->text != nullptr ? r->text : "", r->f == 1);
                r->valid = false;
                break;

            case cmd::controls_visibility:
            {
                auto& s = *surface();
                s.update_HIDE_SHOW_FFX();
                s.full_redraw();
                s.repaint();
                r->valid = false;
                break;
            }

            case cmd::control_highlight:
                if (auto* e = surface()->element (r->e))
                    e->params[0] = r->f == 1 ? 0.2f : 0.0f;
                r->valid = false;
                break;

            case cmd::loaded_preset_text:
                // This text is read as UTF-8, unlike the product title, which is converted from
                // Latin-1; null shows an empty name.
                surface()->show_loaded_preset (r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String());
                r->valid = false;
                break;

            case cmd::groove_lock_state:
            {
                auto& s = *surface();
                s.groove_lock_on_load = r->e == 1;
                s.mark_dirty (s.specials.groove);
                s.repaint();
                r->valid = false;
                break;
            }

            case cmd::keep_retime_rate_state:
                surface()->keep_retime_rate = r->e == 1;
                r->valid = false;
                break;

            case cmd::curve_note_labels:
                // The labels are stored only when a shape editor exists, but the surface's layer 1
                // is marked for redrawing regardless.
                if (auto* window = shape_editor())
                {
                    window->curve.note_labels[0] = r->e;
                    window->curve.note_labels[1] = r->f;
                }
                surface()->set_layer_dirty (1);
                surface()->repaint();
                r->valid = false;
                break;

            case cmd::shape_editor_closed:
            {
                // Only a visible window is hidden and followed by a layout here; the steps after
                // it run even when it was already hidden or absent.
                if (auto* window = shape_editor(); window != nullptr && window->isVisible())
                {
                    window->setVisible (false);
                    resized();
                }
                auto& s = *surface();
                for (auto* e : s.element_list())
                    if (e != nullptr)
                        e->flash_level = 0.0f;
                s.repaint();
                // The full redraw is asked for only when the surface has elements.
                if (s.element_count() > 0)
                {
                    s.full_redraw();
                    s.repaint();
                }
                resized();
                r->valid = false;
                break;
            }

            // These rows do not clear valid here, so completing them is left to
            // execute_top_bar_row. An input_meter row arrives after its e and f have already gone
            // to the surface above.
            case cmd::preset_list_rebuild: case cmd::preset_name_shown: case cmd::preset_cache_add:
            case cmd::preset_bar_select: case cmd::preset_bar_section: case cmd::undo_state:
            case cmd::load_preset_by_name: case cmd::midi_learn_state: case cmd::activity_blink:
            case cmd::random_seeds: case cmd::preset_bar_state: case cmd::input_meter: case cmd::output_meter:
                execute_top_bar_row (*r);
                break;

            case cmd::kick_sync_capture:
                // The panel copies the capture; the record's deletion frees it, panel or not.
                surface()->take_kick_capture (static_cast<const KICK_SYNC_str*> (r->payload));
                r->valid = false;
                break;

            case cmd::kick_file_path:
                // The editor reads the kick reference again from the kept path (5087).
                kick_file_path = r->text != nullptr ? juce::String::fromUTF8 (r->text, (int) strnlen (r->text, 512)) : juce::String();
                // The path is stored before the message is posted, because the editor handles it
                // later and reads the path then. Without a parent the path is just kept.
                if (auto* editor = getParentComponent())
                    editor->postCommandMessage (ui::reload_kick_audio);
                r->valid = false;
                break;

            case cmd::note_levels:
                // The payload must hold at least levels.size() bytes, as no length comes with it
                // here; null keeps the previous levels.
                if (r->payload != nullptr)
                {
                    const auto* bytes = static_cast<const juce::uint8*> (r->payload);
                    for (size_t n = 0; n < note_display.levels.size(); ++n)
                        note_display.levels[n] = bytes[n];
                }
                r->valid = false;
                break;

            default:
                // The failure ids are tested as one unbroken range, with preset_save_failed as its
                // upper end. An id outside it that no case names keeps its valid flag.
                if (r->id >= cmd::preset_load_failed_first && r->id <= cmd::preset_save_failed)
                {
                    r->valid = false;
                    show_preset_load_error (r->id);
                }
                break;
        }
    }
}

void NIRD_GUI_MAIN::show_preset_load_error (int id)
{
    // The box waits until the exchange that carried the record has finished: a box that blocked
    // the message thread here would run the exchange again inside this one.
    const auto title = juce::translate ("Failed to Load...");
    // A failed save has its own fixed text; for the others the number shown is the id less 527, so
    // an id of 530 would read "(error 3)".
    const auto text = id == cmd::preset_save_failed
                          ? juce::translate ("There was an error saving this file, output folder doesn't exist.(error 7)")
                          : juce::translate ("Could not load Preset...(error ") + juce::String (id - 527) + ")";
    // The lambda holds copies of both strings and no pointer to this component, so it can still
    // run after the component is gone.
    juce::MessageManager::callAsync ([title, text] { sorbel::gui::Prompts::current().showMessage (title, text); });
}
