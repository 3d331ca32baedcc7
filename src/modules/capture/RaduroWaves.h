// The 39 single-cycle waveforms of the Raduro 2 oscillator: their 2048-sample frames, and the
// mip-mapped tables and interpolation kernels built from them once per process and shared
// read-only by every Raduro 2 module.
#pragma once

#include "dsp/foundation/rsplold/InterpPack.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"

#include <array>
#include <vector>

class fast_Bezier;

namespace sorbel::capture
{
inline constexpr int kRaduroWaves = 39;
inline constexpr int kRaduroFrameLength = 2048;

// Frame of waveform k (0..38), read through `curves` for the shape-built ones (24..27, 31..34).
std::vector<float> make_raduro_frame (int k, fast_Bezier& curves);

struct RaduroWaveTables
{
    std::array<rsplold::MipMapFlt, kRaduroWaves> tables;
    rsplold::InterpPack pack;
};

// Built on first use (with `curves` when not null, else with curve tables of its own); later
// calls return the same tables.
const RaduroWaveTables& raduro_wave_tables (fast_Bezier* curves);
}
