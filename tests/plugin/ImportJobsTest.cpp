// File imports through the processor's job worker at 64-sample blocks: the file is read and built
// on the worker and swapped in between blocks without allocating; a file that is gone, garbage,
// empty or huge changes nothing and holds no later command; the newest import of a kind wins.
#include "support/WaitWhile.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/ImportJob.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "wrappers/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int kBlock = 64;

juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-import-jobs");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// `frames` frames of 256 floats: a sine with a second harmonic growing from frame to frame.
juce::File wavetable (const juce::String& name, int frames)
{
    const auto file = scratch (name);
    juce::MemoryOutputStream out;
    out.write ("vawt", 4);
    out.writeInt (256);
    out.writeShort ((short) frames);
    out.writeShort (0);
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 256; ++i)
        {
            const double x = 2.0 * juce::MathConstants<double>::pi * i / 256.0;
            out.writeFloat ((float) (0.5 * std::sin (x) + 0.4 * f / std::max (1, frames - 1) * std::sin (2.0 * x)));
        }
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// Note-ons every quarter second over 2.5 s at 120 BPM.
juce::File groove (const juce::String& name)
{
    juce::MidiMessageSequence notes;
    for (int k = 1; k < 10; ++k)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), k * 500.0 + (k % 2) * 60.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 5000.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (1000);
    midi.addTrack (notes);
    const auto file = scratch (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// An audio file of `samples` samples (a sine, 4 cycles per 2048) in `format`.
juce::File audio_file (const juce::String& name, juce::AudioFormat& format, int samples)
{
    const auto file = scratch (name);
    file.deleteFile();
    juce::AudioBuffer<float> sound (1, samples);
    for (int i = 0; i < samples; ++i)
        sound.setSample (0, i, (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 4.0 * i / 2048.0)));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (sound, 0, samples);
    return file;
}

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    SG* node = nullptr;   // the oscillator-shape import's node
    SG* time = nullptr;   // the groove's time node

    Host()
    {
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
        for (SG* n : p.chain->modulationChain())
            if (node == nullptr && p.COMMAND_find_node (n->rec->ID_RK, n->rec->ID_LV, n->rec->ID_FX, n->rec->ID_SG) == n)
                node = n;
        time = p.chain->Get_SG_containing (sorbel::groove::kTimeTag);
        play (4);
    }

    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            p.last_block_ms = juce::Time::getMillisecondCounter();
            p.processBlock (buffer, midi);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
    }

    void command (int id, const juce::String& path, int e = 0)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->e = e;
        r->a = node->rec->ID_RK; r->b = node->rec->ID_LV; r->c = node->rec->ID_FX; r->d = node->rec->ID_SG;
        r->text = sorbel::makeCommandText (path.toRawUTF8());
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // Blocks until no import is pending (bounded: a worker that never ends fails the test).
    void settle()
    {
        play (1);
        sorbel_test::waitWhile ([this] { return p.jobs->pending (sorbel::job::oscillator_shapes) || p.jobs->pending (sorbel::job::groove); },
                                [this] { play (1); });
        ASSERT_FALSE (p.jobs->pending (sorbel::job::oscillator_shapes) || p.jobs->pending (sorbel::job::groove));
        play (1);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock m;
        p.getStateInformation (m);
        return m;
    }
};
}

TEST (ImportJobs, ImportsGoInThroughTheWorkerAndTheCommandsAfterThemKeepTheirOrder)
{
    Host h;
    ASSERT_NE (h.p.jobs, nullptr);
    ASSERT_NE (h.node, nullptr);
    ASSERT_NE (h.time, nullptr);
    const auto prepared = h.p.jobs->prepared_count();
    h.command (sorbel::cmd::load_oscillator_shapes, wavetable ("many.wt", 64).getFullPathName());
    h.p.chain->preset_bar.groove_lock = false;
    h.command (sorbel::cmd::import_groove_and_lock, groove ("feel.mid").getFullPathName(), 4);
    h.command (sorbel::cmd::groove_lock, {}, 0); // after the import: the lock ends off
    h.settle();
    h.settle();
    EXPECT_EQ (h.p.jobs->prepared_count(), prepared + 2);
    EXPECT_EQ (h.node->shapes.size(), 10u);
    EXPECT_EQ (h.node->rec->SG_SHAPE_MORPH_MODE, 2);
    EXPECT_EQ (h.node->morph_a.size(), 9u);
    EXPECT_EQ (h.time->shapes.size(), 3u);
    EXPECT_FALSE (h.p.chain->preset_bar.groove_lock);

    // The same files on an instance without the worker give the same shapes.
    Host direct;
    direct.p.chain->SORBEL_Load_Oscillator_Shape (direct.node, wavetable ("many.wt", 64).getFullPathName());
    ASSERT_EQ (direct.node->shapes.size(), h.node->shapes.size());
    for (size_t k = 0; k < h.node->shapes.size(); ++k)
        EXPECT_EQ (direct.node->shapes[k]->segments().size(), h.node->shapes[k]->segments().size());
}

