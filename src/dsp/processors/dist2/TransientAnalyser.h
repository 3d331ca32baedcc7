// Transient analysis of the two-stage distortion: attack and sustain indicators from four lanes.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <array>
#include <vector>

namespace ziv::pi::dist2
{

class TransientAnalyser
{
public:
    static constexpr int _max_nbr_chn = 8;

    void reset (double sample_freq, int max_block_size);
    void clear_buffers () noexcept;
    // Writes one attack and one sustain indicator (log2 ratios, >= 0) per sample.
    void process_block (float* atk, float* sus, const float* const src_arr[], int nbr_chn, int nbr_spl) noexcept;

private:
    struct PreFilter
    {
        float _b0 = 1, _b1 = 0, _a1 = 0, _x1 = 0, _y1 = 0;
        std::vector<float, fstb::AllocAlign<float, 16>> _buf;
    };

    std::array<float, 4> _env {}; // first follower
    std::array<float, 4> _gen {}; // second follower
    std::array<float, 4> _w {};   // attack coefficients
    std::array<float, 4> _d {};   // release coefficients
    std::array<int, 4>   _hold {};
    int   _hold_len = 441;
    std::array<PreFilter, _max_nbr_chn> _chn_arr;
    float _ratio_floor = 1e-18f;
    bool  _prefilter_flag = true;
};

} // namespace ziv::pi::dist2
