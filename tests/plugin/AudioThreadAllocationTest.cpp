// The audio thread allocates nothing once warm, with the editor shell open and exchanging with
// the engine from its own thread: 20 s of notes, 20 automated knobs, knob refreshes, meters and
// the oscillator engine's display shapes. Morph knobs are left to their own test below.
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "engine/slot/Engine_FX.h"
#include "gui/PluginEditor.h"
#include "platform/UserFilesFixture.h"
#include "platform/UserFolders.h"
#include "plugin/FileCommandHost.h"
#include "plugin/PluginProcessor.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "shapes/SG.h"
#include "support/EngineCommands.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Knobs whose automation rebuilds a node's morph (an engine allocation, not the message path).
const std::set<juce::String> kMorphRebuilders { "Lfe Morph", "Lfe Respons Morph", "Cutoff Respons", "Lfo Morph" };

std::vector<juce::AudioProcessorParameter*> automated_knobs (NIRDAudioProcessor& p, size_t count)
{
    std::vector<juce::AudioProcessorParameter*> knobs;
    for (auto* h : *p.chain->host_param_list())
        if (h->float_param != nullptr && knobs.size() < count && kMorphRebuilders.count (juce::String (h->name)) == 0)
            knobs.push_back (h->float_param);
    return knobs;
}

// One block, its allocations and frees on this thread added up when `counted`.
void counted_block (NIRDAudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool counted,
                    long& allocations, long& frees)
{
    buffer.clear();
    sorbel_test::AllocationCounter counter;
    p.processBlock (buffer, midi);
    if (counted)
    {
        allocations += counter.count();
        frees += counter.frees();
    }
}
}

TEST (AudioThreadAllocation, NoneOnTheAudioThreadWithTheEditorShellOpen)
{
    constexpr int kBlock = 256;
    constexpr double kRate = 48000.0;
    constexpr int kBlocks = (int) (20.0 * kRate / kBlock);
    constexpr int kWarmBlocks = (int) (1.0 * kRate / kBlock);

    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);
    const auto knobs = automated_knobs (p, 20);
    ASSERT_EQ (knobs.size(), 20u);

    std::atomic<bool> done { false };
    long allocations = -1;
    sorbel::RecordPool::Usage lentAfterWarmUp;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::unique_ptr<sorbel_test::AllocationCounter> counter;
        for (int b = 0; b < kBlocks; ++b)
        {
            if (b == kWarmBlocks)
            {
                lentAfterWarmUp = p.record_pool.lent();
                counter = std::make_unique<sorbel_test::AllocationCounter>();
            }
            // The block clock is the test's: no gap ever looks like a stalled host, and the knob
            // refresh runs every block (as fast animation does at this block size).
            const auto now = juce::Time::getMillisecondCounter();
            p.last_block_ms = now;
            p.knob_refresh.last_refresh_ms = now - 1000;

            const double t = b * kBlock / kRate;
            for (size_t k = 0; k < knobs.size(); ++k)
                knobs[k]->setValue (0.5f + 0.45f * (float) std::sin (t * (0.3 + 0.1 * (double) k) * 6.283));
            midi.clear();
            const int chord = b / 47, root = 48 + chord % 12;
            if (b % 47 == 0)
                for (int n : { root, root + 7, root + 12 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) (60 + chord % 60)), 17);
            if (b % 47 == 40)
                for (int n : { root, root + 7, root + 12 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, n), 5);
            buffer.clear();
            p.processBlock (buffer, midi);
        }
        allocations = counter->count();
        done = true;
    });
    // The editor's 1 ms exchange, on this (the message) thread.
    while (! done)
    {
        shell.COMMAND_RING_Main_POST_Routine_GUI();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.join();

    EXPECT_EQ (allocations, 0);

    // The render did post: records, and blocks for texts, value-text requests, trails and note levels.
    const auto lent = p.record_pool.lent();
    EXPECT_GT (lent.records - lentAfterWarmUp.records, 20 * kBlocks / 2);
    EXPECT_GT (lent.blocks - lentAfterWarmUp.blocks, kBlocks);

    // Everything lent comes back: the engine's last posts, gathered and taken by the interface.
    p.COMMAND_RING_Main_POST_Routine_ENGINE (true);
    shell.COMMAND_RING_Main_POST_Routine_GUI();
    const auto out = p.record_pool.in_use();
    EXPECT_EQ (out.records, 0);
    EXPECT_EQ (out.blocks, 0);
    EXPECT_EQ (out.shapes, 0);
    p.editorBeingDeleted (editor.get());
}

