// Description of one processing call: buffers, channel and sample counts, events.
#pragma once

#include "dsp/foundation/piapi/EventTs.h"

#include <cstdint>

namespace ziv::piapi
{

// The caller owns every buffer and event; a processor reads them only during the call.
struct ProcInfo
{
    float* const* dst_arr = nullptr;        // one buffer per output channel, nbr_spl samples each
    float* const* out_aux_arr = nullptr;    // unused (null)
    const float* const* src_arr = nullptr;  // one buffer per input channel
    const float* const* in_aux_arr = nullptr; // unused (null)
    int32_t nbr_chn_in = 0;
    int32_t in_aux_int = -1;                // unused
    int32_t nbr_chn_out = 0;
    int32_t out_aux_int = -1;               // unused
    int32_t aux_int = 0;                    // unused
    int32_t nbr_spl = 0;                    // 1 to the maximum block length given to reset()
    const EventTs* const* evt_arr = nullptr; // sorted by ascending timestamp
    int32_t nbr_evt = 0;
};

} // namespace ziv::piapi
