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

#include <cmath>
#include <cstring>

using namespace sorbel;

void NIRD_GUI_MAIN::COMMAND_execute_GUI_POST (std::vector<COMMAND_POST*>* records)
{
    if (records == nullptr)
        return;

    for (auto* r : *records)
    {
        if (r == nullptr || ! r->valid || r->id < cmd::surface_ratio || r->id > cmd::note_levels)
            continue;

        switch (r->id)
        {
            case cmd::surface_ratio:
                // A ratio that is not a positive number would lay the surface out at no or infinite
                // height; such a record changes nothing.
                if (std::isfinite (r->x) && r->x > 0.0f)
                {
                    surface_ratio = r->x;
                    if (constructed)
                    {
                        veil_level = 1.05f;
                        repaint();
                    }
                    resized();
                }
                r->valid = false;
                break;

            case cmd::product_title:
                if (r->text != nullptr)
                {
                    std::memset (product_title, 0, sizeof (product_title));
                    std::strncpy (product_title, r->text, sizeof (product_title) - 1);
                    if (auto* bar = top_bar())
                    {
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
                r->valid = false;
                if (r->e >= 0 && r->e < 26)
                {
                    const bool value = r->f == 1;
                    if (shape_editor() != nullptr)
                        apply_preference (r->e, value);
                    else
                        stored_preferences[(size_t) r->e] = value;
                    surface()->set_Preference (r->e, value, true);
                }
                break;

            case cmd::note_levels:
                if (r->payload != nullptr)
                {
                    const auto* bytes = static_cast<const juce::uint8*> (r->payload);
                    for (size_t n = 0; n < note_display.levels.size(); ++n)
                        note_display.levels[n] = bytes[n];
                }
                r->valid = false;
                break;

            default:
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
    const auto text = id == cmd::preset_save_failed
                          ? juce::translate ("There was an error saving this file, output folder doesn't exist.(error 7)")
                          : juce::translate ("Could not load Preset...(error ") + juce::String (id - 527) + ")";
    juce::MessageManager::callAsync ([title, text] { sorbel::gui::Prompts::current().showMessage (title, text); });
}
