// The editor shell and its 1 ms exchange timer.
#include "gui/PluginEditor.h"
#include "engine/texts/KnobValueText.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr juce::uint32 kHostStoppedAfterMs = 1000;
constexpr juce::uint32 kDrivePeriodMs = 11;
constexpr int kStuckTicks = 200;
}

NIRDAudioProcessorEditor::NIRDAudioProcessorEditor (NIRDAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    processor.editor_open = true;
    bezier = std::make_unique<fast_Bezier> (*processor.bezier);
    for (int i = 0; i < 26; ++i)
        preferences[i] = processor.get_TOVEK_Preference (i);

    const juce::File marker (processor.preferences_path + "is_version_117.txt");
    if (! marker.existsAsFile())
        marker.replaceWithText ("Installed", false, false, nullptr);

    gathered.reserve (1024);
    last_seen_block = processor.block_counter;
    setSize (800, 600);
    startTimer (1);
}

NIRDAudioProcessorEditor::~NIRDAudioProcessorEditor()
{
    stopTimer();
    exchangeWithEngine();
    processor.editor_open = false;
}

void NIRDAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0a0c0e)); }

void NIRDAudioProcessorEditor::exchangeWithEngine()
{
    // Engine to interface: a value text the engine left to this end is made first, then each
    // record is executed by the component it concerns and freed (lent ones go back to the pool);
    // records no component handles are freed unread.
    COMMAND_POST* record = nullptr;
    while (processor.rings.toInterface.pop (record))
    {
        if (record != nullptr)
            sorbel::completeKnobValueText (*record);
        COMMAND_POST_delete (record);
    }

    // Interface to engine: the editor's own outbox, never pushed into a full ring.
    gathered.clear();
    fill_all_posts (&gathered);
    for (auto*& r : gathered)
        if (! processor.rings.toEngine.push (r))
            COMMAND_POST_delete (r);
    gathered.clear();
}

bool NIRDAudioProcessorEditor::driveStoppedHost()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (now - processor.last_block_ms.load() <= kHostStoppedAfterMs || now - last_drive_ms < kDrivePeriodMs)
        return false;
    last_drive_ms = now;

    // Holding the callback lock keeps the host's audio thread out while the engine runs here;
    // the state lock keeps a state chunk written on another thread out.
    const juce::ScopedLock sl (processor.getCallbackLock());
    const juce::ScopedLock stateSl (processor.state_lock);
    processor.follow_host_transport = true;
    processor.ZEPH_take_curve_result (now);
    processor.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    processor.update_Sync (true, false);
    drive_buffer.clear();
    drive_midi.clear();
    processor.NIRD_processBlock (processor.position, drive_buffer, drive_midi);
    return true;
}

void NIRDAudioProcessorEditor::timerCallback()
{
    exchangeWithEngine();
    if (driveStoppedHost())
        return;

    if (processor.block_counter == last_seen_block)
    {
        if (++stuck_ticks >= kStuckTicks)
        {
            stuck_ticks = 0;
            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.COMMAND_RING_Main_POST_Routine_ENGINE (true);
        }
    }
    else
    {
        stuck_ticks = 0;
        last_seen_block = processor.block_counter;
    }
}
