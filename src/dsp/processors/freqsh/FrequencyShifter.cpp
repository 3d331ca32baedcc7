// Frequency shifter processor.
#include "dsp/processors/freqsh/FrequencyShifter.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>

namespace ziv::pi::freqsh
{

// Links the host's parameter messages to the shifter core and runs the audio through it. Each
// block first takes in the messages, then advances the parameter state, passes a changed shift to
// the core and only then processes the samples. do_reset must come first, as it gives the sample
// rate and block size to the core.
FrequencyShifter::FrequencyShifter (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    _state_set.init (piapi::ParamCateg_GLOBAL, _desc.use_desc_set ());
    dsp::mix::Align::setup ();
    // The middle of the linear range, which is 0 Hz, hence no shift.
    _state_set.set_val (FreqShiftDesc::Param_FREQ, 0.5);
    _state_set.state_at (FreqShiftDesc::Param_FREQ).change_flag.add_observer (_freq_flag);
    _state_set.set_glide_time (FreqShiftDesc::Param_FREQ, 0.01);
}

double FrequencyShifter::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int FrequencyShifter::do_reset (double sample_freq, int max_block_size, int& latency)
{
    // Rounded to single precision once, so that the parameter state and the core work from the
    // same value.
    _sample_freq = double (float (sample_freq));
    _state_set.change_sample_rate (_sample_freq);
    _core.reset (_sample_freq, max_block_size, latency);
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void FrequencyShifter::do_process_block (piapi::ProcInfo& proc)
{
    _param_proc.handle_msg (proc);
    _state_set.process_block (proc.nbr_spl);
    if (_freq_flag.get_state ())
    {
        _freq_flag.reset ();
        _core.set_freq (float (_state_set.block_end_nat (FreqShiftDesc::Param_FREQ)));
    }
    if (_param_proc.is_full_reset ())
        _core.clear_buffers ();

    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, cdsp::FreqShift::_max_nbr_chn });
    _core.process_block (proc.dst_arr, proc.src_arr, proc.nbr_spl, nbr_chn);
    cdsp::copy_to_extra_outputs (proc, nbr_chn, proc.nbr_spl);
}

} // namespace ziv::pi::freqsh
