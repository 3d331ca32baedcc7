// One period of a wave stored as a pyramid of levels, each the previous one low-passed and
// decimated by 2, with guard samples around every level. Built once, read-only afterwards.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rsplold
{

class MipMapFlt
{
public:
    virtual ~MipMapFlt () = default;

    // Prepares an empty pyramid; the impulse must be symmetric (only its second half is kept).
    void init_sample (long len, long guard_before, long guard_after, int nbr_levels,
                      const double impulse[], int impulse_len);
    // Appends samples to level 0; builds the pyramid when the last one arrives. Samples past the
    // sample length, and calls on a complete table, are ignored.
    void fill_sample (const float data[], long nbr_spl);
    void check_sample_and_build_mip_map ();

    bool is_ready () const noexcept
    {
        return _nbr_levels > 0 && _len >= 0 && _filled == _len;
    }
    int          get_nbr_levels () const noexcept { return _nbr_levels; }
    long         get_sample_len () const noexcept { return long (_len); }
    long         get_lev_len (int level) const noexcept { return long ((_len + (int64_t (1) << level) - 1) >> level); }
    const float* use_level (int level) const noexcept { return _level_arr[size_t (level)]._start; }
    long         get_guard_before () const noexcept { return long (_guard_before); }
    long         get_guard_after () const noexcept { return long (_guard_after); }
    // How many samples on each side of a level its guards hold as copies of the samples one
    // period away (a looping table's built level whose guards the build copied): a read near
    // either end then reads the same values unwrapped as wrapped. 0 for any other level.
    long         get_periodic_guard (int level) const noexcept { return long (_level_arr[size_t (level)]._periodic); }

    // The sample is one period of a periodic signal; set before init_sample.
    bool _loop_flag = false;

private:
    struct Level
    {
        std::vector<float, fstb::AllocAlign<float, 16>> _data;
        float*             _start = nullptr;
        int64_t            _periodic = 0; // get_periodic_guard
    };

    std::vector<Level> _level_arr;
    std::vector<float> _filter;
    int64_t _len          = -1;
    int64_t _guard_before = 0;
    int64_t _guard_after  = 0;
    int64_t _filled       = 0;
    int32_t _nbr_levels   = 0;
};

} // namespace rsplold
