// Mip-mapped table resampler for the unison voices: phase warp, internal oversampling, phase
// reader and random-access reads.
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

#include "dsp/foundation/rsplold/HarmBlock.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace rsplold
{

namespace
{
// Wraps into one cycle for negative input too: -0.25 - floor (-0.25) = 0.75. A tiny negative x can
// round to exactly 1.0, so a caller that needs a result below 1 has to wrap again.
inline double frac (double x) noexcept { return x - std::floor (x); }
}

// Besides keeping the pack, measures the 2x kernel's gain on a constant signal at 64 fractional
// positions, by interpolating an array of ones. read_level divides by these gains, so the table
// must be measured again whenever the pack changes.
void ResamplerFltPhaseWarp::set_interp (const InterpPackPhaseWarp& pack) noexcept
{
    _pitch_fresh = false;
    _pack = &pack;
    float ones[InterpFlt<1>::nbr_taps + 2];
    std::fill (std::begin (ones), std::end (ones), 1.0f);
    const float* centre = ones + InterpFlt<1>::nbr_taps / 2;
    // The shift spreads k over the 32-bit fraction: k = 1 gives 2^26, which is 1/64 of a sample.
    for (int k = 0; k < 64; ++k)
        _dc_gain[k] = pack._interp_2x.interpolate (centre, uint32_t (k) << 26);
    // 64 << 26 would wrap to 0 in 32 bits, so the end point takes the largest fraction instead.
    // read_level needs this 65th entry when it blends from phase 63 upwards.
    _dc_gain[64] = pack._interp_2x.interpolate (centre, 0xFFFFFFFFu);
}

// Restarts the phase reader along with the voice. An increment of 1 / length steps one level 0
// sample per output sample, which is what set_pitch_anew computes for pitch 0.
void ResamplerFltPhaseWarp::set_sample (const MipMapFlt& mip_map) noexcept
{
    _pitch_fresh = false;
    _vp.bind (mip_map);
    _reader_phase = 0;
    _reader_inc   = 1.0 / double (mip_map.get_sample_len ());
}

// The voice takes the pitch first, as the increment is computed from the value it holds. The
// increment is in table cycles per output sample: pitch 65536 on a table of 2048 gives 2 / 2048.
// With no table bound the increment stays as it was.
void ResamplerFltPhaseWarp::set_pitch_anew (int64_t pitch) noexcept
{
    _vp.set_pitch (pitch);
    if (_vp._mip_map != nullptr)
    {
        // Held pitches come again every block: the increment is kept for the last pitch and length.
        const int64_t len = _vp._mip_map->get_sample_len ();
        // The length belongs to the key because the same pitch on a table of another length needs
        // another increment.
        if (_vp._pitch != _inc_pitch || len != _inc_len)
        {
            _inc_value = std::exp2 (double (_vp._pitch) / 65536) / double (len);
            _inc_pitch = _vp._pitch;
            _inc_len = len;
        }
        _reader_inc = _inc_value;
    }
    // Marks this pitch as fully applied. Methods here that may disturb what it set up clear the
    // flag, so that the next set_pitch does its work again.
    _pitch_fresh = true;
    _fresh_pitch = pitch;
}

// Sets both position holders, so either rendering mode can go on from here; a table must be bound.
// With length 2048, pos = 1024 << 32 gives phase 0.5, and a voice on level 1 gets 512 << 32. The
// phase is not wrapped here but where the reader uses it.
void ResamplerFltPhaseWarp::set_playback_pos (int64_t pos) noexcept
{
    _pitch_fresh = false;
    _reader_phase = double (pos) / (double (_vp._mip_map->get_sample_len ()) * 4294967296.0);
    _vp._cur._pos = pos >> _vp._cur._level;
}

int64_t ResamplerFltPhaseWarp::get_playback_pos () const noexcept
{
    // In reader mode the phase is the master and the voice only follows it after each block, so
    // the position is derived from the phase.
    if (_reader_flag)
        return int64_t (std::trunc (_reader_phase * double (_vp._mip_map->get_sample_len ()) * 4294967296.0));
    return _vp.get_playback_pos ();
}

void ResamplerFltPhaseWarp::interpolate_block (float dst[], long nbr_spl) noexcept
{
    // The steady state's reads move the position and the decimator alone, which a held pitch's
    // repeat neither reads nor sets.
    _pitch_fresh = _pitch_fresh && is_plain_steady ();
    // The reader writes one table read per output sample with no decimation; the other branch goes
    // through the voice with its fades and decimator.
    if (_reader_flag)
        render_warp_reader (dst, nbr_spl, nullptr, 1, nullptr);
    else
        detail::interpolate_block (_vp, dst, nbr_spl, _pack->_interp_2x, _pack->_interp_1x);
}

// warp and mix hold two entries per output sample, whichever of the three chunk paths runs; that
// is why each lambda offsets them by 2 * d, even the one that reads at the output rate.
void ResamplerFltPhaseWarp::interpolate_block_phase_warp (float dst[], const float warp[], long nbr_spl,
                                                          const float mix[]) noexcept
{
    _pitch_fresh = _pitch_fresh && is_plain_steady (); // as in interpolate_block
    if (_reader_flag)
    {
        // Render from the voice, then move the reader phase to where the voice is.
        _reader_flag = false;
        // The flag is down during this call, so it takes the voice path below and does not recurse
        // again.
        interpolate_block_phase_warp (dst, warp, nbr_spl, mix);
        const int64_t lam0 = int64_t (_vp._mip_map->get_sample_len ()) << 32;
        if (lam0 > 0)
        {
            // Shifting left brings the position back to level 0 units: 100 samples on level 2 are
            // 400 there, or phase 0.1953125 for length 2048. The remainder keeps the sign of a
            // negative position, hence the correction after it.
            int64_t p = (_vp._cur._pos << _vp._cur._level) % lam0;
            if (p < 0)
                p += lam0;
            _reader_phase = double (p) / double (lam0);
        }
        else
            _reader_phase = 0;
        _reader_flag = true;
        return;
    }

    float* buf = _vp._buf.data ();
    const bool wide = kernel_path () != KernelPath::sse2;
    _vp.run_chunks (
        nbr_spl,
        [&] (long d, long n) {
            fade_block_phase_warp (dst + d, warp + 2 * d, n, mix != nullptr ? mix + 2 * d : nullptr);
        },
        [&] (long d, long n) {
            read_warped_oversampled (buf, warp + 2 * d, mix != nullptr ? mix + 2 * d : nullptr, n, wide);
            _vp._dwnspl.downsample_block (dst + d, buf, n);
        },
        [&] (long d, long n) {
            _pack->interp_norm_phase_warp (dst + d, n, _vp._cur, warp + 2 * d, mix != nullptr ? mix + 2 * d : nullptr);
            _vp._dwnspl.phase_block (dst + d, dst + d, n);
        });
}

// Writes 2 * nbr_spl samples at half gain and advances the voice. The widest reader goes first and
// reports how many samples it did; groups of four and then single samples finish the rest. Without
// AVX, 5 output samples make 10 reads: two groups of four and two singles.
void ResamplerFltPhaseWarp::read_warped_oversampled (float buf[], const float warp[], const float mix[], long nbr_spl,
                                                     bool wide) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    long i = wide ? _pack->warped_block_avx (_vp._cur, warp, mix, 2 * nbr_spl, 0.5f, buf) : 0;
    for (; i + 4 <= 2 * nbr_spl; i += 4)
    {
        const float* mi = mix != nullptr ? mix + i : nullptr;
        _mm_storeu_ps (buf + i, _mm_mul_ps (half, _pack->warped_samples_x4 (_vp._cur, warp + i, mi, 1, true)));
    }
    for (; i < 2 * nbr_spl; ++i)
    {
        buf[i] = 0.5f * _pack->warped_sample (_vp._cur, warp[i], mix != nullptr ? &mix[i] : nullptr, true);
        _vp._cur._pos += _vp._cur._step;
    }
}