TEST (AudioThreadAllocation, ASkippedBlockKeepsItsMidiInItsOwnStorageAndCountsWhatDoesNotFit)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    // The host's buffer, with room for this test's events only: a resumed block must not hand the
    // engine's reserved buffers the host's storage (nor take it), or a later one would allocate.
    juce::MidiBuffer host;
    host.ensureSize (64);
    for (int b = 0; b < 20; ++b)
    {
        host.clear();
        p.processBlock (buffer, host);
    }
    const auto block = [&] (bool skipped, std::initializer_list<juce::MidiMessage> events) {
        host.clear();
        for (const auto& m : events)
            host.addEvent (m, 5);
        if (skipped)
        {
            ASSERT_TRUE (p.engine_owner.try_take (sorbel::EngineOwner::editor)); // the editor runs the engine
        }
        p.processBlock (buffer, host);
        if (skipped)
            p.engine_owner.release();
    };
    long allocations = -1;
    {
        sorbel_test::AllocationCounter counter;
        for (int round = 0; round < 4; ++round)
        {
            const int note = 60 + round;
            block (true, { juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
            EXPECT_FALSE (p.keyboard_state.isNoteOn (1, note));
            block (false, {});
            EXPECT_TRUE (p.keyboard_state.isNoteOn (1, note)); // carried into the next block
            block (true, { juce::MidiMessage::noteOff (1, note) });
            block (false, { juce::MidiMessage::controllerEvent (1, 1, round) });
            EXPECT_FALSE (p.keyboard_state.isNoteOn (1, note));
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (p.held_midi_dropped, 0);

    // More than the reserved storage holds: what does not fit is counted, the rest is played.
    juce::MidiBuffer flood;
    for (int i = 0; i < 3000; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (2, 7, i % 128), 3);
    ASSERT_TRUE (p.engine_owner.try_take (sorbel::EngineOwner::editor));
    p.processBlock (buffer, flood);
    p.engine_owner.release();
    const int64_t dropped = p.held_midi_dropped;
    EXPECT_GT (dropped, 0);
    EXPECT_LT (dropped, 3000);
    host.clear();
    host.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 9);
    host.ensureSize (32768); // the host's buffer takes the block's MIDI back
    p.processBlock (buffer, host);
    EXPECT_EQ (p.held_midi_dropped, dropped + 1); // the storage is full: the new note-on is counted too
}

// The interface arms a MIDI learn and asks for the learn state, with texts on its records; a
// controller completes the learn. The audio thread neither allocates nor frees: the map is
// refilled in its reserved room, the learn reports lend their lists from the record pool, and the
// interface's records are freed on the worker.
TEST (AudioThreadAllocation, ALearnAndTheInterfaceRecordsNeitherAllocateNorFree)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.editor_open = true; // the engine keeps its posts for an interface
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    Engine_FX* oscillator = p.chain->slot (0);
    ASSERT_NE (oscillator, nullptr);
    const auto block = [&] {
        // The knob refresh runs every block; the oscillator's display clock stands.
        const auto now = juce::Time::getMillisecondCounter();
        p.last_block_ms = now;
        p.knob_refresh.last_refresh_ms = now - 1000;
        oscillator->tick_counter = 0;
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
    };
    // The interface's end: takes what the engine posted and frees it; counts the learn reports
    // that carry a list lent by the pool.
    int reports = 0;
    const auto take_posts = [&] {
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (r != nullptr && r->id == sorbel::cmd::midi_learn_state && p.record_pool.lends_map (r->payload))
                ++reports;
            COMMAND_POST_delete (r);
        }
    };
    for (int b = 0; b < 20; ++b)
        block();
    take_posts();
    reports = 0;

    constexpr int kParam = 5;
    const auto* param = (*p.chain->host_param_list())[(size_t) kParam];
    const auto& master = *p.chain->masterList()[(size_t) param->master_index]->rec;
    SG* node = p.chain->get_SG (master.ID_RK, master.ID_LV, master.ID_FX, master.ID_SG);
    ASSERT_NE (node, nullptr);
    const auto record = [] (int id, int e, int f, int g, int b, int d) {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e, r->f = f, r->g = g, r->b = b, r->d = d;
        r->text = sorbel::makeCommandText ("from the interface");
        return r;
    };
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
    {
        const int controller = 20 + round;
        ASSERT_TRUE (p.rings.toEngine.push (record (sorbel::cmd::midi_learn_mode, 1, 1, 0, 0, 0)));
        ASSERT_TRUE (p.rings.toEngine.push (record (sorbel::cmd::midi_learn_arm, kParam, 0, 1, node->rec->ID_LV, node->rec->ID_SG)));
        long allocations = -1, frees = -1;
        {
            sorbel_test::AllocationCounter counter;
            block(); // the records are executed: learn mode on, the learn armed
            midi.addEvent (juce::MidiMessage::controllerEvent (3, controller, 100), 9);
            block(); // the controller completes the learn
            block();
            allocations = counter.count();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, 0) << round;
        EXPECT_EQ (frees, 0) << round;
        EXPECT_EQ (param->midi_channel, 3);
        EXPECT_EQ (param->midi_controller, controller);
        ASSERT_NE (p.chain->midi_map(), nullptr);
        EXPECT_TRUE (std::any_of (p.chain->midi_map()->begin(), p.chain->midi_map()->end(),
                                  [&] (const sorbel::MidiMapEntry& e) { return e.parameter == kParam && e.controller == controller; }));
        take_posts();
    }
    // One report for each learn mode asked and one for each completed learn.
    EXPECT_EQ (reports, 2 * kRounds);
    EXPECT_EQ (p.jobs->retired_on_caller_count(), 0u);
    EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.jobs->retired_waiting() > 0; }, [] {}));
    EXPECT_EQ (p.record_pool.in_use().maps, 0);
}

