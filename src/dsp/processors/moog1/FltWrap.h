// Binds one ladder type to the abstract filter interface.
#pragma once

#include "dsp/processors/moog1/FltInterface.h"

namespace ziv::pi::moog1
{

// Holds a ladder of type F by value and forwards each virtual call to it unchanged, so F needs no
// virtual methods or common base, only members with matching names and compatible signatures.
template <class F>
class FltWrap final : public FltInterface
{
public:
    using Filter = F;

    void init (float fs, float fmax, float scale) noexcept override { _flt.init (fs, fmax, scale); }
    void set_param (float f, float reso, float gcomp) noexcept override { _flt.set_param (f, reso, gcomp); }
    float process_sample_pitch_mod (float x, float p, float taps[4]) noexcept override
    {
        return _flt.process_sample_pitch_mod (x, p, taps);
    }
    void process_block (float dst[], const float src[], int nbr_spl) noexcept override
    {
        _flt.process_block (dst, src, nbr_spl);
    }
    void process_block_pitch_mod (float dst[], const float src[], const float p_arr[], int nbr_spl) noexcept override
    {
        _flt.process_block_pitch_mod (dst, src, p_arr, nbr_spl);
    }
    void clear_buffers () noexcept override { _flt.clear_buffers (); }
    // Points into _flt itself, so it is valid only while this wrapper lives; a bitwise copy
    // between variants needs the same data layout in both.
    void* use_data () noexcept override { return _flt.use_data (); }

    F& use_filter () noexcept { return _flt; }

private:
    F _flt;
};

} // namespace ziv::pi::moog1
