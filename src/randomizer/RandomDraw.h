// The randomizer's source of values: every value is a hash of (seed, category, parameter name,
// draw number), so one seed code always names one patch, and locking, adding or reordering
// parameters never moves the value any other parameter gets.
#pragma once

#include <cstdint>
#include <cstring>

namespace sorbel::random
{
inline constexpr int kCategories = 9; // 0 .. 8
inline constexpr uint64_t kSeedMask = 0xFFFFFFFFFFull;

enum Category : int
{
    bass_low = 0, bass_electro, bass_fx, lead, pluck, pad, key, sfx, arpeggio
};

// "Bass Low" .. "Arpeggio"; null outside 0 .. 8.
const char* category_name (int category) noexcept;

// Final mix of a 64-bit value: every input bit reaches every output bit.
constexpr uint64_t mix64 (uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// FNV-1a of a zero-terminated text.
constexpr uint64_t name_hash (const char* text) noexcept
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (; text != nullptr && *text != 0; ++text)
    {
        h ^= (uint8_t) *text;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A number in [0, 1) for draw `k` of the parameter named by `nameHash`. Only the seed's low 40
// bits count.
inline double draw (uint64_t seed, int category, uint64_t nameHash, int k) noexcept
{
    uint64_t h = mix64 ((seed & kSeedMask) ^ 0x5EED5EED00000000ull);
    h = mix64 (h ^ mix64 ((uint64_t) (uint32_t) category + 0x9E3779B97F4A7C15ull));
    h = mix64 (h ^ nameHash);
    h = mix64 (h ^ ((uint64_t) (uint32_t) k * 0xD6E8FEB86659FD93ull));
    return (double) (h >> 11) * (1.0 / 9007199254740992.0);
}

// A 64-bit value for seeding other generators (the estimator's, the shape generator's).
inline int64_t draw_seed (uint64_t seed, int category, uint64_t nameHash, int k) noexcept
{
    const double u = draw (seed, category, nameHash, k);
    uint64_t bits = 0;
    std::memcpy (&bits, &u, sizeof (bits));
    return (int64_t) (mix64 (bits ^ (seed & kSeedMask)) & 0x7FFFFFFFFFFFFFFFull);
}

// The seed after stepping: +1 (or -1 backwards), kept within 40 bits.
constexpr uint64_t step_seed (uint64_t seed, bool backwards) noexcept
{
    return (backwards ? seed - 1 : seed + 1) & kSeedMask;
}
}
