// Level choice, pitch steps and 64-sample level crossfades shared by the two table resamplers.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/rsplold/BaseVoiceState.h"
#include "dsp/foundation/rsplold/Downsampler2Flt.h"
#include "dsp/foundation/rsplold/InterpFlt.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rsplold::detail
{

// B shifted left by s (s > 0) or arithmetically right by -s, saturating to 0 far to the right.
inline int64_t shift_step (int64_t b, int s) noexcept
{
    if (s >= 0)
        return b << s;
    return (s <= -63) ? 0 : (b >> -s);
}

// Base step of a pitch: floor (2^31 * 2^(frac / 65536)).
inline int64_t base_step (int64_t pitch) noexcept
{
    const int64_t frac = pitch & 0xFFFF;
    return int64_t (std::floor (std::exp (double (frac) * 0.000010576586617430806) * 2147483648.0));
}

inline int octave_of (int64_t pitch) noexcept { return int (pitch >> 16); }

struct VoicePair
{
    using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

    Buffer           _buf = Buffer (256, 0.0f);
    const MipMapFlt* _mip_map = nullptr;
    Downsampler2Flt  _dwnspl;
    BaseVoiceState   _cur;
    BaseVoiceState   _prev;
    int64_t          _pitch      = 0;
    int64_t          _max_chunk  = 128;
    int64_t          _fade_pos   = 0;
    bool             _fade_flag  = false;
    bool             _fade_needed_flag = false;

    void bind (const MipMapFlt& m) noexcept
    {
        _mip_map = &m;
        _pitch   = 0;
        _cur._pos         = 0;
        _cur._loop_flag   = m._loop_flag;
        _cur._level       = 0;
        _cur._table_len   = m.get_sample_len ();
        _cur._table       = m.use_level (0);
        _cur._wrap_room   = wrap_room (0);
        _cur._ovrspl_flag = true;
        _cur._step        = int64_t (1) << 31;
        _prev._table      = m.use_level (clamp_level (_prev._level));
        _prev._wrap_room  = wrap_room (clamp_level (_prev._level));
    }

    // BaseVoiceState::_wrap_room of level l: its periodic guard less the 12-tap kernel's reach
    // past a read's index (the 24-tap reads never run unwrapped), at most the level's length.
    uint16_t wrap_room (int l) const noexcept
    {
        const int64_t room = std::min<int64_t> (_mip_map->get_periodic_guard (l) - InterpFlt<1>::nbr_taps / 2,
                                                _mip_map->get_lev_len (l));
        return uint16_t (std::clamp<int64_t> (room, 0, 65535));
    }

    int clamp_level (int l) const noexcept
    {
        const int last = _mip_map->get_nbr_levels () - 1;
        return l < 0 ? 0 : (l > last ? last : l);
    }

    // Pitches of 12 octaves or more (the number of levels) read the last level.
    int64_t clamp_pitch (int64_t p) const noexcept
    {
        if (_mip_map == nullptr)
            return p;
        const int64_t top = int64_t (_mip_map->get_nbr_levels ()) * 65536 - 1;
        return p > top ? top : p;
    }

    int target_level () const noexcept
    {
        return _pitch >= 0 ? clamp_level (octave_of (_pitch)) : 0;
    }

    // Steps follow the pitch from each voice's own level and mode.
    void set_voice_step (BaseVoiceState& v) noexcept
    {
        const int s = (v._ovrspl_flag ? 0 : 1) + octave_of (_pitch) - v._level;
        v._step = shift_step (base_step_of_pitch (), s);
    }

    // base_step (_pitch), kept for the fraction last seen: a held pitch is set again every block.
    int64_t base_step_of_pitch () noexcept
    {
        const int64_t frac = _pitch & 0xFFFF;
        if (frac != _base_frac)
        {
            _base_step = base_step (_pitch);
            _base_frac = frac;
        }
        return _base_step;
    }
    int64_t _base_frac = -1;
    int64_t _base_step = 0;

    void set_pitch (int64_t pitch) noexcept
    {
        _pitch = clamp_pitch (pitch);
        const bool ovr = (_pitch >= 0);
        _fade_needed_flag = (target_level () != _cur._level) || (ovr != _cur._ovrspl_flag);
        set_voice_step (_cur);
        if (_fade_flag)
            set_voice_step (_prev);
    }

    // Current voice set up for the pitch: level, length, table, mode and step (position kept).
    void setup_cur_for_pitch () noexcept
    {
        const int l = target_level ();
        _cur._level       = l;
        _cur._table_len   = (_mip_map->get_sample_len () + (int64_t (1) << l) - 1) >> l;
        _cur._table       = _mip_map->use_level (l);
        _cur._wrap_room   = wrap_room (l);
        _prev._table      = _mip_map->use_level (clamp_level (_prev._level));
        _prev._wrap_room  = wrap_room (clamp_level (_prev._level));
        _cur._ovrspl_flag = (_pitch >= 0);
        set_voice_step (_cur);
    }

    void reset () noexcept
    {
        _dwnspl.clear_buffers ();
        if (_mip_map != nullptr)
            setup_cur_for_pitch ();
        _fade_flag = false;
        _fade_needed_flag = false;
    }

    void begin_fade () noexcept
    {
        _prev = _cur;
        setup_cur_for_pitch ();
        const int d = _prev._level - _cur._level;
        if (d > 0)
            _cur._pos = _prev._pos << d;
        else if (d < 0)
            _cur._pos = _prev._pos >> -d;
        _fade_flag = true;
        _fade_needed_flag = false;
        _fade_pos = 0;
    }

    // n samples of the 64-sample crossfade done.
    void advance_fade (long n) noexcept
    {
        _fade_pos += n;
        _fade_flag = (_fade_pos < 64);
    }

    // Cuts a block of nbr_spl output samples into chunks, each written by one renderer from
    // output d for n samples: fade (d, n) while a level crossfade runs (a chunk ends with the
    // crossfade; fade calls advance_fade), ovrspl (d, n) for an oversampled voice (at most
    // _max_chunk, the size of _buf at the doubled rate), plain (d, n) for the rest of the block.
    template <class FF, class FO, class FP>
    void run_chunks (long nbr_spl, FF fade, FO ovrspl, FP plain)
    {
        if (_fade_needed_flag && ! _fade_flag)
            begin_fade ();
        long d = 0;
        while (d < nbr_spl)
        {
            const long rem = nbr_spl - d;
            if (_fade_flag)
            {
                const long n = std::min<long> ({ rem, long (_max_chunk), long (64 - _fade_pos) });
                fade (d, n);
                d += n;
            }
            else if (_cur._ovrspl_flag)
            {
                const long n = std::min<long> (rem, long (_max_chunk));
                ovrspl (d, n);
                d += n;
            }
            else
            {
                plain (d, rem);
                d += rem;
            }
        }
    }

    void set_playback_pos (int64_t pos) noexcept
    {
        _cur._pos = pos >> _cur._level;
        if (_fade_flag)
            _prev._pos = pos >> _prev._level;
    }
    int64_t get_playback_pos () const noexcept { return _cur._pos << _cur._level; }
};

// One sample of a voice through the kernel of its mode; the position then advances.
inline float read_voice (BaseVoiceState& v, const InterpFlt<1>& k12, const InterpFlt<2>& k24) noexcept
{
    v.fit_pos ();
    const float* s = v._table + (v._pos >> 32);
    const uint32_t f = uint32_t (v._pos);
    const float r = v._ovrspl_flag ? k12.interpolate (s, f) : k24.interpolate (s, f);
    v._pos += v._step;
    return r;
}

// Where the next four reads of a voice take their taps and fractions; the position advances
// as read_voice does.
inline void next_four_reads (BaseVoiceState& v, const float* s[4], uint32_t f[4]) noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        v.fit_pos ();
        s[j] = v._table + (v._pos >> 32);
        f[j] = uint32_t (v._pos);
        v._pos += v._step;
    }
}

