// The processor as the host drives it: fixed answers, the block road, the preset fade sequence
// and the state chunk.
#include "support/WaitWhile.h"
#include "plugin/PluginProcessor.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "messages/CommandIds.h"
#include "engine/slot/Engine_FX.h"
#include "engine/slot/SlotModule.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>

#include <cmath>
#include <limits>
#include <xmmintrin.h>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

Layout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    Layout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// A playing position, so sub-blocks take the active path.
NIRDAudioProcessor::Position playing()
{
    NIRDAudioProcessor::Position p;
    p.resetToDefault();
    p.bpm = 120.0;
    p.isPlaying = true;
    return p;
}
}

TEST (Processor, FixedAnswersAndBusLayouts)
{
    NIRDAudioProcessor p;
    EXPECT_EQ (p.getName(), "Sorbel");
    EXPECT_EQ (p.getPageFileName(), "AAXPageTable.xml");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    const auto none = juce::AudioChannelSet::disabled();
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (none, juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (none, juce::AudioChannelSet::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
}

TEST (Processor, PrepareRaisesLowRatesAndSetsTheFadeSteps)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (22050.0, 128);
    EXPECT_EQ (p.sample_rate, 44100.0);
    p.prepareToPlay (48000.0, 128);
    EXPECT_NEAR (p.crossfade_down, 10.0f / 48000.0f, 1e-9f);
    EXPECT_NEAR (p.crossfade_up, 200.0f / 48000.0f, 1e-9f);
    EXPECT_NEAR (p.preset_gain_step, 10.0f / 48000.0f, 1e-9f);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Processor, FloatingPointModeIsRestoredAfterEachBlock)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto before = _mm_getcsr();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before);

    p.suspendProcessing (true); // the early return path restores it as well
    p.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before);
}

TEST (Processor, ALongerBlockThanAnnouncedIsProcessedInPiecesKeepingEventTimes)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 900);
    p.processBlock (buffer, midi);

    std::vector<int> times;
    for (const auto m : midi)
        times.push_back (m.samplePosition);
    EXPECT_EQ (times, (std::vector<int> { 5, 900 }));
    EXPECT_EQ (p.block_counter, 16u); // ceil(1000 / 64) pieces
}

TEST (Processor, KeyboardEventsLandInsideTheNextBlock)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.keyboard_state.noteOn (1, 64, 0.5f);
    p.keyboard_state.noteOff (1, 64, 0.5f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    int count = 0;
    for (const auto m : midi)
    {
        EXPECT_GE (m.samplePosition, 0);
        EXPECT_LT (m.samplePosition, 256);
        ++count;
    }
    EXPECT_EQ (count, 2);
}

TEST (Processor, PreviewNoteIsAddedAtTheBlockStart)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    p.preview_note_on = true;
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto m = midi.begin().operator*().getMessage();
    EXPECT_TRUE (m.isNoteOn());
    EXPECT_EQ (m.getNoteNumber(), 48);
    EXPECT_EQ (m.getVelocity(), 64);
    EXPECT_EQ (p.last_velocity, 64.0f / 127.0f);
}

TEST (Processor, SilenceWithoutEditorPutsTheEffectsIdleUntilMidiArrives)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 100 && ! p.effects_idle; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    ASSERT_TRUE (p.effects_idle);
    EXPECT_GT (p.idle_output_seconds, 1.0);

    // Idle blocks hand the host cleared output.
    buffer.setSample (0, 10, 0.5f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.effects_idle);
    EXPECT_EQ (p.idle_output_seconds, 0.0);
}

// After a note's release the effects rest once the output has been silent for a second. The
// oscillator engine keeps its voices and wakes its chain; the gates after it in the chain must wake
// with it, or one ungated block of the held voice reaches the host.
TEST (Processor, ANoteStaysSilentAfterItsReleaseWhenTheEffectsRest)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (44100.0, 441);
    juce::AudioBuffer<float> buffer (2, 441);
    float loudestAfter = 0.0f;
    int loudestBlock = -1;
    for (int b = 0; b < 400; ++b) // 4 s in 10 ms blocks: note from 0.1 s to 0.5 s
    {
        juce::MidiBuffer midi;
        if (b == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        if (b == 50)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        if (b == 30)
        {
            EXPECT_TRUE (p.chain->slot (0)->get_is_active());
        }
        // Both channels: the two-argument form is (start, count) across all channels.
        if (b >= 150 && buffer.getMagnitude (0, 441) > loudestAfter)
        {
            loudestAfter = buffer.getMagnitude (0, 441);
            loudestBlock = b;
        }
    }
    EXPECT_TRUE (p.effects_idle);
    EXPECT_LT (loudestAfter, 1e-5f) << "sound in block " << loudestBlock << " long after the release";
    // Once the tail ended the oscillator counts inactive again, as before its first note, so its
    // knobs and their modulation rest with the chain.
    EXPECT_FALSE (p.chain->slot (0)->get_is_active());
}