// The block's MIDI goes back into the host's buffer within the room it surely has: what the VST3
// wrapper reserves for it, or the bytes it handed in when they are more. Under the pedal, 128 notes
// on each of two channels are struck and released; lifting both pedals in one block releases 256
// note-offs, more than that room holds: what does not fit is counted and the host's buffer never
// grows. A block the engine passes on as it came goes back whole.
TEST (AudioThreadAllocation, TheHostsMidiBufferGetsTheBlocksMidiWithinItsRoomAndTheRestIsCounted)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer host;
    host.ensureSize (NIRDAudioProcessor::kHostMidiRoom); // as the wrapper does
    const auto block = [&] (const std::vector<juce::MidiMessage>& events) {
        host.clear();
        for (const auto& m : events)
            host.addEvent (m, 7);
        buffer.clear();
        p.processBlock (buffer, host);
    };
    for (int b = 0; b < 20; ++b)
        block ({});
    // Every other note from `first` on both channels, struck or released.
    const auto half = [] (int first, bool on) {
        std::vector<juce::MidiMessage> events;
        for (int channel : { 1, 2 })
            for (int note = first; note < 128; note += 2)
                events.push_back (on ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90) : juce::MidiMessage::noteOff (channel, note));
        return events;
    };

    const auto* storage = host.data.begin();
    block ({ juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::controllerEvent (2, 64, 127) });
    for (int first : { 0, 1 })
    {
        block (half (first, true));
        block (half (first, false));
        EXPECT_EQ (host.getNumEvents(), 0) << first; // the note-offs are held back by the pedals
    }
    const std::vector<juce::MidiMessage> lift { juce::MidiMessage::controllerEvent (1, 64, 0), juce::MidiMessage::controllerEvent (2, 64, 0) };
    long allocations = -1, frees = -1;
    {
        sorbel_test::AllocationCounter counter;
        block (lift);
        allocations = counter.count();
        frees = counter.frees();
    }
    // The 256 releases go through the engine's reserved storage.
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (host.data.begin(), storage); // never moved to larger storage
    EXPECT_LE (host.data.size(), NIRDAudioProcessor::kHostMidiRoom);
    EXPECT_GT (host.getNumEvents(), 200);
    for (const auto event : host)
        EXPECT_TRUE (event.getMessage().isNoteOff()) << event.getMessage().getDescription();
    EXPECT_EQ (host.getNumEvents() + p.host_midi_dropped, 256);
    EXPECT_GT (p.host_midi_dropped, 0);
    EXPECT_EQ (p.held_midi_dropped, 0);

    const std::vector<juce::MidiMessage> passed { juce::MidiMessage::controllerEvent (2, 7, 99),
                                                  juce::MidiMessage::noteOn (2, 50, (juce::uint8) 70),
                                                  juce::MidiMessage::pitchWheel (2, 9000) };
    const auto dropped = p.host_midi_dropped;
    block (passed);
    ASSERT_EQ (host.getNumEvents(), 3);
    int k = 0;
    for (const auto event : host)
        EXPECT_EQ (event.getMessage().getDescription(), passed[(size_t) k++].getDescription());
    EXPECT_EQ (p.host_midi_dropped, dropped);
}

// A SysEx longer than a MidiMessage keeps inline (8 bytes), among notes on channels 1 and 2 (the
// preset activation channel), held by the pedal and released: every pass over the block's MIDI
// reads the events' bytes where they lie, so nothing is allocated or freed, and the SysEx goes
// back to the host as it came.
TEST (AudioThreadAllocation, ALongSysExInABlockAllocatesNothing)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer host;
    host.ensureSize (NIRDAudioProcessor::kHostMidiRoom);
    juce::uint8 sysex[40];
    for (int i = 0; i < 40; ++i)
        sysex[i] = (juce::uint8) (i % 100);
    const auto long_sysex = juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex));
    ASSERT_GT (long_sysex.getRawDataSize(), 8);
    // The blocks' events are made before counting (a long message's copy allocates).
    const auto events = [] (std::initializer_list<juce::MidiMessage> list) {
        juce::MidiBuffer b;
        int at = 0;
        for (const auto& m : list)
            b.addEvent (m, at += 5);
        return b;
    };
    const auto block = [&] (const juce::MidiBuffer& in) {
        host.clear();
        host.addEvents (in, 0, -1, 0);
        buffer.clear();
        p.processBlock (buffer, host);
    };
    const auto warm = events ({ long_sysex, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::noteOff (1, 60) });
    for (int b = 0; b < 20; ++b)
        block (warm);
    const juce::MidiBuffer played[] = {
        events ({ long_sysex, juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90),
                  long_sysex, juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90) }),
        events ({ juce::MidiMessage::noteOff (1, 62), long_sysex, juce::MidiMessage::noteOff (2, 40) }),
        events ({ long_sysex, juce::MidiMessage::controllerEvent (1, 64, 0), long_sysex }),
    };

    long allocations = -1, frees = -1;
    {
        sorbel_test::AllocationCounter counter;
        for (const auto& in : played)
            block (in);
        allocations = counter.count();
        frees = counter.frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    int sysexes = 0;
    for (const auto event : host)
        if (event.numBytes == long_sysex.getRawDataSize()
            && std::equal (event.data, event.data + event.numBytes, long_sysex.getRawData()))
            ++sysexes;
    EXPECT_EQ (sysexes, 2);
}

