// Shared fixtures of the mixing-kernel tests: aligned buffer sets filled with reproducible noise.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <cstdint>
#include <vector>

namespace mix_test
{

using AlignedVec = std::vector<float, fstb::AllocAlign<float, 16>>;

// Four outputs and four inputs of up to 4 * max_spl floats each (room for 4-channel frames),
// plus a canary zone after each, all 16-byte aligned at `offset` floats from the allocation.
struct BufSet
{
    static constexpr int kNbr = 4;
    static constexpr int kGuard = 8;

    BufSet (int max_spl, int offset = 0, uint32_t seed = 1) : _len (4 * max_spl + kGuard), _offset (offset)
    {
        for (int k = 0; k < kNbr; ++k)
        {
            _o_store[k].resize (size_t (_len + offset));
            _i_store[k].resize (size_t (_len + offset));
            o[k] = _o_store[k].data () + offset;
            i[k] = _i_store[k].data () + offset;
        }
        randomise (seed);
    }

    void randomise (uint32_t seed)
    {
        uint32_t s = seed * 2654435761u + 12345u;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return float (int32_t (s >> 8) - (1 << 23)) / float (1 << 23); // -1 .. 1
        };
        for (int k = 0; k < kNbr; ++k)
            for (int j = 0; j < _len; ++j)
            {
                o[k][j] = next ();
                i[k][j] = next ();
            }
    }

    std::vector<float> snapshot_out (int k) const { return std::vector<float> (o[k], o[k] + _len); }

    int _len;
    int _offset;
    float* o[kNbr] {};
    float* i[kNbr] {};
    AlignedVec _o_store[kNbr];
    AlignedVec _i_store[kNbr];
};

} // namespace mix_test