TEST (Processor, PresetSwitchFadesOutStaysSilentAndFadesBackIn)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    p.arm_preset_switch ("/nowhere/Next.txt", {}, nullptr, 3);
    EXPECT_EQ (p.silence_samples, 8640);
    // The job worker reads the chain while it prepares the load: done before the chain goes.
    sorbel_test::waitWhile ([&] { return p.jobs->busy (sorbel::job::preset_switch); }, [] {});
    ASSERT_FALSE (p.jobs->busy (sorbel::job::preset_switch));

    // The switch gain is applied after the chain; without a chain a constant input shows it alone,
    // whatever the built-in slots would do to the signal.
    p.chain.reset();
    std::vector<float> out;
    auto pos = playing();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < 400; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);
        p.crossfade_gain = 1.0f;
        p.NIRD_processBlock (pos, buffer, midi);
        for (int i = 0; i < 64; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    // Fade-out: linear, 4800 samples.
    EXPECT_FLOAT_EQ (out[0], 1.0f);
    EXPECT_NEAR (out[2400], 0.5f, 1e-3f);
    const auto firstZero = (size_t) (std::find (out.begin(), out.end(), 0.0f) - out.begin());
    EXPECT_NEAR ((double) firstZero, 4800.0, 2.0);

    // Silence for 0.18 s, then a squared rise over 4800 samples.
    const auto lastZero = (size_t) (std::find_if (out.begin() + (long) firstZero, out.end(),
                                                  [] (float v) { return v > 0.0f; }) - out.begin()) - 1;
    EXPECT_GE (lastZero - firstZero + 1, 8640u);
    EXPECT_LE (lastZero - firstZero + 1, 8640u + 2 * 64u);
    const auto riseStart = lastZero + 1;
    EXPECT_NEAR (out[riseStart + 2400], 0.25f, 2e-3f);
    EXPECT_FLOAT_EQ (out.back(), 1.0f);
    EXPECT_FALSE (p.preset_load_pending);
    EXPECT_FALSE (p.isPresetSwitchInProgress());
}

TEST (Processor, StateChunkIsAPresetElementAndBadChunksChangeNothing)
{
    NIRDAudioProcessor p;
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PRESET");

    const char garbage[] = "definitely not a chunk";
    p.setStateInformation (garbage, sizeof (garbage));
    p.setStateInformation (chunk.getData(), (int) chunk.getSize() / 2);
    EXPECT_FALSE (p.send_preset_info);

    juce::XmlElement other ("OTHER");
    juce::MemoryBlock otherChunk;
    juce::AudioProcessor::copyXmlToBinary (other, otherChunk);
    p.setStateInformation (otherChunk.getData(), (int) otherChunk.getSize());
    EXPECT_FALSE (p.send_preset_info);

    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (p.send_preset_info);
    EXPECT_FALSE (p.isSuspended());
}

TEST (Processor, StateDuringAPresetSwitchIsTheLastGoodChunk)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::MemoryBlock good;
    p.getStateInformation (good);
    p.arm_preset_switch ("/nowhere/Next.txt", {}, nullptr, 3);

    juce::MemoryBlock during;
    p.getStateInformation (during);
    EXPECT_GT (during.getSize(), 0u);
    EXPECT_EQ (during, good);
}

TEST (Processor, RestoringStateReportsThePresetInTheNextBlock)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    // Keep the records: an editor would take them.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.chain->preset_bar.lp_text = "My Preset";
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.send_preset_info);
}

TEST (Processor, TempoChangeOrJumpBackResyncs)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    p.position = playing();
    p.position.timeInSamples = 48000;
    p.position.timeInSeconds = 1.0;
    p.update_Sync (false, false);
    EXPECT_EQ (p.previous_position.timeInSamples, 48000);

    // Without a play head the position is the internal clock at 120 BPM, 4/4.
    p.internal_samples = 96000;
    p.update_Sync (true, false);
    EXPECT_EQ (p.position.bpm, 120.0);
    EXPECT_DOUBLE_EQ (p.position.ppqPosition, 4.0);
    EXPECT_TRUE (p.position.isPlaying);
}

