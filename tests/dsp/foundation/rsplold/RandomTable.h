// A mip-mapped table of 2048 random samples in -1..1, as the block-read tests read it, and a
// reader started on a table and brought into its steady state.
#pragma once

#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

#include <random>
#include <vector>

namespace rsplold_test
{
inline void fill_random_table (rsplold::MipMapFlt& m, std::mt19937& rng, bool loop)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> w (2048);
    for (auto& v : w)
        v = u (rng);
    m._loop_flag = loop;
    m.init_sample (2048, 80, 80, 12, rsplold::ResamplerFlt::_fir_mip_map_coef_arr, 81);
    m.fill_sample (w.data(), 2048);
}

// r set to read the table at a pitch from a position, one block rendered so that it is in its
// steady state (a level fade done).
inline void start_steady (rsplold::ResamplerFltPhaseWarp& r, const rsplold::MipMapFlt& table,
                          const rsplold::InterpPackPhaseWarp& pack, int64_t pitch, int64_t pos)
{
    r.set_sample (table);
    r.set_interp (pack);
    r.set_pitch (pitch);
    r.clear_buffers();
    r.set_playback_pos (pos);
    float warm[64];
    r.interpolate_block (warm, 64);
}
}
