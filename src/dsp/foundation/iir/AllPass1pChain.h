// One channel's chain of first-order all-pass stages (c + z^-1) / (1 + c z^-1).
#pragma once

#include <cstddef>
#include <vector>

namespace ziv::dsp::iir
{

class AllPass1pChain
{
public:
    struct Stage
    {
        float _coef = 0; // all-pass coefficient, -1 .. 1
        float _mem  = 0; // the stage's last output
    };

    // Allocates room so that set_length up to n never allocates.
    void  reserve (int n) { _stage_arr.reserve (size_t (n)); }
    // Keeps the first stages; stages added at the end start with coefficient 0 and memory 0.
    void  set_length (int n) { _stage_arr.resize (size_t (n < 0 ? 0 : n)); }
    int   get_length () const noexcept { return int (_stage_arr.size ()); }

    Stage&       stage (int i) noexcept       { return _stage_arr[size_t (i)]; }
    const Stage& stage (int i) const noexcept { return _stage_arr[size_t (i)]; }
    void  set_coef (int i, float c) noexcept { _stage_arr[size_t (i)]._coef = c; }
    void  set_coef_all (float c) noexcept    { for (auto& s : _stage_arr) s._coef = c; }

    // Last input of the chain.
    float _mem_in = 0;

    float process_sample (float x) noexcept
    {
        float u = x;
        float q = _mem_in;
        _mem_in = x;
        for (auto& s : _stage_arr)
        {
            const float y = s._coef * (u - s._mem) + q;
            q       = s._mem;
            s._mem  = y;
            u       = y;
        }
        return u;
    }
    void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        for (int i = 0; i < nbr_spl; ++i)
            dst[i] = process_sample (src[i]);
    }
    void clear_buffers () noexcept
    {
        _mem_in = 0;
        for (auto& s : _stage_arr)
            s._mem = 0;
    }

private:
    std::vector<Stage> _stage_arr;
};

} // namespace ziv::dsp::iir
