// An editor opened on a prepared processor without a window, as the unit tests use it.
#pragma once

#include "gui/PluginEditor.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "plugin/PluginProcessor.h"
#include "support/RecordLog.h"

#include <memory>

namespace sorbel_test
{
inline juce::File preferencesFolder (const NIRDAudioProcessor& p) { return juce::File (p.preferences_path); }

struct OpenEditor
{
    explicit OpenEditor (NIRDAudioProcessor& processor) : p (processor)
    {
        NIRDAudioProcessorEditor::observer_of_new_editors = &log;
        editor.reset (p.createEditorIfNeeded());
        NIRDAudioProcessorEditor::observer_of_new_editors = nullptr;
        shell = dynamic_cast<NIRDAudioProcessorEditor*> (editor.get());
    }
    ~OpenEditor()
    {
        shell->observer = nullptr;
        editor.reset();
    }

    NIRD_GUI_MAIN& main() { return *shell->main_component(); }

    NIRDAudioProcessor& p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    NIRDAudioProcessorEditor* shell = nullptr;
    RecordLog log;
};

// A processor as a host prepares it (48 kHz, 256 samples), with its start-up records gone.
inline void prepare (NIRDAudioProcessor& p)
{
    p.prepareToPlay (48000.0, 256);
    COMMAND_POST* r = nullptr;
    while (p.rings.toInterface.pop (r))
        COMMAND_POST_delete (r);
}
}
