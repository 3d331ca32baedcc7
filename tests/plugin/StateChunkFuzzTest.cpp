// Damaged state chunks through setStateInformation: mutated at every layer (the bytes, the binary
// XML frame, the XML text), the known causes of crashes as fixed cases, and chunks that are empty,
// another plug-in's or from a newer version. A rejected chunk leaves the state as it was.
#include "plugin/PluginProcessor.h"

#include "engine/chain/Engine_FX_Chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
juce::MemoryBlock state_of (NIRDAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The XML text of a binary XML chunk, and a chunk around a text.
juce::String text_of (const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::MemoryBlock chunk_of_text (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}

// A patch away from the defaults, with drawn shapes, so that a lost or changed part shows.
void make_patch (NIRDAudioProcessor& p)
{
    for (int i = 0; i < 12 && i < p.getParameters().size(); ++i)
        p.getParameters()[i]->setValueNotifyingHost (0.1f + 0.07f * (float) i);
}

class Fuzzer
{
public:
    explicit Fuzzer (uint32_t seed) : rng (seed) {}

    int below (int n) { return n <= 1 ? 0 : (int) (rng() % (uint32_t) n); }

    juce::MemoryBlock bytes (const juce::MemoryBlock& in)
    {
        juce::MemoryBlock out (in);
        auto* d = static_cast<uint8_t*> (out.getData());
        switch (below (4))
        {
            case 0: // bit flips
                for (int k = 1 + below (4); --k >= 0;)
                    d[below ((int) out.getSize())] ^= (uint8_t) (1u << below (8));
                break;
            case 1: // truncation
                out.setSize ((size_t) below ((int) out.getSize()));
                break;
            case 2: // inserted bytes
            {
                juce::MemoryBlock junk ((size_t) (1 + below (64)));
                for (size_t i = 0; i < junk.getSize(); ++i)
                    static_cast<uint8_t*> (junk.getData())[i] = (uint8_t) rng();
                out.insert (junk.getData(), junk.getSize(), (size_t) below ((int) out.getSize()));
                break;
            }
            default: // a run of one byte
            {
                const int at = below ((int) out.getSize());
                const int n = std::min ((int) out.getSize() - at, 1 + below (32));
                std::memset (d + at, (int) (uint8_t) rng(), (size_t) n);
                break;
            }
        }
        return out;
    }

    // The frame: the declared text length lies, or the text loses its end.
    juce::MemoryBlock frame (const juce::MemoryBlock& in)
    {
        juce::MemoryBlock out (in);
        auto* d = static_cast<uint8_t*> (out.getData());
        const uint32_t lengths[] = { 0u, 1u, 0x7fffffffu, 0xffffffffu, 0x80000000u, (uint32_t) out.getSize() * 2,
                                     (uint32_t) rng() };
        switch (below (3))
        {
            case 0:
            {
                const uint32_t v = lengths[below ((int) std::size (lengths))];
                std::memcpy (d + 4, &v, 4);
                break;
            }
            case 1:
                d[out.getSize() - 1] = (uint8_t) ('a' + below (26)); // no closing zero
                break;
            default:
                d[below (4)] ^= (uint8_t) (1u << below (8)); // the magic
                break;
        }
        return out;
    }

    // The text: pieces of XML put in, taken out or changed, the frame kept right.
    juce::MemoryBlock text (const juce::String& in)
    {
        static const char* const pieces[] = {
            "<", ">", "/>", "</PR1>", "<PR1>", "\"", "&", "&amp;", "&#0;", "&#xffffffff;", "<!-- -->",
            "<![CDATA[x]]>", "<?x?>", "<!DOCTYPE PRESET>", " PA=\"-99999999999\"", " HS=\"1000000\"", " PA=\"nan\"",
            "<all_shapes HS=\"7\"><SH0/></all_shapes>", "<Preset_Data/>", "<PR0/>", "<PR-5/>", "<PR99999999/>",
            "text", "\xc3\x28", "\xf0\x9f\x98", "\x01", "<SH0 A=\"1e40\"/>",
        };
        juce::String t = in;
        const int at = below (t.length());
        switch (below (4))
        {
            case 0: t = t.substring (0, at) + pieces[below ((int) std::size (pieces))] + t.substring (at); break;
            case 1: t = t.substring (0, at) + t.substring (at + 1 + below (200)); break;
            case 2: // a number changed
            {
                const int digit = t.indexOfAnyOf ("0123456789", at);
                if (digit >= 0)
                    t = t.substring (0, digit) + juce::String ((juce::int64) (int) rng() - (1 << 30)) + t.substring (digit + 1);
                break;
            }
            default: // an element repeated
            {
                const int open = t.indexOfChar (at, '<');
                const int close = open >= 0 ? t.indexOfChar (open, '>') : -1;
                if (close > open)
                    t = t.substring (0, close + 1) + t.substring (open, close + 1) + t.substring (close + 1);
                break;
            }
        }
        return chunk_of_text (t);
    }

private:
    std::mt19937 rng;
};

int fuzz_rounds()
{
    const char* env = std::getenv ("SORBEL_STATE_FUZZ_ROUNDS");
    return env != nullptr ? std::max (1, std::atoi (env)) : 1000;
}
}

// Each layer's mutations of a saved chunk: no crash; a rejected chunk leaves the chunk the
// instance writes byte for byte as it was; an accepted one is undone by the saved chunk.
TEST (StateChunkFuzz, MutatedChunksNeverCrashAndRejectedOnesChangeNothing)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    make_patch (p);
    const auto saved = state_of (p);
    const auto savedText = text_of (saved);
    ASSERT_TRUE (savedText.contains ("Preset_Data"));

    const int rounds = fuzz_rounds();
    int rejected = 0, accepted = 0;
    for (int layer = 0; layer < 3; ++layer)
    {
        Fuzzer f (0x5eed0000u + (uint32_t) layer);
        for (int round = 0; round < rounds; ++round)
        {
            const auto chunk = layer == 0 ? f.bytes (saved) : layer == 1 ? f.frame (saved) : f.text (savedText);
            p.send_preset_info = false;
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            if (p.send_preset_info)
            {
                ++accepted;
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                continue;
            }
            ++rejected;
            ASSERT_EQ (state_of (p), saved) << "layer " << layer << " round " << round;
        }
    }
    EXPECT_GT (rejected, rounds / 2);
    EXPECT_GT (accepted, 0);
    EXPECT_EQ (state_of (p), saved);
}

