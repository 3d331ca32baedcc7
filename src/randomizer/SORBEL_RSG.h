// The random shape generator: sets of shapes drawn from a seed, made from reference oscillators,
// fitted to the waves of a wave library, or built by simple named procedures.
//
// Every shape it makes holds exactly (point count - 1) segments laid end to end, x rising strictly
// from 0 to 1, every value within the options' range, the same for the same options, seed and
// library.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class NIRD_SHAPE_Store;

class SORBEL_RSG
{
public:
    // Forty fields in a fixed order; callers fill every one. Fields marked "carried" are accepted
    // and kept with the record but shape nothing the generator makes.
    struct OPTIONS
    {
        int32_t shape_count = 1;       //  1: shapes to make (at least 1, at most kMaxShapes)
        int32_t point_count = 65;      //  2: points per shape, segments + 1 (2 .. 4096)
        int32_t type = 1;              //  3: generator type (see Type)
        int32_t single_cycle = 0;      //  4: carried
        int32_t vary = 0;              //  5: 1: procedures draw their parameters from the seed,
                                       //     0: they use their plain form
        int32_t symmetry = 0;          //  6: 1: the second half mirrors the first (y(x) = y(1 - x));
                                       //     other values: as made
        int32_t carried7 = 1;          //  7: carried
        float range_low = 0.0f;        //  8: lowest value (0 .. 1)
        float range_high = 1.0f;       //  9: highest value (0 .. 1)
        float carried10 = 0.65f;       // 10 .. 19: carried
        float carried11 = 1.0f;
        float carried12 = 0.65f;
        float carried13 = 0.65f;
        float carried14 = 0.55f;
        float carried15 = 1.0f;
        float carried16 = 0.0f;
        float carried17 = 0.65f;
        float carried18 = 1.0f;
        float carried19 = 0.0f;
        int32_t carried20 = 0;         // 20: carried
        bool curved = false;           // 21: segments follow the curve between their points
                                       //     (a fitted control each); false: straight segments
        bool carried22 = false;        // 22, 23: carried
        bool carried23 = false;
        bool normalise = true;         // 24: the shape is stretched to fill low .. high exactly;
                                       //     false: the wave's own -1 .. 1 maps onto low .. high
        float phase = 0.0f;            // 25: phase offset in cycles (reference and library waves)
        int32_t reference_wave = 1;    // 26: reference oscillator (see Reference)
        int32_t library_wave = -1;     // 27: wave of the library, -1: drawn from the seed
        int32_t carried28 = -1;        // 28: carried
        float carried29 = 0.35f;       // 29, 30: carried
        float carried30 = 1.0f;
        bool uneven = false;           // 31: inner points move off the even grid by up to 40 %
                                       //     of the spacing (drawn from the seed)
        int32_t carried32 = 11;        // 32, 33: carried
        int32_t carried33 = 11;
        float carried34 = 0.0f;        // 34, 35: carried
        float carried35 = 1.0f;
        bool carried36 = false;        // 36: carried
        float carried37 = 1.0f;        // 37, 38: carried
        float carried38 = 1.0f;
        bool carried39 = true;         // 39, 40: carried
        bool carried40 = true;
    };

    struct OSCILLATOR_LIBRARY
    {
        const float* waves = nullptr;  // wave after wave
        int32_t wave_count = 0;
        int32_t samples_per_wave = 0;
    };

    // Generator types. 1 and 20 are reference oscillators, 6 to 8 fits of a library wave (type 3
    // without a library); every other value is one of the procedures, taken in turn by its value.
    enum Type : int32_t
    {
        random_walk = 0,     // a smoothed random walk
        reference = 1,       // reference oscillator of field 26
        random_steps = 2,    // held random levels joined by short ramps
        smooth_random = 3,   // random knots joined by cosine easing
        harmonics = 4,       // a sum of sine partials
        exponential = 5,     // an exponential fall from the top to the bottom
        library_fit = 6,     // a library wave on evenly spaced points
        library_adaptive = 7,// a library wave with points gathered where it bends
        library_straight = 8,// a library wave on evenly spaced points, straight segments
        fm_sine = 9,         // a sine phase-modulated by a sine of a whole-number ratio
        pulse_train = 10,    // pulses of random width
        folded_sine = 11,    // a sine driven into a wave folder
        chebyshev = 12,      // a Chebyshev polynomial of a sine
        bounce = 13,         // rectified sine arches of falling height
        saw_stack = 14,      // saws of several ratios added
        stair_ramp = 15,     // a rising ramp quantised to a few steps
        noise_burst = 16,    // random values under a falling envelope
        saturated_sine = 17, // a sine through a tanh drive
        random_lines = 18,   // a line through a few random corners
        sync_sweep = 19,     // a sine hard-synced to the cycle
        reference_set = 20   // reference oscillators as type 1
    };

    enum Reference : int32_t
    {
        sine = 1, triangle, saw_up, saw_down, square, pulse, rectified_sine, parabola,
        kReferenceCount = 8
    };

    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 4096;
    static constexpr int kMaxShapes = 64;

    // A list of new stores owned by the caller, options.shape_count of them.
    static std::vector<NIRD_SHAPE_Store*> generate (const OPTIONS& options, int64_t seed,
                                                     const OSCILLATOR_LIBRARY* library);

    // Reference shapes: options.shape_count of them, shape k the reference wave of field 26
    // advanced by k (so a set walks through the oscillators); with a library, its wave of
    // field 27 (or one drawn from `random`) in place of the reference oscillators.
    static std::vector<NIRD_SHAPE_Store*> generate_reference_oscillators (const OPTIONS& options,
                                                                          juce::Random& random,
                                                                          const OSCILLATOR_LIBRARY* library);

    // The options after the generator's limits: counts in range, the range ordered within 0 .. 1,
    // floats that are not finite at their defaults.
    static OPTIONS normalised (const OPTIONS& options);

    // Value in -1 .. 1 of reference oscillator `wave` at phase x (cycles).
    static float reference_value (int32_t wave, double x) noexcept;
};
