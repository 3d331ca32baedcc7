// The same MIDI through two fresh instances in real time gives the same output to the bit, however
// fast the blocks come: what the warp plays must not depend on when its wave bank's builder thread
// finishes against the blocks.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace run_to_run
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 48; // 0.51 s

struct WarpSetup
{
    int warp_mode;  // "Warp Mode" 0..15, with "Osc Warp On"
    bool per_osc;   // "Ws Per Osc"
};

// The chord benchmark's set-up: the parameters written after prepareToPlay, an 8-note chord of 7
// voices, no play head. `paced` waits after each of the first blocks as a real-time host's
// callback does (and longer), so a build started by the first block has long finished by the
// second; otherwise the blocks follow each other at once.
std::vector<float> render (const WarpSetup& s, bool paced)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    for (auto* param : p.getParameters())
    {
        const auto name = param->getName (100);
        if (name == "Unison-x Voice Number")
            param->setValue (5.0f / 53.0f);
        else if (name == "Unison-x Unison")
            param->setValue (0.4f);
        else if (name == "Osc Warp On")
            param->setValue (1.0f);
        else if (name == "Warp Mode")
            param->setValue ((float) s.warp_mode / 15.0f);
        else if (name == "Ws Per Osc")
            param->setValue (s.per_osc ? 1.0f : 0.0f);
    }
    std::vector<float> out;
    out.reserve ((size_t) (2 * kBlock * kBlocks));
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int b = 0; b < kBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
        {
            int i = 0;
            for (int note : { 48, 52, 55, 59, 62, 65, 69, 72 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10 * i++);
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        if (paced && b < 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
    }
    p.releaseResources();
    return out;
}
}

TEST (RunToRun, FreshInstancesRenderTheSameChordToTheBitHoweverFastTheBlocksCome)
{
    // Warp modes 0 and 5 with the shapers per voice (the bank read by the core and the voice
    // shapers), and mode 13 with the shared shaper.
    using run_to_run::WarpSetup;
    for (const WarpSetup s : { WarpSetup { 0, true }, WarpSetup { 5, true }, WarpSetup { 13, false } })
    {
        const auto fast = run_to_run::render (s, false);
        const auto paced = run_to_run::render (s, true);
        ASSERT_EQ (fast.size(), paced.size());
        size_t first = fast.size();
        double energy = 0.0;
        for (size_t i = 0; i < fast.size(); ++i)
        {
            energy += (double) fast[i] * fast[i];
            if (first == fast.size() && fast[i] != paced[i])
                first = i;
        }
        EXPECT_GT (energy, 1.0) << "mode " << s.warp_mode << ": the chord sounds";
        EXPECT_EQ (first, fast.size()) << "mode " << s.warp_mode << ": first difference at block "
                                       << first / (2 * run_to_run::kBlock) << ", sample " << first % run_to_run::kBlock;
    }
}