TEST (ImportJobs, TheSwapAllocatesNothing)
{
    Host h;
    auto& c = *h.p.chain;
    sorbel::ImportRequest osc, grv;
    osc.node = h.node;
    osc.structure_revision = grv.structure_revision = c.structure_revision;
    ASSERT_TRUE (osc.set_path (wavetable ("swap.wt", 16).getFullPathName().toRawUTF8()));
    ASSERT_TRUE (grv.set_path (groove ("swap.mid").getFullPathName().toRawUTF8()));
    grv.mode = 4;
    grv.rate = c.groove_rate();
    std::unique_ptr<sorbel::ImportResult> results[] = { c.prepare_oscillator_shapes (osc), c.prepare_groove (grv) };
    for (auto& result : results)
    {
        ASSERT_NE (result, nullptr);
        ASSERT_FALSE (result->swaps.empty());
        long allocations = -1;
        {
            sorbel_test::AllocationCounter counter;
            EXPECT_TRUE (c.apply_import (*result));
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0);
    }
    // A result prepared before the structure was rebuilt is not applied.
    auto late = c.prepare_oscillator_shapes (osc);
    ASSERT_NE (late, nullptr);
    c.structure_revision++;
    EXPECT_FALSE (c.apply_import (*late));
}

// The oscillator-shape import brings the node's morph result for where its morph stands (read
// when the import was placed), so the blocks that take the new shapes build none of their own.
TEST (ImportJobs, TheNodeKeepsTheMorphResultMadeOnTheWorker)
{
    Host h;
    const auto shapes_before = h.node->shapes.size();
    const auto stamp_before = h.node->morphed_stamp;
    ASSERT_TRUE (h.p.place_import (sorbel::job::oscillator_shapes, h.node, wavetable ("morph.wt", 64).getFullPathName().toRawUTF8(), 0));
    ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.jobs->busy (sorbel::job::oscillator_shapes); }, [] {}));
    long allocations = -1;
    {
        sorbel_test::AllocationCounter counter;
        h.play (4);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    ASSERT_NE (h.node->shapes.size(), shapes_before);
    EXPECT_FALSE (h.node->morph_dirty);
    ASSERT_NE (h.node->morphed, nullptr);
    EXPECT_EQ (h.node->morphed_count, (int) h.node->shapes.size());
    EXPECT_EQ (h.node->morphed_position, h.node->morph_position());
    // A new result under a new name, so what read the old one (an LFO keeping its last block)
    // cannot take it for unchanged.
    EXPECT_NE (h.node->morphed_stamp, stamp_before);
    // The result is the one the node would build itself.
    std::unique_ptr<NIRD_SHAPE_Store> own (h.node->get_Current_Morph_Mix());
    EXPECT_EQ (own->segments().size(), h.node->morphed->segments().size());
    for (size_t k = 0; k < own->segments().size(); ++k)
        EXPECT_EQ (own->segments()[k].y1, h.node->morphed->segments()[k].y1) << k;
}

TEST (ImportJobs, AFileThatCannotBeUsedChangesNothingAndHoldsNothing)
{
    const auto garbage = scratch ("garbage.wt");
    garbage.replaceWithText ("vawt and then nothing a table could be");
    const auto empty = scratch ("empty.mid");
    empty.replaceWithText ({});
    // Larger than any groove is read; a sparse file, so the test writes almost nothing.
    const auto huge = scratch ("huge.mid");
    huge.deleteFile();
    {
        juce::FileOutputStream out (huge);
        out.write ("MThd", 4);
        out.setPosition (64 * 1024 * 1024);
        out.writeByte (0);
    }
    const struct
    {
        int id;
        juce::String path;
    } cases[] = {
        { sorbel::cmd::load_oscillator_shapes, scratch ("gone.wt").getFullPathName() },
        { sorbel::cmd::load_oscillator_shapes, garbage.getFullPathName() },
        { sorbel::cmd::load_oscillator_shapes, empty.getFullPathName() },
        { sorbel::cmd::load_oscillator_shapes, "relative/table.wt" },
        { sorbel::cmd::import_groove, scratch ("gone.mid").getFullPathName() },
        { sorbel::cmd::import_groove, garbage.getFullPathName() },
        { sorbel::cmd::import_groove, empty.getFullPathName() },
        { sorbel::cmd::import_groove, huge.getFullPathName() },
        { sorbel::cmd::import_groove, juce::String::repeatedString ("/x", 4000) },
    };
    Host h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path.substring (0, 80));
        const auto before = h.state();
        const auto shapes = h.node->shapes.size();
        h.command (c.id, c.path, 4);
        h.command (sorbel::cmd::keep_retime_rate, {}, 1); // runs once the import is over
        h.settle();
        EXPECT_EQ (h.node->shapes.size(), shapes);
        EXPECT_TRUE (h.p.chain->preset_bar.keep_retime_rate);
        h.p.chain->preset_bar.keep_retime_rate = false;
        EXPECT_EQ (h.state(), before);
    }
}

