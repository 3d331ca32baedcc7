// One time-stamped event of a processing call: a parameter value or a reset request.
#pragma once

#include "dsp/foundation/piapi/ParamCateg.h"

#include <cstdint>

namespace ziv::piapi
{

enum EventType : int32_t
{
    EventType_PARAM = 2, // categ, note_id, index, val
    EventType_RESET = 4  // steady, clear
};

// A plain record; the fields after `type` are meaningful for the type they are listed under.
// Processors ignore events of any other type.
struct EventTs
{
    int32_t timestamp = 0; // sample offset inside the block (callers write 0)
    int32_t type = 0;      // EventType

    // EventType_PARAM
    int32_t categ = ParamCateg_GLOBAL; // ParamCateg
    int32_t note_id = 0;               // not read by any processor
    int32_t index = 0;                 // parameter index in its category
    float val = 0;                     // normalised value, 0 to 1

    // EventType_RESET
    bool steady = false; // every parameter jumps to its target instead of gliding
    bool clear = false;  // filter and delay memories are cleared before processing

    static EventTs make_param (int index, float val, int timestamp = 0) noexcept
    {
        EventTs e;
        e.timestamp = timestamp;
        e.type = EventType_PARAM;
        e.index = index;
        e.val = val;
        return e;
    }

    static EventTs make_reset (bool steady_flag, bool clear_flag, int timestamp = 0) noexcept
    {
        EventTs e;
        e.timestamp = timestamp;
        e.type = EventType_RESET;
        e.steady = steady_flag;
        e.clear = clear_flag;
        return e;
    }
};

} // namespace ziv::piapi
