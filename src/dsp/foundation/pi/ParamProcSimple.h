// Applies the events of a processing call to a parameter set and carries the block's steady and
// clear requests.
#pragma once

#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/ProcInfo.h"

namespace ziv::pi
{

class ParamProcSimple
{
public:
    explicit ParamProcSimple (ParamStateSet& state_set) noexcept;

    // The pending requests become this block's; reset events add theirs; parameter events set
    // targets in array order (timestamps are not used). A steady request then makes every glide
    // jump to its target.
    void handle_msg (const piapi::ProcInfo& proc);

    bool is_req_steady_state () const noexcept { return steady_req; }
    bool is_full_reset () const noexcept { return clear_req; }

    ParamStateSet* state_set_ptr;
    bool steady_req = false;     // this block: every parameter jumps to its target
    bool clear_req = false;      // this block: clear filter and delay memories
    bool steady_pending = false; // next block (set by a processor's reset)
    bool clear_pending = false;  // next block
};

} // namespace ziv::pi
