// The unison renderer never allocates once it plays: notes, chords, stealing, releases, voice
// count, wave, legato and bow changes are all rendered while this thread's allocations are
// counted.
#include "RingModDriver.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

using ringmod_test::Driver;

TEST (UnisonNoAllocation, PlayingNotesChordsAndSteals)
{
    Driver d;
    d.left.reserve (48000 * 8);
    d.right.reserve (48000 * 8);
    d.press (60);
    d.run (0.05); // first use of the shared tables and the lanes happens before counting

    sorbel_test::AllocationCounter counter;
    d.args.unison_count = 16;
    for (int note : { 62, 65, 69, 72, 76 }) // more notes than groups: stealing
    {
        d.press (note, 30);
        d.run (0.1);
    }
    d.release (65);
    d.release (60);
    d.args.wave_index = 80;
    d.args.unison_depth = 0.6f;
    d.args.random_phase = 1.0f;
    d.run (0.2);
    d.args.unison_count = 7;
    d.args.bow = true;
    d.run (0.2);
    d.args.legato = true;
    d.press (50, 10);
    d.run (0.2);
    d.args.legato = false;
    d.args.harmonic_snap = true;
    d.args.unison_lock = true;
    d.args.scale = 21;
    d.args.microtuning = 4;
    while (! d.held.empty())
        d.release (d.held.back().note);
    d.run (0.3);
    EXPECT_EQ (counter.count(), 0);
}
