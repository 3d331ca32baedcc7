// The morph readings the jobs read (Engine_FX_Chain::morph_reading) in the processor's blocks: in
// every block where something can read them (a command pass with records, a job with the worker or
// its result waiting, the random sequence that places its randomize after the nodes have run) they
// are each node's morph as it stood when the block began, as a publish in every block gave them;
// a block where nothing can read them (or one that rests while the slots are cleared) leaves them
// as they were.
#include "messages/CommandIds.h"
#include "messages/CommandRecordSupport.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace
{
constexpr int kBlock = 64;

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    uint32_t stamp = 0x3e000000u; // positions the blocks begin with: a new bit pattern every time
    std::vector<uint32_t> began;  // each node's position as the last block began
    std::vector<uint32_t> published;

    Host()
    {
        p.prepareToPlay (48000.0, kBlock);
        midi.ensureSize (1024);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0); // not idle
        block();
        sorbel_test::waitWhile ([this] { return any_job_pending(); }, [this] { block(); });
        for (int b = 0; b < 8; ++b)
            block();
    }

    const std::vector<SG*>& nodes() const { return p.chain->modulationChain(); }

    bool any_job_pending() const
    {
        for (int k = 0; k < sorbel::JobWorker::kKinds; ++k)
            if (p.jobs->pending (k))
                return true;
        return false;
    }

    // One block, its nodes' morph positions set to new values first; what the readings then show.
    void block()
    {
        began.clear();
        for (SG* n : nodes())
        {
            n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = std::bit_cast<float> (++stamp);
            began.push_back (stamp);
        }
        buffer.clear();
        p.last_block_ms = juce::Time::getMillisecondCounter();
        p.processBlock (buffer, midi);
        midi.clear();
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
        published.clear();
        for (const SG* n : nodes())
            published.push_back (std::bit_cast<uint32_t> (p.chain->morph_reading (n).position));
    }
};
}

TEST (MorphReadings, EveryBlockWhereAReaderMayReadShowsThePositionsItBeganWith)
{
    Host h;
    ASSERT_GE (h.nodes().size(), 4u);
    ASSERT_FALSE (h.any_job_pending());
    h.block();
    const auto quiet = h.published;
    h.block();
    EXPECT_EQ (h.published, quiet) << "a block without a reader publishes nothing";

    const struct
    {
        const char* what;
        int command; // placed ahead of the block; 0: none
        bool random_sequence;
    } cases[] = {
        { "a command without a job", 1005, false },
        { "plain random values through the worker", sorbel::cmd::random_parameters, false },
        { "the random sequence", 0, true },
        { "a command without a job, after them", 1005, false },
    };
    for (const auto& c : cases)
    {
        if (c.command != 0)
        {
            ASSERT_TRUE (h.p.rings.toEngine.push (makeRecord (c.command, 3)));
        }
        if (c.random_sequence)
            h.p.chain->request_randomize (false, false);
        // The case's first block, then every block while what it started goes on (a job with the
        // worker or waiting to be applied, the sequence's fade, silence and randomize).
        int blocks = 0;
        const auto reading = [&] { return h.any_job_pending() || h.p.chain->random_sequence.random_fade_out; };
        // The worker's clear is held back while the blocks run, so that a block found resting
        // rests all through (a clear that ended between the look and the block would have the
        // block run and publish); it is let go between blocks, and waited for, once a few
        // resting blocks were seen.
        h.p.slot_clear_held = true;
        int resting = 0;
        do
        {
            // A block that rests while the worker clears the slots or plans the MIDI map runs
            // nothing (the jobs it waits for read no morph): its readings stay. Only the clear
            // rests these blocks, and only the audio thread places it.
            ASSERT_FALSE (h.p.chain->midimap_resetting()) << c.what;
            const bool rests = h.p.load_work_resting();
            const auto before = h.published;
            h.block();
            ++blocks;
            ASSERT_EQ (h.published, rests ? before : h.began) << c.what << ", block " << blocks << (rests ? " (resting)" : "");
            if (rests && ++resting >= 3)
            {
                h.p.slot_clear_held = false;
                ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.load_work_resting(); }, [] {})) << c.what;
                h.p.slot_clear_held = true;
            }
        } while (reading() && blocks < 100000);
        h.p.slot_clear_held = false;
        if (c.random_sequence)
        {
            EXPECT_GE (resting, 3) << "the sequence's clear rested its blocks";
        }
        EXPECT_FALSE (reading()) << c.what;

        // Then quiet again: the readings stay as the last reading block left them.
        const auto last = h.published;
        h.block();
        EXPECT_EQ (h.published, last) << c.what << ": the quiet block after it";
    }
}
