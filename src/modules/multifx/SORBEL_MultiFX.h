// The multi-effect of effect type 22 ("SORBEL FX"): one stereo effect playing one of 14 kinds at a
// time. Every kind reads the same controls ("FREQ" stream, a selector of 12 states, the VAR,
// STEREO and INV switches); the frame around them provides the on/off fade, 64-sample chunks, a
// 25 ms crossfade through the dry signal whenever the setting changes, a soft output limiter and
// the level and dry/wet stage.
#pragma once

#include "modules/multifx/SORBEL_ZIV_DELAY.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KQ_ColorMe;
class KQ_FrequencyShifter;
class KQ_Squeezer;
class SORBEL_ZIV_ParametricEQ;
class SORBEL_ZIV_MIX_EQ;
class SORBEL_ZIV_SUB;
class SORBEL_ZIV_A_FLANGE;
class SORBEL_ZIV_N_PHASE;
class SORBEL_ZIV_I_COMB;
class SORBEL_ZIV_PHASE_CELL;
class SORBEL_ZIV_DECIMATE;
class SORBEL_ZIV_RECTIFY;
class SORBEL_ZIV_TREMOLO;
class SORBEL_ZIV_ZERO;

class SORBEL_MultiFX
{
public:
    enum Kind
    {
        BELL = 0, FREQ_SHIFT, SUB, SYLAB, A_FLANGE, N_PHASE, I_COMB, PHASE_CELL,
        MIX_EQ, DECIMATE, RECTIFY, SQUEEZER, TREMOLO, ZERO, kKindCount
    };
    enum CrossfadeState { idle = 0, fading_out = 1, fading_in = 2 };

    static constexpr int kFrequencyShifters = 9; // one stereo shifter + four voice pairs
    static constexpr int kVowelFilters = 2;
    static constexpr int kBellBands = 4;
    static constexpr int kScratchBuffers = 14;

    // sampleRate in Hz (below 2000, or not finite: 44100); maxBlock: the longest call (at least
    // 64). Allocates everything the processing will use.
    SORBEL_MultiFX (double sampleRate, int64_t maxBlock);
    ~SORBEL_MultiFX();
    SORBEL_MultiFX (const SORBEL_MultiFX&) = delete;
    SORBEL_MultiFX& operator= (const SORBEL_MultiFX&) = delete;

    // Re-tunes for a new rate (Hz; floored as above): rebuilds the rate-dependent parts, then
    // clears. Does nothing at the rate in use. Allocates: never from the audio thread.
    void set_Samplerate (double sampleRate);

    // Clears every kind, the buffers and the crossfade (no current setting); keeps the on/off
    // fade position. Allocates nothing.
    void Clear_Buffers();

    // n samples (1..maximum block) in place on left/right. kind 0..13; freq, level and dryWet are
    // streams (values, stride; stride 0 = one value for the call, null = absent); selector 0..11
    // (clamped). Control values outside 0..1 are clamped and values that are not finite count as
    // 0; an absent level or dry/wet counts as 1. A kind outside 0..13, a null channel or a count
    // outside 1..maximum block changes nothing.
    void filter (float* left, float* right, int kind, const float* freq, int64_t freqStride, int selector,
                 bool var, bool stereo, bool inv, const float* level, int64_t levelStride,
                 const float* dryWet, int64_t dryWetStride, bool enable, int64_t n);

    // Position of the on/off fade, 0..1; the slot counts as active above 1e-6.
    float get_enable_gain() const noexcept { return enable_gain; }
    double get_sample_rate() const noexcept { return sample_rate; }
    int64_t get_max_block() const noexcept { return max_block; }

    // The setting playing and the one waiting for the crossfade (-1: none).
    int get_current_kind() const noexcept { return current.kind; }
    int get_current_selector() const noexcept { return current.selector; }
    int get_pending_kind() const noexcept { return pending.kind; }
    int get_pending_selector() const noexcept { return pending.selector; }
    int get_crossfade_state() const noexcept { return crossfade_state; }
    float get_crossfade_position() const noexcept { return crossfade_position; }