// A morph control moved by the host every block while a note plays: each node whose morph moves
// rebuilds its result in the store it keeps for that, so automating a morph (or pressure mapped
// onto "Lfe Morph") neither allocates nor frees on the audio thread.
TEST (AudioThreadAllocation, AMorphMovedEveryBlockNeitherAllocatesNorFrees)
{
    for (const char* name : { "Lfe Morph", "Lfe Respons Morph", "Unison-x Morph", "Osc Warp Morph" })
    {
        SCOPED_TRACE (name);
        NIRDAudioProcessor p;
        p.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        juce::AudioProcessorParameter* morph = nullptr;
        for (auto* q : p.getParameters())
            if (q->getName (128) == name)
                morph = q;
        ASSERT_NE (morph, nullptr);
        midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        long allocations = 0, frees = 0;
        for (int b = 0; b < 400; ++b)
        {
            const bool moving = b >= 200; // after a warm-up with the note sounding
            if (moving)
                morph->setValueNotifyingHost ((float) ((b * 37) % 100) / 100.0f);
            buffer.clear();
            sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            midi.clear();
            if (moving)
            {
                allocations += counter.count();
                frees += counter.frees();
            }
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
}

namespace
{
// A host at 64-sample blocks holding a chord, whose interface takes what the engine posts. The
// job worker is on time: each block waits until what the sequence waits for is prepared.
struct SequenceHost
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;
    long allocations = 0, frees = 0;

    SequenceHost()
    {
        p.prepareToPlay (48000.0, 64);
        midi.ensureSize (1024);
        for (int n : { 48, 55, 60 })
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
        play (400, false);
    }

    void play (int blocks, bool counted)
    {
        for (int b = 0; b < blocks; ++b)
        {
            sorbel_test::waitWhile ([this] {
                return p.jobs->busy (sorbel::job::randomize) || p.jobs->busy (sorbel::job::preset_switch)
                       || p.jobs->busy (sorbel::job::slot_clear);
            }, [] {});
            counted_block (p, buffer, midi, counted, allocations, frees);
            midi.clear();
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
    }

    void command (int id, int e, const juce::String& path = {}) { sorbel_test::post_command (p, id, e, path); }
};
}

// Whole randomize sequences (ramp, silence, the swap, the silence after it, the fade-in and the
// level guard's watch) in each of the nine categories, then preset switches through the fade
// between randomized patches: once warm, no block of them allocates or frees on the audio thread.
// The patches are drawn and the files read on the job worker, the slots are cleared there, and
// the curves and display stores the new shapes need are made ahead or kept from earlier ones.
TEST (AudioThreadAllocation, RandomizeSequencesAndPresetSwitchesNeitherAllocateNorFree)
{
    SequenceHost h;
    constexpr int kSequenceBlocks = 600; // ramp 38 + silence 160 + 32, fade-in and guard

    // Two presets unlike each other and the built-in patch, saved by another instance.
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    std::vector<juce::String> presets;
    {
        NIRDAudioProcessor source;
        source.prepareToPlay (48000.0, 64);
        for (const uint64_t seed : { 11ull, 12ull })
        {
            auto& c = *source.chain;
            c.random_sequence.seed_category = (int) seed % 9;
            c.random_sequence.seeds[(size_t) c.random_sequence.seed_category] = seed;
            c.SORBEL_Randomize_V1 (false, true, -1, false);
            const auto file = juce::File (folder).getChildFile ("Alloc " + juce::String ((int) seed) + ".txt");
            ASSERT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
            presets.push_back (file.getFullPathName());
        }
    }

    // A first round warms what only a first use makes; the second is counted.
    for (const bool counted : { false, true })
    {
        for (int category = 0; category < 9; ++category)
        {
            h.p.chain->random_sequence.seeds[(size_t) category] = uint64_t { 0x5EED0 } + (uint64_t) (category + (counted ? 100 : 0));
            h.command (sorbel::cmd::random_category, category);
            h.play (kSequenceBlocks, counted);
        }
        for (const auto& path : presets)
        {
            h.command (sorbel::cmd::load_preset, 3, path);
            h.play (kSequenceBlocks, counted);
        }
    }
    EXPECT_EQ (h.allocations, 0);
    EXPECT_EQ (h.frees, 0);
}

// With the editor open, the display shapes the modules hand their nodes (the oscillator engine's
// "U SH" and "WS" curves, made every sixtieth of a second while a note plays) reach the surface
// as pooled copies: each node keeps its store and hands it back to the module for the next
// display, so posting them allocates nothing on the audio thread and every copy comes back.
TEST (AudioThreadAllocation, TheModulesDisplayShapesReachTheSurfaceWithoutAllocating)
{
    constexpr int kBlock = 64;
    NIRDAudioProcessor p;
    p.editor_open = true;
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    int shapesPosted = 0;
    long allocations = 0, frees = 0;
    for (int b = 0; b < 1200; ++b)
    {
        const bool counted = b >= 400;
        const auto now = juce::Time::getMillisecondCounter();
        p.last_block_ms = now;
        p.knob_refresh.last_refresh_ms = now - 1000; // a refresh every block
        if (b % 300 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45 + b / 300, (juce::uint8) 100), 3);
        if (b % 300 == 250)
            midi.addEvent (juce::MidiMessage::noteOff (1, 45 + b / 300), 3);
        counted_block (p, buffer, midi, counted, allocations, frees);
        midi.clear();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (counted && r != nullptr && r->id == sorbel::cmd::knob_display && r->payload != nullptr)
            {
                EXPECT_TRUE (p.record_pool.lends_shape (r->payload));
                ++shapesPosted;
            }
            COMMAND_POST_delete (r);
        }
    }
    EXPECT_GT (shapesPosted, 20);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_TRUE (sorbel_test::waitWhile ([&] { return p.jobs->retired_waiting() > 0; }, [] {}));
    EXPECT_EQ (p.record_pool.in_use().shapes, 0);
}

namespace slot_clear
{
// The slot clear tests' preset (SlotClearJobTest.cpp): with `randomized` true, a randomized patch.
juce::String saved_preset (bool randomized);
}

namespace
{
// The framework's listeners as a host's VST3 controller (the processor's) and a parameter's own
// watchers meet them, counting what reaches them from the thread that renders, inside its blocks.
struct ListenerCalls : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
{
    // What the processor's listener heard in blocks, by parameter index: kept in room of its own,
    // so that hearing allocates nothing on the audio thread.
    struct Heard
    {
        std::array<float, 512> value {};
        std::array<bool, 512> told {};
        void clear() { told.fill (false); }
        size_t count (int index) const { return index >= 0 && index < 512 && told[(size_t) index] ? 1u : 0u; }
        float operator[] (int index) const { return value[(size_t) index]; }
    };
    std::thread::id audio = std::this_thread::get_id();
    bool in_block = false;
    Heard heard_in_block;                 // the processor's listener: index -> last value
    int parameter_calls_in_block = 0;     // parameter listeners: only the framework's notification calls them
    int display_calls_in_block = 0;       // host-display changes: told under the processor's listener lock
    std::map<int, float> heard_in_report; // parameter listeners, on this thread outside a block
    int display_calls_in_report = 0;