TEST (ImportJobs, TheNewestImportOfAKindWins)
{
    Host h;
    const auto many = wavetable ("newest-many.wt", 64), one = wavetable ("newest-one.wt", 1);
    h.node->shapes.clear(); // a single frame is then the node's one shape
    h.node->Update_Morph();
    // Placed back to back, as a second import reaches the worker before the first is taken.
    ASSERT_TRUE (h.p.place_import (sorbel::job::oscillator_shapes, h.node, many.getFullPathName().toRawUTF8(), 0));
    ASSERT_TRUE (h.p.place_import (sorbel::job::oscillator_shapes, h.node, one.getFullPathName().toRawUTF8(), 0));
    h.settle();
    EXPECT_EQ (h.node->shapes.size(), 1u); // the 64 frames never replaced the shapes
}

// Every import command, from the record's arrival to the shapes swapped in, neither allocates
// nor frees on the audio thread: a wavetable, WAV frames, an AIFF single cycle, a groove with
// and without the lock.
TEST (ImportJobs, EveryImportCommandNeitherAllocatesNorFreesOnTheAudioThread)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const struct
    {
        int id;
        juce::File file;
    } cases[] = {
        { sorbel::cmd::load_oscillator_shapes, wavetable ("alloc.wt", 32) },
        { sorbel::cmd::load_oscillator_shapes, audio_file ("alloc.wav", wav, 4 * 2048) },
        { sorbel::cmd::load_oscillator_shapes, audio_file ("alloc.aiff", aiff, 1500) },
        { sorbel::cmd::import_groove, groove ("alloc.mid") },
        { sorbel::cmd::import_groove_and_lock, groove ("alloc-lock.mid") },
    };
    Host h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        SG* target = c.id == sorbel::cmd::load_oscillator_shapes ? h.node : h.time;
        const auto* first = target->shapes.empty() ? nullptr : target->shapes.front().get();
        h.command (c.id, c.file.getFullPathName(), 4);
        const auto prepared = h.p.jobs->prepared_count();
        long allocations = 0, frees = 0;
        const auto counted = [&] {
            for (int b = 0; b < 2; ++b)
            {
                h.buffer.clear();
                h.midi.clear();
                h.p.last_block_ms = juce::Time::getMillisecondCounter();
                sorbel_test::AllocationCounter counter;
                h.p.processBlock (h.buffer, h.midi);
                allocations += counter.count();
                frees += counter.frees();
            }
        };
        counted();
        ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.jobs_hold_chain(); }, counted));
        counted();
        EXPECT_EQ (h.p.jobs->prepared_count(), prepared + 1);
        EXPECT_NE (target->shapes.front().get(), first); // new shapes
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        h.play (2);
    }
}

// Offline, a command whose result the worker prepares is applied in the block after the one that
// placed it, however slow the worker: a render with a worker 30 ms late on every import is the
// render of one on time, bit for bit. A chord sounds throughout; the imports change what it
// plays (the oscillator's shapes, the groove).
TEST (ImportJobs, AnOfflineRenderDoesNotDependOnTheWorkersSpeed)
{
    const auto table = wavetable ("offline.wt", 16), feel = groove ("offline.mid");
    std::vector<float> renders[2];
    for (const uint32_t delay : { 0u, 30000u })
    {
        Host h;
        h.p.setNonRealtime (true);
        h.p.command_job_delay_us = delay;
        auto& out = renders[delay == 0 ? 0 : 1];
        const auto block = [&] (bool strike)
        {
            h.buffer.clear();
            h.midi.clear();
            if (strike)
                for (int note : { 48, 55, 60 })
                    h.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            h.p.processBlock (h.buffer, h.midi);
            COMMAND_POST* r = nullptr;
            while (h.p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
            for (int i = 0; i < kBlock; ++i)
                out.push_back (h.buffer.getSample (0, i) + h.buffer.getSample (1, i));
        };
        block (true);
        for (int b = 0; b < 20; ++b)
            block (false);
        h.command (sorbel::cmd::load_oscillator_shapes, table.getFullPathName());
        for (int b = 0; b < 40; ++b)
            block (false);
        h.command (sorbel::cmd::import_groove, feel.getFullPathName(), 4);
        for (int b = 0; b < 200; ++b)
            block (false);
        EXPECT_GT (std::abs (out.back()) + std::abs (out[out.size() - 100]), 0.0f) << "the chord sounds";
    }
    ASSERT_EQ (renders[0].size(), renders[1].size());
    size_t firstDiff = renders[0].size();
    for (size_t i = 0; i < renders[0].size() && firstDiff == renders[0].size(); ++i)
        if (renders[0][i] != renders[1][i])
            firstDiff = i;
    EXPECT_EQ (firstDiff, renders[0].size()) << "first different sample";
}
