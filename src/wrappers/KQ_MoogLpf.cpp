// Wrapper of the Moog low-pass.
#include "wrappers/KQ_MoogLpf.h"

#include "dsp/foundation/mix/StereoGains.h"
#include "dsp/processors/moog1/MoogLpf.h"

#include <algorithm>
#include <cmath>

namespace
{
// Normalised cutoff response at x = i / 100, i = 0..100.
constexpr std::array<float, 101> kCutoffTable {
    0.0f, 0.0701589f, 0.138434f, 0.202332f, 0.259768f, 0.309388f, 0.350898f, 0.384929f, 0.412644f,
    0.435329f, 0.45407f, 0.469815f, 0.4832f, 0.494746f, 0.504865f, 0.513849f, 0.521919f, 0.529255f,
    0.535998f, 0.542248f, 0.548094f, 0.553612f, 0.558839f, 0.56386f, 0.56867f, 0.573333f, 0.577856f,
    0.582274f, 0.58659f, 0.590839f, 0.59503f, 0.599165f, 0.603264f, 0.607332f, 0.611383f, 0.615405f,
    0.61943f, 0.623436f, 0.626455f, 0.628982f, 0.631515f, 0.634051f, 0.636591f, 0.639129f, 0.641677f,
    0.64423f, 0.646791f, 0.649366f, 0.651947f, 0.654536f, 0.657147f, 0.65977f, 0.662417f, 0.66509f,
    0.66778f, 0.67051f, 0.673267f, 0.676069f, 0.678916f, 0.681818f, 0.684765f, 0.68779f, 0.690883f,
    0.694059f, 0.697333f, 0.700707f, 0.704205f, 0.707834f, 0.711601f, 0.715544f, 0.719658f, 0.72398f,
    0.728511f, 0.733278f, 0.738299f, 0.743578f, 0.749128f, 0.754967f, 0.761102f, 0.767515f, 0.774222f,
    0.781207f, 0.788444f, 0.795948f, 0.803678f, 0.811619f, 0.819767f, 0.82807f, 0.836543f, 0.845129f,
    0.853842f, 0.86263f, 0.871517f, 0.880453f, 0.889449f, 0.898496f, 0.907561f, 0.916659f, 0.925751f,
    0.934873f, 0.94398f,
};

float clamp01 (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f); // NaN passes through, and is never sent
}

// Input and output scaling around the processor: it is voiced for a quieter signal.
constexpr float kInputScale = 0.02f;
constexpr float kOutputScale = 50.0f;
}

KQ_MoogLpf::KQ_MoogLpf (double sampleRate, long)
: KQ_Wrapper (sampleRate, 64, kParamCount, make_processor<ziv::pi::moog1::MoogLpf>)
{
    set_fade_step();
}

void KQ_MoogLpf::set_fade_step() noexcept
{
    // About 40 / rate: a 25 ms enable fade at any rate.
    fade_step = 44100.0f / (float) sample_rate * 0.00090702949f;
}

void KQ_MoogLpf::set_Samplerate (double sampleRate)
{
    KQ_Wrapper::set_Samplerate (sampleRate);
    set_fade_step();
}

float KQ_MoogLpf::map_cutoff (float v) noexcept
{
    if (std::isnan (v))
        return v;
    if (v <= 0.0f)
        return 0.0f;
    if (v >= 1.0f)
        return kCutoffTable.back();
    const int i = std::min (99, (int) std::floor (v * 100.0f));
    const float x0 = (float) i / 100.0f;
    const float x1 = (float) (i + 1) / 100.0f;
    const float y0 = kCutoffTable[(size_t) i];
    const float y1 = kCutoffTable[(size_t) i + 1];
    return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
}

void KQ_MoogLpf::set_key_target (float target) noexcept
{
    if (std::isnan (target) || target == key_target)
        return;
    key_target = target;
    key_steps = std::max (1, (int) std::floor (sample_rate * 0.05));
    key_increment = (key_target - key_offset) / (float) key_steps;
}

