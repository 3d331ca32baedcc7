// The waves the unison voices play with "ZIDURE" on, and the ones the voice map draws for them:
// one table for both, so the map shows what plays. Row r (the selected wave) gives per voice
// place j (0 = the outer voices, rising toward the middle) a wave of r's family of 39: r itself
// at j = 0, then its neighbours +1, -1, +2, -2, ... wrapping inside the family, so the voices
// spread over related timbres and the middle ones stray furthest.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kZidureWaves = 312;
inline constexpr int kZidurePlaces = 26;
inline constexpr int kZidureFamily = 39;

extern const std::array<std::array<uint16_t, kZidurePlaces>, kZidureWaves> OSC_ZIDURE_DISTRIBUTION;

// The wave voice v of `count` plays (or is drawn with) when wave r is selected: row r at place
// j = clamp(min(v, count - 1 - v), 0, 25); r itself for a count of 0 or less or an r outside
// the table.
int SORBEL_zidure_wave (int r, int v, int count) noexcept;
