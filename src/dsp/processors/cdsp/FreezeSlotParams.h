// Parameters of the freeze processors' capture slots: slot s has its freeze switch at index 2 s
// and its linear gain at 2 s + 1. Holds the per-slot change flags and reads both values back.
#pragma once

#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/pi/ParamStateSet.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace ziv::pi::cdsp
{

template <int N>
class FreezeSlotParams
{
public:
    static constexpr int _nbr_param = 2 * N;

    // Sets every slot off with gain 1 and routes the slot parameters' changes to top.
    void init (ParamStateSet& state_set, const ParamDescSet& desc_set, fstb::util::NotificationFlag& top)
    {
        for (int s = 0; s < N; ++s)
        {
            state_set.set_val_nat (desc_set, s * 2, 0);
            state_set.set_val_nat (desc_set, s * 2 + 1, 1);
        }
        for (int s = 0; s < N; ++s)
        {
            auto& f = _flag_arr[size_t (s)];
            f.add_observer (top);
            state_set.state_at (s * 2).change_flag.add_observer (f);
            state_set.state_at (s * 2 + 1).change_flag.add_observer (f);
        }
    }

    // Makes the next update read every slot.
    void mark_all ()
    {
        for (auto& f : _flag_arr)
            f.set ();
    }

    // Calls fnc (s, freeze_flag, gain) for each slot whose parameters changed, or for all of them
    // when force is set. The switch is read at its target, the gain at the end of the block.
    template <class F>
    void update (const ParamStateSet& state_set, bool force, F&& fnc)
    {
        for (int s = 0; s < N; ++s)
        {
            auto& f = _flag_arr[size_t (s)];
            if (! (force || f.get_state ()))
                continue;
            f.reset ();
            const bool freeze = (std::lrint (state_set.target_nat (s * 2)) != 0);
            const float gain = float (state_set.block_end_nat (s * 2 + 1));
            fnc (s, freeze, gain);
        }
    }

    // Capture state of a slot after its switch is read: 0 when off; an idle slot switched on
    // goes to 1 (capture pending); a slot already on keeps its state.
    static int next_state (int state, bool freeze) noexcept
    {
        if (! freeze)
            return 0;
        return (state == 0) ? 1 : state;
    }

private:
    std::array<fstb::util::NotificationFlagCascadeSingle, size_t (N)> _flag_arr;
};

} // namespace ziv::pi::cdsp
