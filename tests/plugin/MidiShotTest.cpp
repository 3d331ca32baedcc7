// MIDI-shot note tracking: shot notes, legato hand-over, per-sample positions in both modes.
#include "engine/chain/Engine_FX_Chain.h"
#include "plugin/MidiShot.h"

#include <gtest/gtest.h>

namespace
{
std::vector<int64_t> values (const sorbel::MidiShotTracker& t, int n)
{
    return { t.shot_values.begin(), t.shot_values.begin() + n };
}
}

TEST (MidiShot, LegatoKeepsThePositionAndMovesToTheNewNote)
{
    sorbel::MidiShotTracker t;
    t.prepare (64);
    t.fillValues (1, 64, nullptr); // the mode is set before the notes (a mode change resets)
    t.shot_legato = true;          // kept as it is without a chain
    t.noteOn (nullptr, 60, 10);
    EXPECT_EQ (t.shot_position, -10); // the first note starts the shot
    t.fillValues (1, 64, nullptr);
    const auto running = t.shot_position;
    t.noteOn (nullptr, 64, 5);
    EXPECT_EQ (t.shot_position, running);
    EXPECT_EQ (t.shot_note, 64);
}

TEST (MidiShot, ARunningShotReadsMinusOneUntilItsStartThenCountsOnAcrossBlocks)
{
    // A shot that starts inside the block (position below 0), at its first sample, or that runs on.
    for (const int64_t from : { -10, -64, -70, 0, 5 })
    {
        sorbel::MidiShotTracker t;
        t.prepare (64);
        t.fillValues (1, 64, nullptr); // the mode first: a change of mode resets
        t.shot_active = true;
        t.shot_position = from;
        for (int block = 0; block < 3; ++block)
        {
            const int n = block == 1 ? 37 : 64;
            const int64_t first = from + (block == 0 ? 0 : block == 1 ? 64 : 64 + 37);
            t.fillValues (1, n, nullptr);
            std::vector<int64_t> want ((size_t) n);
            for (int i = 0; i < n; ++i)
                want[(size_t) i] = first + i < 0 ? -1 : first + i;
            EXPECT_EQ (values (t, n), want) << from << " block " << block;
            EXPECT_EQ (t.shot_position, first + n) << from << " block " << block;
        }
    }
}

TEST (MidiShot, ReleasingTheNewerOfTwoNotesReturnsToTheOlder)
{
    Engine_FX_Chain chain (0, 0, -1, nullptr, nullptr);
    sorbel::MidiShotTracker t;
    t.prepare (64);
    t.noteOn (&chain, 60, 0);
    t.noteOn (&chain, 67, 0);
    EXPECT_EQ (chain.midi_shots.current_midishot_note, 67);
    t.noteOff (&chain, 67, 12);
    EXPECT_EQ (t.shot_note, 60);
    EXPECT_EQ (t.shot_position, -12);
    EXPECT_EQ (chain.midi_shots.current_midishot_note, 60);
    ASSERT_EQ (chain.midi_shots.midishot_notes.size(), 1u);

    // The last note's release is scheduled, not immediate.
    t.noteOff (&chain, 60, 20);
    EXPECT_TRUE (t.shot_notes.empty());
    EXPECT_EQ (t.shot_release, 20);
}

TEST (MidiShot, GatedModeStopsAtTheReleaseOneShotRunsOn)
{
    for (int mode : { 1, 2 })
    {
        sorbel::MidiShotTracker t;
        t.prepare (64);
        t.fillValues (mode, 64, nullptr);
        t.noteOn (nullptr, 60, 0);
        t.fillValues (mode, 64, nullptr); // the shot started before the block of interest
        t.noteOff (nullptr, 60, 20);
        t.fillValues (mode, 64, nullptr);
        const auto v = values (t, 64);
        EXPECT_EQ (v[0], 64) << mode;
        EXPECT_EQ (v[19], 83) << mode;
        if (mode == 2)
        {
            EXPECT_EQ (v[20], -1);
            EXPECT_EQ (v[63], -1);
            EXPECT_FALSE (t.shot_active);
        }
        else
        {
            EXPECT_EQ (v[63], 127); // a one-shot runs on past the note-off
            EXPECT_TRUE (t.shot_active);
        }
    }
}

TEST (MidiShot, HeldNotesReconcileTheShotListAndPositionsWrap)
{
    Engine_FX_Chain chain (0, 0, -1, nullptr, nullptr);
    sorbel::MidiShotTracker t;
    t.prepare (64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0);
    t.trackHeldNotes (midi);
    t.noteOn (&chain, 60, 0);
    t.noteOn (&chain, 62, 0);
    t.noteOn (&chain, 64, 0); // never held: dropped by the reconciliation
    t.reconcile (&chain);
    EXPECT_EQ (t.shot_notes.size(), 2u);
    EXPECT_EQ (chain.midi_shots.midishot_notes.size(), 2u);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 0);
    t.trackHeldNotes (midi);
    t.reconcile (&chain);
    EXPECT_TRUE (t.shot_notes.empty());
    t.endWhenReleased (&chain);
    EXPECT_FALSE (t.shot_active);

    t.fillValues (1, 64, nullptr);
    t.shot_active = true;
    t.shot_position = sorbel::MidiShotTracker::kPositionWrapAt - 10;
    t.fillValues (1, 64, nullptr);
    EXPECT_EQ (t.shot_position, sorbel::MidiShotTracker::kPositionWrapTo);
}

TEST (MidiShot, EveryPartLengthAndStartCountsAsOneSampleAtATime)
{
    // Parts of every length a sub-block takes, from starts that put the shot's first sample at
    // every place of a part (and before and after it), against the positions one at a time.
    for (int n = 1; n <= 64; ++n)
        for (const int64_t from : { -70, -13, -8, -7, -1, 0, 1, 6, 1001 })
        {
            sorbel::MidiShotTracker t;
            t.prepare (64);
            t.fillValues (1, 64, nullptr);
            t.shot_active = true;
            t.shot_position = from;
            t.fillValues (1, n, nullptr);
            std::vector<int64_t> want ((size_t) n);
            for (int i = 0; i < n; ++i)
                want[(size_t) i] = from + i < 0 ? -1 : from + i;
            ASSERT_EQ (values (t, n), want) << "n " << n << " from " << from;
            ASSERT_EQ (t.shot_position, from + n);
        }
}

TEST (MidiShot, APartWithoutAShotReadsMinusOneWhateverTheLastPartsWrote)
{
    // After a counting part, a short part ends the shot (a gated release at its first sample, or
    // a change of mode that ends a one-shot) and leaves the counts past it; the resting parts
    // after it, a short one and a long one, read -1 at every sample.
    for (const int mode : { 1, 2 })
    {
        sorbel::MidiShotTracker t;
        t.prepare (64);
        t.fillValues (2, 64, nullptr);
        t.noteOn (nullptr, 60, 0);
        t.fillValues (2, 64, nullptr); // counting 0 .. 63
        ASSERT_EQ (t.shot_values[63], 63);
        if (mode == 2)
            t.noteOff (nullptr, 60, 0);
        t.fillValues (mode, 16, nullptr);
        EXPECT_EQ (values (t, 16), std::vector<int64_t> (16, -1)) << mode;
        for (const int n : { 16, 64 })
        {
            t.fillValues (2, n, nullptr);
            EXPECT_EQ (values (t, n), std::vector<int64_t> ((size_t) n, -1)) << mode << " n " << n;
        }
    }
}