    bool rendering() const { return in_block && std::this_thread::get_id() == audio; }
    bool reporting() const { return ! in_block && std::this_thread::get_id() == audio; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        if (rendering() && index >= 0 && index < 512)
        {
            heard_in_block.value[(size_t) index] = v;
            heard_in_block.told[(size_t) index] = true;
        }
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (rendering())
            ++display_calls_in_block;
        else if (reporting())
            ++display_calls_in_report;
    }
    void parameterValueChanged (int index, float v) override
    {
        if (rendering())
            ++parameter_calls_in_block;
        else if (reporting())
            heard_in_report[index] = v;
    }
    void parameterGestureChanged (int, bool) override {}
};

// Holds every parameter's listener lock from a thread of its own: a gesture begun on each in turn,
// from inside the listener call of the one before, until `release` (or a hang guard far beyond any
// block's time: a block that waits for a lock ends only then).
struct ListenerLockHolder : juce::AudioProcessorParameter::Listener
{
    explicit ListenerLockHolder (std::vector<juce::AudioProcessorParameter*> list) : params (std::move (list))
    {
        for (auto* q : params)
            q->addListener (this);
        thread = std::thread ([this] {
            holder = std::this_thread::get_id();
            params.front()->beginChangeGesture();
            for (auto* q : params)
                q->endChangeGesture();
        });
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [this] { return held; });
    }
    ~ListenerLockHolder()
    {
        release();
        thread.join();
        for (auto* q : params)
            q->removeListener (this);
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            released = true;
        }
        cv.notify_all();
    }
    bool gave_up() const { return timed_out; }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        if (! starting || std::this_thread::get_id() != holder)
            return;
        if (++depth < params.size())
        {
            params[depth]->beginChangeGesture();
            return;
        }
        std::unique_lock<std::mutex> l (m);
        held = true;
        cv.notify_all();
        timed_out = ! cv.wait_for (l, std::chrono::seconds (20), [this] { return released; });
    }

    std::vector<juce::AudioProcessorParameter*> params;
    std::thread thread;
    std::thread::id holder;
    size_t depth = 0;
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false, timed_out = false;
};
}