void KQ_MoogLpf::filter_MoogLpf (float* left, float* right, int mode, const KQ_Stream* streams, bool linear,
                                 KQ_Stream mix, bool enable, long n)
{
    processed = false;
    if (n < 1 || mode < 0 || mode > 10)
        return;
    n = std::min (n, block_length);
    float* cut = cutoff_buffer.data();

    // Cutoff, converted per sample or once.
    const KQ_Stream cutoffIn = streams[Cutoff];
    long cutStride = cutoffIn.stride;
    const long converted = cutoffIn.per_sample() ? n : 1;
    for (long k = 0; k < converted; ++k)
        cut[k] = linear ? cutoffIn.data[k] : map_cutoff (cutoffIn.data[k]);

    // Key tracking: the offset glides per sample while steps remain, else it is added as it is.
    // Every sum stays within 0..1, a constant cutoff included.
    if (key_offset != 0.0f || key_target != 0.0f || key_steps > 0)
    {
        if (key_steps > 0)
        {
            const float constantCut = cut[0];
            for (long k = 0; k < n; ++k)
            {
                if (key_steps > 0)
                {
                    key_offset += key_increment;
                    if (--key_steps == 0)
                    {
                        key_offset = key_target;
                        key_increment = 0.0f;
                    }
                }
                cut[k] = clamp01 (key_offset + (cutStride != 0 ? cut[k] : constantCut));
            }
            cutStride = 1;
        }
        else if (cutStride != 0)
        {
            for (long k = 0; k < n; ++k)
                cut[k] = clamp01 (cut[k] + key_offset);
        }
        else
            cut[0] = clamp01 (cut[0] + key_offset);
    }

    // A per-sample cutoff that moved far since the last block gets a second event at its end.
    bool jumped = false;
    if (cutStride != 0)
        jumped = std::abs (previous_cutoff - cut[n - 1]) > 0.4f;
    const float lastCut = cutStride != 0 ? cut[n - 1] : cut[0];
    if (! std::isnan (lastCut))
        previous_cutoff = lastCut;

    if (! enable && enable_level == 0.0f)
    {
        stored_mode = mode;
        mode_state = 0;
        mode_gain = 1.0f;
        return;
    }

    // A per-sample mix whose running sum stays 0 counts as a constant 0.
    bool mixConstant = ! mix.per_sample();
    if (! mixConstant)
    {
        mixConstant = true;
        float sum = 0.0f;
        for (long i = 0; i < n && mixConstant; ++i)
        {
            sum += mix.data[i];
            mixConstant = (sum == 0.0f);
        }
    }
    const bool zeroMix = mixConstant && mix.first() == 0.0f;

    // Mode selection: a new mode waits until the old one has faded out.
    if (zeroMix || stored_mode == -1)
    {
        stored_mode = mode;
        mode_state = 0;
        mode_gain = 1.0f;
    }
    else if (mode_state == 2)
    {
        stored_mode = mode;
        mode_state = 3;
        mode_gain = 0.0f;
    }
    else if (mode != stored_mode)
        mode_state = 1;
    else if (mode_state == 1)
        mode_state = 3;

    processed = true;
    if (zeroMix)
    {
        enable_level = 0.0f;
        return;
    }

    // A switch-on from fully off starts from a freshly reset processor and a level of 0.
    if (enable && enable_level == 0.0f)
    {
        set_fade_step();
        reset_processor_to_switch_on();
    }

    // Read only by the dry/wet law and the enable crossfade below, which see this mix and level.
    if (reads_dry (mix, enable))
        copy_dry (left, right, n);

    if (stored_mode == 10)
    {
        // Gain only, by the envelope table; the processor does not run.
        const KQ_Stream env = streams[EnvTable];
        if (env.per_sample())
        {
            for (long i = 0; i < n; ++i)
            {
                left[i] *= env.data[i];
                right[i] *= env.data[i];
            }
        }
        else
        {
            const float e = env.first();
            if (e == 0.0f)
            {
                std::fill_n (left, n, 0.0f);
                std::fill_n (right, n, 0.0f);
            }
            else if (e > 0.0f && e < 1.0f)
            {
                for (long i = 0; i < n; ++i)
                {
                    left[i] *= e;
                    right[i] *= e;
                }
            }
        }
    }
    else
    {
        // Scaled on the way into the processor's inputs: the block itself is overwritten by the
        // processor's output, so it needs neither the scaled values nor a plain copy of them.
        // Eight samples a step where the processor has AVX (each product as the plain loop's).
        ziv::dsp::mix::StereoGains::scale_from (proc_in_left.data(), proc_in_right.data(), left, right, (int) n,
                                                kInputScale, kInputScale);
        static constexpr float kOff = 0.0f;
        const float modeValue = (float) stored_mode / 9.0f;
        // Built with kParamCount processor parameters: every index below is one of them.
        static_assert (kParamCount == 10);
        begin_events();
        offer_in_range (0, { &modeValue, 0 });
        offer_in_range (1, { streams[Variant].data, 0 });
        if (jumped)
        {
            send_value (2, cut[0], 0);
            send_value (2, cut[n - 1], (int) n - 1);
        }
        else
            offer_in_range (2, { cut, cutStride });
        offer_in_range (3, streams[Reso]);
        offer_in_range (4, streams[GainComp]);
        // The switches and the amount that always reach the processor as 0 (5, 7, 8): offered,
        // in their places, until the processor has run with them; nothing else ever sends these
        // three, so the cache holds their 0 from then on, and they are offered no more.
        const bool zerosDue = ! fixed_zeros_sent;
        if (zerosDue)
            offer_in_range (5, { &kOff, 0 });
        offer_in_range (6, streams[SideChainAmp]);
        if (zerosDue)
        {
            offer_in_range (7, { &kOff, 0 });
            offer_in_range (8, { &kOff, 0 });
        }
        offer_in_range (9, streams[SelfLpf]);
        run_processor_on_input (left, right, n, kOutputScale);
        fixed_zeros_sent = true;
    }

    apply_dry_wet (left, right, mix, n, mixConstant);
    apply_enable_fade (left, right, enable, n, fade_step);
    run_mode_fade (left, right, n);
}

void KQ_MoogLpf::run_mode_fade (float* left, float* right, long n) noexcept
{
    if (mode_state != 1 && mode_state != 3)
        return;
    const float d = 1.0f / (float) std::max (1L, std::lround (sample_rate * 0.025));
    if (mode_state == 1)
    {
        for (long i = 0; i < n; ++i)
        {
            mode_gain = std::max (0.0f, mode_gain - d);
            if (mode_gain <= 0.5f * d)
            {
                // Faded out: the rest of the block is silent and the next block takes the new mode.
                std::fill (left + i, left + n, 0.0f);
                std::fill (right + i, right + n, 0.0f);
                mode_state = 2;
                mode_gain = 0.0f;
                return;
            }
            left[i] *= mode_gain;
            right[i] *= mode_gain;
        }
        return;
    }
    for (long i = 0; i < n; ++i)
    {
        mode_gain = std::min (1.0f, mode_gain + d);
        left[i] *= mode_gain;
        right[i] *= mode_gain;
    }
    if (mode_gain >= 1.0f)
        mode_state = 0;
}
