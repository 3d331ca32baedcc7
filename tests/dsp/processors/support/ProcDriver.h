// Drives a DSP-library processor block by block, the way the effect slots call it, and holds the
// signal helpers the processor tests share.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/ParamCateg.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ziv::test
{

using Sig = std::vector<float>;

// Runs a processor it does not own. Inputs are copied into aligned block buffers, so a
// processor sees the same memory layout as in a slot; events queued before a block go with it.
class BlockDriver
{
public:
    BlockDriver (piapi::PluginInterface& proc, int nbr_in = 2, int nbr_out = 2, int max_blk = 64)
    : _proc (proc), _nbr_in (nbr_in), _nbr_out (nbr_out), _max_blk (max_blk)
    {
    }

    // Sample rate in Hz; max_blk < 0 keeps the block size given at construction. Returns the latency.
    int reset (double fs = 44100, int max_blk = -1)
    {
        if (max_blk > 0)
            _max_blk = max_blk;
        _fs = fs;
        _latency = -1;
        _proc.reset (fs, _max_blk, _latency);
        return _latency;
    }

    // Output channel count passed to the processor from the next block on (1 or more).
    void set_nbr_out (int nbr_out) { _nbr_out = nbr_out; }

    // Normalised value (0 to 1) for a parameter, sent with the next block.
    void set_nrm (int index, double nrm) { _evt.push_back (piapi::EventTs::make_param (index, float (nrm))); }
    // Natural value for a parameter, converted through the processor's descriptor.
    void set_nat (const piapi::PluginDescInterface& desc, int index, double nat)
    {
        set_nrm (index, desc.get_param_info (piapi::ParamCateg_GLOBAL, index).conv_nat_to_nrm (nat));
    }
    void request (bool steady, bool clear) { _evt.push_back (piapi::EventTs::make_reset (steady, clear)); }
    void request_clear () { request (false, true); }
    void request_steady () { request (true, false); }

    // Renders n samples of in_sig from pos and appends the outputs to out_sig. The first nbr_in
    // channels are the main inputs; further channels follow them in the source array, where a
    // processor finds its side chain.
    void run_block (const std::vector<Sig>& in_sig, size_t pos, int n, std::vector<Sig>& out_sig)
    {
        const size_t nbr_in = std::min (size_t (_nbr_in), in_sig.size ());
        const size_t blk_len = size_t (std::max (n, 1));
        _in.resize (in_sig.size ());
        _out.resize (size_t (_nbr_out));
        std::vector<const float*> src;
        std::vector<float*> dst;
        for (size_t c = 0; c < in_sig.size (); ++c)
        {
            _in[c].resize (std::max (_in[c].size (), blk_len));
            std::copy_n (in_sig[c].begin () + std::ptrdiff_t (pos), n, _in[c].begin ());
            src.push_back (_in[c].data ());
        }
        for (auto& b : _out)
        {
            b.assign (std::max (b.size (), blk_len), 0.0f);
            dst.push_back (b.data ());
        }
        std::vector<const piapi::EventTs*> ep;
        for (const auto& e : _evt)
            ep.push_back (&e);
        piapi::ProcInfo info;
        info.dst_arr = dst.data ();
        info.src_arr = src.data ();
        info.nbr_chn_in = int (nbr_in);
        info.nbr_chn_out = _nbr_out;
        info.nbr_spl = n;
        info.evt_arr = ep.data ();
        info.nbr_evt = int (ep.size ());
        _proc.process_block (info);
        _evt.clear ();
        out_sig.resize (_out.size ());
        for (size_t c = 0; c < _out.size (); ++c)
            out_sig[c].insert (out_sig[c].end (), _out[c].begin (), _out[c].begin () + n);
    }

    // Whole signals (equal lengths) in blocks of blk samples, the last one shorter.
    std::vector<Sig> run (const std::vector<Sig>& in_sig, int blk = 64)
    {
        std::vector<Sig> out (static_cast<size_t> (_nbr_out));
        const size_t len = in_sig.empty () ? 0 : in_sig[0].size ();
        for (size_t pos = 0; pos < len; pos += size_t (blk))
            run_block (in_sig, pos, int (std::min (size_t (blk), len - pos)), out);
        return out;
    }

    // The same signal on every input.
    std::vector<Sig> run_mono (const Sig& sig, int blk = 64) { return run (std::vector<Sig> (size_t (_nbr_in), sig), blk); }
    // The same signal on every input; only the first output is kept.
    Sig run_mono_first (const Sig& sig, int blk = 64) { return run_mono (sig, blk)[0]; }

    double _fs = 44100;
    int _latency = -1;

private:
    using AlignedBuf = std::vector<float, fstb::AllocAlign<float, 16>>;

    piapi::PluginInterface& _proc;
    int _nbr_in;
    int _nbr_out;
    int _max_blk;
    std::vector<AlignedBuf> _in;
    std::vector<AlignedBuf> _out;
    std::vector<piapi::EventTs> _evt;
};

// Normalised value of a natural parameter value, through a default-built descriptor of type D.
template <class D>
float nrm_of (int index, double nat)
{
    static const D desc;
    return float (desc.get_param_info (piapi::ParamCateg_GLOBAL, index).conv_nat_to_nrm (nat));
}

// Holds a processor with its own pool host; a base of ProcHost so it is built before the driver.
template <class P>
struct HostedPlugin
{
    PluginPoolHostMini _host;
    P _plugin { _host };
};

// Sample rate (Hz) and maximum block length for a ProcHost that resets on construction.
struct ResetAt
{
    double fs = 44100;
    int max_blk = 64;
};

// Owns a processor and drives it.
template <class P>
class ProcHost : public HostedPlugin<P>, public BlockDriver
{
public:
    explicit ProcHost (int nbr_in = 2, int nbr_out = 2, int max_blk = 64)
    : BlockDriver (this->_plugin, nbr_in, nbr_out, max_blk)
    {
    }
    explicit ProcHost (ResetAt at, int nbr_in = 2, int nbr_out = 2) : ProcHost (nbr_in, nbr_out, at.max_blk)
    {
        reset (at.fs);
    }
};

// Base of the filter tests' fixtures: processor P on its own host, its descriptor D and a driver,
// reset at fs (Hz) for blocks of up to 64 samples.
template <class P, class D>
struct ProcFixture
{
    explicit ProcFixture (int nbr_in = 2, int nbr_out = 2, double fs = 44100)
    : _plug (_host), _run (_plug, nbr_in, nbr_out)
    {
        _latency = _run.reset (fs, 64);
    }
    // Natural value for a parameter, sent with the next block.
    void set (int index, double nat) { _run.set_nat (_desc, index, nat); }

    PluginPoolHostMini _host;
    P _plug;
    D _desc;
    BlockDriver _run;
    int _latency = -1;
};

inline Sig make_sine (double freq, double fs, size_t len, double amp = 1.0, double phase = 0.0)
{
    Sig s (len);
    for (size_t i = 0; i < len; ++i)
        s[i] = float (amp * std::sin (2 * std::numbers::pi * freq * double (i) / fs + phase));
    return s;
}

inline Sig impulse (int len, int at = 0, float amp = 1)
{
    Sig s (size_t (len), 0.0f);
    s[size_t (at)] = amp;
    return s;
}

// Uniform noise in [-amp, amp) from a fixed linear congruential sequence.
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
        const double ph = 2 * std::numbers::pi * freq * i / fs;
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

// RMS of sig[beg, end); end < 0 means the whole signal.
inline double rms (const Sig& sig, std::ptrdiff_t beg = 0, std::ptrdiff_t end = -1)
{
    if (end < 0)
        end = std::ptrdiff_t (sig.size ());
    double acc = 0;
    for (std::ptrdiff_t i = beg; i < end; ++i)
        acc += double (sig[size_t (i)]) * sig[size_t (i)];
    return std::sqrt (acc / double (std::max<std::ptrdiff_t> (1, end - beg)));
}

inline bool all_finite (const Sig& sig)
{
    return std::all_of (sig.begin (), sig.end (), [] (float v) { return std::isfinite (v); });
}

inline double db (double g) { return 20 * std::log10 (g); }

// Index of the largest magnitude in [beg, end).
inline int peak_pos (const Sig& s, int beg, int end)
{
    int best = beg;
    for (int i = beg; i < end; ++i)
        if (std::fabs (s[size_t (i)]) > std::fabs (s[size_t (best)]))
            best = i;
    return best;
}

// Gain of a steady sine of amplitude amp at freq (signal rate fs), after a clear request: the
// sine runs for len samples on every input, and the first output's second half is fitted.
inline double steady_gain (BlockDriver& drv, double freq, double fs, double amp, int len)
{
    drv.request_clear ();
    const Sig y = drv.run_mono_first (make_sine (freq, fs, size_t (len), amp));
    return sine_amp (y, freq, fs, len / 2) / amp;
}

} // namespace ziv::test
