// One period of a wave stored as a pyramid of levels, each the previous one low-passed and
// decimated by 2, with guard samples around every level.
#include "dsp/foundation/rsplold/MipMapFlt.h"

#include <algorithm>
#include <cassert>

namespace rsplold
{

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
    if (_loop_flag)
    {
        for (int64_t j = 0; j < _guard_before; ++j)
            l0[-_guard_before + j] = l0[((_len - _guard_before + j) % _len + _len) % _len];
        for (int64_t j = 0; j < _guard_after; ++j)
            l0[_len + j] = l0[j % _len];
    }

    const int     h_len = int (_filter.size ()) - 1;
    const float*  c     = _filter.data ();
    std::vector<float> periodic;
    for (int i = 1; i < _nbr_levels; ++i)
    {
        const float*  p     = _level_arr[size_t (i - 1)]._start;
        const int64_t lp    = get_lev_len (i - 1);
        float*        dst   = _level_arr[size_t (i)]._start;
        const int64_t li    = get_lev_len (i);
        if (_loop_flag)
        {
            // The whole level, guards included, as one periodic signal (never past the storage).
            // The previous level is unrolled periodically once, so the taps read plain memory.
            // When it holds exactly two periods' worth of this level (even lengths), the level is
            // periodic too: its guards are copies of the samples filtered once.
            const bool    even  = lp == 2 * li;
            const int64_t j_beg = even ? 0 : -_guard_before;
            const int64_t j_end = even ? li : li + _guard_after;
            const int64_t k_lo  = 2 * j_beg - h_len;
            const int64_t k_hi  = 2 * (j_end - 1) + h_len;
            periodic.resize (size_t (k_hi - k_lo + 1));
            for (int64_t k = k_lo; k <= k_hi; ++k)
                periodic[size_t (k - k_lo)] = p[((k % lp) + lp) % lp];
            const float* at = periodic.data () - k_lo;
            for (int64_t j = j_beg; j < j_end; ++j)
            {
                float acc = c[0] * at[2 * j];
                for (int k = 1; k <= h_len; ++k)
                    acc += c[k] * (at[2 * j - k] + at[2 * j + k]);
                dst[j] = acc;
            }
            if (even)
            {
                for (int64_t j = -_guard_before; j < 0; ++j)
                    dst[j] = dst[((j % li) + li) % li];
                for (int64_t j = li; j < li + _guard_after; ++j)
                    dst[j] = dst[j % li];
            }
        }
        else
        {
            // Reads reach into the previous level's guards; the rest of the guards stay 0.
            for (int64_t j = -h_len / 2; j < li + h_len / 2; ++j)
            {
                float acc = c[0] * p[2 * j];
                for (int k = 1; k <= h_len; ++k)
                    acc += c[k] * (p[2 * j - k] + p[2 * j + k]);
                dst[j] = acc;
            }
        }
    }
    _filter.clear ();
    _filter.shrink_to_fit ();
}

} // namespace rsplold
