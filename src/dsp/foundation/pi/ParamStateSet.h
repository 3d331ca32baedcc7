// The smoothed parameter values of one processor instance, with hierarchical change marks so
// that a block visits only the parameters that moved.
#pragma once

#include "dsp/foundation/fstb/BitFieldSparse.h"
#include "dsp/foundation/pi/ParamDescSet.h"
#include "dsp/foundation/pi/ParamState.h"
#include "dsp/foundation/piapi/ParamCateg.h"

#include <vector>

namespace ziv::pi
{

class ParamStateSet
{
public:
    ParamStateSet ();

    // One state per descriptor of the category (existing states keep their values), change marks
    // sized and cleared, descriptors linked. Allocates: call outside the audio thread.
    void init (piapi::ParamCateg categ, const ParamDescSet& desc_set);

    // New normalised target (0 to 1): jumps, or glides linearly over the ramp time.
    void set_val (int index, double val);
    // New target as a natural value, converted through the descriptor.
    void set_val_nat (const ParamDescSet& desc_set, int index, double val);
    // Advances the glides of the marked parameters by a block of nbr_spl samples.
    void process_block (int nbr_spl);

    // Glide time in seconds (>= 0, 0 = jump).
    void set_glide_time (int index, double t);
    // Sample rate in Hz (> 0): every state takes it and settles; every mark is set.
    void change_sample_rate (double sample_freq);
    // Every state jumps to its target and notifies its observers; every mark is set.
    void settle_all ();
    // Jumps every glide to its target (steady request of a block); marks are kept.
    void jump_all_to_target ();

    ParamState& state_at (int index) { return _state_arr[size_t (index)]; }
    const ParamState& state_at (int index) const { return _state_arr[size_t (index)]; }
    int get_nbr_param () const noexcept { return int (_state_arr.size ()); }
    piapi::ParamCateg get_categ () const noexcept { return piapi::ParamCateg (_categ); }
    bool is_marked (int index) const noexcept { return _change_marks.get_bit (index); }

    // Normalised values.
    double get_val_beg_nrm (int index) const { return state_at (index).val_beg; }
    double get_val_end_nrm (int index) const { return state_at (index).val_end; }
    double get_val_tgt_nrm (int index) const { return state_at (index).val_tgt; }
    // Natural values through the descriptor: smoothed end of block, start of block, target.
    double block_end_nat (int index) const;
    double block_beg_nat (int index) const;
    double target_nat (int index) const;

private:
    int _categ = -1;
    std::vector<ParamState> _state_arr;
    fstb::BitFieldSparse _change_marks;
};

} // namespace ziv::pi
