// The block reads at given phases on each vector path: the harmonic reads
// (ResamplerFltPhaseWarp::read_harm_block; the additive modes read one table at every partial's
// phases, so these reads are their inner loop) and the random-access reads
// (read_phase_block_random_access, which the modes that read the wave at phases of their own
// take once per sample).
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

// read_harm_block_on at the n phases carrier[j] + offset, each taken to its place in the cycle
// as x - floor (x) (0 where that rounds to 1; a value that is not finite stays so): the same
// reads as read_harm_block_on of those phases (the 256-bit paths find them with the positions).
void read_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                                const double carrier[], double offset, float dst[], long n) noexcept;

// The reads of read_harm_block_on and read_harm_offset_block_on added to dst at a gain: dst[i]
// becomes dst[i] + read x gain, a float multiply and an add (a gain of 1 adds the reads as
// they are), in one pass instead of a store of the reads and a second pass over them.
void add_harm_block_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                        const double phases[], float gain, float dst[], long n) noexcept;
void add_harm_offset_block_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                               const double carrier[], double offset, float gain, float dst[], long n) noexcept;

// The reads of count partials (1 to 8) at their phases over m samples (at most 64) added into
// dst: sample by sample, for each partial in order, dst[i] becomes dst[i] + read x gain (the
// partial's gains[i], or gain where gains is null; a float multiply and an add), the read at the
// partial's phase before step i, each phase then stepped by its inc (x + inc, less 1 at or past
// 1) and left where the block ends. The same samples and phases to the bit as stepping each
// phase on its own and adding each partial's add_harm_block_on (or read_harm_block_on times its
// gains) in turn, in one pass with no per-partial set-up, four partials side by side. Only on
// the fused path, for phases and steps inside [0, 1) and tables whose positions doubles hold
// exactly: false otherwise, with nothing read or stepped.
bool add_partials_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmPartial parts[], int count,
                      float dst[], long m) noexcept;

// What add_partials_on found of a list of partials' tables, for a caller that keeps it from one
// block to the next: each partial's table, length and level as they were checked, the kernel's
// records, and the lanes made from them. Where the next list has as many partials reading the
// same tables, bit for bit, through the same records, the lanes serve as they stand instead of
// being checked and gathered again (phases and steps are checked each block). count 0: nothing
// kept.
struct PartialLanes
{
    static constexpr int kMost = 8;
    int           count   = 0;
    const void*   records = nullptr;
    const float*  table[kMost] {};
    int64_t       len_fix[kMost] {};
    int32_t       level[kMost] {};
    double        src_base[2][4] {};    // per quad and lane: the address of the first tap, biased
    double        len_shifted[2][4] {}; // per quad and lane: the length times 2^-level
};

// add_partials_on with the tables' lanes kept in kept (made anew where the tables changed): the
// same sums and phases to the bit.
bool add_partials_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmPartial parts[], int count,
                      float dst[], long m, PartialLanes& kept) noexcept;

// The reads of count copies (1 to 8) of one table at the phases carrier[i] + offset[k] (taken
// into the cycle as read_harm_offset_block_on takes them) over m samples (at most 64) added
// into dst: sample by sample, for each copy in order, dst[i] becomes dst[i] + read x gain[k] (a
// float multiply and an add). The same sums to the bit as each copy's add_harm_offset_block_on
// in turn, from one set-up for all of them. Only on the fused path and for a table whose
// positions doubles hold exactly: false otherwise, with nothing added.
bool add_copies_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                    const double carrier[], const double offset[], const float gain[], int count, float dst[], long m) noexcept;

// add_copies_on of a carrier that is a ramp, carrier[j] = start + j x step for j = 0 .. m - 1 (the
// product and the sum each rounded, or joined in one rounding): such a carrier only rises or
// only falls, so the set-up takes its bounds from its ends instead of a pass over it. The same
// sums to the bit.
bool add_ramp_copies_on (KernelPath path, const InterpFlt<1>& k12, const ResamplerFltPhaseWarp::HarmReadContext& ctx,
                         const double carrier[], const double offset[], const float gain[], int count, float dst[],
                         long m) noexcept;

// Where the random-access reads read: one level of a table through the 24-tap kernel.
struct RandomReadContext
{
    const float* _table   = nullptr; // start of the level
    int32_t      _level   = 0;
    int64_t      _len_fix = 0;       // sample length * 2^32 (level-0 samples)
    int64_t      _wrap    = 0;       // looping tables: the level's length (an index at or past it wraps), else 0
};

// read_phase_block_random_access's reads of n phases (a phase that is not finite reads as 0): the
// 4-wide path reads one at a time, the 256-bit path finds the positions four at a time and reads
// four side by side, the same samples to the bit; machines with fused multiply-adds take the
// 256-bit path too. dst needs no alignment.
void read_random_block_on (KernelPath path, const InterpFlt<2>& k24, const RandomReadContext& ctx, const double phases[],
                           float dst[], long n) noexcept;

} // namespace rsplold