// The chunks that crashed the instance, and the other chunks a host may hand over.
TEST (StateChunkFuzz, KnownBadAndForeignChunks)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    make_patch (p);
    const auto saved = state_of (p);
    const auto savedText = text_of (saved);

    juce::String deep;
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    juce::String other;
    other << "<?xml version=\"1.0\"?><VST3PluginState><IComponent>abc</IComponent></VST3PluginState>";
    const juce::MemoryBlock empty;
    const char foreign[] = "CcnK\0\0\0\x10" "FBCh\0\0\0\x01";

    struct Case { const char* what; juce::MemoryBlock chunk; };
    const Case rejectedCases[] = {
        { "self-referencing entity", chunk_of_text ("<?xml version=\"1.0\"?><!DOCTYPE PRESET [<!ENTITY a \"&a;&a;\">]>"
                                                    "<PRESET><Preset_Data SHO=\"1\" LP=\"&a;\"/></PRESET>") },
        { "200000 nested elements", chunk_of_text ("<PRESET>" + deep + "</PRESET>") },
        { "empty", empty },
        { "another plug-in's binary chunk", juce::MemoryBlock (foreign, sizeof (foreign)) },
        { "another root element", chunk_of_text (other) },
        { "a PRESET without its data", chunk_of_text ("<PRESET><Other/></PRESET>") },
    };
    for (const auto& k : rejectedCases)
    {
        p.send_preset_info = false;
        p.setStateInformation (k.chunk.isEmpty() ? "" : k.chunk.getData(), (int) k.chunk.getSize());
        EXPECT_FALSE (p.send_preset_info) << k.what;
        EXPECT_EQ (state_of (p), saved) << k.what;
    }

    // A text node before the first element: read, and the chunk is kept as it came (it used to
    // be written back through a writer that fails on such a node).
    {
        auto withText = savedText.replaceFirstOccurrenceOf ("<Preset_Data", "stray text<Preset_Data");
        ASSERT_NE (withText, savedText);
        NIRDAudioProcessor fresh;
        fresh.setStateInformation (chunk_of_text (withText).getData(), (int) chunk_of_text (withText).getSize());
        EXPECT_TRUE (fresh.send_preset_info);
        EXPECT_EQ (state_of (fresh), saved);
    }

    // A newer version's chunk: unknown elements and attributes are passed over, everything known
    // is read.
    {
        auto newer = savedText.replaceFirstOccurrenceOf ("<Preset_Data", "<Future_Part X=\"1\"><Y/></Future_Part><Preset_Data")
                         .replaceFirstOccurrenceOf ("<PR1 ", "<Future_Entry Z=\"2\"/><PR1 FUTURE=\"3\" ")
                         .replaceFirstOccurrenceOf ("</Preset_Data>", "<PR99999 PA=\"5\"/></Preset_Data>");
        ASSERT_TRUE (newer.contains ("Future_Part") && newer.contains ("FUTURE=") && newer.contains ("PR99999"));
        NIRDAudioProcessor fresh;
        const auto chunk = chunk_of_text (newer);
        fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_TRUE (fresh.send_preset_info);
        EXPECT_EQ (state_of (fresh), saved);
    }
}

// States saved and restored on one thread while another renders blocks and automates every
// parameter: every chunk written is whole and reads back, and the output stays finite.
TEST (StateChunkThreads, SavedAndRestoredWhileTheAudioThreadRendersWithAutomation)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    make_patch (p);
    const auto saved = state_of (p);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const auto& params = p.getParameters();
        int block = 0;
        while (! stop.load())
        {
            for (auto* q : params)
                q->setValue (value (rng));
            juce::MidiBuffer midi;
            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 24, (juce::uint8) 100), 3);
            if (block % 8 == 5)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
            ++block;
            ++blocks;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        const auto chunk = state_of (p);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByName ("Preset_Data"), nullptr);
        p.setStateInformation (round % 2 == 0 ? chunk.getData() : saved.getData(),
                               (int) (round % 2 == 0 ? chunk.getSize() : saved.getSize()));
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
}