// Returns false with nothing written or moved if the length or state does not fit. On true, dst
// holds 2 * nbr_spl samples and the position has advanced, but the decimator has not run: the
// caller must decimate them itself and must not render the block again.
bool ResamplerFltPhaseWarp::read_block_phase_warp_undecimated (float dst[], const float warp[], long nbr_spl,
                                                               const float mix[]) noexcept
{
    if (nbr_spl <= 0 || nbr_spl > _vp._max_chunk || ! is_plain_steady ())
        return false;
    // The steady state's reads move the position alone: a held pitch's repeat stays a no-op.
    read_warped_oversampled (dst, warp, mix, nbr_spl, kernel_path () != KernelPath::sse2);
    return true;
}

// Both voices add into one cleared buffer at twice the output rate, so a single decimator serves
// the mix. The gains step by 1/128, as 64 output samples are 128 here: from _fade_pos 16, 32
// output samples take the current voice from 0.25 to 0.75 and the previous one from 0.75 to 0.25.
// The block must not run past the end of the fade.
void ResamplerFltPhaseWarp::fade_block_phase_warp (float dst[], const float warp[], long nbr_spl,
                                                   const float mix[]) noexcept
{
    _pitch_fresh = false;
    const long  n   = nbr_spl;
    const float v   = float (_vp._fade_pos) / 64.0f;
    float*      buf = _vp._buf.data ();
    std::fill_n (buf, 2 * n, 0.0f);
    BaseVoiceState& c = _vp._cur;
    BaseVoiceState& p = _vp._prev;
    // Each voice has its own mode, since a fade may join an oversampled voice and one at the
    // output rate; both readers still fill 2 * n samples.
    if (c._ovrspl_flag)
        _pack->interp_ovrspl_ramp_add_phase_warp (buf, 2 * n, c, v, 1.0f / 128, warp, mix);
    else
        _pack->interp_norm_ramp_add_phase_warp (buf, 2 * n, c, v, 1.0f / 128, warp, mix);
    if (p._ovrspl_flag)
        _pack->interp_ovrspl_ramp_add_phase_warp (buf, 2 * n, p, 1 - v, -1.0f / 128, warp, mix);
    else
        _pack->interp_norm_ramp_add_phase_warp (buf, 2 * n, p, 1 - v, -1.0f / 128, warp, mix);
    _vp._dwnspl.downsample_block (dst, buf, n);
    // Comes last because the ramps above start from _fade_pos.
    _vp.advance_fade (n);
}

