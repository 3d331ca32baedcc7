// Random-walk resampler: straight ramps towards the mean of the previous segment, random lengths.
#pragma once

#include <cstdint>

namespace ziv::dsp::shape
{

class DistRandWalk
{
public:
    virtual ~DistRandWalk () = default;

    void  set_sample_freq (float fs) noexcept; // Hz, > 0: the rate the helper runs at
    void  clear_buffers () noexcept;           // the generator keeps its state
    void  process_block (float* dst, const float* src, int nbr_spl) noexcept; // in place allowed

    int   get_seg_len () const noexcept { return _seg_len; }

private:
    int   draw () noexcept;

    float    _sample_freq = 44100;
    uint32_t _rnd_state   = 1;
    int      _offset      = 131072;
    float    _scale       = 1.0f / 65536;
    float    _sum         = 0;
    float    _val         = 0;
    float    _step        = 0;
    float    _base_len    = 44100.0f / 2300;
    int      _cnt         = 0;
    int      _seg_len     = 1;
};

} // namespace ziv::dsp::shape