// A host tempo that is zero, negative or not a number reaches neither the chain nor the synced
// nodes: the last usable tempo stands.
TEST (Processor, UnusableHostTempoKeepsTheLastUsableOne)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            return info;
        }
        double bpm = 90.0;
    } head;
    NIRDAudioProcessor p;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<const SG*> synced; // bar-synced nodes
    for (const auto* n : p.chain->modulationChain())
        if (n->rec->SG_SYNC == 2)
            synced.push_back (n);
    ASSERT_FALSE (synced.empty());
    p.processBlock (buffer, midi);
    const double bar = 4.0 * 60.0 / 90.0;
    for (const auto* n : synced)
        ASSERT_NEAR (n->rec->SG_SYNC_BAR_IN_SECOND, bar, 1e-9);
    for (const double bad : { 0.0, -80.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        head.bpm = bad;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.position.bpm, 90.0) << bad;
        for (const auto* n : synced)
            EXPECT_NEAR (n->rec->SG_SYNC_BAR_IN_SECOND, bar, 1e-9) << bad;
    }
}

// The oscillator engine's per-note levels reach an open interface (its keys light up) at most every
// 50 ms and only when they changed; with no editor nothing is posted. While the engine still
// sounds, the effects stay awake however quiet the output is.
TEST (Processor, SoundingNotesLightTheirKeysAndKeepTheEffectsAwake)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 480); // 10 ms blocks: a report period is five blocks
    juce::AudioBuffer<float> buffer (2, 480);
    std::vector<std::vector<uint8_t>> reports;
    auto block = [&] (const juce::MidiBuffer& events)
    {
        juce::MidiBuffer midi (events);
        buffer.clear();
        p.processBlock (buffer, midi);
        std::vector<COMMAND_POST*> posts;
        p.fill_all_posts (&posts);
        for (auto*& r : posts)
        {
            if (r != nullptr && r->id == 586)
            {
                EXPECT_TRUE (r->sender_flag);
                EXPECT_NE (r->payload, nullptr);
                if (const auto* bytes = static_cast<const uint8_t*> (r->payload))
                    reports.emplace_back (bytes, bytes + 128);
            }
            COMMAND_POST_delete (r);
        }
    };

    juce::MidiBuffer on, off, none;
    for (int note : { 60, 67 })
    {
        on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    }
    auto* ringmod = p.chain->slot (0)->get_ringmod();
    ASSERT_NE (ringmod, nullptr);
    block (on);
    for (int i = 0; i < 10; ++i)
        block (none);
    EXPECT_TRUE (reports.empty()) << "reported with no editor to show it";

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    for (int i = 0; i < 19; ++i)
        block (none);
    // Reports come on the 50 ms ticks and only when the levels changed.
    ASSERT_FALSE (reports.empty());
    EXPECT_LE (reports.size(), 6u);
    EXPECT_GT (reports.back()[60], 0);
    EXPECT_GT (reports.back()[67], 0);
    EXPECT_EQ (reports.back()[64], 0);
    EXPECT_TRUE (ringmod->busy);

    // Released: the engine is busy while the released note fades (the last note's latched tail
    // is left to the output level), then the keys go dark and timer A runs.
    block (off);
    int busyBlocks = 0;
    for (; busyBlocks < 300 && ringmod->busy; ++busyBlocks)
        block (none);
    EXPECT_FALSE (ringmod->busy);
    EXPECT_GT (busyBlocks, 0);
    int quiet = 0;
    for (; quiet < 300 && p.idle_output_seconds == 0.0; ++quiet)
        block (none);
    EXPECT_GT (p.idle_output_seconds, 0.0);
    for (int i = 0; i < 5; ++i) // one report period
        block (none);
    EXPECT_EQ (reports.back()[60], 0);
    EXPECT_EQ (reports.back()[67], 0);

    // Behind a silent output ("Global Gain" at 0) a busy engine still holds timer A at zero.
    NIRD_HOST_PARAM* gain = nullptr;
    for (auto* h : *p.chain->host_param_list())
        if (juce::String (h->name) == "Global Gain")
            gain = h;
    ASSERT_NE (gain, nullptr);
    gain->parameter()->setValueNotifyingHost (0.0f);
    block (on);
    for (int i = 0; i < 20; ++i)
        block (none);
    block (off);
    int silentBusy = 0;
    for (int i = 0; i < 300 && ringmod->busy; ++i)
    {
        block (none);
        if (ringmod->busy && p.last_output_silent)
        {
            ++silentBusy;
            EXPECT_EQ (p.idle_output_seconds, 0.0) << i;
        }
    }
    EXPECT_GT (silentBusy, 0);
}

