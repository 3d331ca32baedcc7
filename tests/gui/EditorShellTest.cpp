// The editor shell without a window: what opening posts and writes, the exchange's limits, the
// stall watch, the height report and the closing.
#include "gui/EditorFixture.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "shapes/SG.h"

#include "platform/UserFolders.h"

#include <gtest/gtest.h>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;

// The inner block closes the first editor, so that the flag can be checked on the processor and a
// second editor can be opened on it. The log is attached before the editor is created, which is
// why it also holds what the opening exchanged.
TEST (EditorShell, OpeningWritesTheMarkerOnceAndReportsTheEngineState)
{
    NIRDAudioProcessor p;
    prepare (p);
    const auto marker = preferencesFolder (p).getChildFile ("is_version_117.txt");
    // Removes what an earlier run may have left, so this counts as a first opening.
    marker.deleteFile();
    {
        OpenEditor open (p);
        EXPECT_TRUE (p.editor_open);
        EXPECT_EQ (marker.loadFileAsString(), "Installed");
        EXPECT_TRUE (open.main().top_bar()->offer_new_presets);
        // The opening's own exchange brought the surface ratio; the undo state waits for the next.
        EXPECT_EQ (RecordLog::count (open.log.taken, RecordLog::id (cmd::surface_ratio)), 1);
        EXPECT_FLOAT_EQ (open.main().surface_ratio, p.chain->editor_link.lock_proportion);
        EXPECT_EQ (open.main().veil_level, NIRD_GUI_MAIN::kVeilStart); // no short fade during the opening
        // The order matters: the engine routine puts the undo state on the interface ring, and the
        // editor's routine then takes it off.
        p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
        open.shell->COMMAND_RING_Main_POST_Routine_GUI();
        const auto* undo = RecordLog::first (open.log.taken, RecordLog::id (cmd::undo_state));
        ASSERT_NE (undo, nullptr);
        EXPECT_EQ (undo->e, -1);
        // f and g are the lengths of the undo and redo lists; they must match the engine's own at
        // this moment.
        EXPECT_EQ (undo->f, (int) p.engine_undo.undo.size());
        EXPECT_EQ (undo->g, (int) p.engine_undo.redo.size());
        EXPECT_STREQ (open.shell->product_title, p.chain->preset_bar.product_title);
    }
    EXPECT_FALSE (p.editor_open);

    // A second editor finds the marker and offers nothing.
    marker.replaceWithText ("kept");
    OpenEditor again (p);
    EXPECT_EQ (marker.loadFileAsString(), "kept");
    EXPECT_FALSE (again.main().top_bar()->offer_new_presets);
}

// The list the first editor built must reach the second one through the processor, even though the
// files on disk have changed in between.
TEST (EditorShell, ASecondEditorTakesThePresetListFromTheProcessor)
{
    NIRDAudioProcessor p;
    prepare (p);
    const auto cache = preferencesFolder (p).getChildFile ("presets_cache.json");
    juce::String presetsPath, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presetsPath, unused);
    const auto extra = juce::File (presetsPath).getChildFile ("Zz Extra.txt");
    int listed = 0;
    {
        // The first editor's top bar finds no cache that matches the folder and rebuilds it.
        cache.replaceWithText (R"([{"name":"b","rank":"A00","path":"/b.txt"}])");
        OpenEditor first (p);
        const auto& list = first.main().top_bar()->cache.presets;
        listed = list.size();
        // At least two presets are needed, otherwise the order check below would compare nothing.
        ASSERT_GT (listed, 1);
        EXPECT_NE (list[0].path, "/b.txt");
        for (int i = 1; i < listed; ++i)
            EXPECT_LE (list[i - 1].name.compareIgnoreCase (list[i].name), 0); // sorted by name, ignoring case
    }
    // A new file and a damaged cache: the next top bar rebuilds, but the editor hands it the
    // processor's copy.
    extra.replaceWithText ("Sorbel_PRESET:QUJD:ENDZz Extra(A00)");
    cache.replaceWithText ("[]");
    OpenEditor second (p);
    // A fresh reading of the folder would also count the extra file and give listed + 1. Getting
    // listed shows that the processor's copy was used.
    EXPECT_EQ (second.main().top_bar()->cache.presets.size(), listed);
    extra.deleteFile();
    cache.deleteFile();
}

