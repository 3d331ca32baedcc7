// Shared rig of the classic module tests: a slot of one effect type with processors for its
// nodes, parameter values set directly in the node streams, block runs, and signal measurements.
#pragma once

#include "engine/slot/Engine_FX.h"
#include "shapes/SGProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace classic_test
{
class SlotRig
{
public:
    SlotRig (int type, double sampleRate) : rate (sampleRate)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", type);
        fx = std::make_unique<Engine_FX> (&e, sampleRate, 0, true, nullptr);
        fx->prepareToPlay (sampleRate, 64, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
    }

    ~SlotRig()
    {
        fx.reset();
        for (auto* p : processors)
            delete p;
    }

    SlotRig (const SlotRig&) = delete;
    SlotRig& operator= (const SlotRig&) = delete;

    // Every parameter at its catalogue default, the effect switched on.
    void set_defaults()
    {
        for (int i = 0; i < fx->param_count; ++i)
        {
            FX_PARAM_INIT v;
            if (fx->get_param_catalogue_values (i, v))
                set (i, v.on_switch ? 1.0f : v.default_value);
        }
    }

    // A constant value for the whole sub-block.
    void set (int param, float v)
    {
        auto* p = fx->sg_processors[(size_t) param];
        p->out[0] = v;
        p->stride = 0;
    }

    // One value per sample, from f(sample index within the sub-block).
    void set_per_sample (int param, const std::function<float (int)>& f)
    {
        auto* p = fx->sg_processors[(size_t) param];
        for (int i = 0; i < SG_Processor::kMaxBlock; ++i)
            p->out[i] = f (i);
        p->stride = 1;
    }

    // One sub-block of n samples in place; the optional extras are those the slot passes on.
    void run (float* left, float* right, int n, float* sideA_l = nullptr, float* sideA_r = nullptr,
              float* sideB_l = nullptr, float* sideB_r = nullptr,
              juce::AudioPlayHead::CurrentPositionInfo* position = nullptr, bool* sync = nullptr,
              float* offset = nullptr)
    {
        juce::MidiBuffer midi;
        int triggers[67] = {};
        fx->process_Stereo (left, right, sideA_l, sideA_r, sideB_l, sideB_r, triggers, position,
                            sync, offset, true, nullptr, midi, 0, 0, n, false, false);
    }

    // Runs whole signals through the slot in sub-blocks of `block` samples.
    void run_signal (std::vector<float>& left, std::vector<float>& right, int block = 64)
    {
        for (size_t pos = 0; pos < left.size(); pos += (size_t) block)
        {
            const int n = (int) std::min<size_t> ((size_t) block, left.size() - pos);
            run (left.data() + pos, right.data() + pos, n);
        }
    }

    double rate;
    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
};

inline std::vector<float> sine (double freq, double rate, size_t length, float amplitude = 0.5f)
{
    std::vector<float> s (length);
    for (size_t i = 0; i < length; ++i)
        s[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) i / rate);
    return s;
}

inline std::vector<float> noise (size_t length, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    std::vector<float> s (length);
    for (auto& v : s)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return s;
}

// Amplitude of the component at freq in s[from, from + count), by correlation with a sine and a
// cosine (count should span whole periods or be long).
inline double amplitude_at (const std::vector<float>& s, double freq, double rate, size_t from,
                            size_t count)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < from + count; ++i)
    {
        const double ph = 2.0 * juce::MathConstants<double>::pi * freq * (double) i / rate;
        re += s[i] * std::cos (ph);
        im += s[i] * std::sin (ph);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) count;
}

inline double rms (const std::vector<float>& s, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) s[i] * s[i];
    return std::sqrt (sum / (double) count);
}
}
