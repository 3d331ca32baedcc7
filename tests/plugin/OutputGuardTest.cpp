// The processor's last stage on what the chain hands it: samples that are not numbers and
// samples above the knee, in one channel or both, at several places of a block.
#include "plugin/PluginProcessor.h"

#include "dsp/foundation/dyn/SafetyClip.h"
#include "engine/chain/Engine_FX_Chain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using ziv::dsp::dyn::SafetyClip;

struct Plant
{
    int channel;
    int at;
    float value;
};

// Told of every step of the chain's sub-blocks: at each one's end it writes the planted samples
// into the block the chain renders into (the host's own buffer), and keeps what the block holds
// then. The last end is the top chain's, after every slot and its guard: what it keeps is what
// the processor's last stage receives.
struct PlantAtEnd final : Engine_FX_Chain::Tracer
{
    float* channels[2] = { nullptr, nullptr };
    int n = 0;
    const std::vector<Plant>* plants = nullptr;
    std::vector<float> kept[2];
    int ends = 0;

    void on_stage (Engine_FX_Chain::Stage stage, int) noexcept override
    {
        if (stage != Engine_FX_Chain::Stage::end || plants == nullptr)
            return;
        for (const auto& p : *plants)
            channels[p.channel][p.at] = p.value;
        for (int ch = 0; ch < 2; ++ch)
            kept[ch].assign (channels[ch], channels[ch] + n);
        ++ends;
    }
};

bool bits_equal (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }
}

TEST (OutputGuard, RepairsEachChannelAsItsOwnScanFindsItAndReportsWhatItRepaired)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float above = std::nextafter (SafetyClip::kKnee, 2.0f);
    const float below = std::nextafter (SafetyClip::kKnee, 0.0f);
    struct Case
    {
        const char* name;
        int n;
        std::vector<Plant> plants;
    };
    // Places at a block's first and last sample, either side of a vector's end, and in the
    // tail a whole vector does not cover; blocks of a whole sub-block and of odd lengths.
    const Case cases[] = {
        { "below the knee in both", 64, { { 0, 0, below }, { 1, 63, -below }, { 1, 17, 0.75f } } },
        { "not a number in the right only", 64, { { 1, 0, nan }, { 1, 31, nan }, { 1, 63, nan } } },
        { "not a number in the left only", 64, { { 0, 7, nan }, { 0, 8, -nan }, { 0, 62, nan } } },
        { "infinities in the right, a loud sample beside", 37, { { 1, 3, inf }, { 1, 36, -inf }, { 1, 20, 3.0f } } },
        { "loud samples in the right only, the tail's last", 37, { { 1, 1, 4.0f }, { 1, 16, -1e30f }, { 1, 33, above }, { 1, 36, 32768.0f } } },
        { "loud samples in the left only", 50, { { 0, 0, -2.5f }, { 0, 15, 7.0f }, { 0, 49, 1e38f } } },
        { "both channels, a number's fault in one", 64,
          { { 0, 5, 2.0f }, { 0, 40, -9.0f }, { 1, 12, nan }, { 1, 13, 6.0f }, { 1, 60, -inf } } },
        { "one loud sample in the right's tail of a short block", 9, { { 1, 8, -1.5f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NIRDAudioProcessor p;
        p.prepareToPlay (48000.0, 64);
        ASSERT_NE (p.chain, nullptr);
        juce::AudioBuffer<float> buffer (2, c.n);
        PlantAtEnd tracer;
        tracer.n = c.n;
        for (int ch = 0; ch < 2; ++ch)
            tracer.channels[ch] = buffer.getWritePointer (ch);
        p.chain->tracer = &tracer;
        juce::MidiBuffer midi;
        // A fifth of a second with nothing planted first, so that the fades the first blocks
        // start (the play crossfade's few milliseconds) have run their course.
        for (int done = 0; done < 9600; done += c.n)
            p.processBlock (buffer, midi);
        const int64_t clipped0 = p.safety_clipped_samples;
        const int64_t faults0 = p.safety_faults;
        ASSERT_EQ (faults0, 0);
        tracer.plants = &c.plants;
        tracer.ends = 0;
        p.processBlock (buffer, midi);
        p.chain->tracer = nullptr;
        ASSERT_GT (tracer.ends, 0) << "the chain ran no sub-block";

        // What each channel's own scan and repair makes of what the chain handed on: a channel
        // within the knee passes bit for bit, a channel outside it has its samples that are not
        // numbers silenced and those above the knee bent, each sample on its own, the rest kept.
        int64_t wantClipped = 0;
        bool wantFault = false;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& in = tracer.kept[ch];
            bool within = true;
            for (float x : in)
                within = within && std::abs (x) <= SafetyClip::kKnee;
            for (int i = 0; i < c.n; ++i)
            {
                const float x = in[size_t (i)];
                float want = x;
                if (! within && ! std::isfinite (x))
                {
                    want = 0.0f;
                    wantFault = true;
                }
                else if (! within && std::abs (x) > SafetyClip::kKnee)
                {
                    SafetyClip::clip (&want, 1);
                    ++wantClipped;
                    ASSERT_LE (std::abs (want), SafetyClip::kCeiling) << "channel " << ch << " sample " << i;
                    ASSERT_EQ (std::signbit (want), std::signbit (x)) << "channel " << ch << " sample " << i;
                }
                const float got = buffer.getSample (ch, i);
                ASSERT_TRUE (bits_equal (got, want)) << "channel " << ch << " sample " << i << ": in " << x << ", out " << got << ", want " << want;
            }
        }
        EXPECT_EQ (p.safety_clipped_samples - clipped0, wantClipped);
        EXPECT_EQ (p.safety_faults - faults0, wantFault ? 1 : 0);

        // A block that held a sample that was not a number has the chain cleared before the next
        // one; the next block with nothing planted is within the knee, and no further fault.
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.safety_faults - faults0, wantFault ? 1 : 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= SafetyClip::kKnee)
                    << "channel " << ch << " sample " << i;
    }
}
