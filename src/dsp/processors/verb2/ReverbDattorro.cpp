// Figure-of-eight plate reverb tank: two halves of modulated all-passes, delay lines and band
// filters in one loop, with pitch-shifting modulation, freeze and seven output taps per side.
#include "dsp/processors/verb2/ReverbDattorro.h"

#include "dsp/foundation/fstb/Approx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace ziv::dsp::spat
{

namespace
{

// Runs a stereo signal through a recirculating tank and builds each output from seven taps on its
// delay memories. The right input enters half 0 and the left one half 1; half 0 feeds half 1
// directly, and half 1 returns through a 64-sample ring. The diffusers and the input band filter
// run on the tap sums, after the tank. process_block works in short sub-blocks, each with freshly
// computed modulated delays. set_sample_freq must come first, as it allocates the memories and
// derives the sizes, limits and delays the other methods use.
constexpr float ref_fs = 29761;

// Per half: stage-1 all-pass, stage-1 line, stage-2 all-pass, stage-2 line (samples at ref_fs).
constexpr float dly_tnk_arr[2][4] = {
    { 672 / ref_fs, 4453 / ref_fs, 1800 / ref_fs, 3720 / ref_fs },
    { 908 / ref_fs, 4217 / ref_fs, 2656 / ref_fs, 3163 / ref_fs }
};

// Row 0 serves the left output and row 1 the right. These taps follow the sample rate but not the
// room size.
constexpr float tap_dly_arr[2][ReverbDattorro::_nbr_taps] = {
    { 266 / ref_fs, 2974 / ref_fs, 1913 / ref_fs, 1996 / ref_fs, 1990 / ref_fs, 187 / ref_fs, 1066 / ref_fs },
    { 353 / ref_fs, 3627 / ref_fs, 1228 / ref_fs, 2673 / ref_fs, 2111 / ref_fs, 335 / ref_fs, 121 / ref_fs }
};

constexpr float diff_dly_arr[ReverbDattorro::_nbr_diffusers] = { 142 / ref_fs, 107 / ref_fs, 379 / ref_fs,
                                                                 277 / ref_fs };

inline int round_int (double x) noexcept
{
    return int (std::nearbyint (x));
}

inline int ceil_int (double x) noexcept
{
    return int (std::ceil (x));
}

// k must stay within 1 to 63, since a 64-bit shift by 64 is undefined; the callers use 24 and 37.
inline uint64_t rotl (uint64_t x, int k) noexcept
{
    return (x << k) | (x >> (64 - k));
}

// The m samples of a ring ending tap samples before its write position.
inline float tap_read (const float* buf, int mask, int pos_w, int tap, int m, int i) noexcept
{
    // Reads happen after the sub-block was written, so the write position is already m ahead: at
    // position 100 with m = 32, tap 0 covers 68 to 99. The mask also wraps negative indices.
    return buf[size_t ((pos_w - tap - m + i) & mask)];
}

} // namespace

ReverbDattorro::ReverbDattorro ()
{
    for (auto& chn : _chn_arr)
    {
        chn._out_flt.set_bypass ();
        for (auto& st : chn._stage_arr)
            st.use_filter ().set_bypass ();
    }
}

// Allocates and silences the tank. The tank band returns to 0.01 to 0.1 of the sample rate, so
// set_filter_tank has to be called afterwards, as does set_pitch_shift, whose depth and step
// depend on the rate.
void ReverbDattorro::set_sample_freq (double fs)
{
    const float f = float (fs);
    _sample_freq = f;
    _inv_fs = 1.0f / f;
    _band_tank.lo = 0.01f * f;
    _band_tank.hi = 0.1f * f;
    compute_filter_coef (_band_tank);
    for (auto& chn : _chn_arr)
        chn._stage_arr[0].use_filter ().set_coefs (_band_tank.coef);
    _max_mod_depth = 0.03f * f;
    _min_dly = 0.001f * f;

    for (int c = 0; c < 2; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        for (int k = 0; k < _nbr_diffusers; ++k)
        {
            const float len = f * diff_dly_arr[k];
            auto& dly = chn._diff_arr[size_t (k)].use_delay ();
            dly.set_max_len (64 + ceil_int (len));
            dly.set_delay (round_int (len * 64));
        }
        for (int s = 0; s < 2; ++s)
        {
            chn._nominal_line[size_t (s)] = f * dly_tnk_arr[c][s * 2 + 1];
            auto& st = chn._mod_arr[size_t (s)];
            st.nominal = f * dly_tnk_arr[c][s * 2];
            st.phase = 0;
            // Leaves room for a room size of 4 plus the full modulation: 0.035 is the 0.03 limit
            // on pitch depth plus the 0.005 random depth. At 48 kHz the first all-pass has a
            // nominal 1083.8 samples, hence a maximum of 6016.
            st.max = ceil_int (4 * st.nominal + 0.035f * f);
            // One second between two random targets.
            st.seg_len = round_int (f);
            st.counter = 0;
            st.slope = 0;
            st.rnd = 0;
            auto& stage = chn._stage_arr[size_t (s)];
            stage.set_line_max (ceil_int (4 * chn._nominal_line[size_t (s)]));
            stage.use_apf ().use_delay ().set_max_len (st.max + 64);
        }
        for (int k = 0; k < _nbr_taps; ++k)
            chn._tap_arr[size_t (k)] = round_int (f * tap_dly_arr[c][k]);
    }

    // A time constant of about 10 ms: at 48 kHz the coefficient is 1 / 480.501.
    _frz_coef = std::min (1.0f, 1.0f / (0.01f * f + 0.501f));
    _frz_fs = f;
    // Sub-blocks hold at most 64 samples and the read sits 64 behind the write, so 128 entries
    // keep the two regions apart.
    _ring.assign (128, 0.0f);
    _ring_len = 128;
    _ring_mask = 127;
    _ring_pos &= _ring_mask;
    _rnd_depth = 0.005f * f;

    // The setters run again with their stored arguments because their results depend on the new
    // rate. Room size must precede clear_buffers, which computes all-pass delays from the bases it
    // sets.
    set_diffusion_input (_diff_input);
    set_diffusion_tank (_diff_tank);
    set_room_size (_room_size);
    if (_band_input.hi > 0)
        set_filter_input (_band_input.lo, _band_input.hi);
    if (_band_tank.hi > 0)
        set_filter_tank (_band_tank.lo, _band_tank.hi);
    clear_buffers ();
    // Starts from the unmodulated delays. They serve to choose the first sub-block length, after
    // which the modulation replaces them.
    for (auto& chn : _chn_arr)
        for (int s = 0; s < 2; ++s)
            chn._stage_arr[size_t (s)].use_apf ().use_delay ().set_delay (
                round_int (chn._mod_arr[size_t (s)].base * 64));
}

// The gain is applied after each of the four stages, so one trip round the loop scales by its
// fourth power: 0.5 gives 0.0625. It is ignored while frozen.
void ReverbDattorro::set_decay (float g) noexcept
{
    _decay = g;
}

void ReverbDattorro::set_room_size (float s) noexcept
{
    _room_size = s;
    for (int c = 0; c < 2; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        chn._stage_arr[0].set_line_delay (round_int (chn._nominal_line[0] * s));
        int d2 = round_int (chn._nominal_line[1] * s);
        if (c == 1)
            d2 = std::max (d2, 64) - 64; // the cross-feed ring holds the other 64 samples
        // If half 1 needed only 40 samples, max (40, 64) - 64 = 0, leaving the ring's 64 samples
        // as the shortest path.
        chn._stage_arr[1].set_line_delay (d2);
        for (auto& st : chn._mod_arr)
            st.base = st.nominal * s;
    }
}

// The amount scales the coefficients of the all-passes on the outputs. At 0 they become plain
// delays, so their latency remains.
void ReverbDattorro::set_diffusion_input (float x) noexcept
{
    _diff_input = x;
    const float g[_nbr_diffusers] = { 0.7f * x, 0.7f * x, 0.5f * x, 0.5f * x };
    for (auto& chn : _chn_arr)
        for (int k = 0; k < _nbr_diffusers; ++k)
            chn._diff_arr[size_t (k)].set_coef (g[k]);
}

// The two stages take coefficients of opposite sign. An amount within -1 to 1 keeps their
// magnitudes below 1, which the all-pass feedback needs for stability.
void ReverbDattorro::set_diffusion_tank (float x) noexcept
{
    _diff_tank = x;
    for (auto& chn : _chn_arr)
    {
        chn._stage_arr[0].use_apf ().set_coef (-0.75f * x);
        chn._stage_arr[1].use_apf ().set_coef (0.625f * x);
    }
}

void ReverbDattorro::set_filter_input (float lo, float hi) noexcept
{
    // Clamped like the tank band: at rates below 40960 Hz the top of the range would otherwise
    // lie above Nyquist and make the coefficients NaN.
    const float lim = 0.4999f * _sample_freq;
    _band_input.lo = std::min (lo, lim);
    _band_input.hi = std::min (hi, lim);
    // An upper edge of 0 or less leaves the current coefficients in place.
    if (_band_input.hi > 0)
    {
        compute_filter_coef (_band_input);
        for (auto& chn : _chn_arr)
            chn._out_flt.set_coefs (_band_input.coef);
    }
}

void ReverbDattorro::set_filter_tank (float lo, float hi) noexcept
{
    const float lim = 0.4999f * _sample_freq;
    _band_tank.lo = std::min (lo, lim);
    _band_tank.hi = std::min (hi, lim);
    if (_band_tank.hi > 0)
    {
        compute_filter_coef (_band_tank);
        // While frozen the loop filters stay open; the new band applies when freeze ends.
        if (_frz_tgt < 0.5f)
            apply_tank_filter ();
    }
}

void ReverbDattorro::apply_tank_filter () noexcept
{
    for (auto& chn : _chn_arr)
        chn._stage_arr[0].use_filter ().set_coefs (_band_tank.coef);
}

// Shifts pitch by sweeping a delay with a sawtooth. The phase moves by 2 / fs per sample and the
// depth is -0.5 fs (r - 1), so the delay changes by -(r - 1) per sample and the line is read at
// speed r. With multi set, the four all-passes each take a quarter of the interval; otherwise the
// last one does all of it.
void ReverbDattorro::set_pitch_shift (float cents, bool multi) noexcept
{
    float x = cents / 1200;
    if (multi)
        x *= 0.25f;
    const float r = fstb::Approx::exp2a (x);
    float depth = -0.5f * _sample_freq * (r - 1);
    _rate_factor = 1;
    // Too deep a sweep is shortened and run faster, keeping depth times step. At 48 kHz an octave
    // up asks for -24000 samples; the limit is 1440, so the rate rises 16.67 times and the slope
    // remains -1.
    if (std::fabs (depth) > _max_mod_depth)
    {
        _rate_factor = std::fabs (depth) / _max_mod_depth;
        depth = std::copysign (_max_mod_depth, depth);
    }
    _mod_depth = depth;
    const float step = 2 * _rate_factor / _sample_freq;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s)
            _chn_arr[size_t (c)]._mod_arr[size_t (s)].step = (multi || (c == 1 && s == 1)) ? step : 0.0f;
}

