// A bank of biquad chains (one per channel, same number of stages) processed four biquads at a time.
#pragma once

#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/fstb/AllocAlign.h"

#include <vector>

namespace ziv::dsp::iir
{

class BiquadPackSimd
{
public:
    BiquadPackSimd () = default;
    virtual ~BiquadPackSimd () = default;

    // Allocates room for up to nbr_stages x nbr_chn; later configurations within it never allocate.
    void reserve (int nbr_stages, int nbr_chn);

    // Stages and channels present before and after keep their coefficients and states; new ones
    // start as pass-through with zero states.
    void configure (int nbr_stages, int nbr_chn);
    int  get_nbr_stages () const noexcept { return _nbr_stages; }
    int  get_nbr_chn () const noexcept    { return _nbr_chn; }

    // z-domain coefficients of one stage of one channel: b0, b1, b2 and a0 (ignored), a1, a2.
    void set_biquad (int stage, int chn, const float b[3], const float a[3]) noexcept;
    void get_biquad (int stage, int chn, float b[3], float a[3]) const noexcept;

    // Each channel through its stages in order, without delay; in place allowed. True when two
    // channels ran as one (the same input, coefficients and states to the bit): their outputs
    // are then the same samples, and so are their states.
    bool process_block (float* const* dst_arr, const float* const* src_arr, int nbr_spl) noexcept;
    void clear_buffers () noexcept;

    // Ramp time given to new units (samples); no processing mode here ramps.
    int  _ramp_time = 0;

private:
    enum class Layout { serial, parallel };

    struct Loc
    {
        int unit;
        int lane;
    };

    // Whether the two channels of the serial layout may run as one chain on this block
    // (twin_states: they are known to hold the same states).
    bool runs_as_twins (const float* src_l, const float* src_r, int nbr_spl, bool twin_states) const noexcept;
    Loc  locate (int stage, int chn) const noexcept;
    void save_to_records () noexcept;
    int  record_index (int stage, int chn) const noexcept { return (stage * _rec_chn + chn) * 10; }

    std::vector<Biquad4Simd, fstb::AllocAlign<Biquad4Simd, 16>> _unit_arr;
    std::vector<float> _rec_arr; // 10 floats per (stage, channel)
    int    _rec_chn    = 0;  // channel stride of the records
    int    _rec_stages = 0;
    int    _nbr_stages = 0;
    int    _nbr_chn    = 0;
    Layout _layout     = Layout::serial;
    int    _units_per_chn   = 0; // serial: ceil (stages / 4)
    int    _groups_per_stage = 0; // parallel: ceil (channels / 4)
    // The serial layout's two channels hold the same coefficients and states, to the bit: the
    // last block ran them as one, and nothing has set or cleared a unit since.
    bool   _twin_states = false;
};

} // namespace ziv::dsp::iir
