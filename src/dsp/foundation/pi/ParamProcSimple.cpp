// Applies the events of a processing call to a parameter set.
#include "dsp/foundation/pi/ParamProcSimple.h"

namespace ziv::pi
{

ParamProcSimple::ParamProcSimple (ParamStateSet& state_set) noexcept
    : state_set_ptr (&state_set)
{
}

void ParamProcSimple::handle_msg (const piapi::ProcInfo& proc)
{
    steady_req = steady_pending;
    clear_req = clear_pending;
    steady_pending = false;
    clear_pending = false;

    for (int k = 0; k < proc.nbr_evt; ++k)
    {
        const piapi::EventTs& evt = *proc.evt_arr[k];
        if (evt.type == piapi::EventType_RESET)
        {
            steady_req = steady_req || evt.steady;
            clear_req = clear_req || evt.clear;
        }
        else if (evt.type == piapi::EventType_PARAM)
        {
            // An index outside the set is a caller fault; it is ignored rather than written.
            if (evt.index >= 0 && evt.index < state_set_ptr->get_nbr_param ())
                state_set_ptr->set_val (evt.index, double (evt.val));
        }
    }

    if (steady_req)
        state_set_ptr->jump_all_to_target ();
}

} // namespace ziv::pi
