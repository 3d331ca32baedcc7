// Test helpers for the filter and dynamics processors: run a processor block by block over whole
// signals with parameter events, and measure the gain of a steady sine.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace proc9test
{

using Sig = std::vector<float>;

inline Sig make_sine (double freq, double fs, int len, double amp = 1.0, double phase = 0.0)
{
    Sig s (static_cast<size_t> (len));
    for (int i = 0; i < len; ++i)
        s[size_t (i)] = float (amp * std::sin (2 * 3.14159265358979323846 * freq * i / fs + phase));
    return s;
}

inline Sig make_noise (int len, unsigned seed = 1, float amp = 1.0f)
{
    Sig s (static_cast<size_t> (len));
    unsigned x = seed;
    for (auto& v : s)
    {
        x = x * 1664525u + 1013904223u;
        v = amp * (float (x >> 8) / float (1u << 23) - 1.0f);
    }
    return s;
}

// Amplitude of the component at freq in sig[beg, end) (least-squares fit of a sine and cosine).
inline double sine_amp (const Sig& sig, double freq, double fs, int beg, int end = -1)
{
    if (end < 0)
        end = int (sig.size ());
    double sc = 0, cc = 0, ss = 0, sx = 0, cx = 0;
    for (int i = beg; i < end; ++i)
    {
        const double ph = 2 * 3.14159265358979323846 * freq * i / fs;
        const double s = std::sin (ph);
        const double c = std::cos (ph);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        sx += s * sig[size_t (i)];
        cx += c * sig[size_t (i)];
    }
    const double det = ss * cc - sc * sc;
    const double a = (sx * cc - cx * sc) / det;
    const double b = (cx * ss - sx * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double rms (const Sig& sig, int beg = 0, int end = -1)
{
    if (end < 0)
        end = int (sig.size ());
    double acc = 0;
    for (int i = beg; i < end; ++i)
        acc += double (sig[size_t (i)]) * sig[size_t (i)];
    return std::sqrt (acc / std::max (1, end - beg));
}

inline bool all_finite (const Sig& sig)
{
    return std::all_of (sig.begin (), sig.end (), [] (float v) { return std::isfinite (v); });
}

inline double db (double g) { return 20 * std::log10 (g); }

// Runs a processor over whole channel signals in blocks of blk samples. Events given to run()
// go with the first block only.
class Runner
{
public:
    Runner (ziv::piapi::PluginInterface& plug, int nbr_in, int nbr_out)
        : _plug (plug), _nbr_in (nbr_in), _nbr_out (nbr_out)
    {
    }

    int reset (double fs, int max_blk)
    {
        _fs = fs;
        int lat = -1;
        _plug.reset (fs, max_blk, lat);
        return lat;
    }

    // Normalised value for parameter index, sent with the next run.
    void set_param_nrm (int index, float val)
    {
        _evt.push_back (ziv::piapi::EventTs::make_param (index, val));
    }
    // Natural value through the descriptor.
    void set_param (const ziv::piapi::PluginDescInterface& desc, int index, double nat)
    {
        const auto& d = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, index);
        set_param_nrm (index, float (d.conv_nat_to_nrm (nat)));
    }
    void request_clear () { _evt.push_back (ziv::piapi::EventTs::make_reset (false, true)); }
    void request_steady () { _evt.push_back (ziv::piapi::EventTs::make_reset (true, false)); }

    // in: nbr_in channels of equal length (more entries than the processor reads are allowed).
    std::vector<Sig> run (const std::vector<Sig>& in, int blk = 64)
    {
        const int len = int (in[0].size ());
        std::vector<Sig> out (size_t (_nbr_out), Sig (size_t (len), 0.0f));
        std::vector<const float*> src (in.size ());
        std::vector<float*> dst (static_cast<size_t> (_nbr_out));
        for (int pos = 0; pos < len; pos += blk)
        {
            const int n = std::min (blk, len - pos);
            for (size_t c = 0; c < in.size (); ++c)
                src[c] = in[c].data () + pos;
            for (size_t c = 0; c < size_t (_nbr_out); ++c)
                dst[c] = out[c].data () + pos;
            std::vector<const ziv::piapi::EventTs*> ptrs;
            for (const auto& e : _evt)
                ptrs.push_back (&e);
            ziv::piapi::ProcInfo info;
            info.dst_arr = dst.data ();
            info.src_arr = src.data ();
            info.nbr_chn_in = _nbr_in;
            info.nbr_chn_out = _nbr_out;
            info.nbr_spl = n;
            info.evt_arr = ptrs.data ();
            info.nbr_evt = int (ptrs.size ());
            _plug.process_block (info);
            _evt.clear ();
        }
        return out;
    }

    // Mono convenience: the same signal on every input, output channel 0 returned.
    Sig run_mono (const Sig& in, int blk = 64)
    {
        return run (std::vector<Sig> (size_t (_nbr_in), in), blk)[0];
    }

    double _fs = 44100;

private:
    ziv::piapi::PluginInterface& _plug;
    int _nbr_in;
    int _nbr_out;
    std::vector<ziv::piapi::EventTs> _evt;
};

} // namespace proc9test