// count reads of a voice through kernel k, each times gain, into dst; the position advances as
// read_voice does. Four reads share one pass of the kernel, read4 (s, f) (results equal
// read_voice's when read4 equals k.interpolate_x4 to the bit).
template <class K, class Read4>
inline void read_voice_block (BaseVoiceState& v, const K& k, float dst[], long count, float gain, Read4&& read4) noexcept
{
    long i = 0;
    const __m128 g = _mm_set1_ps (gain);
    for (; i + 4 <= count; i += 4)
    {
        const float* s[4];
        uint32_t     f[4];
        next_four_reads (v, s, f);
        _mm_storeu_ps (dst + i, _mm_mul_ps (read4 (s, f), g));
    }
    for (; i < count; ++i)
    {
        v.fit_pos ();
        dst[i] = k.interpolate (v._table + (v._pos >> 32), uint32_t (v._pos)) * gain;
        v._pos += v._step;
    }
}

template <class K>
inline void read_voice_block (BaseVoiceState& v, const K& k, float dst[], long count, float gain) noexcept
{
    read_voice_block (v, k, dst, count, gain,
                      [&k] (const float* const s[4], const uint32_t f[4]) { return k.interpolate_x4 (s, f); });
}

// The block rendering of the plain resampler: level switch, fades, both reading modes.
void interpolate_block (VoicePair& vp, float dst[], long nbr_spl, const InterpFlt<1>& k12, const InterpFlt<2>& k24) noexcept;

} // namespace rsplold::detail
