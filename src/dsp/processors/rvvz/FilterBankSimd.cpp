// One channel of the eight-band noise gate: an all-pass crossover tree splitting the signal into
// eight bands that sum to an all-pass of the input, with a mean-square follower per band.
#include "dsp/processors/rvvz/FilterBankSimd.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::rvvz
{

namespace
{

// Crossover k sits at 125 x 2^k Hz.
constexpr float xover_freq (int k) noexcept
{
    return 125.0f * float (1 << k);
}

// Compensation order of each section: which crossover's damping-w all-pass it copies.
constexpr int comp_xover [10] = { 4, 6, 5, 0, 2, 1, 2, 6, 0, 4 };

} // namespace

FilterBankSimd::FilterBankSimd ()
{
    // The array has no initialiser in the class, so its gains would otherwise start undefined.
    _solo_fade.fill (1);
}

// Replaces coefficients only; the filter memories are kept.
void FilterBankSimd::Split::set (const XoverCoef& c) noexcept
{
    _aw._a1 = c._w_a1;
    _aw._a2 = c._w_a2;
    _av._a1 = c._v_a1;
    _av._a2 = c._v_a2;
    _a1._c = c._c;
}

FilterBankSimd::XoverCoef FilterBankSimd::design_xover (float f, float inv_fs) noexcept
{
    const float k = fstb::Approx::prewarp_cot (f * inv_fs);
    const float k2 = k * k;
    // Bilinear transform of a second-order all-pass with damping d. For k = 1, d = 1.5 gives a1 =
    // 0 and a2 = 0.5 / 3.5, about 0.143, while d = 0.5 gives 0.6.
    const auto ap2 = [k, k2] (float d, float& a1, float& a2) {
        const float inv = fstb::Approx::rcp_nr1 (k2 + 1 + d * k);
        a2 = (k2 + 1 - d * k) * inv;
        a1 = 2 * (1 - k2) * inv;
    };
    XoverCoef c;
    ap2 (1.5f, c._w_a1, c._w_a2);
    ap2 (0.5f, c._v_a1, c._v_a2);
    c._c = (1 - k) * fstb::Approx::rcp_nr1 (1 + k);
    return c;
}

void FilterBankSimd::design ()
{
    for (int k = 0; k < _nbr_xover; ++k)
        _coef_arr[size_t (k)] = design_xover (xover_freq (k), _inv_fs);
    // Tree order, level by level: crossover 3 cuts the whole range, 1 and 5 cut its halves, and
    // the last four cut the quarters. split relies on this order.
    constexpr int split_xover [_nbr_xover] = { 3, 1, 5, 0, 2, 4, 6 };
    for (int s = 0; s < _nbr_xover; ++s)
        _split_arr[size_t (s)].set (_coef_arr[size_t (split_xover[s])]);
    for (size_t i = 0; i < _comp_arr.size (); ++i)
    {
        // The two outputs of a Split add up to twice its damping-w all-pass, because the other
        // path cancels. That is why the compensation needs only the w pair.
        const XoverCoef& c = _coef_arr[size_t (comp_xover[i])];
        _comp_arr[i]._a1 = c._w_a1;
        _comp_arr[i]._a2 = c._w_a2;
    }
}

void FilterBankSimd::reset (float sample_freq, int max_block_size)
{
    _sample_freq = sample_freq;
    _inv_fs = 1.0f / sample_freq;
    _max_block_size = max_block_size;
    const size_t len = cdsp::work_buf_len (max_block_size);
    for (int b = 0; b < _nbr_bands; ++b)
    {
        Band& band = _band_arr[size_t (b)];
        band._buf.assign (len, 0.0f);
        band._sample_freq = sample_freq;
        // 8 / pi divided by the band's lower edge (30 Hz for the lowest band).
        const float t = (b == 0) ? 0.08488263f : 2.5464790f / (125.0f * float (1 << (b - 1)));
        // The floors take over as the bands rise: the attack is about 20 ms for band 1 and stays
        // at 5 ms from band 4 up, while only band 0 releases more slowly than 50 ms.
        band._atk_time = std::max (0.005f, t);
        band._rls_time = std::max (0.05f, t);
        // At 48 kHz, 5 ms gives 1 / 240.501, about 0.0042. The limit of 1 prevents overshoot when
        // time x rate is very small.
        band._atk_coef = std::min (1.0f, 1.0f / (band._atk_time * sample_freq + 0.501f));
        band._rls_coef = std::min (1.0f, 1.0f / (band._rls_time * sample_freq + 0.501f));
    }
    _spare.assign (len * 2, 0.0f);
    design ();
    clear_buffers ();
}

// The band buffers are left alone, since split overwrites the samples that follow reads.
void FilterBankSimd::clear_buffers () noexcept
{
    for (auto& s : _split_arr)
        s.clear_buffers ();
    for (auto& c : _comp_arr)
        c.clear_buffers ();
    for (auto& b : _band_arr)
        b._env = 0;
}

// nbr_spl must not exceed the block size given to reset, which sized the band buffers.
void FilterBankSimd::split (const float src[], int nbr_spl) noexcept
{
    std::array<float*, _nbr_bands> out {};
    for (int b = 0; b < _nbr_bands; ++b)
        out[size_t (b)] = _band_arr[size_t (b)]._buf.data ();
    auto& sp = _split_arr;
    auto& cp = _comp_arr;
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Each of the three levels doubles the sum of its outputs, so 1/8 restores unity gain.
        const float u = 0.125f * src[i];
        float l1;
        float h1;
        sp[0].process (u, l1, h1);
        // Each branch also passes the other branch's all-passes, so that the bands sum flat.
        l1 = cp[2].process_sample (cp[1].process_sample (cp[0].process_sample (l1)));
        h1 = cp[5].process_sample (cp[4].process_sample (cp[3].process_sample (h1)));
        float ll;
        float lh;
        float hl;
        float hh;
        sp[1].process (l1, ll, lh);
        sp[2].process (h1, hl, hh);
        // Each quarter gets the all-pass of its sibling's coming split: ll takes crossover 2, at
        // which lh is cut, and lh takes crossover 0, at which ll is cut.
        ll = cp[6].process_sample (ll);
        hl = cp[7].process_sample (hl);
        lh = cp[8].process_sample (lh);
        hh = cp[9].process_sample (hh);
        // The outputs come out in rising order: band 0 lies below 125 Hz, band 7 above 8 kHz.
        sp[3].process (ll, out[0][i], out[1][i]);
        sp[4].process (lh, out[2][i], out[3][i]);
        sp[5].process (hl, out[4][i], out[5][i]);
        sp[6].process (hh, out[6][i], out[7][i]);
    }
}

