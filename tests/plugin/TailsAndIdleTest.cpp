// The chain rests once what leaves it has been silent for the idle time, also after a note.
#include "plugin/PluginProcessor.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "support/TestPlayHeads.h"

#include <gtest/gtest.h>

#include <cmath>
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

    void set (const char* name, float normalised)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (128) == name)
                return p->setValueNotifyingHost (normalised);
        ADD_FAILURE() << "no host parameter " << name;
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
