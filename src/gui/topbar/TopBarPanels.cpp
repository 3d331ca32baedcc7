// The top bar's panels and meters: help and settings opened and closed (never both), the meter
// mode, the engine's meter rows, and the factory presets' questions on the version marker and the
// logo, whose "Done !" waits for the engine's answer.
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/kit/Prompts.h"
#include "messages/CommandIds.h"
#include "resources/FactoryPresets.h"

namespace
{
namespace cmd = sorbel::cmd;
// Each panel has an off and an on id. switch_panels also hands the number it was given on to the
// parent, so a changed value here must still match what the parent handles.
constexpr int kHelpOff = 5100, kHelpOn = 5101, kSettingsOff = 5102, kSettingsOn = 5103;
constexpr int kInputMeter = 5286;
}

// Each case first settles the two request flags, then starts the panels and posts the matching bar
// flags. The buttons' own states (settings_button.open, help_button.on) are read but not changed
// here, which is how a panel hidden by the other can come back.
void NIRD_GUI_PRESET::switch_panels (int id)
{
    auto post = [this] (int command, bool on) {
        ___POST (true, command, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, on ? 1 : 0, 0, 0, nullptr, nullptr);
    };
    switch (id)
    {
        case kHelpOn:
            help_open_request = true;
            settings_open_request = false;
            help_box.activate (true);
            post (cmd::preset_bar_flag_1, true);
            post (cmd::preset_bar_flag_2, false);
            break;
        case kHelpOff:
            help_open_request = false;
            // Closing the help brings the settings back if their button is still open. With
            // settings_button.open true, the request becomes true again and flag 2 is posted as
            // on; with false, only the help's flag is posted.
            settings_open_request = settings_button.open;
            if (settings_open_request)
            {
                settings.start_opening();
                post (cmd::preset_bar_flag_2, true);
            }
            help_box.activate (false);
            post (cmd::preset_bar_flag_1, false);
            // Only this case removes the marker: going straight from help to settings leaves the
            // file on disk.
            if (const auto marker = preferences_folder.getChildFile ("helpactive.txt"); marker.existsAsFile())
                marker.deleteFile();
            break;
        case kSettingsOn:
            help_open_request = false;
            settings_open_request = true;
            settings.start_opening();
            post (cmd::preset_bar_flag_1, false);
            post (cmd::preset_bar_flag_2, true);
            break;
        case kSettingsOff:
            // The mirror of closing the help: the help returns if its button is still on.
            help_open_request = help_button.on;
            if (help_open_request)
            {
                help_box.activate (true);
                post (cmd::preset_bar_flag_1, true);
            }
            settings_open_request = false;
            settings.start_opening();
            post (cmd::preset_bar_flag_2, false);
            break;
        // An unknown id leaves before the parent is told anything.
        default: return;
    }
    // The message is delivered later from the message queue, so the parent handles it with the
    // flags above already set. A bar without a parent skips it.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (id);
}

// Mode 0 shows no meter, 1 the input and 2 the output. A press while either is shown goes back to
// 0, whichever id came: from mode 1, the output's id gives 0, and a second press gives 2. From 0,
// an id other than kInputMeter counts as the output.
void NIRD_GUI_PRESET::switch_meter_mode (int id)
{
    if (meter_mode == 1 || meter_mode == 2)
        meter_mode = 0;
    else if (meter_mode == 0)
        meter_mode = id == kInputMeter ? 1 : 2;
    else
        return;
    meters[0].selected = meter_mode == 1;
    meters[1].selected = meter_mode == 2;
    ___POST (true, cmd::preset_bar_number, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, meter_mode, 0, 0, nullptr, nullptr);
    // The mode changes the layout without changing the component's bounds, so the framework would
    // not call resized() by itself.
    resized();
    repaint();
}

void NIRD_GUI_PRESET::input_levels (float left, float right, bool hostStopped)
{
    meters[0].set_input_Levels (left, right);
    meters[0].set_stopped (hostStopped);
}

// Unlike the input row, this one takes no host state and clears its stopped mark with each new
// pair of levels.
void NIRD_GUI_PRESET::output_levels (float left, float right)
{
    meters[1].set_input_Levels (left, right);
    meters[1].set_stopped (false);
}

void NIRD_GUI_PRESET::reset_meters()
{
    for (auto& m : meters)
        m.reset_for_stopped_host();
}

// ---- factory presets ----

void NIRD_GUI_PRESET::ask_install_new_presets()
{
    // The answer can arrive after the bar has been deleted. The safe pointer then reads as null,
    // where a captured `this` would dangle.
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Install New Presets"),
        juce::String (sorbel::resources::factoryPresets().count)
            + juce::translate (" new Factory presets are available for installation.\n\nInstalling them will not affect "
                               "your saved User presets or any presets saved within your host/DAW. It will only replace "
                               "and expand the Factory preset library with the new preset collection.\n\nDo you want to "
                               "continue?"),
        [self] (bool ok) {
            if (ok && self != nullptr)
                self->___POST (true, cmd::install_factory_presets, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0, nullptr, nullptr);
        });
}

void NIRD_GUI_PRESET::ask_install_factory_presets()
{
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Install New Factory Presets ?"),
        juce::translate ("This action will install or re-install all factory presets.\n\nIf there are new factory presets "
                         "available in this version, they will be installed. \n\nAll your user presets will remain "
                         "intact.\n\nProceed?"),
        [self] (bool ok) {
            if (! ok || self == nullptr)
                return;
            // This request carries 0 where the new presets' question sends 1, and -1 in the four
            // whole-number fields where that one sends 0.
            self->___POST (true, cmd::install_factory_presets, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            // The text is only stored here, after the request has gone out; a cancelled question
            // leaves the earlier text as it was.
            self->factory_done_text = "All Sorbel" + juce::translate (" factory preset have been installed.");
        });
}

void NIRD_GUI_PRESET::ask_restore_factory_presets()
{
    juce::Component::SafePointer<NIRD_GUI_PRESET> self (this);
    sorbel::gui::Prompts::current().askOkCancel (
        juce::translate ("Restore Factory Presets ?"),
        juce::translate ("This operation will remove all current presets and perform a clean reinstallation of the "
                         "factory presets.\n\nProceed?"),
        [self] (bool ok) {
            if (! ok || self == nullptr)
                return;
            // The folder goes with everything below it, the user's own presets included, and this
            // deletion does not pass through the trash. It must come before the request: the other
            // way round, it could remove files the engine had just installed.
            self->presets_folder.deleteRecursively();
            self->___POST (true, cmd::install_factory_presets, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            self->factory_done_text = "All Sorbel" + juce::translate (" factory preset have been re-installed.");
        });
}