// Runs in steps of up to 64 samples. With 150 samples the steps are 64, 64 and 22, and env_beg
// holds the envelope after sample 128, not at the start of the block. An empty block returns the
// stored envelope in both arrays.
void FilterBankSimd::follow (int nbr_spl, float env_beg[_nbr_bands], float env_end[_nbr_bands]) noexcept
{
    for (int b = 0; b < _nbr_bands; ++b)
    {
        Band& band = _band_arr[size_t (b)];
        const float* buf = band._buf.data ();
        float e = band._env;
        float e_beg = e;
        for (int pos = 0; pos < nbr_spl; pos += _sub_len)
        {
            const int len = std::min (nbr_spl - pos, int (_sub_len));
            float acc = 0;
            for (int i = pos; i < pos + len; ++i)
                acc += buf[i] * buf[i];
            const float ms = acc / float (len);
            const float delta = ms - e;
            // Attack or release is chosen once per step, from the mean square of the whole step.
            const float coef = (delta >= 0) ? band._atk_coef : band._rls_coef;
            float q = 1 - coef;
            float pw = 1;
            // Raises q to the power len by repeated squaring: for len = 5, pw collects q and then
            // q^4. The envelope thus moves as far as len single-sample updates towards a constant
            // ms would take it.
            for (int n = len; n > 0; n >>= 1)
            {
                if ((n & 1) != 0)
                    pw *= q;
                q *= q;
            }
            e_beg = e;
            e += delta * (1 - pw);
        }
        band._env = e;
        env_beg[b] = e_beg;
        env_end[b] = e;
    }
}

// Adds up the delays of the seven damping-w all-passes, since cascaded delays add and the band sum
// passes through each crossover's once.
double FilterBankSimd::compute_group_delay_700 () const noexcept
{
    const double w = 2 * 3.14159265358979323846 * 700 / double (_sample_freq);
    const double c1 = std::cos (w);
    const double c2 = std::cos (2 * w);
    double total = 0;
    for (const auto& xc : _coef_arr)
    {
        const double c = xc._w_a1;
        const double d = xc._w_a2;
        // Squared magnitude of the denominator. It serves the numerator too, whose coefficients
        // are the same in reverse order.
        const double q = 1 + c * c + d * d + 2 * c * (1 + d) * c1 + 2 * d * c2;
        const double num = (2 + c * c + 2 * d * c2 + c * (d + 3) * c1) / q;
        const double den = (c * c + 2 * d * d + 2 * d * c2 + c * (3 * d + 1) * c1) / q;
        // With both coefficients 0 this gives 2 - 0 = 2 samples, the plain z^-2 that remains.
        total += num - den;
    }
    return std::max (0.0, total);
}

} // namespace ziv::pi::rvvz
