// Tails ring out after a note (a delay's echoes fall by its feedback, a reverb decays), and the
// chain rests once what leaves it has been silent for the idle time, also after a note.
#include "plugin/PluginProcessor.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"
#include "support/TestPlayHeads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using sorbel_test::PlayingHead;

struct Rig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480; // 10 ms
    NIRDAudioProcessor processor;
    PlayingHead head;
    juce::AudioBuffer<float> buffer { 2, block };
    std::vector<double> levels; // RMS of every block
    std::vector<bool> resting;  // every slot chain rested after the block

    Rig()
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, block);
        run (2, {});
    }

    juce::AudioProcessorParameter* parameter (const char* name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (128) == name)
                return p;
        ADD_FAILURE() << "no host parameter " << name;
        return nullptr;
    }

    void set (const char* name, float normalised)
    {
        if (auto* p = parameter (name))
            p->setValueNotifyingHost (normalised);
    }

    void run (int blocks, juce::MidiBuffer midi)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            head.samples += block;
            levels.push_back (0.5 * (buffer.getRMSLevel (0, 0, block) + buffer.getRMSLevel (1, 0, block)));
            bool all = true;
            for (const auto* c : processor.chain->slotChains())
                all = all && (c == nullptr || c->isIdle());
            resting.push_back (all);
        }
    }

    // A note of `seconds`, then `after` seconds; levels from the note-on on.
    void note (double seconds, double after)
    {
        levels.clear();
        resting.clear();
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
        run (1, on);
        run ((int) (seconds * 100) - 1, {});
        run (1, off);
        run ((int) (after * 100) - 1, {});
    }
};
}


// A released note's voice ends inside the engine once the output is silent, so the chains rest a
// second after the last sound, as before the first note, even with an editor open (which has every
// block processed). Resting and waking add no sound of their own, and the next note starts whole.
TEST (Idle, TheChainsRestASecondAfterTheLastSoundAndWakeForTheNextNote)
{
    constexpr double kSilence = 5e-6;
    Rig rig;
    rig.processor.editor_open = true;
    rig.note (0.2, 3.0);
    const auto first = rig.levels;
    ASSERT_GT (first[0], 2 * kSilence) << "the note sounds from its first block";
    size_t lastSound = 0;
    for (size_t b = 0; b < first.size(); ++b)
        if (first[b] >= kSilence)
            lastSound = b;
    ASSERT_LT (lastSound, first.size() - 150) << "the release is over well before the end";
    size_t restFrom = first.size();
    for (size_t b = first.size(); b-- > 0 && rig.resting[b];)
        restFrom = b;
    EXPECT_LE (restFrom, lastSound + 102) << "rests from about a second after the last sound";
    EXPECT_GE (restFrom, lastSound + 99) << "not before the idle time";

    rig.note (0.2, 0.1);
    EXPECT_FALSE (rig.resting[0]) << "the note wakes the chains";
    // The first 10 ms are as loud as the note goes on (no attack here; the first note of an
    // instance fades in instead).
    EXPECT_NEAR (20 * std::log10 (rig.levels[0] / rig.levels[5]), 0.0, 1.0) << "the onset is whole";
    for (size_t b = lastSound + 1; b < first.size(); ++b)
        ASSERT_LT (first[b], kSilence) << "sound from resting in block " << b;
}

// A rest after a note holds the LFOs still, as before the first note: their streams stay constant
// and their phases stand, so what follows them is constant too and a silent instance does the work
// it did before any note (the bench's silent instance measures it). The note that wakes the chains
// has the bar-synced LFOs back on the host's beat, where they would have run to.
TEST (Idle, ARestAfterANoteHoldsTheLfosStillAndTheNextNoteFindsThemOnTheBeat)
{
    Rig rig;
    rig.processor.editor_open = true;
    std::vector<SG_Processor*> lfos;
    for (auto* p : rig.processor.chain->modulationProcessors())
        if (p != nullptr && p->node != nullptr && p->node->rec->SG_MODE == SG_KIND_LFO && p->node->rec->SG_SYNC == 2)
            lfos.push_back (p);
    ASSERT_FALSE (lfos.empty());
    const auto phases = [&lfos] {
        std::vector<double> v;
        for (const auto* p : lfos)
            v.push_back (p->node->rec->host_phase);
        return v;
    };
    // On the beat: the phase a bar-synced LFO has at the head's position.
    const auto on_beat = [&rig] (const SG_Processor& p) { return (double) rig.head.samples * p.node->rec->phase_step; };

    rig.note (0.2, 0.5);
    ASSERT_FALSE (rig.resting.back());
    for (const auto* p : lfos)
        ASSERT_NEAR (p->node->rec->host_phase, on_beat (*p), 1e-6) << "running on the beat before the rest";
    rig.run (250, {});
    ASSERT_TRUE (rig.resting.back());
    const auto held = phases();
    rig.run (50, {});
    EXPECT_EQ (phases(), held) << "the LFOs stand while the chains rest";
    for (const auto* p : lfos)
        EXPECT_EQ (p->stride, 0) << "their streams are constant";

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    rig.run (1, on);
    EXPECT_FALSE (rig.resting.back());
    for (const auto* p : lfos)
        EXPECT_NEAR (p->node->rec->host_phase, on_beat (*p), 1e-6) << "back on the beat at the note";
}

