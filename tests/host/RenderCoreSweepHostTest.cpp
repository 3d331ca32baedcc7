// The oscillator warp through the VST3 while it moves: a held note with "Osc Warp On" and "Ws Per
// Osc" makes no click while "Osc Warp Strength" sweeps from 0 to 1 in each "Warp Mode" 0 to 5, nor
// where the mode steps from one to the next: the largest sample-to-sample step stays within what
// the steady sounds on either side step themselves.
#include "SorbelInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kAttackBlocks = 20; // steps are counted after the note's attack

// Rendered as an offline bounce: each block waits for the wave bank the warp plays, so what is
// measured does not depend on how fast the machine builds it.
std::unique_ptr<juce::AudioPluginInstance> load_instance()
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    if (p != nullptr)
        p->setNonRealtime (true);
    return p;
}

// A fresh note 60 held for `blocks` blocks, `move (b)` setting parameters before block b, then
// released. Returns each block's largest sample-to-sample step (across the block boundary too).
std::vector<float> block_steps (juce::AudioPluginInstance& p, int blocks, const std::function<void (int)>& move)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    std::vector<float> steps ((size_t) blocks, 0.0f);
    float last[2] = { 0.0f, 0.0f };
    for (int b = 0; b < blocks + 80; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (b == blocks)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        if (b < blocks)
            move (b);
        buffer.clear();
        p.processBlock (buffer, midi);
        if (b >= blocks)
            continue; // the release, so that the next note starts alone
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const float v = buffer.getReadPointer (c)[i];
                steps[(size_t) b] = std::max (steps[(size_t) b], std::abs (v - last[c]));
                last[c] = v;
            }
    }
    return steps;
}

float largest_after_attack (const std::vector<float>& steps)
{
    return *std::max_element (steps.begin() + kAttackBlocks, steps.end());
}
}

TEST (RenderCoreHost, StrengthSweepsAndModeStepsMakeNoClicks)
{
    auto p = load_instance();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (kRate, kBlock);
    auto* on = sorbel_host_test::parameter_named (*p, "Osc Warp On");
    auto* per_osc = sorbel_host_test::parameter_named (*p, "Ws Per Osc");
    auto* mode = sorbel_host_test::parameter_named (*p, "Warp Mode");
    auto* strength = sorbel_host_test::parameter_named (*p, "Osc Warp Strength");
    ASSERT_TRUE (on != nullptr && per_osc != nullptr && mode != nullptr && strength != nullptr);
    on->setValueNotifyingHost (1.0f);
    per_osc->setValueNotifyingHost (1.0f);

    constexpr int kBlocks = kAttackBlocks + 90; // a second after the attack
    std::array<float, 6> steady {};
    for (int m = 0; m <= 5; ++m)
    {
        mode->setValueNotifyingHost ((float) m / 15.0f);
        for (float s : { 0.0f, 1.0f })
        {
            const auto held = block_steps (*p, kBlocks, [&] (int) { strength->setValueNotifyingHost (s); });
            steady[(size_t) m] = std::max (steady[(size_t) m], largest_after_attack (held));
        }
        const auto swept = block_steps (*p, kBlocks, [&] (int b) {
            strength->setValueNotifyingHost (std::clamp ((float) (b - kAttackBlocks) / 89.0f, 0.0f, 1.0f));
        });
        EXPECT_LT (largest_after_attack (swept), 1.3f * steady[(size_t) m]) << "mode " << m;
    }

    // Modes 0, 1, ... 5 for 24 blocks each at the middle strength; each change is compared with
    // the two modes it joins.
    constexpr int kHold = 24;
    strength->setValueNotifyingHost (0.5f);
    const auto stepped = block_steps (*p, kAttackBlocks + 6 * kHold, [&] (int b) {
        mode->setValueNotifyingHost ((float) (std::max (0, b - kAttackBlocks) / kHold) / 15.0f);
    });
    for (int m = 1; m <= 5; ++m)
    {
        const size_t at = (size_t) (kAttackBlocks + m * kHold);
        const float change = std::max (stepped[at], stepped[at + 1]);
        EXPECT_LT (change, 1.5f * std::max (steady[(size_t) m - 1], steady[(size_t) m])) << "into mode " << m;
    }
    p->releaseResources();
}
