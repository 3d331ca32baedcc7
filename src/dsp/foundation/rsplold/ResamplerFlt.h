// Table oscillator over a mip-mapped wave: picks the level that fits the pitch, reads it at twice
// the output rate and decimates (or at the output rate below the table's own pitch), and
// crossfades over 64 samples when the level or the mode changes.
#pragma once

#include "dsp/foundation/rsplold/InterpPack.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/detail/VoicePair.h"

#include <cstdint>

namespace rsplold
{

class ResamplerFlt
{
public:
    ResamplerFlt () = default;
    virtual ~ResamplerFlt () = default;

    // Decimation low-pass of the mip-map build (81 points, sum 1.00242221).
    static const double _fir_mip_map_coef_arr [81];

    // Table and kernels are not owned and must outlive the resampler; follow with clear_buffers.
    void    set_sample (const MipMapFlt& mip_map) noexcept { _vp.bind (mip_map); }
    void    set_interp (const InterpPack& pack) noexcept { _pack = &pack; }
    // Ends any fade, drops a pending level change, clears the decimator.
    void    clear_buffers () noexcept { _vp.reset (); }
    // Pitch in 16.16 octaves (65536 = one octave up); 12 octaves or more read the last level.
    void    set_pitch (int64_t pitch) noexcept { _vp.set_pitch (pitch); }
    int64_t get_pitch () const noexcept { return _vp._pitch; }
    // Position in 32.32 samples of level 0 (non-negative).
    void    set_playback_pos (int64_t pos) noexcept { _vp.set_playback_pos (pos); }
    int64_t get_playback_pos () const noexcept { return _vp.get_playback_pos (); }
    void    interpolate_block (float dst[], long nbr_spl) noexcept
    {
        detail::interpolate_block (_vp, dst, nbr_spl, _pack->_interp_2x, _pack->_interp_1x);
    }

    bool    is_fading () const noexcept { return _vp._fade_flag; }
    bool    is_fade_pending () const noexcept { return _vp._fade_needed_flag; }
    const BaseVoiceState& use_cur_voice () const noexcept { return _vp._cur; }
    const BaseVoiceState& use_prev_voice () const noexcept { return _vp._prev; }

private:
    detail::VoicePair  _vp;
    const InterpPack*  _pack = nullptr;
};

} // namespace rsplold
