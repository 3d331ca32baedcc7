// Signals, constant streams and a bare-processor reference for the wrapper tests.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/piapi/ProcInfo.h"
#include "wrappers/KQ_Wrapper.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace sorbel_test
{
using Signal = std::vector<float>;

// A stereo test signal: a few partials and some noise, different on each side, peak about 0.6.
inline void make_music (Signal& left, Signal& right, size_t length, double rate = 48000.0, unsigned seed = 7)
{
    left.resize (length);
    right.resize (length);
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    const double w = 2.0 * 3.14159265358979 / rate;
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i;
        left[i] = (float) (0.3 * std::sin (w * 220.0 * t) + 0.15 * std::sin (w * 1375.0 * t)) + noise (gen);
        right[i] = (float) (0.3 * std::sin (w * 330.0 * t + 1.0) + 0.1 * std::sin (w * 4100.0 * t)) + noise (gen);
    }
}

// Constant streams: one value per parameter, each seen with stride 0.
struct ConstantStreams
{
    std::vector<float> values;
    std::vector<KQ_Stream> streams;

    explicit ConstantStreams (std::vector<float> v) : values (std::move (v)), streams (values.size())
    {
        for (size_t k = 0; k < values.size(); ++k)
            streams[k] = { &values[k], 0 };
    }
    const KQ_Stream* data() const noexcept { return streams.data(); }
};

// A processor of kind P with its own host, reset for (rate, block), fed the way a wrapper feeds
// it: normalised events at timestamp 0, then one call per block on aligned buffers.
template <class P>
class BareProcessor
{
public:
    explicit BareProcessor (double rate, int block = 64)
    {
        int latency = 0;
        proc.reset (rate, block, latency);
        in_left.resize ((size_t) block);
        in_right.resize ((size_t) block);
        out_left.resize ((size_t) block);
        out_right.resize ((size_t) block);
    }

    void send (int index, float value, int timestamp = 0)
    {
        events.push_back (ziv::piapi::EventTs::make_param (index, value, timestamp));
    }

    // Processes n samples of left/right (times inScale) and returns the outputs (times outScale)
    // in place.
    void process (float* left, float* right, int n, float inScale = 1.0f, float outScale = 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            in_left[(size_t) i] = left[i] * inScale;
            in_right[(size_t) i] = right[i] * inScale;
        }
        std::vector<const ziv::piapi::EventTs*> pointers;
        for (const auto& e : events)
            pointers.push_back (&e);
        float* dst[2] = { out_left.data(), out_right.data() };
        const float* src[2] = { in_left.data(), in_right.data() };
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst;
        info.src_arr = src;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = n;
        info.evt_arr = pointers.data();
        info.nbr_evt = (int) pointers.size();
        proc.process_block (info);
        events.clear();
        for (int i = 0; i < n; ++i)
        {
            left[i] = out_left[(size_t) i] * outScale;
            right[i] = out_right[(size_t) i] * outScale;
        }
    }

    P& processor() noexcept { return proc; }

private:
    ziv::PluginPoolHostMini host;
    P proc { host };
    std::vector<ziv::piapi::EventTs> events;
    std::vector<float, fstb::AllocAlign<float, 16>> in_left, in_right, out_left, out_right;
};

inline bool all_finite (const Signal& s)
{
    for (float x : s)
        if (! std::isfinite (x))
            return false;
    return true;
}
}
