// Drives a DSP-library processor as an effect slot does: reset, then blocks with events.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/ParamCateg.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ziv::test
{

// Events queued by the setters wait in _events until run hands them, in queue order, to its next
// block. The caller resets the processor first, then queues and runs as often as needed; processor
// state carries over from one run to the next.
template <class P>
struct ProcRunner
{
    explicit ProcRunner (int nbr_in = 2, int nbr_out = 2)
    : _plugin (_host), _nbr_in (nbr_in), _nbr_out (nbr_out)
    {
    }

    // Keep the blk given to run at or below max_len; both default to 64. The latency starts at -1,
    // so a processor that does not report one can be noticed.
    int reset (double fs = 44100, int max_len = 64)
    {
        _fs = fs;
        int lat = -1;
        _plugin.reset (fs, max_len, lat);
        return lat;
    }

    // Sets a parameter by its normalised value at the next block.
    void set_param (int index, float nrm) { _events.push_back (piapi::EventTs::make_param (index, nrm)); }
    // Sets a parameter from its natural value (through the processor's own descriptor).
    template <class D>
    void set_nat (const D& desc, int index, double nat)
    {
        // The descriptor must be the one that belongs to P, because the index is looked up in it
        // and then sent to the plugin without a check that the two match.
        const auto& pd = desc.get_param_info (piapi::ParamCateg_GLOBAL, index);
        set_param (index, float (pd.conv_nat_to_nrm (nat)));
    }
    void request_clear () { _events.push_back (piapi::EventTs::make_reset (true, true)); }

    // Runs src (one vector per input channel, same lengths) in blocks of blk; returns the outputs.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& src, int blk = 64)
    {
        // src needs at least _nbr_in channels, each as long as the first. With a zero length no
        // block runs, and queued events stay for the next call.
        const size_t len = src[0].size ();
        std::vector<std::vector<float>> out (size_t (_nbr_out), std::vector<float> (len, 0.0f));
        for (size_t pos = 0; pos < len; pos += size_t (blk))
        {
            // The last block takes what is left: 100 samples with blk = 64 give blocks of 64 and
            // 36.
            const int n = int (std::min (size_t (blk), len - pos));
            std::vector<const float*> s;
            std::vector<float*> d;
            // The plugin works directly in the caller's and the result's vectors, so the buffers
            // have just the alignment of a plain std::vector plus pos.
            for (int c = 0; c < _nbr_in; ++c)
                s.push_back (src[size_t (c)].data () + pos);
            for (int c = 0; c < _nbr_out; ++c)
                d.push_back (out[size_t (c)].data () + pos);
            std::vector<const piapi::EventTs*> ev;
            for (auto& e : _events)
                ev.push_back (&e);
            piapi::ProcInfo info;
            info.dst_arr = d.data ();
            info.src_arr = s.data ();
            info.nbr_chn_in = _nbr_in;
            info.nbr_chn_out = _nbr_out;
            info.nbr_spl = n;
            info.evt_arr = ev.data ();
            info.nbr_evt = int (ev.size ());
            _plugin.process_block (info);
            // Cleared after the block has used the pointers into it, so each event acts once, on
            // the first block of the run.
            _events.clear ();
        }
        return out;
    }

    std::vector<std::vector<float>> run_mono (const std::vector<float>& x, int blk = 64)
    {
        std::vector<std::vector<float>> src (size_t (_nbr_in), x);
        return run (src, blk);
    }

    // Declared before _plugin because members are built in this order and the plugin's constructor
    // takes the host; it is also destroyed after the plugin.
    PluginPoolHostMini _host;
    P _plugin;
    int _nbr_in;
    int _nbr_out;
    double _fs = 44100;
    std::vector<piapi::EventTs> _events;
};

inline std::vector<float> make_sine (double freq, double fs, size_t len, double amp)
{
    std::vector<float> v (len);
    for (size_t i = 0; i < len; ++i)
        v[i] = float (amp * std::sin (2 * std::numbers::pi * freq * double (i) / fs));
    return v;
}

// Passing to = 0 means the end of the vector. The range must not be empty, since the sum is
// divided by its length.
inline double rms (const std::vector<float>& v, size_t from = 0, size_t to = 0)
{
    if (to == 0)
        to = v.size ();
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double (v[i]) * v[i];
    return std::sqrt (s / double (to - from));
}

inline bool all_finite (const std::vector<float>& v)
{
    return std::all_of (v.begin (), v.end (), [] (float x) { return std::isfinite (x); });
}

} // namespace ziv::test
