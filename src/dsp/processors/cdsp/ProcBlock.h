// Block handling shared by the effect processors: work-buffer sizing, splitting long host blocks
// into pieces that fit the work buffers, and filling the outputs a processor does not compute.
#pragma once

#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/piapi/ProcInfo.h"

#include <algorithm>
#include <cstddef>

namespace ziv::pi::cdsp
{

// Length in samples of a work buffer for blocks of up to max_len samples (max_len >= 1):
// a multiple of 4, so the vector kernels can run over it whole.
constexpr size_t work_buf_len (int max_len) noexcept
{
    return size_t ((max_len + 3) & ~3);
}

// Calls fnc (pos, len) over [0, nbr_spl) in consecutive pieces of at most max_len samples.
template <class F>
void for_each_piece (int nbr_spl, int max_len, F&& fnc)
{
    for (int pos = 0; pos < nbr_spl; pos += max_len)
        fnc (pos, std::min (nbr_spl - pos, max_len));
}

// Copies output 0 to the outputs from index first on (the host may ask for more outputs than
// the processor computes). The host's buffers carry no alignment promise: plain kernel.
inline void copy_to_extra_outputs (const piapi::ProcInfo& proc, int first, int nbr_spl) noexcept
{
    for (int c = first; c < proc.nbr_chn_out; ++c)
        dsp::mix::Fpu::copy_1_1 (proc.dst_arr[c], proc.dst_arr[0], nbr_spl);
}

} // namespace ziv::pi::cdsp