// Makes the loop lossless: the filters open here, process_block replaces the decay by 1, and the
// input fades out through the smoother instead of being cut.
void ReverbDattorro::set_freeze (bool on) noexcept
{
    if (on)
    {
        _frz_tgt = 1;
        for (auto& chn : _chn_arr)
            chn._stage_arr[0].use_filter ().set_bypass ();
    }
    else
    {
        _frz_tgt = 0;
        apply_tank_filter ();
    }
}

// With lo below hi the result is a one-pole high-pass at lo times a one-pole low-pass at hi; with
// hi below lo it is the sum of a low-pass at hi and a high-pass at lo, which rejects the middle.
// Both edges must be above 0 because the warped values are divisors. Only the band's coefficients
// are written; the caller loads them into the filters.
void ReverbDattorro::compute_filter_coef (FilterBand& band) const noexcept
{
    const double pi = std::numbers::pi;
    const double fs = _sample_freq;
    const double d = std::tan (pi * band.lo / fs);
    const double e = std::tan (pi * band.hi / fs);
    // The centre is the geometric mean of the warped edges, so a and b are reciprocal: d = 0.1 and
    // e = 0.4 give x = 0.2, a = 2, b = 0.5.
    const double x = std::sqrt (d * e);
    const double a = x / d;
    const double b = x / e;
    const double s = std::sqrt (a * b);
    double h = 0;
    double kk = a;
    double c = 0;
    if (band.hi < band.lo)
    {
        h = a * b;
        kk = 2 * a;
        c = 1;
    }
    const double k = (a + b) / s;
    const double w = std::atan (x) / s;
    // With g = tan w, sin 2w is 2g / (1 + g^2) and 2 sin^2 w is 2g^2 / (1 + g^2), so the first
    // coefficient works out to g / (1 + k g + g^2).
    const float s1 = std::sin (float (w));
    const float s2 = std::sin (float (2 * w));
    const float t = float (k) * s2;
    const float u = 1.0f / (2 + t);
    const float q = 2 * s1 * s1;
    band.coef[0] = s2 * u;
    band.coef[1] = (-q - t) * u;
    band.coef[2] = q * u;
    // The mix is rewritten around the input: high = x - k band - low, so a high-pass share h takes
    // k h from the band term and h from the low one.
    band.coef[3] = float (h);
    band.coef[4] = float (kk / s - k * h);
    band.coef[5] = float (c - h);
}

