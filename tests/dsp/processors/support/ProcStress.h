// Stress run shared by the processor tests: random extreme parameter values on blocks of varying
// length, with clear requests, over a fixed input.
#pragma once

#include "dsp/processors/support/ProcDriver.h"

#include <functional>
#include <random>

namespace ziv::test
{

// Uniform noise in [-amp, amp) from a seeded Mersenne twister.
inline Sig make_uniform_noise (int len, unsigned seed, float amp = 0.5f)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-amp, amp);
    Sig v (static_cast<size_t> (len));
    for (auto& x : v)
        x = dist (gen);
    return v;
}

struct StressCfg
{
    int nbr_param = 1;   // parameters are drawn from [0, nbr_param)
    unsigned seed = 1;   // seeds the parameter draws
    int nbr_blk = 1500;
    int clear_every = 300; // a clear request every so many blocks; 0: none
};

// Called after each block with its index, the parameter set and the outputs so far; false stops.
using StressCheck = std::function<bool (int blk, int index, const std::vector<Sig>& out)>;

// Feeds in (at least 64 samples per channel) in blocks of 1 to 64 samples. Before each block one
// parameter gets 1, 0 or a random value in turn. Returns the outputs.
inline std::vector<Sig> run_random_extremes (BlockDriver& drv, const std::vector<Sig>& in, const StressCfg& cfg,
                                             const StressCheck& check = {})
{
    std::vector<Sig> out;
    std::mt19937 gen (cfg.seed);
    std::uniform_real_distribution<float> dist (0, 1);
    for (int b = 0; b < cfg.nbr_blk; ++b)
    {
        const int idx = int (dist (gen) * (float (cfg.nbr_param) - 0.01f));
        drv.set_nrm (idx, (b % 3 == 0) ? 1.0f : ((b % 3 == 1) ? 0.0f : dist (gen)));
        if (cfg.clear_every > 0 && b % cfg.clear_every == 0)
            drv.request (false, true);
        drv.run_block (in, 0, 1 + b % 64, out);
        if (check && ! check (b, idx, out))
            break;
    }
    return out;
}

} // namespace ziv::test
