// Drives a DSP-library processor the way the slot wrappers do: two inputs, N outputs, blocks of
// at most 64 samples with parameter events, collecting the whole output.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginDescInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace test11
{

using Sig = std::vector<float>;

// Owns a processor of type P with its pool host. Construction resets the processor, the setters
// only queue events, and run delivers the queue with its first block. Processor state carries over
// from one run to the next unless a clear is requested.
template <class P>
class ProcDriver
{
public:
    // _host is absent from the initialiser list because it is default-built; being declared before
    // _plugin, it exists when the processor receives it.
    explicit ProcDriver (double fs = 44100, int max_block = 64) : _plugin (_host), _fs (fs), _max_block (max_block)
    {
        // Starts at -1, so a reset that leaves the argument alone shows up as a negative _latency.
        int lat = -1;
        _plugin.reset (fs, max_block, lat);
        _latency = lat;
    }

    // Sets a parameter by its natural value (sent with the next block).
    void set_nat (const ziv::piapi::PluginDescInterface& desc, int index, double nat)
    {
        // Parameter events carry normalised values, so the natural value goes through the
        // descriptor first. desc should describe the same processor type as P, or index picks
        // another parameter's law.
        const double nrm = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, index).conv_nat_to_nrm (nat);
        _pending.push_back (ziv::piapi::EventTs::make_param (index, float (nrm)));
    }
    void set_nrm (int index, double nrm)
    {
        // Events are appended without merging, so two values for one index both reach the
        // processor, in call order.
        _pending.push_back (ziv::piapi::EventTs::make_param (index, float (nrm)));
    }
    void request_clear () { _pending.push_back (ziv::piapi::EventTs::make_reset (false, true)); }

    // Runs the inputs (equal lengths) through blocks of block_len; returns nbr_out outputs.
    std::vector<Sig> run (const std::vector<Sig>& in, int nbr_out = 2, int block_len = 64)
    {
        // The first channel sets the length for all of them, so in must hold at least one channel
        // and none may be shorter than the first.
        const int len = int (in[0].size ());
        std::vector<Sig> out (static_cast<size_t> (nbr_out), Sig (static_cast<size_t> (len)));
        // One scratch buffer per input, reused for each block. block_len must be positive for the
        // loop to advance, and should not exceed the max_block given to reset.
        std::vector<Sig> bin (in.size (), Sig (static_cast<size_t> (block_len)));
        std::vector<Sig> bout (static_cast<size_t> (nbr_out), Sig (static_cast<size_t> (block_len)));
        for (int pos = 0; pos < len; pos += block_len)
        {
            // The last block takes what is left: 150 samples with block_len 64 run as 64, 64 and
            // 22.
            const int n = std::min (block_len, len - pos);
            std::vector<const float*> src;
            std::vector<float*> dst;
            for (size_t c = 0; c < in.size (); ++c)
            {
                // Only n samples are refreshed; after a short block the tail still holds older
                // samples, which nbr_spl keeps out of range.
                std::copy_n (in[c].data () + pos, n, bin[c].data ());
                src.push_back (bin[c].data ());
            }
            for (auto& b : bout)
                dst.push_back (b.data ());
            // These pointers refer to elements of _pending, so the queue must not change until
            // process_block has returned.
            std::vector<const ziv::piapi::EventTs*> evt;
            for (const auto& e : _pending)
                evt.push_back (&e);
            ziv::piapi::ProcInfo info;
            info.dst_arr = dst.data ();
            info.src_arr = src.data ();
            info.nbr_chn_in = int (in.size ());
            info.nbr_chn_out = nbr_out;
            info.nbr_spl = n;
            info.evt_arr = evt.data ();
            info.nbr_evt = int (evt.size ());
            _plugin.process_block (info);
            // Clearing here makes the events reach one block only; later blocks of the same run
            // get nbr_evt 0.
            _pending.clear ();
            for (int c = 0; c < nbr_out; ++c)
                std::copy_n (bout[size_t (c)].data (), n, out[size_t (c)].data () + pos);
        }
        return out;
    }

    // Must stay declared before _plugin: members are built in this order and destroyed in reverse,
    // so the host outlives the processor that was given it.
    ziv::PluginPoolHostMini _host;
    P _plugin;
    double _fs;
    int _max_block;
    int _latency = -1;
    std::vector<ziv::piapi::EventTs> _pending;
};

inline Sig impulse (int len, int at = 0, float amp = 1)
{
    Sig s (static_cast<size_t> (len), 0.0f);
    // at must lie in [0, len); the index is not checked.
    s[size_t (at)] = amp;
    return s;
}

inline Sig sine (int len, double freq, double fs, float amp = 0.5f)
{
    // The static_cast matters: Sig s (size_t (len)) would declare a function instead of a vector.
    Sig s (static_cast<size_t> (len));
    for (int i = 0; i < len; ++i)
        s[size_t (i)] = amp * float (std::sin (2 * M_PI * freq * i / fs));
    return s;
}

inline double rms (const Sig& s, int beg, int end)
{
    // Summed in double to limit rounding over long signals. An empty range divides 0 by 1 and
    // returns 0 instead of NaN.
    double acc = 0;
    for (int i = beg; i < end; ++i)
        acc += double (s[size_t (i)]) * s[size_t (i)];
    return std::sqrt (acc / std::max (1, end - beg));
}

inline bool all_finite (const Sig& s)
{
    return std::all_of (s.begin (), s.end (), [] (float x) { return std::isfinite (x); });
}

// Index of the largest magnitude in [beg, end).
inline int peak_pos (const Sig& s, int beg, int end)
{
    // The strict comparison keeps the earliest of equal peaks, and an empty range returns beg.
    int best = beg;
    for (int i = beg; i < end; ++i)
        if (std::fabs (s[size_t (i)]) > std::fabs (s[size_t (best)]))
            best = i;
    return best;
}

} // namespace test11
