// Live value of one parameter: normalised target, linear glide and the values at the start and
// end of the current block.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/piapi/ParamDescInterface.h"

#include <limits>

namespace ziv::pi
{

class ParamState
{
public:
    ParamState () = default;
    ParamState (const ParamState&) = default;
    ParamState (ParamState&&) = default;
    virtual ~ParamState () = default;
    ParamState& operator= (const ParamState&) = delete;
    ParamState& operator= (ParamState&&) = delete;

    // Glide time in seconds (>= 0, 0 = jump) and the step rate that follows from it.
    void set_ramp_time (double t) noexcept
    {
        ramp_time = t;
        update_step_rate ();
    }
    // Sample rate in Hz (> 0).
    void set_sample_freq (double fs) noexcept
    {
        sample_rate = fs;
        update_step_rate ();
    }
    void update_step_rate () noexcept
    {
        step_rate = (ramp_time > 0) ? 1.0 / (ramp_time * sample_rate) : std::numeric_limits<double>::infinity ();
    }

    double val_beg = 0;     // normalised value at the start of the current block
    double val_end = 0;     // normalised value at the end of the current block
    double ramp_time = 0;   // glide time, s; 0 means jump
    double sample_rate = 44100; // Hz
    double step_rate = std::numeric_limits<double>::infinity (); // 1 / (ramp_time x sample_rate)
    double val_src = 0;     // where the running glide started (equals the target at rest)
    double val_tgt = 0;     // target: the value last set
    double val_cur = 0;     // current glide position
    double step = 0;        // glide step per sample, 0 at rest
    fstb::util::NotificationFlagCascadeMulti change_flag; // announces every change to its observers
    const piapi::ParamDescInterface* desc = nullptr;        // for natural values
};

} // namespace ziv::pi