// Writes factor samples per output sample and leaves decimation to the caller; dst, warp and mix
// are all indexed at that higher rate. A null warp or mix is passed on as null.
void ResamplerFltPhaseWarp::interpolate_block_oversampled_internal (float dst[], const float warp[], long nbr_spl,
                                                                    int factor, const float mix[]) noexcept
{
    _pitch_fresh = false;
    if (_reader_flag)
    {
        render_warp_reader (dst, nbr_spl, warp, factor, mix);
        return;
    }
    if (_vp._fade_needed_flag && ! _vp._fade_flag)
        _vp.begin_fade ();
    long d = 0;
    while (d < nbr_spl)
    {
        const long rem = nbr_spl - d;
        float*       o = dst + factor * d;
        const float* w = (warp != nullptr) ? warp + factor * d : nullptr;
        const float* m = (mix != nullptr) ? mix + factor * d : nullptr;
        if (_vp._fade_flag)
        {
            // Stops at the fade's end, so the remainder of the block is read from the current
            // voice alone.
            const long n = std::min<long> (rem, long (64 - _vp._fade_pos));
            std::fill_n (o, n * factor, 0.0f);
            const float g = float (_vp._fade_pos) / 64.0f;
            // The fade spans 64 * factor samples at this rate: with factor 4 the gain moves 1/256
            // per sample and still covers 0 to 1.
            const float gs = 1.0f / (64.0f * float (factor));
            _pack->interp_external_oversampled_ramp_add_phase_warp (o, n * factor, factor, _vp._cur, g, gs, w, m);
            _pack->interp_external_oversampled_ramp_add_phase_warp (o, n * factor, factor, _vp._prev, 1 - g, -gs, w, m);
            _vp.advance_fade (n);
            d += n;
        }
        else
        {
            _pack->interp_external_oversampled_ramp_add_phase_warp (o, rem * factor, factor, _vp._cur, 1, 0, w, m, true);
            d += rem;
        }
    }
}

