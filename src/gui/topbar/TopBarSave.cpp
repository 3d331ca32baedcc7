// The save button's road: the name entry it opens (the current name first, then two random words),
// the save under the typed name with its replace question, the desktop export and the delete to
// the trash. Saves are the engine's (1017); the file on disk is never removed ahead of it.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/SystemActions.h"
#include "gui/topbar/PresetFileText.h"
#include "messages/CommandIds.h"
#include "resources/PresetRandomNames.h"

namespace
{
namespace cmd = sorbel::cmd;
constexpr int kExportToDesktop = 5279, kDeleteToTrash = 5280;

juce::String randomName()
{
    juce::Random random ((juce::int64) juce::Time::getMillisecondCounter());
    const auto& words = sorbel::resources::PRESET_RANDOM_NAMES;
    const auto first = words[(size_t) random.nextInt (sorbel::resources::kPresetRandomNameCount)];
    const auto second = words[(size_t) random.nextInt (sorbel::resources::kPresetRandomNameCount)];
    return juce::String (first) + " " + second;
}
}

bool NIRD_GUI_PRESET::path_fits (const juce::File& file)
{
    // The engine takes the path in a 512-byte buffer: a longer one, cut, would name another file.
    if (file.getFullPathName().getNumBytesAsUTF8() < (size_t) sorbel::kCommandTextBytes)
        return true;
    sorbel::gui::Prompts::current().showMessage (juce::translate ("Preset not saved"),
                                                 juce::translate ("The preset's path is too long:\n\n")
                                                     + file.getFullPathName());
    return false;
}

void NIRD_GUI_PRESET::post_save (const juce::File& file, bool inPack, bool quiet)
{
    ___POST (true, cmd::save_preset, false, 0, 0, 0, 0, inPack ? 1.0f : 0.0f, 0.0f, 0.0f, 1, favourite ? 1 : 0,
             quiet ? 1 : 0, nullptr, sorbel::makeCommandText (file.getFullPathName().toRawUTF8()));
}

void NIRD_GUI_PRESET::open_name_entry()
{
    auto& bar = preset_bar;
    bar.name_entered = false;
    if (bar.mode != NIRD_SG_SELECTOR::preset_mode || bar.name_label == nullptr)
        return;
    auto& label = *bar.name_label;
    const bool wasVisible = label.isVisible();

    const auto mods = sorbel::gui::currentModifiers();
    if (mods.isAltDown())
    {
        postCommandMessage (kExportToDesktop);
        return;
    }
    if (mods.isShiftDown())
    {
        postCommandMessage (kDeleteToTrash);
        return;
    }

    label.setVisible (true);
    label.setAlwaysOnTop (true);
    auto text = bar.get_Current_Selected_char();
    if (text.containsChar ('/'))
        text = text.fromLastOccurrenceOf ("/", false, false);
    // The first press offers the current name, every further one a new random name.
    if (wasVisible)
        text = randomName();
    label.setText (text, juce::dontSendNotification);
    label.showEditor();
    bar.repaint();
}

void NIRD_GUI_PRESET::save_under_entered_name()
{
    auto& bar = preset_bar;
    const auto typed = bar.entered_name.isNotEmpty() ? bar.entered_name : bar.pending_display_name;
    const bool inPack = bar.section_is_pack;
    const auto name = inPack ? bar.get_preset_section() + "/" + typed : typed;
    const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, name);
    if (! path_fits (file))
        return;

    auto save = [this, file, inPack, name] (bool quiet) {
        post_save (file, inPack, quiet);
        post_text (cmd::preset_bar_text, 0, name);
        if (preset_bar.modified)
        {
            preset_bar.modified = false;
            preset_bar.repaint();
        }
        ___POST (true, cmd::preset_bar_star, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
        repaint();
    };
    if (! file.existsAsFile())
    {
        save (false);
        return;
    }
    // The engine's save replaces the file once it has the new one: the old preset stays if the
    // save fails.
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Replace Preset ?"),
        file.getFileNameWithoutExtension() + juce::translate (" already exists.\n\nPress 'OK' to overwrite this preset ?"),
        [self, save] (bool ok) {
            if (ok && self != nullptr)
                save (true);
        });
}

void NIRD_GUI_PRESET::export_to_desktop()
{
    auto name = preset_bar.get_Current_Selected_char();
    if (name.containsChar ('/'))
        name = name.fromFirstOccurrenceOf ("/", false, true);
    const auto target = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (name + ".txt");
    if (! path_fits (target))
        return;

    // The export is a file outside the presets folder: the engine saves it without telling the
    // cache, which would otherwise list it under a group named after the path's first folder.
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    auto& prompts = sorbel::gui::Prompts::current();
    prompts.askOkCancel (
        juce::translate ("Export Preset to Desktop?"),
        juce::translate ("Export preset called ") + name + juce::translate (" to desktop ?\n\nClick OK to export."),
        [self, target, name] (bool ok) {
            if (! ok || self == nullptr)
                return;
            if (! target.existsAsFile())
            {
                self->post_save (target, false, true);
                return;
            }
            sorbel::gui::Prompts::current().askOkCancel (
                juce::translate ("Replace file ?"),
                juce::translate ("A preset called ") + name + juce::translate (" is already on desktop ?\n\nReplace file ?"),
                [self, target] (bool replace) {
                    if (replace && self != nullptr)
                        self->post_save (target, false, true);
                });
        });
}

void NIRD_GUI_PRESET::delete_to_trash()
{
    const auto name = preset_bar.get_Current_Selected_char();
    if (name.equalsIgnoreCase ("INIT"))
        return;
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Delete Preset ?"),
        juce::translate ("Delete preset called ") + name + juce::translate (" ?\n\nClick OK to move file to trash."),
        [self, name] (bool ok) {
            if (! ok || self == nullptr)
                return;
            const auto file = sorbel::gui::preset_text::presetFileFor (self->presets_folder, name);
            // A preset the trash did not take is still on disk, so it stays in the list.
            if (! sorbel::gui::system_actions::move_to_trash (file))
            {
                sorbel::gui::Prompts::current().showMessage (
                    juce::translate ("Preset not deleted"),
                    name + juce::translate (" could not be moved to the trash; the preset is unchanged."));
                return;
            }
            self->preset_cache_add_or_delete (file.getFullPathName(), false);
            self->refresh_preset_list (nullptr);
        });
}