// One xoroshiro128+ step, mapped to -1 to 1. The two state words must not both be zero, or the
// sequence would stay at zero.
float ReverbDattorro::draw_random () noexcept
{
    const uint64_t s0 = _rng[0];
    uint64_t s1 = _rng[1];
    const uint64_t result = s0 + s1;
    s1 ^= s0;
    _rng[0] = rotl (s0, 24) ^ s1 ^ (s1 << 16);
    _rng[1] = rotl (s1, 37);
    return float (result) * 0x1p-64f * 2 - 1;
}

// Writes n delays in 1/64 sample, with n at most _sub_len. The span is cut wherever the sawtooth
// wraps or a random segment ends, so the delay is a straight line within each piece and needs one
// addition per sample.
void ReverbDattorro::process_modulation_block (int* dly, ModDlyState& state, int n) noexcept
{
    std::array<float, _sub_len> val {};
    const float dpt = _mod_depth;
    const float rdp = _rnd_depth;
    int pos = 0;
    while (pos < n)
    {
        while (state.phase >= 1)
            state.phase -= 2;
        // The slope leads from the current random value to the new target over a whole segment, so
        // the random part has no jumps.
        if (state.counter >= state.seg_len)
        {
            const float tgt = draw_random ();
            state.slope = (tgt - state.rnd) / float (state.seg_len);
            state.counter = 0;
        }
        int len = std::min (state.seg_len - state.counter, n - pos);
        if (state.step > 0)
        {
            // Rounds the number of steps up to phase 1 to a whole number. For phase 0.5 and step
            // 0.1875, 2.67 steps are needed: q = 5.33, -5.83 rounds to -6, and halving gives 3.
            // The minimum of 1 below guarantees progress.
            const double q = 2.0 * (1.0 - double (state.phase)) / double (state.step);
            const int to_wrap = int (-(std::llrint (-0.5 - q) >> 1));
            len = std::min (len, std::max (to_wrap, 1));
        }
        float v = (state.rnd * rdp + state.phase * dpt + state.base) * 64;
        const float inc = (rdp * state.slope + state.step * dpt) * 64;
        for (int i = 0; i < len; ++i)
        {
            val[size_t (pos + i)] = v;
            v += inc;
        }
        state.counter += len;
        state.phase += state.step * float (len);
        state.rnd += state.slope * float (len);
        pos += len;
    }
    while (state.phase >= 1)
        state.phase -= 2;
    if (state.counter >= state.seg_len)
    {
        state.counter = 0;
        const float tgt = draw_random ();
        state.slope = (tgt - state.rnd) / float (state.seg_len);
    }
    // The lower bound of 1 ms also keeps sub-blocks from becoming tiny; the upper one stays within
    // the length the all-pass was sized for.
    const float lo = _min_dly * 64;
    const float hi = float (state.max) * 64;
    for (int i = 0; i < n; ++i)
        dly[i] = int (std::nearbyint (std::clamp (val[size_t (i)], lo, hi)));
}

