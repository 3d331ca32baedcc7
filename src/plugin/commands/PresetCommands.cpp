// Preset commands: the refresh after a load, a load through the preset fade or at once with a lock
// mode, plain random values, a save, the interface's preset list, the factory presets again and
// the surface's display records.
#include "plugin/commands/CommandDispatch.h"
#include "engine/chain/ChainPresetText.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <cstring>

namespace
{
juce::String utf8 (const char* text) { return text != nullptr ? juce::String::fromUTF8 (text, (int) strnlen (text, sorbel::kCommandTextBytes)) : juce::String(); }
}

bool NIRDAudioProcessor::COMMAND_execute_preset (COMMAND_POST& r)
{
    namespace cmd = sorbel::cmd;
    switch (r.id)
    {
        case cmd::host_values_after_load:
            if (chain != nullptr)
                chain->HOST_PARAM_update_all_values_after_preset_Load (false, false);
            break;

        case cmd::random_parameters_applied:
            if (chain != nullptr)
            {
                chain->set_PRESET_direct_parameter_random();
                chain->HOST_PARAM_update_all_values_after_preset_Load (false, false);
            }
            break;

        case cmd::load_preset: // a load through the preset fade
        {
            if (chain == nullptr)
                break;
            chain->preset_bar.preset_load_mode = r.e;
            if (chain->random_sequence.random_mode)
            {
                chain->random_sequence.random_mode = false;
                chain->random_sequence.seed_category = r.e - 3;
                chain->post_random_seeds();
            }
            retire_text (chain->random_sequence.current_seed_code); // freed on the worker
            if (r.text == nullptr)
                break;

            chain->preset_bar.velocity_on_load = velocityOnLoad;
            std::unique_ptr<juce::XmlElement> element (static_cast<juce::XmlElement*> (r.payload2));
            r.payload2 = nullptr;
            arm_preset_switch (r.text, static_cast<const char*> (r.payload), std::move (element), r.e);
            fade_in_pending = false;
            tell_host_display();
            ___POST (false, cmd::undo_state, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1, 0, 0, nullptr, nullptr);
            resetMidiShot (true);
            preview_note_on = preview_note_off = false;
            break;
        }

        // Load at once, keeping the controls of a lock mode; prepared on the job worker, and the
        // commands after it wait until it is in.
        case cmd::load_preset_lock_0: case cmd::load_preset_lock_2: case cmd::load_preset_lock_1:
        {
            if (chain == nullptr || r.text == nullptr)
                break;
            const int lockMode = r.id == cmd::load_preset_lock_0 ? 0 : r.id == cmd::load_preset_lock_2 ? 2 : 1;
            preset_now_placed = place_preset_now (r.text, static_cast<const char*> (r.payload), lockMode);
            break;
        }

        case cmd::save_preset:
        {
            if (chain == nullptr || r.text == nullptr)
                break;
            // Written on the job worker from a copy of the patch made here; the commands after it
            // wait for its replies. What follows is the save in place, where it cannot be placed.
            preset_save_placed = place_preset_save (r);
            if (preset_save_placed)
                break;
            if (chain->random_sequence.current_seed_code.isNotEmpty())
            {
                juce::String folder;
                _get_path_TOVEK_CURRENT_PLUGIN_Preferences (folder);
                if (juce::File (folder).isDirectory())
                {
                    SORBEL_append_saved_randomize (juce::File (folder), chain->random_sequence.current_seed_code);
                    chain->random_sequence.current_seed_code.clear();
                }
            }

            const juce::String path = utf8 (r.text);
            char prefix[sorbel::kCommandTextBytes] = {};
            juce::String shown;
            bool saved = false;
            if (r.x > 0.5f)
            {
                // The name of the folder that holds the file, as the prefix inside the text.
                const auto folderPath = path.upToLastOccurrenceOf ("/", false, true);
                const auto folderName = folderPath.containsChar ('/') ? folderPath.fromLastOccurrenceOf ("/", false, true) : folderPath;
                (folderName + "/").copyToUTF8 (prefix, sizeof (prefix) - 1);
                saved = chain->Save_TOVEK_Preset (path, r.e == 1, prefix, r.f == 1);
                shown = juce::String::fromUTF8 (prefix);
            }
            else
                saved = chain->Save_TOVEK_Preset (path, r.e == 1, static_cast<const char*> (r.payload), r.f == 1);

            const auto name = sorbel::preset::safe_name (juce::File (path).getFileNameWithoutExtension());
            shown = sorbel::preset::safe_name (shown) + name;
            if (r.g == 1)
                break;
            if (! saved)
            {
                ___POST (false, cmd::preset_save_failed, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
                break;
            }
            // The interface's cache finds the file by its path: a bare name would miss a file in a
            // pack folder and resolve against no folder at all.
            if (name.isNotEmpty())
                ___POST_TEXT (false, cmd::preset_cache_add, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, path.toRawUTF8());
            ___POST_TEXT (false, cmd::preset_name_shown, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0,
                          shown.isNotEmpty() ? shown.toRawUTF8() : nullptr);
            ACTIVATOR_STORE_ALL_TEXTS();
            break;
        }

        case cmd::preset_list: // the preset list for the next editor
        {
            // The interface's list is its own copy: taken by a swap, and the list it replaces
            // leaves in the holder, freed on the job worker (a list still shared is copied).
            auto* holder = static_cast<sorbel::PresetInfoHolder*> (r.payload);
            r.payload = nullptr;
            if (holder != nullptr && *holder != nullptr && ! (*holder)->isEmpty())
            {
                if (holder->use_count() == 1)
                    preset_infos.swapWith (**holder);
                else
                    preset_infos = **holder;
            }
            if (holder != nullptr && jobs != nullptr)
                jobs->retire_object (holder, [] (void* object) { delete static_cast<sorbel::PresetInfoHolder*> (object); });
            else
                delete holder;
            break;
        }

        case cmd::send_display_list: // the display records of the surface, made on the job worker
            if (chain != nullptr)
                display_list_placed = place_display_list();
            break;

        case cmd::install_factory_presets: // factory presets again, written on the job worker
            factory_install_placed = place_factory_install (r.e == 1);
            break;

        default:
            return false;
    }
    r.valid = false;
    return true;
}

namespace sorbel::commands
{
// Their handler takes over the payloads it keeps (the record's field is cleared), so the record
// frees only the rest. A load placed with the job worker holds the commands after it, and so do
// a slot clear and a MIDI map reset one placed there (the commands after it run after them).
End preset_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    p.preset_now_placed = false;
    p.factory_install_placed = false;
    p.preset_save_placed = false;
    p.display_list_placed = false;
    if (! p.COMMAND_execute_preset (r))
        return End::not_handled;
    const bool onWorker = p.chain != nullptr && (p.chain->slots_clearing() || p.chain->midimap_reset_pending());
    return p.preset_now_placed || p.factory_install_placed || p.preset_save_placed || p.display_list_placed || onWorker
               ? End::held
               : End::done;
}
}