// Reads one level at x, which must lie in [0, 1), and evens out the kernel's gain. For length 512
// and x = 0.3, p is 153.6: index 153, fraction 0.6, which falls 0.4 of the way from gain 38 to
// gain 39. ph is at most 63, so ph + 1 stays within the 65 gains.
float ResamplerFltPhaseWarp::read_level (int level, double x) const noexcept
{
    const MipMapFlt& mm = *_vp._mip_map;
    const double   len  = double (mm.get_lev_len (level));
    const double   p    = len * x;
    const int64_t  i    = int64_t (p);
    const uint32_t f    = uint32_t (uint64_t (int64_t ((p - double (i)) * 4294967296.0)));
    const float    s    = _pack->_interp_2x.interpolate (mm.use_level (level) + i, f);
    const uint32_t ph   = f >> 26;
    const float    beta = float (f & 0x3FFFFFFu) * (1.0f / 67108864.0f);
    const float    g    = (1 - beta) * _dc_gain[ph] + beta * _dc_gain[ph + 1];
    return s / g;
}

// Reads straight from the phase, blending two neighbouring levels instead of fading in time, so a
// running or pending fade is dropped first.
void ResamplerFltPhaseWarp::render_warp_reader (float dst[], long nbr_spl, const float warp[], int factor,
                                                const float mix[]) noexcept
{
    _pitch_fresh = false;
    assert (_vp._mip_map != nullptr && _pack != nullptr);
    _vp._fade_flag = false;
    _vp._fade_needed_flag = false;

    const MipMapFlt& mm = *_vp._mip_map;
    const int    n_tab  = mm.get_nbr_levels ();
    const double len    = double (mm.get_sample_len ());
    bool   chosen = false;
    int    lev_a = 0, lev_b = 0;
    float  blend = 0;
    auto read = [&] (double x) {
        if (! chosen)
        {
            // One level above the pitch's own octave, with the fraction as blend: 1.5 table
            // samples per output sample give 1.585, so levels 1 and 2 with blend 0.585. The
            // increment is constant during the block, so the choice is made once, at the first
            // read.
            double lam = (_reader_inc > 0) ? std::log2 (_reader_inc * len) + 1 : 0;
            lam   = std::max (std::min (lam, double (n_tab - 1)), 0.0);
            lev_a = int (std::floor (lam));
            lev_b = (lev_a + 1 < n_tab) ? lev_a + 1 : n_tab - 1;
            blend = float (lam - lev_a);
            chosen = true;
        }
        x = frac (x);
        // Rounding to float can turn a value just below 1 into 1.0, which would index past the
        // level's last sample; the second wrap brings it to 0.
        x = double (float (x));
        x = frac (x);
        const float va = read_level (lev_a, x);
        if (lev_b != lev_a && blend != 0)
            return read_level (lev_b, x) * blend + (1 - blend) * va;
        return va;
    };

    for (long k = 0; k < nbr_spl; ++k)
    {
        for (int j = 0; j < factor; ++j)
        {
            const long   idx = k * factor + j;
            // Sub-steps are computed from the output sample's phase rather than accumulated, so
            // the phase advances by the same amount per output sample for every factor.
            const double ph  = frac (_reader_phase + double (j) * _reader_inc / factor);
            float v;
            if (warp != nullptr)
            {
                v = read (ph + double (warp[idx]));
                if (mix != nullptr)
                {
                    const float m  = mix[idx];
                    // The warped and the plain read are both at full weight at m = 0.5. At 0.25
                    // the warped one has weight 0.5, at 0.75 the plain one has; from m = 1 up the
                    // plain read is skipped.
                    const float w1 = std::clamp (2 * m, 0.0f, 1.0f);
                    const float w2 = std::clamp (2 - 2 * m, 0.0f, 1.0f);
                    v *= w1;
                    if (w2 != 0)
                        v += w2 * read (ph);
                }
            }
            else
                v = read (ph);
            dst[idx] = v;
        }
        _reader_phase = frac (_reader_phase + _reader_inc);
    }

    // The voice follows the phase, set up for the current pitch without a fade.
    const int64_t pitch = _vp._pitch;
    const int     t     = (pitch >= 0) ? _vp.clamp_level (int (pitch >> 16)) : 0;
    if (t != _vp._cur._level || (pitch >= 0) != _vp._cur._ovrspl_flag)
        _vp.setup_cur_for_pitch ();
    // Must follow the set-up above, because the shift uses the level the voice ends on.
    _vp._cur._pos = int64_t (std::trunc (_reader_phase * len * 4294967296.0)) >> _vp._cur._level;
}

