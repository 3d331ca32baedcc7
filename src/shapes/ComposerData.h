// The composer record of the pattern grid: one pattern number turned into 21 composer parameters
// and up to 32 step levels, reproducibly, through the arithmetic of juce::Random. Built, used and
// dropped by one call on the curve thread; never shared or stored.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Draws of juce::Random the composer uses beyond the class's own: a byte (bits 40..47 of the new
// 48-bit state), the top bit (47), the top two bits (46..47) and the top ten bits (38..47).
namespace zeph
{
void warm_up (juce::Random& r) noexcept;                        // 17 discarded draws
void seed_warm (juce::Random& r, int64_t seed) noexcept;        // setSeed, then the warm-up
inline int byte_draw (juce::Random& r) noexcept { return (int) ((uint32_t) r.nextInt() >> 24); }
inline int top_bit (int draw) noexcept { return (int) ((uint32_t) draw >> 31); }
inline int top_two_bits (int draw) noexcept { return (int) ((uint32_t) draw >> 30); }
inline int top_ten_bits (int draw) noexcept { return (int) ((uint32_t) draw >> 22); }
// juce::Random::nextInt (n) applied to a draw already made.
inline int below (int draw, int n) noexcept { return (int) (((uint64_t) (uint32_t) draw * (uint64_t) n) >> 32); }
// Remainder that is never negative, for indexes.
inline int index_mod (int64_t v, int n) noexcept { return (int) (((v % n) + n) % n); }
// A parameter read as a level 0..1: its low 8 bits / 255.
inline float byte_level (int32_t v) noexcept { return (float) (v & 255) / 255.0f; }
}

class ZEPH_COMPOSER_SG_DATA
{
public:
    enum Param
    {
        STEPS = 0, HITS, ROTATE, DEPTH, SMOOTH, LOW, HIGH, RISE, GATE, FALL, BEND, BEND_MODE,
        GATE_SPREAD, GATE_SEED,
        kParams = 21 // 14..20 are drawn and copied, never read
    };
    static constexpr int kMaxSteps = 32;

    // Step counts by index (30 entries, then two zeros) and the draw range of each parameter.
    static const int32_t STEP_CLOSEST[32];
    static const int32_t STEP_ALL[32];
    static const int32_t INT_RANGE[kParams];

    bool LOCK[kParams] {};
    int32_t LOCKED_VALUE[kParams] {};
    int32_t RANDOM_VALUE[kParams] {};
    float STEP_VALUE[kMaxSteps] {};
    int32_t VAVU = 0;
    juce::Random RANDOM_PARAMS { 0 }, RANDOM_CURVE { 0 }, RANDOM_STEPS { 0 }, RANDOM_GATE { 0 };
    int32_t STEP_SEED_OFFSET = -1;
    int32_t CURVE_SEED_OFFSET = -1;
    int32_t GATE_SEED_OFFSET = -1;

    explicit ZEPH_COMPOSER_SG_DATA (int seed, bool unused = false);

    int32_t value (int k) const noexcept { return LOCK[k] ? LOCKED_VALUE[k] : RANDOM_VALUE[k]; }
    void lock (int k, int32_t v) noexcept { LOCK[k] = true; LOCKED_VALUE[k] = v; }
    // Clears every lock, then locks the full output range and switches the gate variation off.
    void lock_defaults() noexcept;

    // The step count the current STEPS value names, and the hit count clamped to 1..32 and to it.
    int step_count() const noexcept;
    int hit_count() const noexcept;

    // Recomputes STEP_VALUE from STEPS, HITS and DEPTH's lock with the step generator seeded from
    // VAVU + offset (or VAVU + STEP_SEED_OFFSET while DEPTH is locked and that offset is set).
    void init_Slot_Step_Value_ONE (int offset);

    // The hit list: exactly `hits` ones spread as evenly as integer steps allow over `steps`
    // entries (1 <= hits <= steps <= 32), written to out[0 .. steps - 1].
    static void spread_hits (int steps, int hits, uint8_t* out) noexcept;

private:
    void draw_parameters();
};