// Fills in the processor's memory of the last shape editor before an editor exists, then reads
// from the log what the opening did with it.
TEST (EditorShell, ReopensTheShapeEditorOfTheLastEditorInBlockEditMode)
{
    NIRDAudioProcessor p;
    prepare (p);
    SG* node = nullptr;
    // Takes the first node that its own rack, level and node ids lead back to. Empty slots are
    // skipped, and a node that the lookup cannot find again would be useless, since the ids are
    // what is stored.
    for (SG* n : p.chain->modulationChain())
        if (n != nullptr && p.COMMAND_find_node (n->rec->ID_RK, n->rec->ID_LV, 0, n->rec->ID_SG) == n)
        {
            node = n;
            break;
        }
    ASSERT_NE (node, nullptr);
    p.shape_editor_open = true;
    p.shape_editor_rack = node->rec->ID_RK;
    p.shape_editor_level = node->rec->ID_LV;
    p.shape_editor_node = node->rec->ID_SG;
    // With the value 5 the opening is expected to bring the block edit record as well.
    node->rec->SG_PENCIL_MODE = 5;

    OpenEditor open (p);
    const int opened = RecordLog::position (open.log.taken, RecordLog::id (cmd::shape_editor_node));
    const int block = RecordLog::position (open.log.taken, RecordLog::id (cmd::block_edit_mode));
    // Must hold before opened is used as an index further down. The block record has to come later
    // than the node record, so a missing one fails too.
    ASSERT_GE (opened, 0);
    EXPECT_GT (block, opened);
    EXPECT_EQ (open.log.taken[(size_t) opened].b, node->rec->ID_LV);
}

// Overfills first the ring to the interface, then the ring to the engine. The first keeps its
// newest records, the second the first ones gathered.
TEST (EditorShell, OversizedDrainsAndAFullRingKeepTheirNewestAndFirstRecords)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    // With the timer stopped, exchanges happen just where the test calls them.
    open.shell->stopTimer();

    // 5000 surface ratios: the first 4095 are dropped, 4096 .. 5000 are executed in order, so the
    // last one stands.
    for (int i = 1; i <= 5000; ++i)
    {
        auto* r = makeRecord (cmd::surface_ratio);
        r->x = (float) i;
        ASSERT_TRUE (p.rings.toInterface.push (r));
    }
    open.shell->COMMAND_RING_Main_POST_Routine_GUI();
    EXPECT_FLOAT_EQ (open.main().surface_ratio, 5000.0f);
    EXPECT_EQ (p.rings.toInterface.size(), 0u);

    // 8190 free slots and 8200 gathered records: 8190 are queued, the rest freed.
    sorbel::CommandExchange::deleteAll (p.rings.inbox);
    { std::vector<COMMAND_POST*> drain; sorbel::drainRing (p.rings.toEngine, drain); sorbel::CommandExchange::deleteAll (drain); }
    p.rings.toEngine.push (makeRecord (cmd::surface_tick));
    p.rings.toEngine.push (makeRecord (cmd::surface_tick));
    // Each record carries its index in e, so the last one sent shows where the queue was cut.
    for (int i = 0; i < 8200; ++i)
        open.shell->___POST (true, cmd::set_preference, false, 0, 0, 0, 0, 0, 0, 0, i, 0, 0, nullptr, nullptr);
    // An id outside the queued range is not sent, but its outbox is emptied all the same.
    open.main().surface()->___POST (true, 300, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    open.log.sent.clear();
    open.shell->COMMAND_RING_Main_POST_Routine_GUI();
    EXPECT_EQ (p.rings.toEngine.size(), 8192u);
    EXPECT_EQ (open.log.sent.size(), 8190u);
    // Indices 0 to 8189 make 8190 records. The remaining ten, 8190 to 8199, found no slot.
    EXPECT_EQ (open.log.sent.back().e, 8189);
    EXPECT_EQ (RecordLog::count (open.log.sent, RecordLog::id (300)), 0);
    EXPECT_TRUE (open.main().surface()->pending->empty());
}

// No audio block is processed until the end, so each exchange counts as a still tick. The counter
// is set to 0 by hand to make the count exact.
TEST (EditorShell, StallWatchRunsTheEngineRingAfter200StillTicks)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    open.shell->stopTimer();
    auto& shell = *open.shell;

    shell.COMMAND_RING_Main_POST_Routine_GUI();
    const int64_t start = shell.stall_ticks;
    EXPECT_GE (start, 0);
    shell.stall_ticks = 0;
    for (int t = 0; t < 199; ++t)
        shell.COMMAND_RING_Main_POST_Routine_GUI();
    EXPECT_EQ (shell.stall_ticks, 199);

    // The tick where it stood at 199 runs the engine's ring routine: a record the engine holds
    // reaches the interface ring.
    p.___POST (false, cmd::activity_blink, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    // Cleared after posting, so the blink counted below can come from no exchange but the next.
    open.log.taken.clear();
    shell.COMMAND_RING_Main_POST_Routine_GUI();
    EXPECT_EQ (shell.stall_ticks, 200);
    EXPECT_EQ (RecordLog::count (open.log.taken, RecordLog::id (cmd::activity_blink)), 1);
    shell.COMMAND_RING_Main_POST_Routine_GUI();
    // The counter stays at 200 instead of running on while the engine stands still.
    EXPECT_EQ (shell.stall_ticks, 200);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // One processed block is enough: the next exchange sees the engine moving and sets the count
    // back to 0.
    p.processBlock (buffer, midi);
    shell.COMMAND_RING_Main_POST_Routine_GUI();
    EXPECT_EQ (shell.stall_ticks, 0);
}