void ReverbDattorro::process_block (float* out_l, float* out_r, const float* in_l, const float* in_r,
                                    int n) noexcept
{
    const float g = (_frz_tgt >= 0.5f) ? 1.0f : _decay;
    std::array<float, _sub_len> xl {};
    std::array<float, _sub_len> xr {};
    std::array<float, _sub_len> a {};
    std::array<std::array<int, _sub_len>, 4> dly {};
    float gain_beg = 1 - _frz_cur;
    int p = 0;
    while (p < n)
    {
        // A sub-block stays 3 samples under the shortest all-pass delay left by the previous one,
        // and at 64 at most: a delay of 48 gives 45, and 67 or more gives 64.
        int m = std::min (_sub_len, n - p);
        for (const auto& chn : _chn_arr)
            for (const auto& st : chn._stage_arr)
                m = std::min (m, std::min (st.use_apf ().use_delay ().get_delay_int (), 67) - 3);
        m = std::max (m, 1);

        // Freeze smoother over the sub-block: (1 - c)^m by repeated squaring.
        float pw = 1;
        // The closed form makes the smoother independent of how the block is cut. For m = 5,
        // binary 101, the product is base times base^4.
        float base = 1 - _frz_coef;
        for (int e = m; e > 0; e >>= 1)
        {
            if (e & 1)
                pw *= base;
            base *= base;
        }
        _frz_cur += (_frz_tgt - _frz_cur) * (1 - pw);
        // In single precision the smoother stalls one step short of 1, which would let a trace of
        // the input into a frozen, lossless loop: snap once it is inaudibly close.
        if (std::fabs (_frz_tgt - _frz_cur) < 1e-6f)
            _frz_cur = _frz_tgt;
        const float gain_end = 1 - _frz_cur;
        const float gstep = (gain_end - gain_beg) / float (m);

        auto& h0 = _chn_arr[0];
        auto& h1 = _chn_arr[1];
        // These calls draw from one shared random generator, so their order affects the delays.
        process_modulation_block (dly[0].data (), h0._mod_arr[0], m);
        process_modulation_block (dly[1].data (), h0._mod_arr[1], m);
        process_modulation_block (dly[2].data (), h1._mod_arr[0], m);
        process_modulation_block (dly[3].data (), h1._mod_arr[1], m);

        for (int i = 0; i < m; ++i)
        {
            const float gi = gain_beg + gstep * float (i);
            xl[size_t (i)] = in_l[p + i] * gi;
            xr[size_t (i)] = in_r[p + i] * gi;
        }
        gain_beg = gain_end;

        // Half 0, fed by the end of half 1 through the 64-sample ring.
        for (int i = 0; i < m; ++i)
            a[size_t (i)] = _ring[size_t ((_ring_pos - 64 + i) & _ring_mask)] + xr[size_t (i)];
        h0._stage_arr[0].process_block_var_dly (a.data (), a.data (), dly[0].data (), m);
        for (int i = 0; i < m; ++i)
            a[size_t (i)] *= g;
        // The second stage runs without its filter, so the tank band acts once per half.
        h0._stage_arr[1].process_block_var_dly_nf (a.data (), a.data (), dly[1].data (), m);
        for (int i = 0; i < m; ++i)
            a[size_t (i)] *= g;

        // Half 1.
        for (int i = 0; i < m; ++i)
            a[size_t (i)] += xl[size_t (i)];
        h1._stage_arr[0].process_block_var_dly (a.data (), a.data (), dly[2].data (), m);
        for (int i = 0; i < m; ++i)
            a[size_t (i)] *= g;
        h1._stage_arr[1].process_block_var_dly_nf (a.data (), a.data (), dly[3].data (), m);
        for (int i = 0; i < m; ++i)
        {
            a[size_t (i)] *= g;
            // Closes the loop. The entries half 0 has just read lie at least m samples behind the
            // ones written here.
            _ring[size_t ((_ring_pos + i) & _ring_mask)] = a[size_t (i)];
        }
        _ring_pos = (_ring_pos + m) & _ring_mask;

        // Output taps.
        auto d1 = [&] (const Channel& h, int tap, int i) {
            // The line is written before the stage's filter and the decay gain, so these taps hear
            // neither from the current pass.
            const auto& st = h._stage_arr[0];
            return tap_read (st.get_line_buf (), st.get_line_mask (), st.get_line_write_pos (), tap, m, i);
        };
        auto d2 = [&] (const Channel& h, int tap, int i) {
            const auto& st = h._stage_arr[1];
            return tap_read (st.get_line_buf (), st.get_line_mask (), st.get_line_write_pos (), tap, m, i);
        };
        auto a2 = [&] (const Channel& h, int tap, int i) {
            // This ring holds the all-pass's internal signal, not its output.
            const auto& dl = h._stage_arr[1].use_apf ().use_delay ();
            return tap_read (dl.get_buf (), dl.get_mask (), dl.get_write_pos (), tap, m, i);
        };
        const auto& t = h0._tap_arr;
        const auto& u = h1._tap_arr;
        float* ol = out_l + p;
        float* orr = out_r + p;
        for (int i = 0; i < m; ++i)
        {
            // The left output adds three taps of half 1 and subtracts one more of its taps and
            // three of half 0. The right output mirrors this with the halves exchanged and its own
            // tap row.
            float l = -(a2 (h1, t[2], i) + d2 (h0, t[4], i) + a2 (h0, t[5], i) + d1 (h0, t[6], i));
            l += d1 (h1, t[0], i) + d1 (h1, t[1], i);
            l += d2 (h1, t[3], i);
            ol[i] = l;
            float r = -(a2 (h0, u[2], i) + d2 (h1, u[4], i) + a2 (h1, u[5], i) + d1 (h1, u[6], i));
            r += d1 (h0, u[0], i) + d1 (h0, u[1], i);
            r += d2 (h0, u[3], i);
            orr[i] = r;
        }
        for (auto& ap : h0._diff_arr)
            ap.process_block (ol, ol, m);
        h0._out_flt.process_block (ol, m);
        for (auto& ap : h1._diff_arr)
            ap.process_block (orr, orr, m);
        h1._out_flt.process_block (orr, m);

        p += m;
    }
}

