// A filter that passes its input unchanged; fills a filter slot that does nothing.
#pragma once

#include <algorithm>

namespace ziv::dsp
{

class FilterBypass
{
public:
    float process_sample (float x) const noexcept { return x; }
    void  process_block (float* dst, const float* src, int nbr_spl) const noexcept
    {
        if (dst != src && nbr_spl > 0)
            std::copy_n (src, nbr_spl, dst);
    }
    void  clear_buffers () noexcept {}
};

} // namespace ziv::dsp