// The engine's own changes of host values while a block renders (plain random values, a load at
// once, a MIDI-mapped controller) reach the processor's listeners (a VST3 host's controller, which
// hands them over with the block's output changes) from the block itself, but the block takes no
// listener lock: it neither calls a parameter's listeners nor tells a host-display change, both of
// which the framework does under a lock, and it runs to its end while another thread holds every
// parameter's listener lock. The message thread's report then tells the parameters' listeners each
// changed value, and the load's display change. Real time and offline. The pattern grid's rate link
// (its rate cycle, and entering the grid on a synced node) goes the same road.
TEST (AudioThreadAllocation, TheEngineChangesHostValuesInABlockWithoutAListenerLock)
{
    constexpr int kBlock = 64;
    const juce::String preset = slot_clear::saved_preset (true);
    struct Case
    {
        const char* name;
        std::function<void (NIRDAudioProcessor&, juce::MidiBuffer&)> start;
        std::vector<std::pair<const char*, float>> expected; // parameters that must hold these values after
        int at_least_changed;
        bool display_changed; // the command tells the host its display changed
        // Before the warm-up blocks, with no lock held.
        std::function<void (NIRDAudioProcessor&)> prepare = {};
        // The pattern grid's rate link of the chain's first node must be told this choice, in the
        // block and by the report, whether or not the value moved (-1: no link asked for).
        int link_told = -1;
        // The command's own work allocates here (the room a node's first grid moves make, and node
        // copies this test frees rather than gives back): only the lock is asked about.
        bool allocates = false;
    };
    // The chain's first node is synced and has a rate link; a grid on its current shape, the link
    // at `choice`.
    const auto synced_grid = [] (NIRDAudioProcessor& p, int choice, bool grid) {
        SG* lfe = p.COMMAND_find_node (0, 0, 0, 0);
        ASSERT_NE (lfe, nullptr);
        auto* link = p.ZEPH_rate_link (lfe);
        ASSERT_NE (link, nullptr);
        link->choice_param->setValueNotifyingHost ((float) choice / 24.0f);
        auto& s = *lfe->shapes[(size_t) NIRDAudioProcessor::COMMAND_current_shape_index (lfe)];
        s.eS[20] = grid ? 1 : 0;
        s.eS[0] = 3 * 1075; // numbers already chosen: the shape keeps them
        p.chain->editor_link.pattern_grid_active = grid;
    };
    const auto post_to_first_node = [] (NIRDAudioProcessor& p, int id, int e, int f) {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->a = r->b = r->c = r->d = 0;
        r->e = e;
        r->f = f;
        ASSERT_TRUE (p.rings.toEngine.push (r));
    };
    const Case cases[] = {
        { "plain random values applied", [] (NIRDAudioProcessor& p, juce::MidiBuffer&) {
              sorbel_test::post_command (p, sorbel::cmd::random_parameters_applied, 0); }, {}, 60, false },
        { "a load at once", [&] (NIRDAudioProcessor& p, juce::MidiBuffer&) {
              sorbel_test::post_command (p, sorbel::cmd::load_preset_lock_0, 0, preset); }, {}, 20, true },
        { "mapped controllers", [] (NIRDAudioProcessor&, juce::MidiBuffer& midi) {
              midi.addEvent (juce::MidiMessage::pitchWheel (1, 0x3000), 9);
              midi.addEvent (juce::MidiMessage::channelPressureChange (1, 127), 30); },
          { { "Pitch Bend", 0.75f }, { "Lfe Morph", 1.0f } }, 2, false },
        { "the pattern grid's rate cycle", [&] (NIRDAudioProcessor& p, juce::MidiBuffer&) {
              post_to_first_node (p, sorbel::cmd::pattern_rate_cycle, 0, 0); }, {}, 1, false,
          [&] (NIRDAudioProcessor& p) { synced_grid (p, 7, true); }, 10 },
        // The link already at 10 is set to it again, and the host is told again.
        { "entering the pattern grid", [&] (NIRDAudioProcessor& p, juce::MidiBuffer&) {
              post_to_first_node (p, sorbel::cmd::pattern_grid_mode, 1, 0); }, {}, 0, false,
          [&] (NIRDAudioProcessor& p) { synced_grid (p, 10, false); }, 10, true },
    };
    for (const auto& c : cases)
        for (const bool offline : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (offline ? ", offline" : ", real time"));
            NIRDAudioProcessor p;
            p.setNonRealtime (offline);
            p.prepareToPlay (48000.0, kBlock);
            if (c.prepare)
                c.prepare (p);
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            ListenerCalls calls;
            std::vector<juce::AudioProcessorParameter*> params;
            for (auto* h : *p.chain->host_param_list())
                params.push_back (h->parameter());
            p.addListener (&calls);
            for (auto* q : params)
                q->addListener (&calls);
            long allocations = 0;
            const auto block = [&] (bool counted) {
                // The job worker is on time: each block waits while a job is being prepared.
                sorbel_test::waitWhile ([&] {
                    for (int kind = 0; kind <= sorbel::job::random_values; ++kind)
                        if (p.jobs->busy (kind))
                            return true;
                    return false;
                }, [] {});
                buffer.clear();
                calls.in_block = true;
                {
                    const sorbel_test::AllocationCounter counter;
                    p.processBlock (buffer, midi);
                    if (counted)
                        allocations += counter.count();
                }
                calls.in_block = false;
                midi.clear();
                COMMAND_POST* r = nullptr;
                while (p.rings.toInterface.pop (r))
                    COMMAND_POST_delete (r);
            };
            for (int b = 0; b < 40; ++b)
                block (false);
            calls.heard_in_block.clear();
            std::vector<float> before;
            for (auto* q : params)
                before.push_back (q->getValue());

            bool gave_up = false;
            {
                ListenerLockHolder locks (params);
                c.start (p, midi);
                for (int b = 0; b < 120; ++b)
                    block (true);
                locks.release();
                gave_up = locks.gave_up();
            }
            EXPECT_FALSE (gave_up) << "a block waited for a listener lock";
            EXPECT_EQ (calls.parameter_calls_in_block, 0);
            EXPECT_EQ (calls.display_calls_in_block, 0);
            if (! offline && ! c.allocates)
            {
                EXPECT_EQ (allocations, 0);
            }
            const NIRD_HOST_PARAM* link = c.link_told < 0 ? nullptr : p.ZEPH_rate_link (p.COMMAND_find_node (0, 0, 0, 0));
            if (c.link_told >= 0)
            {
                ASSERT_NE (link, nullptr);
                EXPECT_EQ (link->choice_param->getIndex(), c.link_told);
                const int index = link->choice_param->getParameterIndex();
                ASSERT_EQ (calls.heard_in_block.count (index), 1u);
                EXPECT_EQ (calls.heard_in_block[index], (float) c.link_told / 24.0f);
            }

            int changed = 0;
            for (size_t i = 0; i < params.size(); ++i)
            {
                const int index = params[i]->getParameterIndex();
                if (params[i]->getValue() == before[i])
                    continue;
                ++changed;
                ASSERT_EQ (calls.heard_in_block.count (index), 1u) << params[i]->getName (64);
                // The value handed, which the parameter then holds on its grid (a float one
                // steps by 0.0001).
                EXPECT_NEAR (calls.heard_in_block[index], params[i]->getValue(), 5.1e-5f) << params[i]->getName (64);
            }
            EXPECT_GE (changed, c.at_least_changed);
            for (const auto& [name, value] : c.expected)
            {
                const auto found = std::find_if (params.begin(), params.end(), [n = juce::String (name)] (auto* q) { return q->getName (64) == n; });
                ASSERT_NE (found, params.end()) << name;
                EXPECT_NEAR ((*found)->getValue(), value, 1e-4f) << name;
            }

            // The message thread's report: every changed value, in full, and the display change.
            p.host_value_report->report_now();
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i]->getValue() != before[i])
                {
                    const int index = params[i]->getParameterIndex();
                    ASSERT_EQ (calls.heard_in_report.count (index), 1u) << params[i]->getName (64);
                    EXPECT_EQ (calls.heard_in_report[index], params[i]->getValue()) << params[i]->getName (64);
                }
            EXPECT_EQ (calls.display_calls_in_report, c.display_changed ? 1 : 0);
            if (link != nullptr)
            {
                const int index = link->choice_param->getParameterIndex();
                ASSERT_EQ (calls.heard_in_report.count (index), 1u);
                EXPECT_EQ (calls.heard_in_report[index], (float) c.link_told / 24.0f);
            }
            // Told once: the next report has nothing left.
            calls.heard_in_report.clear();
            calls.display_calls_in_report = 0;
            p.host_value_report->report_now();
            EXPECT_TRUE (calls.heard_in_report.empty());
            EXPECT_EQ (calls.display_calls_in_report, 0);

            for (auto* q : params)
                q->removeListener (&calls);
            p.removeListener (&calls);
        }
}

