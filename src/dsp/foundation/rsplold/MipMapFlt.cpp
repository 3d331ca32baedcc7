// One period of a wave stored as a pyramid of levels, each the previous one low-passed and
// decimated by 2, with guard samples around every level.
#include "dsp/foundation/rsplold/MipMapFlt.h"

#include <algorithm>
#include <cassert>

namespace rsplold
{

namespace
{
// out[j] = c[0] even[j] + sum over k of c[k] (x[2j - k] + x[2j + k]) for j in 0 .. n - 1.
void filter_level (const float* __restrict even, const float* __restrict odd, const float* __restrict c,
                   int h_len, float* __restrict out, int64_t n) noexcept
{
    for (int64_t j = 0; j < n; ++j)
        out[j] = c[0] * even[j];
    for (int k = 1; k <= h_len; ++k)
    {
        const float ck = c[k];
        const float* __restrict lo = (k & 1) != 0 ? odd - (k + 1) / 2 : even - k / 2;
        const float* __restrict hi = (k & 1) != 0 ? odd + (k - 1) / 2 : even + k / 2;
        for (int64_t j = 0; j < n; ++j)
            out[j] += ck * (lo[j] + hi[j]);
    }
}
} // namespace

void MipMapFlt::init_sample (long len, long guard_before, long guard_after, int nbr_levels,
                             const double impulse[], int impulse_len)
{
    assert (len > 0 && nbr_levels > 0 && impulse_len > 0);
    _filter.assign (impulse + impulse_len / 2, impulse + impulse_len);
    _len          = len;
    _guard_before = guard_before;
    _guard_after  = guard_after;
    _nbr_levels   = nbr_levels;
    _filled       = 0;
    _level_arr.clear ();
    _level_arr.resize (size_t (nbr_levels));
    for (int i = 0; i < nbr_levels; ++i)
    {
        Level& lev = _level_arr[size_t (i)];
        lev._data.assign (size_t (guard_before + get_lev_len (i) + guard_after), 0.0f);
        lev._start = lev._data.data () + guard_before;
    }
    check_sample_and_build_mip_map ();
}

void MipMapFlt::fill_sample (const float data[], long nbr_spl)
{
    if (_len < 0 || _filled >= _len)
        return;
    const int64_t n = std::min<int64_t> (_len - _filled, nbr_spl);
    std::copy_n (data, n, _level_arr[0]._start + _filled);
    _filled += n;
    check_sample_and_build_mip_map ();
}

void MipMapFlt::check_sample_and_build_mip_map ()
{
    if (_len < 0 || _filled != _len || _filter.empty ())
        return;

    float* l0 = _level_arr[0]._start;
    const int64_t both_guards = std::min (_guard_before, _guard_after);
    if (_loop_flag)
    {
        _level_arr[0]._periodic = both_guards;
        for (int64_t j = 0; j < _guard_before; ++j)
            l0[-_guard_before + j] = l0[((_len - _guard_before + j) % _len + _len) % _len];
        for (int64_t j = 0; j < _guard_after; ++j)
            l0[_len + j] = l0[j % _len];
    }

    const int     h_len = int (_filter.size ()) - 1;
    const float*  c     = _filter.data ();
    // The looping build splits the previous level into its even and odd samples, so that
    // x[2j - k] and x[2j + k] become even[j -+ k/2] for even k and odd[j - (k+1)/2],
    // odd[j + (k-1)/2] for odd k, and filters every output sample at once, tap after tap: the
    // compiler vectorises that, and each sample still sums its taps in the order of a
    // sample-by-sample filter (the same values).
    std::vector<float> even, odd, sums;
    for (int i = 1; i < _nbr_levels; ++i)
    {
        const float*  p     = _level_arr[size_t (i - 1)]._start;
        const int64_t lp    = get_lev_len (i - 1);
        float*        dst   = _level_arr[size_t (i)]._start;
        const int64_t li    = get_lev_len (i);
        if (_loop_flag)
        {
            // The whole level, guards included, as one periodic signal (never past the storage).
            // When the previous level holds exactly two periods' worth of this level (even
            // lengths), the level is periodic too: its guards are copies of the samples filtered
            // once.
            const bool    even_len = lp == 2 * li;
            const int64_t j_beg    = even_len ? 0 : -_guard_before;
            const int64_t j_end    = even_len ? li : li + _guard_after;
            const int64_t n        = j_end - j_beg;
            const int64_t pad      = (h_len + 1) / 2;
            even.resize (size_t (n + 2 * pad));
            odd.resize (size_t (n + 2 * pad));
            sums.resize (size_t (n));
            // x[2m] and x[2m + 1] around the cycle, from m = j_beg - pad on.
            int64_t at = (((2 * (j_beg - pad)) % lp) + lp) % lp;
            for (size_t t = 0; t < even.size (); ++t)
            {
                even[t] = p[at];
                at = at + 1 < lp ? at + 1 : 0;
                odd[t] = p[at];
                at = at + 1 < lp ? at + 1 : 0;
            }
            filter_level (even.data () + pad, odd.data () + pad, c, h_len, sums.data (), n);
            std::copy_n (sums.data (), n, dst + j_beg);
            if (even_len)
            {
                _level_arr[size_t (i)]._periodic = both_guards;
                for (int64_t j = -_guard_before; j < 0; ++j)
                    dst[j] = dst[((j % li) + li) % li];
                for (int64_t j = li; j < li + _guard_after; ++j)
                    dst[j] = dst[j % li];
            }
        }
        else
        {
            // Reads reach into the previous level's guards; the rest of the guards stay 0. Guards
            // shorter than the filter's reach read as 0 past the storage, as the unbuilt part of a
            // guard does, and the level keeps what fits in its own.
            const int64_t lo = -_guard_before, hi = lp + _guard_after;
            const auto at = [p, lo, hi] (int64_t x) noexcept { return x >= lo && x < hi ? p[x] : 0.0f; };
            for (int64_t j = std::max<int64_t> (-h_len / 2, -_guard_before); j < std::min<int64_t> (li + h_len / 2, li + _guard_after); ++j)
            {
                float acc = c[0] * at (2 * j);
                for (int k = 1; k <= h_len; ++k)
                    acc += c[k] * (at (2 * j - k) + at (2 * j + k));
                dst[j] = acc;
            }
        }
    }
    _filter.clear ();
    _filter.shrink_to_fit ();
}

} // namespace rsplold