// A state restored while the chains rest is set up in the first sub-block the chains run again,
// which is the sub-block of the note that wakes them; a patch that turns an effect on also changes
// which slots are active in that sub-block. Such a note keeps its envelope (it releases) and its
// velocity (the restored patch scales the level by it), however long the chains rested before.
TEST (Idle, ANoteThatWakesTheChainsRightAfterAStateRestoreKeepsItsEnvelopeAndVelocity)
{
    juce::MemoryBlock chunk;
    {
        Rig source;
        source.set ("Vel To Lfe Respons", 1.0f);
        source.set ("Riroriroz On", 1.0f);
        source.run (2, {});
        source.processor.getStateInformation (chunk);
    }
    struct Played
    {
        double held = 0.0, released = 0.0; // dB: the second half of the held second, 0.4 s after the release
    };
    Rig rig;
    // A second's note after a quarter second of silence, then `after` seconds.
    const auto play = [&rig, &chunk] (int velocity, bool restore, double after) {
        if (restore)
            rig.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        rig.run (25, {});
        rig.levels.clear();
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) velocity), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
        rig.run (1, on);
        rig.run (99, {});
        rig.run (1, off);
        rig.run ((int) (after * 100) - 1, {});
        Played p;
        for (size_t b = 50; b < 100; ++b)
            p.held += rig.levels.at (b) / 50.0;
        // Within the shortest wait after the release (0.5 s), so the window always lies in the take.
        for (size_t b = 140; b < 150; ++b)
            p.released += rig.levels.at (b) / 10.0;
        p.held = 20.0 * std::log10 (std::max (p.held, 1e-10));
        p.released = 20.0 * std::log10 (std::max (p.released, 1e-10));
        return p;
    };
    const Played loud = play (100, true, 0.5);
    const Played soft = play (50, false, 0.5); // the restored patch, without a restore right before
    ASSERT_LT (soft.held, loud.held - 2.0) << "velocity 50 against 100";
    ASSERT_LT (soft.released, soft.held - 20.0) << "the release";
    // Restored while the reverb still rings (half a second after a release), while the chains wait
    // out the idle time (2 s) and after they rest (3 s).
    double since = 0.5;
    for (double after : { 2.0, 0.5, 3.0, 3.0 })
    {
        const Played p = play (50, true, after);
        EXPECT_NEAR (p.held, soft.held, 0.5) << "velocity, restored " << since << " s after a release";
        EXPECT_LT (p.released, p.held - 20.0) << "release, restored " << since << " s after a release";
        since = after;
    }
}

// A restored state clears the slots, and the oscillator's output fade-in after a clearing must
// not land on the next note: the chains render nothing while they rest, so the fade of a restore
// made while they rested, or in the very block of the note, would take the note's first 100 ms
// down by about 30 dB. The same note at velocity 50 sounds the same, frame by frame, whether the
// restore found the chains awake or resting or came with the note, at any block size.
TEST (Idle, ANoteSoundsTheSameWhetherTheStateWasRestoredWhileTheChainsRestedOrAtTheNote)
{
    constexpr double kRate = 48000.0;
    juce::MemoryBlock chunk;
    {
        NIRDAudioProcessor source;
        source.prepareToPlay (kRate, 512);
        source.getStateInformation (chunk);
    }
    // C3 at velocity 100 for 0.3 s, `rest` seconds, the restore, `lead` seconds, then C3 at
    // velocity 50: the levels (dB) of its first 0.4 s in 10 ms frames.
    const auto take = [&chunk] (int block, double rest, double lead) {
        NIRDAudioProcessor p;
        sorbel_test::PlayingHead head;
        head.rate = kRate;
        p.setPlayHead (&head);
        p.prepareToPlay (kRate, block);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> out;
        const auto run = [&] (double seconds, juce::MidiBuffer midi, bool keep) {
            for (int b = 0; b < (int) std::ceil (seconds * kRate / block); ++b)
            {
                buffer.clear();
                p.processBlock (buffer, midi);
                midi.clear();
                head.samples += block;
                for (int i = 0; keep && i < block; ++i)
                    out.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
            }
        };
        run (0.25, {}, false);
        juce::MidiBuffer on;
        on.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        run ((double) block / kRate, on, false);
        run (0.3, {}, false);
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        run ((double) block / kRate, off, false);
        run (rest, {}, false);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        run (lead, {}, false);
        juce::MidiBuffer soft;
        soft.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 50), 0);
        run (0.4, soft, true);
        std::vector<double> frames;
        for (size_t a = 0; a + 480 <= (size_t) (0.4 * kRate); a += 480)
        {
            double sum = 0.0;
            for (size_t i = a; i < a + 480; ++i)
                sum += (double) out[i] * out[i];
            frames.push_back (10.0 * std::log10 (std::max (sum / 480.0, 1e-20)));
        }
        return frames;
    };
    for (int block : { 64, 441, 512 })
    {
        SCOPED_TRACE (block);
        const auto awake = take (block, 0.3, 0.25);
        ASSERT_GT (awake[0], -40.0) << "the note sounds from its first 10 ms";
        for (const auto& [rest, lead, what] : { std::tuple { 3.0, 0.25, "restored while the chains rested" },
                                                std::tuple { 0.3, 0.0, "restored at the note" },
                                                std::tuple { 3.0, 0.0, "restored at the note that wakes the chains" } })
        {
            const auto other = take (block, rest, lead);
            for (size_t f = 0; f < awake.size(); ++f)
                ASSERT_NEAR (other[f], awake[f], 0.5) << what << ", at " << f * 10 << " ms";
        }
    }
}


