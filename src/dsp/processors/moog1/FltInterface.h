// Abstract ladder filter, so that the low-pass processor can switch between shaper variants at
// run time.
#pragma once

namespace ziv::pi::moog1
{

class FltInterface
{
public:
    FltInterface () = default;
    FltInterface (const FltInterface&) = default;
    FltInterface (FltInterface&&) = default;
    virtual ~FltInterface () = default;
    FltInterface& operator= (const FltInterface&) { return *this; }
    FltInterface& operator= (FltInterface&&) { return *this; }

    // Model rate (Hz), highest modulated cutoff (Hz), level scale; clears the state.
    virtual void init (float fs, float fmax, float scale) noexcept = 0;
    // Cutoff (Hz), resonance (0..1.5), gain compensation (0..1).
    virtual void set_param (float f, float reso, float gcomp) noexcept = 0;
    // One sample with a cutoff offset in octaves; taps receives four stage taps.
    virtual float process_sample_pitch_mod (float x, float p, float taps[4]) noexcept = 0;
    virtual void process_block (float dst[], const float src[], int nbr_spl) noexcept = 0;
    virtual void process_block_pitch_mod (float dst[], const float src[], const float p_arr[], int nbr_spl) noexcept = 0;
    virtual void clear_buffers () noexcept = 0;
    // The ladder's whole data block (settings, coefficients, state), for a bitwise copy between
    // variants.
    virtual void* use_data () noexcept = 0;
};

} // namespace ziv::pi::moog1
