// The editor shell without a window: its side of the rings and the drive of a stopped host.
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (EditorShell, OpensMarksTheInstallAndClosesCleanly)
{
    NIRDAudioProcessor p;
    juce::File (p.preferences_path + "is_version_117.txt").deleteFile();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (p.editor_open);
        EXPECT_EQ (juce::File (p.preferences_path + "is_version_117.txt").loadFileAsString(), "Installed");
        p.editorBeingDeleted (editor.get());
    }
    EXPECT_FALSE (p.editor_open);
}

TEST (EditorShell, RecordsCrossBothRingsWhileTheEditorIsOpen)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);

    // Interface to engine: a preference toggle reaches the dispatcher in the next block, and its
    // announcement comes back through the other ring.
    shell.___POST (true, 1005, false, -1, -1, -1, -1, 0, 0, 0, 10, 1, 0, nullptr, nullptr);
    shell.exchangeWithEngine();
    EXPECT_EQ (p.rings.toEngine.size(), 1u);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.get_TOVEK_Preference (10));
    EXPECT_GE (p.rings.toInterface.size(), 1u);
    shell.exchangeWithEngine();
    EXPECT_EQ (p.rings.toInterface.size(), 0u);

    p.editorBeingDeleted (editor.get());
}

TEST (EditorShell, DrivesTheEngineWhileTheHostIsStopped)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);

    EXPECT_FALSE (shell.driveStoppedHost()); // a block arrived just now
    p.last_block_ms = juce::Time::getMillisecondCounter() - 1500;
    const auto samplesBefore = p.internal_samples;
    EXPECT_TRUE (shell.driveStoppedHost());
    EXPECT_TRUE (p.follow_host_transport);
    EXPECT_FALSE (shell.driveStoppedHost()); // at most every 11 ms
    EXPECT_EQ (p.internal_samples, samplesBefore); // the drive follows the (stopped) host transport

    p.editorBeingDeleted (editor.get());
}
