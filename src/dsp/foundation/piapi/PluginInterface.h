// The processor interface: reset with a sample rate and maximum block length, then run block by
// block with time-stamped events.
#pragma once

#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/ParamCateg.h"
#include "dsp/foundation/piapi/ProcInfo.h"

namespace ziv::piapi
{

class PluginInterface
{
public:
    enum State : int
    {
        State_CREATED = 0, // constructed; process_block() not allowed yet
        State_ACTIVE = 1   // reset() has completed
    };

    PluginInterface () = default;
    PluginInterface (const PluginInterface&) = default;
    PluginInterface (PluginInterface&&) = default;
    virtual ~PluginInterface () = default;
    PluginInterface& operator= (const PluginInterface&) = default;
    PluginInterface& operator= (PluginInterface&&) = default;

    State get_state () const { return State (do_get_state ()); }
    // Target normalised value of a parameter (not the smoothed one). categ and note are ignored.
    double get_param_val (ParamCateg categ, int index, int note_id) const
    {
        return do_get_param_val (categ, index, note_id);
    }
    // sample_freq in Hz (> 0), max_block_size in samples (>= 1). Writes the added delay in samples
    // into latency and returns 0.
    int reset (double sample_freq, int max_block_size, int& latency)
    {
        return do_reset (sample_freq, max_block_size, latency);
    }
    // Only in State_ACTIVE.
    void process_block (ProcInfo& proc) { do_process_block (proc); }

protected:
    virtual int do_get_state () const = 0;
    virtual double do_get_param_val (ParamCateg categ, int index, int note_id) const = 0;
    virtual int do_reset (double sample_freq, int max_block_size, int& latency) = 0;
    virtual void do_process_block (ProcInfo& proc) = 0;
};

} // namespace ziv::piapi