// The pattern grid's commands on nodes of one, two, three and ten shapes, with the editor shell open
// and taking every record between blocks: entering and leaving (the shapes put aside or not, the
// keep flag), a recall, the rate cycle, the curve requests, a pattern kept as a new shape, a shape
// kept in place and erased on leaving, a shape chosen while the shape editor shows the node, and
// the tidy commands (the tidy made on the job worker)
// allocate and free nothing on the audio thread once warm (the morph pairs of a node of several
// shapes are made again each time its list changes), with or without the take of finished curves
// coming between them, and the node copies the interface was sent go back to the engine. Each
// round leaves the node with the shapes it found.
TEST (AudioThreadAllocation, ThePatternGridsCommandsNeitherAllocateNorFree)
{
    namespace cmd = sorbel::cmd;
    constexpr int kBlock = 256;
    constexpr int H = 1075;
    struct Command
    {
        int id, e = 0, f = 0, g = 0, h = 0;
        float x = 0.0f;
        bool joined = false; // carried out in the command pass of the one before
    };
    const Command enter_saving { cmd::pattern_grid_mode, 1, 1 }, leave_saving { cmd::pattern_grid_mode, 0, 1 };
    const struct Row
    {
        const char* name;
        std::vector<Command> commands;
        bool editor_shows = false;
        // Rounds to warm: a tidy cut on the neighbours' positions brings each shape the cuts of
        // shapes one further off every round, so on ten shapes the undo and lent copies find
        // their room only once nine rounds have spread every cut.
        int warm = 3;
        // Each round asks for the curve it asked for before (numbers the shape keeps): the curve
        // thread builds it once, and no round has a new curve to take.
        bool same_curve = false;
        // The shapes tidied on leaving (on the job worker, the leave's steps after it at its apply).
        // On the moving clock a take makes the last shape current, the next round enters it with
        // hives drawn at random and the tidy spreads that curve's cuts over its neighbours: the
        // undo copy the next entry keeps may be longer than any before, which its stores hold
        // only through the room the tidy gives them.
        bool tidy_on_leaving = false;
    } rows[] = {
        { "entering and leaving, the shapes put aside", { enter_saving, leave_saving } },
        { "entering with the keep flag, leaving through it", { { cmd::pattern_grid_mode, 1, 1, 1 }, { cmd::pattern_grid_mode, 0, 0, 0 } } },
        { "entering and leaving in place", { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_grid_mode, 0, 0, 0 } }, false, 3, true },
        { "a recall, then leaving", { { cmd::pattern_recall, 7 * H + 4, 11 * H, 2 * H + 9, 3, 1.0f }, leave_saving }, false, 3, true },
        { "the rate cycle", { enter_saving, { cmd::pattern_rate_cycle }, { cmd::pattern_rate_cycle }, { cmd::pattern_rate_cycle }, leave_saving } },
        { "the curves", { enter_saving, { cmd::pattern_hive_step, 0, 1 }, { cmd::pattern_numbers, 5 * H, 6 * H + 2, 0, 1 },
                          { cmd::pattern_level_deeper, 1, 6 * H + 3 }, { cmd::pattern_back_level },
                          { cmd::pattern_preview_cell, 1, 40 }, { cmd::pattern_numbers_top, 5 * H, 6 * H + 2, 9 * H, 1 },
                          { cmd::pattern_select_shape, 0 }, leave_saving } },
        // The pattern kept as a second grid shape, the first chosen again, and the grid's shapes
        // dropped on leaving.
        { "a pattern kept as a new shape", { enter_saving, { cmd::pattern_keep, 1, 6 * H + 3 }, { cmd::pattern_select_shape, 0 },
                                             leave_saving } },
        // The first shape entered in place, kept again as a new last shape (which becomes the
        // current one) and left in the same pass: the kept shape is erased (a node of ten has no
        // room to keep one).
        { "a shape kept in place and erased on leaving", { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 0, 6 * H + 3 },
                                                          { cmd::pattern_grid_mode, 0, 0, 0, 0, 0.0f, true } } },
        // The shape editor shows the node: choosing a shape moves its morph there and remakes it.
        { "choosing shapes the shape editor shows", { { cmd::pattern_select_shape, 1 }, { cmd::pattern_select_shape, 0 } }, true },
        // The tidy commands: the tidy made on the job worker and swapped in between blocks, the
        // undo step kept and the node shown in the shape editor.
        { "the tidy, cut on the neighbours' positions", { { cmd::pattern_optimize_a } }, true, 10 },
        { "the tidy, simplified only", { { cmd::pattern_optimize_b } }, true },
        { "the two tidies in one pass", { { cmd::pattern_optimize_a }, { cmd::pattern_optimize_b, 0, 0, 0, 0, 0.0f, true } }, true, 10 },
        { "entering and leaving in place, tidied on leaving", { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_grid_mode, 0, 0, 0 } },
          false, 10, true, true },
        { "entering and leaving, the shapes put aside, tidied on leaving", { enter_saving, leave_saving }, false, 10, false, true },
        { "a shape kept in place and erased on leaving, tidied on leaving",
          { { cmd::pattern_grid_mode, 1, 0, 0 }, { cmd::pattern_level_deeper, 0, 6 * H + 3 }, { cmd::pattern_grid_mode, 0, 0, 0, 0, 0.0f, true } },
          false, 10, false, true },
    };
    // The node's shapes: pattern numbers chosen (no random hive), segment counts that differ from
    // one neighbour to the next (the pairs then take points from each other).
    const auto give_shapes = [] (SG& node, int count) {
        node.shapes.resize (1);
        for (int k = 1; k < count; ++k)
        {
            auto s = std::make_unique<NIRD_SHAPE_Store>();
            const int segments = 1 + (3 * k) % 7;
            for (int i = 0; i < segments; ++i)
                s->push_segment ({ (float) i / (float) segments, 0.1f * (float) (k % 9), 0.3f, 0.6f, (float) (i + 1) / (float) segments,
                                   0.05f * (float) ((k + i) % 19) });
            node.shapes.push_back (std::move (s));
        }
        for (auto& s : node.shapes)
            s->eS[0] = 3 * H;
    };
    // The engine's clock stands still (the take of finished curves, paced by it every 100 ms, then
    // comes once, in the first block: the grid's commands alone), or moves 30 ms a block, so that
    // the take comes every fourth block, between and after the commands. Before each block the
    // curve thread has built what it was asked for and the worker has prepared what it was
    // placed, however slowly the machine runs.
    for (const juce::uint32 step : { 0u, 30u })
    for (const int shapes : { 1, 2, 3, 10 })
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.name << ", " << shapes << " shapes, " << (step == 0 ? "clock standing" : "clock driven"));
        sorbel::ManualClock clock;
        NIRDAudioProcessor p;
        p.setClock (clock);
        p.prepareToPlay (48000.0, kBlock);
        p.optimizeOnGridExit = row.tidy_on_leaving;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto& shell = dynamic_cast<NIRDAudioProcessorEditor&> (*editor);
        SG* node = p.COMMAND_find_node (0, 0, 0, 0);
        ASSERT_NE (node, nullptr);
        give_shapes (*node, shapes);
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 0.0f;
        p.COMMAND_morph_refresh (node);
        if (row.editor_shows)
        {
            p.shape_editor_open = true;
            p.shape_editor_rack = node->rec->ID_RK;
            p.shape_editor_level = node->rec->ID_LV;
            p.shape_editor_node = node->rec->ID_SG;
        }

        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        long allocations = 0, frees = 0;
        const auto blocks = [&] (int count, bool counted) {
            for (int b = 0; b < count; ++b)
            {
                sorbel_test::waitWhile ([&] { return p.jobs->busy (sorbel::job::composer_take) || p.jobs->busy (sorbel::job::pattern_tidy)
                                                     || (p.zeph_thread != nullptr && ! p.zeph_thread->idle()); },
                                        [] {});
                clock.advance (step);
                counted_block (p, buffer, midi, counted, allocations, frees);
                shell.COMMAND_RING_Main_POST_Routine_GUI();
            }
        };
        // The row's rounds to warm (the curve thread starts, the lists and stores find their room),
        // then three counted.
        for (int round = 0; round < row.warm + 3; ++round)
            for (size_t i = 0; i < row.commands.size(); ++i)
            {
                if (round == row.warm && i == 0)
                    p.zeph_last_take_shapes = -1; // set by each take applied
                const auto& c = row.commands[i];
                auto* r = new COMMAND_POST();
                r->id = c.id;
                r->a = r->b = r->c = r->d = 0;
                r->e = c.e;
                r->f = c.f;
                r->g = c.g;
                r->h = c.h;
                r->x = c.x;
                ASSERT_TRUE (p.rings.toEngine.push (r));
                if (i + 1 == row.commands.size() || ! row.commands[i + 1].joined)
                    blocks (4, round >= row.warm);
            }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        // Whatever curves were drawn, the tidies left the stores of the undo lists with the room
        // floor: no later copy grows one. (A leave with the shapes put aside keeps the grid's one
        // work shape, which no tidy touches.)
        if (row.tidy_on_leaving && shapes >= 2 && row.commands.front().f == 0)
            for (auto* list : { p.zeph_undo_spare.get(), node->extra_shapes.get() })
            {
                if (list == nullptr)
                    continue;
                for (const auto& s : *list)
                {
                    if (s != nullptr)
                    {
                        EXPECT_GE (s->segment_capacity(), sorbel::kUndoRoomSegments);
                    }
                }
            }
        // On the moving clock the rows that ask for new curves had takes among their counted rounds.
        const bool asks = std::any_of (row.commands.begin(), row.commands.end(), [] (const Command& c) {
            return (c.id == cmd::pattern_grid_mode && c.e == 1) || c.id == cmd::pattern_recall;
        });
        if (step > 0 && asks && ! row.same_curve)
        {
            EXPECT_GE (p.zeph_last_take_shapes, 1);
        }
        // The copies went out lent (choosing a shape sends none), and all but the one the
        // interface shows came back.
        if (! row.editor_shows)
        {
            EXPECT_GT (p.zeph_node_copies.loans(), 6);
        }
        EXPECT_LE (p.zeph_node_copies.out(), 1);
        EXPECT_FALSE (p.chain->editor_link.pattern_grid_active);
        EXPECT_EQ (node->shapes.size(), (size_t) shapes);
        EXPECT_EQ (node->morph_a.size(), (size_t) shapes - 1);
        p.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (p.zeph_node_copies.out(), 0);
    }
}