    // The processors and kind objects, for inspection.
    const KQ_FrequencyShifter& get_frequency_shifter (int i) const noexcept { return *shifters[(size_t) i]; }
    const KQ_ColorMe& get_vowel_filter (int i) const noexcept { return *vowels[(size_t) i]; }
    const KQ_Squeezer& get_squeezer (int i) const noexcept { return *squeezers[(size_t) i]; }
    const SORBEL_ZIV_ParametricEQ& get_bell_band (int i) const noexcept { return *bell[(size_t) i]; }
    const SORBEL_ZIV_SUB& get_sub() const noexcept { return *sub; }
    const SORBEL_ZIV_MIX_EQ& get_mix_eq() const noexcept { return *mix_eq; }
    const SORBEL_ZIV_A_FLANGE& get_a_flange() const noexcept { return *a_flange; }
    const SORBEL_ZIV_I_COMB& get_i_comb() const noexcept { return *i_comb; }
    const SORBEL_ZIV_DECIMATE& get_decimate() const noexcept { return *decimate; }
    const SORBEL_ZIV_RECTIFY& get_rectify() const noexcept { return *rectify; }
    const SORBEL_ZIV_TREMOLO& get_tremolo() const noexcept { return *tremolo; }
    const SORBEL_ZIV_ZERO& get_zero() const noexcept { return *zero; }
    const SORBEL_ZIV_DELAY& get_shift_delay() const noexcept { return shift_delay; }

private:
    struct Setting
    {
        int kind = -1;
        int selector = -1;
        bool var = false, stereo = false, inv = false;
        bool operator== (const Setting&) const = default;
    };
    // A cleaned "FREQ" stream for one chunk: values 0..1, null when absent.
    struct Control
    {
        const float* data = nullptr;
        int64_t stride = 0;
        bool present() const noexcept { return data != nullptr; }
        bool per_sample() const noexcept { return stride != 0; }
        float at (int64_t i) const noexcept { return data == nullptr ? 0.0f : data[stride != 0 ? i : 0]; }
    };

    void create_Legacy_FX();
    void clear_kind (int kind);
    void clear_crossfade() noexcept;

    void filter_INTERNAL (float* left, float* right, const Setting& request, const float* freq, int64_t freqStride,
                          const float* level, int64_t levelStride, const float* dryWet, int64_t dryWetStride, int64_t n);
    void filter_INTERNAL_SINGLE (float* left, float* right, const Setting& s, const Control& x, const float* level,
                                 int64_t levelStride, const float* dryWet, int64_t dryWetStride, int64_t n);
    void fade_out_step (float* left, float* right, int64_t n);
    void fade_in_step (float* left, float* right, int64_t n);

    // The kinds played by the frame's own processors.
    void filter_BELL (float* left, float* right, const Control& x, const Setting& s, int64_t n);
    void filter_FREQ_SHIFT (float* left, float* right, const Control& x, const Setting& s, int64_t n);
    void filter_SYLAB (float* left, float* right, const Control& x, const Setting& s, int64_t n);
    void filter_SQUEEZER (float* left, float* right, const Control& x, const Setting& s, int64_t n);
    void bell_design (float baseFreq, const Setting& s) noexcept;

    // A scratch array of 64 floats.
    float* scratch (int i) noexcept { return scratch_memory.data() + (size_t) i * 64; }

    float enable_gain = 0.0f;
    double sample_rate = 44100.0;
    int64_t max_block = 64;
    int64_t chunk_length = 64;
    Setting current, pending;
    int crossfade_state = idle;
    float crossfade_position = 1.0f;
    double position = 1.0;                  // the crossfade position, kept in double while it runs

    std::vector<float> chunk_dry_left, chunk_dry_right;
    std::vector<float> enable_dry_left, enable_dry_right;
    std::vector<float> scratch_memory;      // kScratchBuffers x 64
    std::vector<float> control_memory;      // the cleaned "FREQ" of a chunk

    std::array<std::unique_ptr<KQ_ColorMe>, kVowelFilters> vowels;
    std::array<std::unique_ptr<KQ_FrequencyShifter>, kFrequencyShifters> shifters;
    std::array<std::unique_ptr<SORBEL_ZIV_ParametricEQ>, kBellBands> bell;

    SORBEL_ZIV_DELAY shift_delay;
    std::array<float, 16> shift_allpass {}; // per channel: input and output of four stages

    float bell_cache_freq = -100000.0f;
    int bell_cache_key = -1;

    std::unique_ptr<SORBEL_ZIV_SUB> sub;
    std::unique_ptr<SORBEL_ZIV_A_FLANGE> a_flange;
    std::unique_ptr<SORBEL_ZIV_N_PHASE> n_phase;
    std::unique_ptr<SORBEL_ZIV_I_COMB> i_comb;
    std::unique_ptr<SORBEL_ZIV_PHASE_CELL> phase_cell;
    std::unique_ptr<SORBEL_ZIV_MIX_EQ> mix_eq;
    std::unique_ptr<SORBEL_ZIV_DECIMATE> decimate;
    std::unique_ptr<SORBEL_ZIV_RECTIFY> rectify;
    std::array<std::unique_ptr<KQ_Squeezer>, 2> squeezers;
    std::unique_ptr<SORBEL_ZIV_TREMOLO> tremolo;
    std::unique_ptr<SORBEL_ZIV_ZERO> zero;
};
