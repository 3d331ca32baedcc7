// Test helper for the modulation and pitch processors: runs a processor block by block over
// whole signals, the way the slot wrappers call it, with events on chosen blocks.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/EventTs.h"
#include "dsp/foundation/piapi/PluginInterface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorbel_test
{

using AlignedBuf = std::vector<float, fstb::AllocAlign<float, 16>>;

class ModProcDriver
{
public:
    ModProcDriver (ziv::piapi::PluginInterface& proc, int nbr_in, int nbr_out, int max_blk = 64)
        : _proc (proc), _max_blk (max_blk), _in (size_t (nbr_in)), _out (size_t (nbr_out))
    {
        for (auto& b : _in)
            b.assign (size_t (max_blk), 0.0f);
        for (auto& b : _out)
            b.assign (size_t (max_blk), 0.0f);
    }

    int reset (double fs)
    {
        int lat = -1;
        _proc.reset (fs, _max_blk, lat);
        return lat;
    }

    // Queues a parameter event (normalised value) or a reset event for the next block.
    void param (int index, float val) { _evt.push_back (ziv::piapi::EventTs::make_param (index, val)); }
    void request (bool steady, bool clear) { _evt.push_back (ziv::piapi::EventTs::make_reset (steady, clear)); }

    // Renders one block of n samples from the given input signals (channel count = nbr_in),
    // reading at position pos, appending the outputs to out_sig.
    void run_block (const std::vector<std::vector<float>>& in_sig, size_t pos, int n,
                    std::vector<std::vector<float>>& out_sig)
    {
        std::vector<const float*> src;
        std::vector<float*> dst;
        for (size_t c = 0; c < _in.size (); ++c)
        {
            for (int i = 0; i < n; ++i)
                _in[c][size_t (i)] = in_sig[c][pos + size_t (i)];
            src.push_back (_in[c].data ());
        }
        for (auto& b : _out)
            dst.push_back (b.data ());
        std::vector<const ziv::piapi::EventTs*> ep;
        for (const auto& e : _evt)
            ep.push_back (&e);
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst.data ();
        info.src_arr = src.data ();
        info.nbr_chn_in = int (_in.size ());
        info.nbr_chn_out = int (_out.size ());
        info.nbr_spl = n;
        info.evt_arr = ep.data ();
        info.nbr_evt = int (ep.size ());
        _proc.process_block (info);
        _evt.clear ();
        out_sig.resize (_out.size ());
        for (size_t c = 0; c < _out.size (); ++c)
            out_sig[c].insert (out_sig[c].end (), _out[c].begin (), _out[c].begin () + n);
    }

    // Whole signals in blocks of blk samples (the last one shorter).
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& in_sig, int blk = 64)
    {
        std::vector<std::vector<float>> out;
        const size_t len = in_sig.empty () ? 0 : in_sig[0].size ();
        for (size_t pos = 0; pos < len; pos += size_t (blk))
            run_block (in_sig, pos, int (std::min (size_t (blk), len - pos)), out);
        return out;
    }

    std::vector<std::vector<float>> run_mono (const std::vector<float>& sig, int blk = 64)
    {
        return run (std::vector<std::vector<float>> (_in.size (), sig), blk);
    }

private:
    ziv::piapi::PluginInterface& _proc;
    int _max_blk;
    std::vector<AlignedBuf> _in;
    std::vector<AlignedBuf> _out;
    std::vector<ziv::piapi::EventTs> _evt;
};

inline bool all_finite (const std::vector<float>& v)
{
    return std::all_of (v.begin (), v.end (), [] (float x) { return std::isfinite (x); });
}

inline double rms (const std::vector<float>& v, size_t beg, size_t end)
{
    double acc = 0;
    for (size_t i = beg; i < end; ++i)
        acc += double (v[i]) * v[i];
    return std::sqrt (acc / double (end - beg));
}

} // namespace sorbel_test
