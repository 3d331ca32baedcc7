// Loads the built VST3 through JUCE's VST3 hosting and drives it as a host does: scanning, buses,
// rendering with MIDI and a tempo, and saving and restoring state.
#include "SorbelInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// A moving transport at a fixed 97 BPM in 3/4. It doesn't advance itself: the render loop adds the
// block length to `samples`, and the time in seconds and in quarter notes both derive from that
// count, so they can't drift apart.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (97.0);
        info.setTimeSignature (TimeSignature { 3, 4 });
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / 48000.0);
        // Seconds times beats per second: at sample 48000 this gives 97 / 60, about 1.617 quarter
        // notes. The 48000 must match the rate passed to prepareToPlay.
        info.setPpqPosition ((double) samples / 48000.0 * 97.0 / 60.0);
        return info;
    }
    juce::int64 samples = 0;
};

// The bundle is scanned once for the suite; each test then creates its own instances from the
// shared description, so no plug-in state carries over between tests.
class Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        format = new juce::VST3PluginFormat();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, sorbel_host_test::sorbel_bundle().getFullPathName());
        ASSERT_EQ (found.size(), 1) << sorbel_host_test::sorbel_bundle().getFullPathName();
        // Copied by value because `found` owns its entries and deletes them when this function
        // returns.
        description = *found[0];
    }
    static void TearDownTestSuite()
    {
        delete format;
        format = nullptr;
    }

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        // EXPECT, not ASSERT: a fatal assertion needs a void function. Callers therefore check the
        // pointer themselves before using it.
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The bytes a host would store, including its wrapper around the plug-in's own chunk. Tests
    // compare these blocks byte for byte.
    static juce::MemoryBlock state (juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static inline juce::VST3PluginFormat* format = nullptr;
    static inline juce::PluginDescription description;
};

TEST_F (Host, ScanReportsTheInstrumentsIdentity)
{
    EXPECT_EQ (description.name, "Sorbel");
    EXPECT_EQ (description.manufacturerName, "TOVEK Audio");
    EXPECT_EQ (description.version, "1.1.7");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (Host, BusesAndMidiPorts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // Bus counts cover audio buses only; the MIDI ports show through acceptsMidi and producesMidi
    // below.
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
}

TEST_F (Host, RendersBlocksWithNotesAndTempo)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    FixedPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        // Integer division pairs each note-on with its note-off: block 20 starts note 49 and block
        // 30 ends it, since both divide to 1. The offsets 37 and 400 place the events inside a
        // block, not on its edge.
        if (block % 20 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block / 20, (juce::uint8) 100), 37);
        if (block % 20 == 10)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block / 20), 400);
        // The sustain pedal goes down and stays down. Block 50 also ends note 50 at sample 400, so
        // that note-off and the later ones arrive with the pedal held.
        if (block == 50)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        buffer.clear();
        p->processBlock (buffer, midi);
        // Advanced after the block, so the first one is rendered at position 0.
        head.samples += 512;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    p->releaseResources();
    // `head` is declared after `p` and so is destroyed first; detaching it keeps the instance from
    // holding a dangling pointer.
    p->setPlayHead (nullptr);
}

TEST_F (Host, StateRestoresIntoASecondInstance)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->prepareToPlay (48000.0, 256);
    second->prepareToPlay (48000.0, 256);

    const auto saved = state (*first);
    ASSERT_GT (saved.getSize(), 0u);

    // Inside the host's wrapper the plug-in's own chunk is the "PRESET" element in binary XML.
    auto wrapped = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (wrapped, nullptr);
    juce::MemoryBlock inner;
    ASSERT_TRUE (inner.fromBase64Encoding (wrapped->getChildElementAllSubText ("IComponent", {})));
    auto preset = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getTagName(), "PRESET");
    // The restore takes the complete wrapped block; the unpacked XML above serves only to check
    // the format.
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (state (*second), saved);
}

TEST_F (Host, GarbageOrTruncatedStateLeavesTheInstanceAsItWas)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    const auto before = state (*p);

    // The host wraps the plug-in's chunk in its own document; put bad chunks inside it, as a
    // corrupted project file would.
    auto wrapped = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    ASSERT_NE (wrapped, nullptr);
    auto* component = wrapped->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock inner;
    inner.fromBase64Encoding (component->getAllSubText());

    // The fixed seed gives the same noise on every run, so a failure can be reproduced.
    juce::Random random (1234);
    std::vector<juce::MemoryBlock> bad;
    // Three kinds of damage: a chunk cut halfway, one too short to hold the binary XML header, and
    // 700 bytes of noise.
    bad.emplace_back (inner.getData(), inner.getSize() / 2);
    bad.emplace_back (inner.getData(), (size_t) 3);
    juce::MemoryBlock noise (700);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    bad.push_back (noise);

    for (const auto& chunk : bad)
    {
        // Clearing the old text first means each pass carries just one bad chunk in an otherwise
        // valid wrapper.
        component->deleteAllTextElements();
        component->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock outer;
        juce::AudioProcessor::copyXmlToBinary (*wrapped, outer);
        p->setStateInformation (outer.getData(), (int) outer.getSize());
        // Compared with the state from before the loop, so a change left by an earlier chunk or by
        // the rendering in between would show too.
        EXPECT_EQ (state (*p), before);

        // The instance still renders.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
    }
    // Here the noise replaces the whole document, so the wrapper itself can't be parsed.
    p->setStateInformation (noise.getData(), (int) noise.getSize());
    EXPECT_EQ (state (*p), before);
}
} // namespace
