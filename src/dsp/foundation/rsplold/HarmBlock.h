// The harmonic reads of a block (ResamplerFltPhaseWarp::read_harm_block) on each vector path:
// the additive modes read one table at every partial's phases, so these reads are their inner loop.
#pragma once

#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

namespace rsplold
{

// read_harm at n phases of ctx through the 12-tap kernel k12, on the given path (the caller
// checks kernel_path_runs). The 4-wide and the 256-bit paths give read_harm's samples to the bit;
// the fused multiply-add one differs from them in the last bits. dst needs no alignment.
void read_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                         const double phases[], float dst[], long n) noexcept;

} // namespace rsplold