// Recomputes the stored delays from phase and base, leaving out the random part, so that the next
// sub-block length matches the reset modulation.
void ReverbDattorro::set_apf_delays_from_state () noexcept
{
    for (auto& chn : _chn_arr)
        for (int s = 0; s < 2; ++s)
        {
            const auto& st = chn._mod_arr[size_t (s)];
            const float d = std::clamp (st.base + _mod_depth * st.phase, _min_dly, float (st.max));
            chn._stage_arr[size_t (s)].use_apf ().use_delay ().set_delay (round_int (d * 64));
        }
}

// Silences the tank and restarts the modulation. The four phases are spread evenly over the
// sawtooth's range of 2, and the random segments by a quarter each, so wraps and new targets do
// not coincide. Delays are derived after the phases are set, and the freeze smoother jumps to its
// target without a fade.
void ReverbDattorro::clear_buffers () noexcept
{
    flush_tank ();
    auto& h0 = _chn_arr[0]._mod_arr;
    auto& h1 = _chn_arr[1]._mod_arr;
    h0[0].phase = -1;
    h0[1].phase = -0.5f;
    h1[0].phase = 0;
    h1[1].phase = 0.5f;
    h0[0].counter = 0;
    h0[1].counter = h0[1].seg_len / 4;
    h1[0].counter = h1[0].seg_len / 2;
    h1[1].counter = h1[1].seg_len * 3 / 4;
    set_apf_delays_from_state ();
    _frz_cur = _frz_tgt;
    _rng = { 0x0123456789abcdefULL, 0xb50a4f93e82d71c6ULL };
}

// Clears audio memory only: modulation phases, random state and the freeze smoother carry on.
void ReverbDattorro::flush_tank () noexcept
{
    for (auto& chn : _chn_arr)
    {
        for (auto& ap : chn._diff_arr)
            ap.clear_buffers ();
        for (auto& st : chn._stage_arr)
            st.clear_buffers ();
        chn._out_flt.clear_buffers ();
    }
    std::fill (_ring.begin (), _ring.end (), 0.0f);
    _ring_pos = 0;
}

// For half 1, stage 1, the result excludes the 64 samples held by the cross-feed ring.
int ReverbDattorro::get_line_delay (int half, int stage) const noexcept
{
    return _chn_arr[size_t (half)]._stage_arr[size_t (stage)].get_line_delay ();
}

// Whole samples of the latest delay; the 1/64 fraction is dropped.
int ReverbDattorro::get_apf_delay_int (int half, int stage) const noexcept
{
    return _chn_arr[size_t (half)]._stage_arr[size_t (stage)].use_apf ().use_delay ().get_delay_int ();
}

} // namespace ziv::dsp::spat