TEST (Processor, HostBuffersOfOneTwoOrThreeChannelsGetTheSameOutputWhateverTheyHeld)
{
    // The chain renders straight into a host buffer of two channels or more and through its own
    // pair for one: every way gives the first channels the same samples, whatever the host left
    // in its buffer (an instrument reads no input), and a third channel is silence. Blocks of
    // uneven lengths, a note split off mid-block, and a stopped block between (the crossfade
    // reads the dry copies).
    NIRDAudioProcessor mono, stereo, wide;
    for (auto* p : { &mono, &stereo, &wide })
        p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> a (1, 512), b (2, 512), c (3, 512);
    juce::Random garbage (5);
    for (int block = 0; block < 40; ++block)
    {
        const int n = block % 3 == 0 ? 512 : block % 3 == 1 ? 100 : 37;
        juce::MidiBuffer events;
        if (block == 2 || block == 20)
            events.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 7, (juce::uint8) 100), n / 2);
        if (block == 30)
            events.addEvent (juce::MidiMessage::noteOff (1, 60), 3);
        int k = 0;
        for (auto* buffer : { &a, &b, &c })
        {
            buffer->setSize (buffer->getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    buffer->setSample (ch, i, garbage.nextFloat() * 2.0f - 1.0f);
            juce::MidiBuffer midi (events);
            auto& p = k == 0 ? mono : k == 1 ? stereo : wide;
            p.processBlock (*buffer, midi);
            ++k;
        }
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (std::bit_cast<uint32_t> (a.getSample (0, i)), std::bit_cast<uint32_t> (b.getSample (0, i)))
                << "block " << block << " sample " << i;
            ASSERT_EQ (std::bit_cast<uint32_t> (c.getSample (0, i)), std::bit_cast<uint32_t> (b.getSample (0, i)))
                << "block " << block << " sample " << i;
            ASSERT_EQ (std::bit_cast<uint32_t> (c.getSample (1, i)), std::bit_cast<uint32_t> (b.getSample (1, i)))
                << "block " << block << " sample " << i;
            ASSERT_EQ (c.getSample (2, i), 0.0f) << "block " << block << " sample " << i;
        }
    }
    EXPECT_GT (b.getMagnitude (0, 0, b.getNumSamples()), 0.0f);
}

TEST (Processor, TheInputMeterHoldsThePeakOfWhatCameInWhicheverRoadTheBlocksTook)
{
    // 400-sample blocks at 48 kHz: the meter posts on every fourth (33.3 ms). A host block's
    // parts come in silent whatever the host's buffer held (its samples are not input); a block
    // driven straight into the sub-block loop brings its own input, whose peak the meter holds
    // until its post, samples that are not numbers left out.
    constexpr int kN = 400;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step
    {
        bool host;          // a host block (its buffer full of other samples), else driven input
        float left, right;  // driven: the sample at 123 in each channel (the rest 0)
        float fill = 0.0f;  // driven: what the other samples hold
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<float, float>> posts; // the input meter's peaks, in order
    };
    const Step host { true, 0.0f, 0.0f };
    const Case cases[] = {
        { "host blocks only", { host, host, host, host, host, host, host, host }, { { 0.0f, 0.0f }, { 0.0f, 0.0f } } },
        { "driven input, then host blocks",
          { { false, 0.5f, -0.25f }, host, host, host, host, host, host, host },
          { { 0.5f, 0.25f }, { 0.0f, 0.0f } } },
        { "host blocks, then driven input before the post",
          { host, host, host, { false, -0.75f, 0.125f }, host, host, host, host },
          { { 0.75f, 0.125f }, { 0.0f, 0.0f } } },
        { "driven input between host blocks, twice",
          { host, { false, 0.3f, 0.0f }, host, host, host, host, { false, 0.0f, -0.6f }, host },
          { { 0.3f, 0.0f }, { 0.0f, 0.6f } } },
        { "not-a-number samples around a number",
          { { false, 0.0625f, nan, nan }, host, host, host, { false, nan, nan }, host, host, host },
          { { 0.0625f, 0.0f }, { 0.0f, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NIRDAudioProcessor p;
        p.prepareToPlay (48000.0, kN);
        juce::AudioBuffer<float> buffer (2, kN);
        std::vector<std::pair<float, float>> posts;
        for (const auto& s : c.steps)
        {
            juce::MidiBuffer midi;
            if (s.host)
            {
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch == 0 ? 0.9f : -0.8f, kN);
                p.processBlock (buffer, midi);
            }
            else
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), s.fill, kN);
                    buffer.setSample (ch, 123, ch == 0 ? s.left : s.right);
                }
                auto pos = playing();
                p.NIRD_processBlock (pos, buffer, midi);
            }
            std::vector<COMMAND_POST*> out;
            p.fill_all_posts (&out);
            for (auto*& r : out)
            {
                if (r != nullptr && r->id == sorbel::cmd::input_meter)
                    posts.emplace_back (r->x, r->y);
                COMMAND_POST_delete (r);
            }
        }
        ASSERT_EQ (posts.size(), c.posts.size());
        for (size_t k = 0; k < posts.size(); ++k)
        {
            EXPECT_EQ (posts[k].first, c.posts[k].first) << "post " << k;
            EXPECT_EQ (posts[k].second, c.posts[k].second) << "post " << k;
        }
    }
}
