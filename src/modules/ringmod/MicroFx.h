// The per-oscillator micro-filter that the curve modes pick per voice. Types, by their curve-mode
// names: 12 "LPF", 13 "HPF", 14 "BPF" (state-variable filters at multiples of the oscillator's
// frequency), 15..19 the vowel filters ("O-A-I", "OU-A-E", "OU-E-I", "O-E-A", "OU-A-I": three
// formant resonators gliding through three vowels), 20 "Bass XO" (the voice's low band taken out
// around its fundamental), 27 "Fold 2" (a sine folder followed by a low-pass that tracks the pitch).
// 21..26 are the formant types: three formant resonators gliding through three vowels, placed
// relative to a base of 440 Hz (a base above or below moves them by a quarter of its interval, as
// a smaller or larger tract would), so at the base of 440 that the render core's formant stage
// gives them a vowel stays the same vowel across the keyboard. "Hollow" (21) and "Hollow 2" (22)
// filter the tone itself through the dark vowels; "Rectify" (23: half-wave), "Rectify 2" (24:
// full-wave), "Rectify 3" (25: uneven halves) and "Fold" (26: a sine folder) first enrich it. The
// position 0..1 moves each type through its range; the per-sample amount blends the filtered
// signal into the input, and an amount of 0 passes the input bit for bit. Any other type passes
// the input unchanged. A type change crossfades from the old filter to the new one over 0.01 s.
#pragma once

#include <cstdint>
#include <memory>

struct SORBEL_MicroFX_MONO
{
    static constexpr int kHistory = 8251;
    static constexpr int kFirstType = 21; // the formant types, which the render core's formant stage
    static constexpr int kLastType = 26;  // plays in modes 0, 2 and 4 at the base frequency
    static constexpr float kFormantBase = 440.0f;
    static constexpr int kFirstDesigned = 12; // every type with a filter of its own: 12..27
    static constexpr int kLastDesigned = 27;

    double rate = 44100.0;
    int length = 441;              // type crossfade, samples (0.01 s)
    float step = 1.0f / 221.0f;    // 1 / (0.005 s in samples): the position's smoothing step
    int index[2] = { -1, -1 };     // [0] the type playing, [1] the one fading out; -1 = none yet
    float gain[2] = { 0.5f, 0.5f }; // weights of the two during a crossfade
    float position = 0.5f;         // smoothed position 0..1
    float state[2][8] = {};        // filter state of each of the two
    // Input history of the state record; no current type reads or writes it. It has no default
    // value, and clear() writes it only when marked dirty, so that a pool from make_pool stays on
    // uncommitted zero pages and an instance holds no resident memory for it (value-initialise a
    // lone record: `SORBEL_MicroFX_MONO m {}`). Whatever writes into it sets history_dirty.
    bool history_dirty = false;
    float history[kHistory];

    // `count` records with zeroed histories, in zero pages that stay uncommitted until written;
    // each record then takes its rate with set_rate. Throws std::bad_alloc.
    struct PoolFree
    {
        int count = 0;
        void operator() (SORBEL_MicroFX_MONO* pool) const noexcept;
    };
    using Pool = std::unique_ptr<SORBEL_MicroFX_MONO[], PoolFree>;
    static Pool make_pool (int count);

    // r in Hz (44100 for a rate below 2000 or not finite); clears the state.
    void set_rate (double r) noexcept;
    void clear() noexcept;
    // Forgets the type (indices -1, gains 0.5) but keeps the history and filter state: the next
    // call fades in from the dry input.
    void restart() noexcept
    {
        index[0] = index[1] = -1;
        gain[0] = gain[1] = 0.5f;
    }

    // In place on n (<= 64) samples. type: the filter (see above); frequency: the oscillator's
    // frequency, or the formant types' base, in Hz (below 1 or not finite: 440); amount:
    // per-sample wet amounts 0..1 (null: 1); positions: per-sample positions 0..1 (null: the
    // stored position).
    void filter (float* buffer, int n, int type, float frequency, const float* amount,
                 const float* positions) noexcept;

    // Takes `type` as filter's next call would; true when neither it nor the type fading out
    // changes anything, so the call may be left out (the position glide has no effect then).
    // Inline: the render entry asks it of every voice, most of which pass through.
    bool passes_through (int type) noexcept
    {
        if (index[0] != type)
            take_type (type);
        const bool fading = gain[1] > 0.0f;
        return ! designed (index[0]) && ! (fading && designed (index[1]));
    }
    static constexpr bool designed (int type) noexcept { return type >= kFirstDesigned && type <= kLastDesigned; }

private:
    // The type playing (or the dry input after a restart) starts to fade out for `type`.
    void take_type (int type) noexcept;
};
