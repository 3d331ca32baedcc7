// The built-in single-cycle waves of the oscillator engine: 8 families ("OSC", "SINE", "SAW",
// "SQUARE", "D-BASS", "E-BASS", "BITRED", "VOCAL") of 39 waves, each one cycle of 1024 samples
// starting at phase 0. Generated from tools/waves/waves.txt by tools/waves/make_waves.py.
#pragma once

namespace sorbel::resources
{
inline constexpr int kBuiltinWaveFamilies = 8;
inline constexpr int kBuiltinWavesPerFamily = 39;
inline constexpr int kBuiltinWaveCount = kBuiltinWaveFamilies * kBuiltinWavesPerFamily; // 312
inline constexpr int kBuiltinWaveLength = 1024;

// Wave m occupies [m * kBuiltinWaveLength, (m + 1) * kBuiltinWaveLength).
extern const float builtin_wave_data[kBuiltinWaveCount * kBuiltinWaveLength];
}
