// The reverb (type 72) and phaser (type 79) processors against JUCE's reverb and phaser, timed
// alternately in one loop on the same stereo music at 48 kHz in 64-sample blocks. The phaser
// runs with its all-pass delay chain off (arg 0) and at 0.77 ms (arg 1: 37 stages), as the
// wrapped-slot benchmark sets it.
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/piapi/ProcInfo.h"
#include "dsp/processors/fv/Freeverb.h"
#include "dsp/processors/phase1/Phaser.h"
#include "SideBySide.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Times two stereo effects fairly by feeding both the same 64-sample blocks from one looped second
// of sine tones. Each benchmark function builds one processor of the library and its JUCE
// counterpart, sets them up, and hands both to run, which passes side_by_side one closure for
// each. The library side takes its parameters as events along with its first block, while the JUCE
// side takes them through setters before the loop. Both sides copy their input per block, so both
// timings include that cost.
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr size_t kLength = 48000;

using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

// Two partials per side, precomputed.
struct Music
{
    std::vector<float> left, right;
    Music() : left (kLength), right (kLength)
    {
        for (size_t i = 0; i < kLength; ++i)
        {
            // Time comes from the index in double, so no phase error builds up. The two amplitudes
            // keep the peak within 0.3 + 0.1 = 0.4 of full scale.
            const double t = (double) i / kRate;
            left[i] = (float) (0.3 * std::sin (2 * M_PI * 220 * t) + 0.1 * std::sin (2 * M_PI * 3100 * t));
            right[i] = (float) (0.3 * std::sin (2 * M_PI * 330 * t) + 0.1 * std::sin (2 * M_PI * 1700 * t));
        }
    }
};

// One processor of the library with its parameters set once (normalised values).
template <class Processor>
struct Ours
{
    explicit Ours (const std::vector<std::pair<int, float>>& params) : proc (host)
    {
        int latency = 0;
        proc.reset (kRate, kBlock, latency);
        for (const auto& [index, value] : params)
            events.push_back (ziv::piapi::EventTs::make_param (index, value));
        // A second loop, because push_back may move the events while the vector grows; addresses
        // are taken only once it is complete. Adding an event later, or copying this object, would
        // leave pointers aimed at the wrong storage.
        for (const auto& e : events)
            pointers.push_back (&e);
    }

    void block (const float* l, const float* r)
    {
        std::copy_n (l, kBlock, in_l.begin());
        std::copy_n (r, kBlock, in_r.begin());
        float* dst[2] = { out_l.data(), out_r.data() };
        const float* src[2] = { in_l.data(), in_r.data() };
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst;
        info.src_arr = src;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = kBlock;
        // The parameters go in with the first block only; later blocks pass a null list and a
        // count of zero, so event handling is not part of their cost.
        info.evt_arr = first ? pointers.data() : nullptr;
        info.nbr_evt = first ? (int) pointers.size() : 0;
        first = false;
        proc.process_block (info);
        benchmark::DoNotOptimize (out_l.data());
    }

    // Must stay declared before proc, whose constructor receives it: members are built in
    // declaration order and destroyed in reverse.
    ziv::PluginPoolHostMini host;
    Processor proc;
    std::vector<ziv::piapi::EventTs> events;
    std::vector<const ziv::piapi::EventTs*> pointers;
    Buffer in_l = Buffer (kBlock), in_r = Buffer (kBlock), out_l = Buffer (kBlock), out_r = Buffer (kBlock);
    bool first = true;
};

// JUCE's processor on its own copy of the same block.
template <class Processor>
void juce_block (Processor& p, juce::AudioBuffer<float>& buffer, const float* l, const float* r)
{
    // Processing overwrites the buffer in place, so the input has to be copied in afresh each time
    // or the last output would be processed again.
    buffer.copyFrom (0, 0, l, kBlock);
    buffer.copyFrom (1, 0, r, kBlock);
    juce::dsp::AudioBlock<float> block (buffer);
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
    benchmark::DoNotOptimize (buffer.getReadPointer (0));
}

template <class OursType, class Theirs>
void run (benchmark::State& state, OursType& ours, Theirs& theirs)
{
    // Built on the first call, before any timing starts, and reused by later calls with the same
    // processor types.
    static const Music music;
    juce::AudioBuffer<float> buffer (2, kBlock);
    // Each side keeps its own position, so both walk through the same blocks whatever order
    // side_by_side calls them in.
    size_t pos = 0, their_pos = 0;
    side_by_side (
        state,
        [&] {
            ours.block (music.left.data() + pos, music.right.data() + pos);
            // The position wraps at 48000 - 64 = 47936, which is 749 whole blocks. The last start
            // is 47872, so a read ends at 47936 and stays inside the music.
            pos = (pos + kBlock) % (kLength - kBlock);
        },
        [&] {
            juce_block (theirs, buffer, music.left.data() + their_pos, music.right.data() + their_pos);
            their_pos = (their_pos + kBlock) % (kLength - kBlock);
        });
}

juce::dsp::ProcessSpec stereo() { return { kRate, (juce::uint32) kBlock, 2 }; }
}

void BM_Reverb72_vs_JuceReverb (benchmark::State& state)
{
    using namespace ziv::pi::fv;
    Ours<Freeverb> ours ({ { Param_REFLECT, 0.8f }, { Param_DAMP, 0.5f }, { Param_LVL_WET, 0.3f },
                           { Param_LVL_DRY, 0.5f }, { Param_WIDTH, 1.0f }, { Param_LOCUT, 0.1f }, { Param_HICUT, 0.9f } });
    juce::dsp::Reverb theirs;
    theirs.prepare (stereo());
    juce::Reverb::Parameters p;
    // Fields not set here keep JUCE's defaults.
    p.roomSize = 0.8f;
    p.wetLevel = 0.5f;
    theirs.setParameters (p);
    run (state, ours, theirs);
}
BENCHMARK (BM_Reverb72_vs_JuceReverb)->Unit (benchmark::kMicrosecond);

void BM_Phaser79_vs_JucePhaser (benchmark::State& state)
{
    using Desc = ziv::pi::phase1::PhaserDesc;
    const float delay = state.range (0) != 0 ? 0.77f : 0.0f; // of the 1 ms range
    Ours<ziv::pi::phase1::Phaser> ours ({ { Desc::Param_SPEED, 0.3f }, { Desc::Param_DEPTH, 1.0f / 3.0f },
                                          { Desc::Param_FDBK_LEVEL, 0.5f }, { Desc::Param_FDBK_COLOR, 0.2f },
                                          { Desc::Param_MIX, 1.0f }, { Desc::Param_STEREO_MIX, 0.5f },
                                          { Desc::Param_AP_DELAY, delay }, { Desc::Param_AP_COEF, 0.6f } });
    juce::dsp::Phaser<float> theirs;
    theirs.prepare (stereo());
    // JUCE takes the rate in hertz, unlike the normalised values in the list above.
    theirs.setRate (0.5f);
    theirs.setDepth (0.8f);
    theirs.setFeedback (0.5f);
    theirs.setMix (1.0f);
    run (state, ours, theirs);
    // Read after the run, since the delay parameter only reaches the processor with the first
    // block.
    state.counters["chain_stages"] = ours.proc.use_voice (0).use_chain().get_length();
}
BENCHMARK (BM_Phaser79_vs_JucePhaser)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