// Ratio in 16.16 octaves, remembered in a small ring: 1.5 gives 38336. The search starts just
// after the last slot used, so ratios asked for in the same order each time are found at the first
// try. Zero, negative, infinite and NaN ratios count as 1 and give 0.
int64_t ResamplerFltPhaseWarp::ratio_octave_steps (double ratio) noexcept
{
    for (unsigned i = 0, s = _ratio_next; i < kRatioSlots; ++i, s = (s + 1) % kRatioSlots)
        if (_ratio_key[s] == ratio)
        {
            _ratio_next = (s + 1) % kRatioSlots;
            return _ratio_steps[s];
        }
    const double  r = (ratio > 0 && ratio < std::numeric_limits<double>::infinity ()) ? ratio : 1.0;
    const int64_t q = std::llround (std::log (r) / std::log (2.0) * 65536);
    const unsigned s = _ratio_next;
    _ratio_key[s]   = ratio;
    _ratio_steps[s] = q;
    _ratio_next     = (s + 1) % kRatioSlots;
    return q;
}

// Ratio and pitch add up as octaves: pitch 65536 with ratio 1.5 gives 103872, so level 1. The sum
// is capped before it is narrowed to int, and negative sums read level 0.
int ResamplerFltPhaseWarp::level_for_ratio (double ratio) noexcept
{
    const int n_tab = _vp._mip_map->get_nbr_levels ();
    int64_t q = ratio_octave_steps (ratio) + _vp._pitch;
    if (q >= int64_t (n_tab) * 65536)
        q = int64_t (n_tab) * 65536 - 1;
    const int a = (q >= 0) ? int (q >> 16) : 0;
    return std::min (a, n_tab - 1);
}

// Reads at the given phases, leaving the voice's position alone. The level comes from ratio and
// pitch, not from the voice, so it can differ from the one the voice plays.
void ResamplerFltPhaseWarp::read_phase_block_random_access (float dst[], const double phases[], long nbr_spl,
                                                            double ratio) noexcept
{
    _pitch_fresh = false;
    if (_vp._fade_needed_flag && ! _vp._fade_flag)
        _vp.begin_fade ();
    const MipMapFlt& mm   = *_vp._mip_map;
    const int        a    = level_for_ratio (ratio);
    RandomReadContext ctx;
    ctx._table   = mm.use_level (a);
    ctx._level   = a;
    ctx._len_fix = int64_t (mm.get_sample_len ()) << 32;
    // 0 stands for no wrapping; a looped voice wraps at the length of the chosen level, not of
    // level 0.
    ctx._wrap    = _vp._cur._loop_flag ? int64_t (mm.get_lev_len (a)) : 0;
    read_random_block_on (kernel_path (), _pack->_interp_1x, ctx, phases, dst, nbr_spl);
}

const MipMapFlt& ResamplerFltPhaseWarp::begin_harm_reads () noexcept
{
    _pitch_fresh = false;
    if (_vp._fade_needed_flag && ! _vp._fade_flag)
        _vp.begin_fade ();
    return *_vp._mip_map;
}

// The contexts point into the mip map's own tables, so they hold only while that table, its levels
// and the pitch stay as they are. The length is stored in 32.32 fixed point and again as a double.
void ResamplerFltPhaseWarp::fill_harm_read_contexts (const MipMapFlt& mm, HarmReadContext ctx[], const double ratio[],
                                                     int count) noexcept
{
    const int64_t len_fix = int64_t (mm.get_sample_len ()) << 32;
    for (int k = 0; k < count; ++k)
    {
        ctx[k]._level   = level_for_ratio (ratio[k]);
        ctx[k]._table   = mm.use_level (ctx[k]._level);
        ctx[k]._len_fix = len_fix;
        ctx[k]._len_dbl = double (len_fix);
    }
}

void ResamplerFltPhaseWarp::make_harm_read_context (HarmReadContext& ctx, double ratio) noexcept
{
    fill_harm_read_contexts (begin_harm_reads (), &ctx, &ratio, 1);
}

