// Plain oversampled blocks of several table readers rendered side by side: every reader reads its
// table as interpolate_block does, and the half-band decimators of four readers run in the lanes
// of one vector, so the decimation costs a quarter of four separate runs.
#pragma once

#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

namespace rsplold
{

// The longest block render_plain_group takes.
inline constexpr int kPlainGroupMaxBlock = 64;

// Renders n (1..kPlainGroupMaxBlock) samples for each of `count` readers in their steady state
// (ResamplerFltPhaseWarp::is_plain_steady), from states[k] into dst[k], advancing states[k]; all
// readers share the 12-tap kernel of `pack` (their readers' plain_pack ()). The samples and end
// states equal what interpolate_block gives for each reader on its own, bit for bit, except on the
// fused multiply-add path (below), where they differ in their last bits. dst buffers need no
// alignment.
// The path is the processor's (kernel_path, KernelPath.h): with AVX and FMA the fused multiply-add
// path, with AVX alone the 256-bit one, else the 4-wide one.
void render_plain_group (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                         float* const dst[], int count, long n) noexcept;
// The three paths, for comparisons. The 4-wide one runs on every x86-64 processor. The 256-bit
// one (AVX only) runs eight decimators in one pass and gives the same samples to the bit. The
// fused multiply-add one (AVX and FMA only) also reads the kernel with fused multiply-adds: its
// samples differ from the 4-wide ones in their last bits.
void render_plain_group_sse2 (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                              float* const dst[], int count, long n) noexcept;
void render_plain_group_avx (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept;
void render_plain_group_fma (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                             float* const dst[], int count, long n) noexcept;
// The fused path with its reads' position shifts in either form: bmi2 those of BMI2 (where the
// processor has it: bmi2_runs, KernelPath.h), else the plain ones; the same samples to the bit.
// render_plain_group_fma takes BMI2's where they run.
void render_plain_group_fma_shifts (const InterpPackPhaseWarp& pack, ResamplerFltPhaseWarp::PlainState* const states[],
                                    float* const dst[], int count, long n, bool bmi2) noexcept;

// The decimators alone: four decimators (state[k], coefficients coef) in the lanes of one vector,
// each taking 2 n samples from src[k] and writing n to dst[k]. Equals Downsampler2Flt's
// downsample_block per decimator bit for bit.
void downsample_block_x4 (const float coef[7], Downsampler2Flt::State* const state[4], const float* const src[4],
                          float* const dst[4], long n) noexcept;

// The decimators of `count` readers (states[k], the standard coefficients), each taking 2 n
// (n at most kPlainGroupMaxBlock) samples from src[k] and writing n to dst[k]: eight side by side
// where the processor runs AVX, else four (two left take a pass of two where AVX runs), a last one
// alone on its own. Equals downsample_block
// per decimator bit for bit.
void downsample_group (Downsampler2Flt::State* const states[], const float* const src[], float* const dst[], int count,
                       long n) noexcept;

} // namespace rsplold