// The commands that write files, a preference set and the factory presets installed again: their
// blocks neither allocate, free nor touch a file on the audio thread once warm. The worker writes,
// and the reply each command makes comes once its write is done.
class AudioThreadFileCommands : public UserFiles
{
};

TEST_F (AudioThreadFileCommands, TheirBlocksNeitherAllocateFreeNorTouchAFile)
{
    namespace cmd = sorbel::cmd;
    const struct Row
    {
        const char* name;
        int id, e, f;
        const char* text;
        int reply;
    } rows[] = {
        { "a preference switched off", cmd::set_preference, 13, 0, nullptr, cmd::preference_changed },
        { "a preference switched on", cmd::set_preference, 4, 1, nullptr, cmd::preference_changed },
        { "the export folder, not a folder", cmd::set_preference, 11, 1, "/no/such/folder", cmd::preference_changed },
        { "the factory presets again, over the old ones", cmd::install_factory_presets, 1, 0, nullptr, cmd::preset_list_rebuild },
        { "the factory presets again, beside the old ones", cmd::install_factory_presets, 0, 0, nullptr, cmd::preset_list_rebuild },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        maker().deleteRecursively();
        sorbel_test::FileCommandHost h;
        // Three rounds to warm, three counted: the command's block and every block until its reply.
        for (int round = 0; round < 6; ++round)
        {
            const size_t before = h.replies.size();
            h.post (row.id, row.e, row.f, row.text);
            ASSERT_TRUE (h.play_until_replies (before + 1, round >= 3));
            EXPECT_EQ (h.replies.back().id, row.reply);
        }
        EXPECT_EQ (h.replies.size(), 6u);
        EXPECT_EQ (h.allocations, 0);
        EXPECT_EQ (h.frees, 0);
        EXPECT_EQ (h.file_work, 0);
    }
}
