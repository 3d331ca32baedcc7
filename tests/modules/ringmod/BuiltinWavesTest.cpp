// The built-in waves: the reference shapes at their fixed indices, finiteness and peak level,
// and the engine's 2048-sample expansion.
#include "modules/ringmod/WaveLanes.h"
#include "resources/BuiltinWaves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sorbel::resources;

namespace
{
const float* wave (int m) { return builtin_wave_data + (size_t) m * kBuiltinWaveLength; }
}

TEST (BuiltinWaves, ReferenceShapesAtTheirIndices)
{
    const double tau = 2.0 * M_PI;
    for (int i = 0; i < kBuiltinWaveLength; ++i)
    {
        const double x = (double) i / kBuiltinWaveLength;
        const double sine = std::sin (tau * x);
        const double tri = x < 0.25 ? 4 * x : (x < 0.75 ? 2 - 4 * x : 4 * x - 4);
        ASSERT_NEAR (wave (0)[i], sine, 1e-6) << i;
        ASSERT_NEAR (wave (39)[i], sine, 1e-6) << i;
        ASSERT_NEAR (wave (3)[i], tri, 1e-6) << i;
        ASSERT_NEAR (wave (78)[i], 1.0 - 2.0 * x, 1e-6) << i;
    }
    EXPECT_EQ (wave (78)[0], 1.0f);
    EXPECT_GT (wave (0)[1], 0.0f); // rising from 0
}

TEST (BuiltinWaves, EveryWaveIsFiniteWithAPeakOfOne)
{
    for (int m = 0; m < kBuiltinWaveCount; ++m)
    {
        float peak = 0.0f;
        for (int i = 0; i < kBuiltinWaveLength; ++i)
        {
            ASSERT_TRUE (std::isfinite (wave (m)[i])) << m;
            peak = std::max (peak, std::abs (wave (m)[i]));
        }
        EXPECT_NEAR (peak, 1.0f, 1e-5f) << m;
    }
}

TEST (BuiltinWaves, ExpansionInterleavesMidpoints)
{
    std::vector<float> out (2 * 2048);
    sorbel::ringmod::expand_builtin_waves (out.data(), 2);
    for (int i = 0; i < kBuiltinWaveLength; ++i)
    {
        ASSERT_EQ (out[(size_t) (2 * i)], wave (0)[i]);
        ASSERT_FLOAT_EQ (out[(size_t) (2 * i + 1)], 0.5f * (wave (0)[i] + wave (0)[(i + 1) % kBuiltinWaveLength]));
    }
    EXPECT_EQ (out[2048], wave (1)[0]);
}

TEST (BuiltinWaves, TablesBuiltSideBySideEqualTablesBuiltAlone)
{
    // The shared sets build their tables on a few threads; every table, every level with its
    // guards, is what building that wave alone gives.
    for (bool normalised : { true, false })
    {
        // The plain set holds only the waves the engine without unison voices plays.
        const auto& set = sorbel::ringmod::WaveTableSet::builtin (normalised);
        const int count = normalised ? kBuiltinWaveCount : sorbel::ringmod::kPlainSetWaves;
        ASSERT_EQ (set.count(), count);
        std::vector<float> waves ((size_t) kBuiltinWaveCount * 2048);
        sorbel::ringmod::expand_builtin_waves (waves.data(), kBuiltinWaveCount);
        for (int w : { 0, 77, 78, 155, 156, 233, 234, count - 1 })
        {
            if (w >= count)
                continue;
            const sorbel::ringmod::WaveTableSet alone (waves.data() + (size_t) w * 2048, 1, normalised);
            for (int level = 0; level < 12; ++level)
            {
                const long len = alone.table (0).get_lev_len (level);
                const float* a = alone.table (0).use_level (level);
                const float* b = set.table (w).use_level (level);
                for (long i = -8; i < len + 8; ++i)
                    ASSERT_EQ (a[i], b[i]) << normalised << " wave " << w << " level " << level << " at " << i;
            }
        }
    }
}
