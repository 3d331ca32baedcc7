// The top bar's side of the engine's records: the preset cache and list, the preset bar's name and
// section, undo and redo, a load by name, MIDI learn and activity, the randomizer's category, the
// preset state, the meters and the preference toggles.
// Records are completed here; texts and payloads stay with them for the editor to free.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "messages/MidiMapList.h"
#include "messages/CommandPost.h"

#include <cstring>

namespace
{
juce::String textOf (const COMMAND_POST& r)
{
    return r.text != nullptr ? juce::String::fromUTF8 (r.text, (int) strnlen (r.text, sorbel::kCommandTextBytes)) : juce::String();
}
}

void NIRD_GUI_MAIN::execute_top_bar_row (COMMAND_POST& r)
{
    namespace cmd = sorbel::cmd;
    r.valid = false;
    auto* bar = top_bar();
    switch (r.id)
    {
        case cmd::preset_list_rebuild:
            if (bar != nullptr)
                bar->rebuild_cache_and_list();
            break;
        case cmd::preset_name_shown:
            if (bar != nullptr && r.text != nullptr)
                bar->show_saved_preset_later (textOf (r));
            surface()->preset_packs = REFRESH_PRESET_PACK();
            if (bar != nullptr)
                bar->pack_names = pack_list;
            break;
        case cmd::preset_cache_add:
            if (bar != nullptr && r.text != nullptr)
                bar->preset_cache_add_or_delete (textOf (r), true);
            break;
        case cmd::preset_bar_select:
            if (bar != nullptr && r.text != nullptr)
                bar->preset_bar.set_current_selection_from_preset_name (textOf (r));
            break;
        case cmd::preset_bar_section:
            if (bar != nullptr && r.e >= 1 && r.e <= 10)
                bar->select_section (r.e);
            break;
        case cmd::undo_state:
            surface()->take_undo_value (r.e, r.x);
            if (bar != nullptr)
            {
                bar->undo_available = r.f > 0;
                bar->redo_available = r.g > 0;
                bar->repaint();
            }
            break;
        case cmd::load_preset_by_name:
            // The name is read as 8-bit characters, as the engine wrote it.
            if (bar != nullptr && r.text != nullptr)
                bar->load_preset_by_name (juce::String (r.text, strnlen (r.text, sorbel::kCommandTextBytes)));
            break;
        case cmd::midi_learn_state:
            surface()->take_midi_learn_state (r.e == 1, r.x == 1.0f, r.y == 1.0f, r.payload);
            if (bar != nullptr && r.payload != nullptr)
                bar->set_midi_learn_state (r.e == 1, r.f == 1, r.g == 1,
                                           (int) static_cast<const sorbel::MidiMapList*> (r.payload)->size(), r.x == 1.0f,
                                           r.y == 1.0f);
            break;
        case cmd::activity_blink:
            if (bar != nullptr)
                bar->midi_activity();
            break;
        case cmd::random_seeds:
            surface()->take_random_seeds (r.e == 1, r.f, r.payload);
            if (bar != nullptr && r.payload != nullptr)
            {
                bar->randomizer_active = bar->preset_bar.randomizer_active = r.e == 1;
                if (r.f >= 0 && r.f <= 7)
                    bar->select_section (r.f + 3);
            }
            break;
        case cmd::preset_bar_state:
            // The preset state the engine keeps: name, edited mark, panels, meter mode, lock mode,
            // MIDI learn and favourite, as a new editor shows them.
            set_PRESET (textOf (r), r.e == 1, r.f == 1, r.g == 1, (int) r.x, (int) r.y, r.z > 0.5f, r.h == 1);
            break;
        case cmd::input_meter:
            if (bar != nullptr)
                bar->input_levels (r.x, r.y, r.e == 1);
            break;
        case cmd::output_meter:
            if (bar != nullptr)
                bar->output_levels (r.x, r.y);
            break;
        case cmd::preference_changed:
            // The toggles follow what the engine stored (a cancelled folder choice stores "off").
            if (bar != nullptr)
                bar->settings.set_on (r.e, r.f == 1);
            r.valid = true;
            break;
        default:
            r.valid = true;
            break;
    }
}