void ResamplerFltPhaseWarp::make_harm_read_contexts (HarmReadContext ctx[], const double ratio[], int count) noexcept
{
    // The first context begins a pending fade; the rest find it begun.
    if (count > 0)
        fill_harm_read_contexts (begin_harm_reads (), ctx, ratio, count);
}

// Makes the contexts only if something they depend on has changed. ctx must be the array last
// filled with this key, as its levels and table pointers are trusted once the key matches. A
// pending fade is begun even when the contexts are kept.
void ResamplerFltPhaseWarp::keep_harm_read_contexts (HarmReadContext ctx[], const double ratio[], int count,
                                                     HarmContextsKey& key) noexcept
{
    // (No contexts to make: make_harm_read_contexts leaves the reader alone too.)
    if (count <= 0)
        return;
    const MipMapFlt& mm = begin_harm_reads ();
    // The count tests guard the loop below: they keep it within key.ratio and reject a key marked
    // -1.
    bool same = key.count == count && count <= HarmContextsKey::kMaxRatios && key.mip_map == &mm
             && key.pitch == _vp._pitch && key.len == mm.get_sample_len () && key.levels == mm.get_nbr_levels ();
    if (same)
    {
        // Every context tested, without a branch each: the ratios bit for bit (the contexts are
        // a function of their bits), the tables' starts as they stand (where the key holds, each
        // context's level is one of the table's: it was made for them).
        uint64_t differ = 0;
        // Any differing bit stays set in the OR. Comparing bits lets an unchanged NaN match, while
        // 0.0 and -0.0 count as different.
        for (int k = 0; k < count; ++k)
            differ |= (std::bit_cast<uint64_t> (key.ratio[k]) ^ std::bit_cast<uint64_t> (ratio[k]))
                    | (std::bit_cast<uintptr_t> (ctx[k]._table) ^ std::bit_cast<uintptr_t> (mm.use_level (ctx[k]._level)));
        if (differ == 0)
            return;
    }
    fill_harm_read_contexts (mm, ctx, ratio, count);
    if (count > HarmContextsKey::kMaxRatios)
    {
        // Too many ratios to remember: -1 matches no count, so the next call makes the contexts
        // afresh.
        key.count = -1;
        return;
    }
    key.mip_map = &mm;
    key.pitch   = _vp._pitch;
    key.len     = mm.get_sample_len ();
    key.levels  = mm.get_nbr_levels ();
    key.count   = count;
    std::copy (ratio, ratio + count, key.ratio);
}

// A block of one sample on the 4-wide path, whatever the processor; the block versions below pick
// theirs through kernel_path.
float ResamplerFltPhaseWarp::read_harm (const HarmReadContext& ctx, double phase) const noexcept
{
    float v = 0.0f;
    read_harm_block_on (KernelPath::sse2, _pack->_interp_2x, ctx, &phase, &v, 1);
    return v;
}

void ResamplerFltPhaseWarp::read_harm_block (const HarmReadContext& ctx, const double phases[], float dst[],
                                             long n) const noexcept
{
    read_harm_block_on (kernel_path(), _pack->_interp_2x, ctx, phases, dst, n);
}

void ResamplerFltPhaseWarp::read_harm_offset_block (const HarmReadContext& ctx, const double carrier[], double offset,
                                                    float dst[], long n) const noexcept
{
    read_harm_offset_block_on (kernel_path(), _pack->_interp_2x, ctx, carrier, offset, dst, n);
}

void ResamplerFltPhaseWarp::add_harm_block (const HarmReadContext& ctx, const double phases[], float gain, float dst[],
                                            long n) const noexcept
{
    add_harm_block_on (kernel_path(), _pack->_interp_2x, ctx, phases, gain, dst, n);
}

void ResamplerFltPhaseWarp::add_harm_offset_block (const HarmReadContext& ctx, const double carrier[], double offset,
                                                   float gain, float dst[], long n) const noexcept
{
    add_harm_offset_block_on (kernel_path(), _pack->_interp_2x, ctx, carrier, offset, gain, dst, n);
}

// Passes on the result of add_partials_on, which the caller has to check.
bool ResamplerFltPhaseWarp::add_partials (const HarmPartial parts[], int count, float dst[], long n) const noexcept
{
    return add_partials_on (kernel_path(), _pack->_interp_2x, parts, count, dst, n);
}

} // namespace rsplold
