// The smoothed parameter values of one processor instance.
#include "dsp/foundation/pi/ParamStateSet.h"

#include <cassert>
#include <cmath>

namespace ziv::pi
{

namespace
{

// Every value of the state at its target, no glide; then its observers hear of it.
void settle_state (ParamState& s)
{
    s.val_src = s.val_tgt;
    s.val_cur = s.val_tgt;
    s.val_beg = s.val_tgt;
    s.val_end = s.val_tgt;
    // A zero step is what process_block takes as "no glide running".
    s.step = 0;
    // Notification comes last, so an observer that reads the state sees the settled values.
    s.change_flag.notify_observers ();
}

} // namespace

ParamStateSet::ParamStateSet ()
{
    _change_marks.set_nbr_elt (0);
}

void ParamStateSet::init (piapi::ParamCateg categ, const ParamDescSet& desc_set)
{
    _categ = categ;
    const int nbr = desc_set.get_count (categ);
    _state_arr.resize (size_t (nbr));
    _change_marks.set_nbr_elt (nbr);
    // The states keep plain pointers into the set, so the descriptors must outlive them, and each
    // slot must be filled before this call. Replacing a descriptor later calls for a new init.
    for (int k = 0; k < nbr; ++k)
        _state_arr[size_t (k)].desc = &desc_set.desc_at (categ, k);
}

void ParamStateSet::set_val (int index, double val)
{
    assert (index >= 0 && index < get_nbr_param ());
    ParamState& s = _state_arr[size_t (index)];

    // A zero ramp time goes with an infinite step rate, and a zero distance times infinity would
    // be NaN, hence the separate branch. The block's start and end values are left for
    // process_block to update.
    if (s.ramp_time == 0)
    {
        s.val_src = val;
        s.val_tgt = val;
        s.val_cur = val;
        s.step = 0;
    }
    else
    {
        // Going from 0.2 to 1.0 over 0.01 s at 48000 Hz gives 0.8 / 480, about 0.00167 per sample.
        const double t = (val - s.val_cur) * s.step_rate;
        if (s.val_tgt == s.val_src)
            s.step = t;
        else if (t * s.step <= 0)
            s.step = t; // reversal (or one of them 0): the new glide starts at once
        else if (std::abs (t) > std::abs (s.step))
            s.step = t; // same direction: a faster running glide keeps its speed
        s.val_src = s.val_cur;
        s.val_tgt = val;
    }

    s.change_flag.notify_observers ();
    _change_marks.set_bit (index);
}

void ParamStateSet::set_val_nat (const ParamDescSet& desc_set, int index, double val)
{
    const double nrm = desc_set.desc_at (piapi::ParamCateg (_categ), index).conv_nat_to_nrm (val);
    set_val (index, nrm);
}

void ParamStateSet::process_block (int nbr_spl)
{
    const int nbr = get_nbr_param ();
    int index = _change_marks.get_next_bit_set_from_rec (0, 0, nbr);
    while (index >= 0)
    {
        ParamState& s = _state_arr[size_t (index)];
        if (s.step != 0)
        {
            // The glide advances a whole block at once; users of the state interpolate between
            // val_beg and val_end if they need finer steps.
            s.val_beg = s.val_cur;
            s.val_cur += s.step * nbr_spl;
            // Multiplying by the step makes one test serve both directions. At 0.95 with step 0.01
            // and target 1, 64 samples lead to 1.59; the product is positive, so the value lands
            // on 1 exactly.
            if ((s.val_cur - s.val_tgt) * s.step >= 0)
            {
                s.val_cur = s.val_tgt;
                s.val_src = s.val_tgt;
                s.step = 0;
            }
            s.val_end = s.val_cur;
            s.change_flag.notify_observers ();
        }
        else
        {
            // Reached after a jump, or in the block after a glide has ended, when val_beg still
            // holds the older start.
            s.val_end = s.val_tgt;
            if (s.val_beg != s.val_tgt)
            {
                s.val_beg = s.val_tgt;
                s.change_flag.notify_observers ();
            }
        }
        // The mark outlives the last gliding block, so one more visit can bring val_beg up to the
        // target.
        if (s.val_end == s.val_beg)
            _change_marks.clear_bit (index);

        index = _change_marks.get_next_bit_set_from_rec (0, index + 1, nbr);
    }
}

void ParamStateSet::set_glide_time (int index, double t)
{
    assert (index >= 0 && index < get_nbr_param ());
    _state_arr[size_t (index)].set_ramp_time (t);
}

void ParamStateSet::change_sample_rate (double sample_freq)
{
    for (auto& s : _state_arr)
        s.set_sample_freq (sample_freq);
    // Settling also drops running steps, which were computed for the old rate.
    settle_all ();
}

void ParamStateSet::settle_all ()
{
    for (auto& s : _state_arr)
        settle_state (s);
    // The next block visits every state, finds start and end equal and clears its mark.
    _change_marks.fill_all ();
}

void ParamStateSet::jump_all_to_target ()
{
    for (auto& s : _state_arr)
    {
        if (s.val_end != s.val_beg)
            s.change_flag.notify_observers ();
        settle_state (s);
    }
}

double ParamStateSet::block_end_nat (int index) const
{
    const ParamState& s = state_at (index);
    return s.desc->conv_nrm_to_nat (s.val_end);
}

double ParamStateSet::block_beg_nat (int index) const
{
    const ParamState& s = state_at (index);
    return s.desc->conv_nrm_to_nat (s.val_beg);
}

double ParamStateSet::target_nat (int index) const
{
    const ParamState& s = state_at (index);
    return s.desc->conv_nrm_to_nat (s.val_tgt);
}

} // namespace ziv::pi