namespace
{
double db (double rms) { return 20.0 * std::log10 (std::max (rms, 1e-12)); }

// Level in dB of the blocks [from, to) of the last take, as one mean square.
double window_db (const Rig& rig, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t b = from; b < to; ++b)
        sum += rig.levels.at (b) * rig.levels.at (b);
    return 10.0 * std::log10 (std::max (sum / (double) (to - from), 1e-24));
}
}

// A 0.2 s note into the delay at 70 % feedback: every echo is the one before it times the
// feedback (-3.1 dB), echo after echo, until they fall below -90 dBFS; nothing cuts them short and
// the chains stay awake while they sound. The delay's output ducks with the LFE, which takes half
// a second after the release to settle, so the ratio is read from the echoes after that.
TEST (Tails, ADelayEchoesFallByItsFeedbackUntilTheyAreBelowTheSilenceFloor)
{
    Rig rig;
    rig.set ("Delay", 1.0f);
    rig.set ("Feedback", 0.7f);
    ASSERT_EQ (rig.parameter ("Feedback")->getCurrentValueAsText(), "70.0 %");
    rig.run (2, {});
    rig.note (0.2, 6.5);

    // The first echo starts where the level comes back after the release (blocks of 10 ms).
    size_t period = 0;
    for (size_t b = 21; b < 200 && period == 0; ++b)
        if (db (rig.levels[b]) > -50.0)
            period = b;
    ASSERT_GE (period, 21u) << "no echo";
    const double expected = 20.0 * std::log10 (0.7);
    double previous = window_db (rig, 5, 15); // the note itself
    int echoes = 0;
    for (size_t k = 1; (k + 1) * period < rig.levels.size(); ++k)
    {
        const double level = window_db (rig, k * period + 5, k * period + 15);
        if (level < -90.0)
            break;
        if (k * period >= 20 + 50)
        {
            EXPECT_NEAR (level - previous, expected, 0.5) << "echo " << k << " at " << level << " dBFS";
        }
        for (size_t b = k * period; b < (k + 1) * period; ++b)
            ASSERT_FALSE (rig.resting[b]) << "the chains rest under echo " << k;
        previous = level;
        ++echoes;
    }
    EXPECT_GE (echoes, 18) << "echoes above -90 dBFS (about 60 dB of decay at -3.1 dB each)";
    EXPECT_LT (previous, -86.9) << "the last echo above the floor is within one repeat of it";
}

// A 0.2 s note into the reverb: after the release its tail decays smoothly for more than half a
// second before it falls below -90 dBFS (no step down to silence on the way), and the chains stay
// awake while it sounds.
TEST (Tails, AReverbRingsOutWithoutBeingCut)
{
    Rig rig;
    rig.set ("Riroriroz On", 1.0f);
    rig.run (2, {});
    rig.note (0.2, 3.0);
    size_t last = 20; // the last block at or above -90 dBFS
    for (size_t b = 20; b < rig.levels.size(); ++b)
        if (db (rig.levels[b]) >= -90.0)
            last = b;
    EXPECT_GE (last, 20u + 50u) << "the tail rings on after the release";
    EXPECT_LT (last, rig.levels.size() - 100) << "and dies away";
    for (size_t b = 21; b <= last; ++b)
    {
        ASSERT_GT (db (rig.levels[b]), db (rig.levels[b - 1]) - 12.0) << "a cut at " << b * 10 << " ms";
        ASSERT_FALSE (rig.resting[b]) << "the chains rest at " << b * 10 << " ms";
    }
}