// A height is reported to the engine whatever its value, but it is written to the file just within
// limits.
TEST (EditorShell, HeightReportAndTheStoredHeight)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    open.shell->stopTimer();
    const auto stored = open.main().preferences_folder().getChildFile ("last_resized_H.txt");

    struct Case
    {
        int height;
        const char* file; // what the file holds afterwards
    };
    stored.replaceWithText ("555");
    // The rows depend on their order, since a refused height leaves the previous row's text. 29 is
    // refused and 30 stored, so 30 is the lowest height kept; 1200 is too high, while 700 is not.
    for (const Case c : { Case { 1200, "555" }, Case { 700, "700" }, Case { 29, "700" }, Case { 30, "30" } })
    {
        open.log.sent.clear();
        open.shell->setSize (open.shell->getWidth(), c.height);
        open.shell->timerCallback(); // posts the report ...
        open.shell->timerCallback(); // ... which the next tick sends
        // The engine must run its routine before gui_height follows the report.
        p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
        const auto* report = RecordLog::last (open.log.sent, RecordLog::id (cmd::editor_height));
        ASSERT_NE (report, nullptr) << c.height;
        EXPECT_EQ (report->e, c.height);
        EXPECT_TRUE (report->sender);
        EXPECT_EQ (p.gui_height, c.height);
        EXPECT_EQ (stored.loadFileAsString(), c.file);
    }
    // The same height again is not reported.
    open.log.sent.clear();
    // Two ticks, because a report posted by the first would not reach the log until the second.
    open.shell->timerCallback();
    open.shell->timerCallback();
    EXPECT_EQ (RecordLog::count (open.log.sent, RecordLog::id (cmd::editor_height)), 0);
}

// Leaves records waiting on both sides when the editor closes: one in an outbox that no exchange
// empties, as the timer is stopped, and one with a payload in the interface ring.
TEST (EditorShell, ClosingFreesWhatIsPendingAndTheEngineThenDropsItsRecords)
{
    NIRDAudioProcessor p;
    prepare (p);
    {
        OpenEditor open (p);
        open.shell->stopTimer();
        open.main().___POST (true, cmd::set_preference, false, 0, 0, 0, 0, 0, 0, 0, 3, 1, 0, nullptr, nullptr);
        // Records with payloads the interface would have taken: freed unexecuted by their id.
        auto* levels = makeRecord (cmd::note_levels);
        levels->payload = std::calloc (128, 1);
        p.rings.toInterface.push (levels);
    }
    EXPECT_FALSE (p.editor_open);
    EXPECT_EQ (p.rings.toInterface.size(), 0u);
    p.___POST (false, cmd::activity_blink, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    // With no editor open, the engine's routine leaves nothing in the ring for an interface that
    // would not take it.
    EXPECT_EQ (p.rings.toInterface.size(), 0u);
}

// Compares sub_blocks before and after each call, so a drive that returns true without running the
// engine would fail as well.
TEST (EditorShell, TheDriveRunsTheEngineAtMostEvery11MsAndNotWhileTheCallbackHoldsIt)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    open.shell->stopTimer();
    const auto before = p.dsp_stats.sub_blocks;
    EXPECT_TRUE (p.drive_stopped_host (1000));
    EXPECT_GT (p.dsp_stats.sub_blocks, before);
    EXPECT_TRUE (p.follow_host_transport);

    // Holds the engine as the audio callback would until the end of the test. It is declared after
    // the editor, so it lets go before the editor closes.
    const sorbel::EngineTurn audio (p.engine_owner, sorbel::EngineOwner::audio);
    const auto during = p.dsp_stats.sub_blocks;
    // This time is 11 later than the first call, the interval in the test's name. Both ways in
    // refuse while the audio side is the owner, and the sub-block count stays put.
    EXPECT_FALSE (p.drive_stopped_host (1011));
    EXPECT_FALSE (p.run_engine_ring_for_editor());
    EXPECT_EQ (p.dsp_stats.sub_blocks, during);
}

// Processes one block while the editor owns the engine, and a second after the turn has ended with
// the inner block.
TEST (EditorShell, ABlockWhileTheEditorHoldsTheEngineIsSilentAndKeepsItsNotes)
{
    NIRDAudioProcessor p;
    prepare (p);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    const auto blocks = p.block_counter.load();
    {
        const sorbel::EngineTurn editor (p.engine_owner, sorbel::EngineOwner::editor);
        // A new AudioBuffer does not clear its samples. They are zeroed here and one is set to
        // 0.5, so the silence checked below has to be written by processBlock.
        buffer.applyGain (0.0f);
        buffer.setSample (0, 0, 0.5f);
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    // The block is counted although the engine was not free to run.
    EXPECT_EQ (p.block_counter.load(), blocks + 1);
    // The note has moved from the host's buffer into carried_midi, ready for the next block.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p.carried_midi.getNumEvents(), 1);

    // The incoming buffer is empty this time, so the held note 60 can come from nowhere but the
    // carried events.
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.carried_midi.isEmpty());
    ASSERT_EQ (p.midishot.held_notes.size(), 1u);
    EXPECT_EQ (p.midishot.held_notes[0], 60);
}
