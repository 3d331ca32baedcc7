// Per-oscillator state of the render core's additive, resonator, chaotic, sync and dispersion
// modes (6 to 15). One record per side, voice slot and wave lane, allocated with the module's
// render-core store: a STRING voice carries its 8192-float delay line here, so nothing is ever
// allocated when a mode is selected. Selecting a mode resets only that mode's part.
#pragma once

#include "modules/ringmod/core/PartialSet.h"

#include <array>
#include <cstdint>
#include <limits>

namespace sorbel::ringmod::core
{
// HARMONICS (and SYNC's ratio crossfade): the partial set playing, the one it crossfades from
// after a change of the multipliers, and their amplitude smoothers.
struct PartialRecord
{
    bool initialised = false;
    bool amplitudes_valid = false;
    PartialSet current, old;
    float current_gain = 1.0f, old_gain = 1.0f;
    PartialVoice old_voice;          // phases and smoothers of the old set during a crossfade
    int fade_length = 0, fade_position = 0; // fade_length 0: no crossfade

    // SYNC: the slave ratio, and the previous ratio and slave phase during a ratio crossfade.
    double ratio = 1.0, previous_ratio = 1.0, previous_slave = 0.0;
};

// STRING: a tuned delay-line loop whose 16 taps form the loop filter.
struct StringRecord
{
    static constexpr int kLine = 8192;
    static constexpr int kTaps = 16;

    bool initialised = false;
    int write = 0;
    double length = 0.0, previous_length = 0.0; // loop lengths in samples
    int fade_left = 0, fade_length = 0;          // length crossfade: samples left of fade_length
    float coef[kTaps] = {};                      // smoothed loop coefficients
    float norm = 0.0f;                           // smoothed level normalisation
    // The line may hold something other than zero: it was written since it was last cleared.
    // Set when STRING is selected (its loop writes the line from then on), so a selection on a
    // line that never sounded clears, and commits, nothing.
    bool line_written = false;
    // The taps' whole and fractional delays for the loop length they were made for (0: none; a
    // loop is at least 16 samples long), the exciter's low-pass pole for the cutoff it was made
    // for, and the rate's constants (the glide and the DC blocker's pole) for their rate (-1:
    // none). Each is a function of what it was made from alone.
    double taps_of = 0.0;
    int tap_whole[kTaps] = {};
    float tap_frac[kTaps] = {};
    double pole_of = -1.0;
    float low_pass_pole = 0.0f;
    double rate_of = -1.0;
    float glide = 0.0f, dc_pole = 0.0f;
    // The loop filter designed from the curve's eight samples of the last design, bit for bit,
    // and its estimated peak gain once asked for (loop_made, peak_made: they are set).
    bool loop_made = false, peak_made = false;
    float loop_samples[8] = {}, loop_coef[kTaps] = {}, loop_peak = 0.0f;
    // No default value: the store's pool of records leaves the lines on uncommitted zero pages,
    // so an instance holds no resident memory for them until a voice plays STRING, whose
    // selection clears the line before use (value-initialise a lone record to have it zeroed).
    float line[kLine];
};

// A resonator band's last coefficients (b0, a1, a2) and the frequency and quality they were made for.
struct BandPassMemo
{
    bool made = false;
    double f = 0.0, q = 0.0;
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The additive modes' partial multipliers and what they were made from: the shape's SP value,
// the ratio flags and the curve values' ratio (has_curve: curve values were given).
struct MultiplierMemo
{
    bool made = false;
    float sp = 0.0f;
    int flags = 0;
    bool has_curve = false, absolute = false;
    double ratio = 0.0;
    std::array<double, kPartials> multiplier {};
};

// BODY: eight band-passes at harmonic multiples.
struct BodyRecord
{
    static constexpr int kModes = 8;
    bool initialised = false;
    double freq[kModes] = {};        // smoothed frequencies, cycles per sample (0: never set)
    float amp[kModes] = {};
    float q[kModes] = {};
    float out_gain = 0.0f, mode_gain = 1.0f;
    double coef[kModes][4] = {};     // b0, a1, a2 in use at the end of the last block (b2 = -b0)
    float state[kModes][2] = {};
    BandPassMemo bands[kModes];      // the last block's targets
    // The rate's glide coefficient and peak fall, with the rate they were made for.
    double rate_of = 0.0, smoothing = 0.0;
    float peak_fall = 0.0f;
    // Set at the end of a block in which the bands had settled (a glide step changed nothing),
    // with what that block's targets were made from, bit for bit (base, quality, the curve
    // modulation, smoothing, the curve's samples), and which bands sounded: a block with the
    // same inputs finds the same targets, so it starts settled and runs the bands as they stand.
    bool held = false;
    uint64_t held_f0 = 0, held_q = 0, held_smoothing = 0;
    uint32_t held_mod1 = 0, held_mod3 = 0;
    uint32_t held_curve[kModes] = {};
    bool held_sounding[kModes] = {};
};

// MODAL once its glides have arrived: twelve band-passes in double precision on one input,
// y = c0 x + z1, z1 = -c2 y + z2, z2 = c1 x - c3 y (each state below 1e-30 flushed to 0), summed
// in order by their amplitudes; out = (float) (sum x gain x 4.4). A resting mode holds a cleared
// state and adds nothing.
struct ModalBank
{
    double c[12][4] = {};
    float amp[12] = {};
    bool sounding[12] = {};
    float gain = 0.0f;
};

// A bank as the 256-bit paths read it: each coefficient of the twelve modes side by side, the
// third negated, a resting mode's at +0 with an amplitude of +0 (on: all ones for a sounding
// mode); any: a mode sounds; paired: every sounding mode's c1 is -c0. Made once for a bank that
// holds over many blocks.
struct ModalBankLanes
{
    double c0[12] = {}, c1[12] = {}, nc2[12] = {}, c3[12] = {}, amp[12] = {};
    uint64_t on[12] = {};
    bool any = false, paired = false;
};

// MODAL: twelve band-passes on an exponential spread.
struct ModalRecord
{
    static constexpr int kModes = 12;
    bool initialised = false;
    double coef[kModes][4] = {};     // b, -b, a1, a2, smoothed per sample
    float amp[kModes] = {};
    float out_gain = 0.0f;
    double state[kModes][2] = {};
    BandPassMemo bands[kModes];      // the last block's targets
    // The spread's octave factors 2^(spread i / 11) and the rate's smoothing coefficient, with
    // what they were made from.
    double spread_of = 0.0, spread_factor[kModes] = {};
    double rate_of = 0.0, smoothing = 0.0;
    // Set at the end of a block in which the bank had settled (a glide step changed nothing),
    // with what that block's targets were made from, bit for bit (base, spread, quality,
    // smoothing, the curve's samples), and which modes sounded: a block with the same inputs
    // finds the same targets, so it starts settled and runs the bank as the record holds it.
    bool held = false;
    uint64_t held_f0 = 0, held_spread = 0, held_q = 0, held_smoothing = 0;
    uint32_t held_curve[kModes] = {};
    bool held_sounding[kModes] = {};
    // The bank the settled modes run as, and its lanes, as the record's coefficients, amplitudes,
    // gain and sounding modes made them (made: they are set; a block that glides clears it).
    bool bank_made = false;
    ModalBank bank;
    ModalBankLanes lanes;
};

// PHASE BANK: eight readings of the wave at spread phase offsets.
struct PhaseBankRecord
{
    static constexpr int kCopies = 8;
    bool initialised = false;
    double old_offset[kCopies] = {}, new_offset[kCopies] = {};
    double weight[kCopies] = {};                  // target weights
    double first[kCopies] = {}, second[kCopies] = {}; // weight smoothers
    int fade_length = 0, fade_position = 0;       // fade_length 0: no crossfade
    // The last chunk's target weights and offsets and what they were made from, bit for bit (the
    // curve values, the amount, G, R and the stretch; made: they are set). Equal inputs make the
    // same weights and offsets, so a held note takes them as they are.
    bool targets_made = false;
    uint32_t targets_curve[kCopies] = {}, targets_amount = 0, targets_stretch = 0;
    uint64_t targets_g = 0, targets_r = 0;
    double targets_weight[kCopies] = {}, targets_offset[kCopies] = {};
    // The sounding copies' offsets and gains as the last chunk listed them, every one at its
    // weight (listed: a list stands for the weights and offsets in use). Cleared where those can
    // change: new weights, a crossfade of the offsets, a smoother that moves.
    bool steady_listed = false;
    int steady_count = 0;
    double steady_offset[kCopies] = {};
    float steady_gain[kCopies] = {};
    // The copies' reading context, made again only where the table or the pitch changed (the key
    // holds what it was made from).
    rsplold::ResamplerFltPhaseWarp::HarmReadContext reading {};
    rsplold::ResamplerFltPhaseWarp::HarmContextsKey reading_key;
};

// DISPERSION: eight second-order all-pass sections.
struct DispersionRecord
{
    static constexpr int kSections = 8;
    double freq[kSections] = {};     // cycles per sample; kept across selections (0: take the target)
    float state[kSections][2] = {};
    double depth = 0.0;
    // The last octave value, section coefficients and their inputs (frequency, Q): once the
    // sections settle, a chunk finds them unchanged instead of computing them again.
    double log_of[kSections] = {}, log_freq[kSections] = {};
    double exp_of[kSections] = {}, exp_value[kSections] = {};
    double coef_freq[kSections] = {};
    float coef_q = -1.0f;
    float a1[kSections] = {}, a2[kSections] = {};
    // The block's section targets (octaves) and the rate's glide and depth constants with the
    // inputs they were made from: a held note finds them made.
    bool targets_made = false;
    float targets_curve[kSections] = {}, targets_amount = 0.0f, targets_mod2 = 0.0f;
    double targets_base = 0.0, targets_low = 0.0, target[kSections] = {}, target_freq[kSections] = {};
    double rate_of = 0.0, glide = 0.0, glide8 = 0.0, depth_coef = 0.0;
    // Set after a chunk of 8 in which no section moved and Q held: its glide has reached the
    // point where a step changes nothing, so every further chunk of 8 with the same targets and
    // Q finds the same coefficients. Cleared whenever the targets are made again.
    bool settled = false;
};

// The wave bank's read levels for the last carrier step they were found for (NaN: none yet): a
// held note asks for the same step call after call, and the logarithm is the costly part.
struct ReadLevelsMemo
{
    double of = std::numeric_limits<double>::quiet_NaN();
    int32_t mip_level = 0, next_level = 0;
    float fraction = 0.0f;
};

struct ModeVoiceState
{
    PartialRecord partial;
    PartialVoice partials;           // the 8 partial phases of HARMONICS and INHARMONIC, with smoothers
    double attract_phase = 0.0;      // ATTRACT's theta, cycles
    double orbit_phase = 0.0;        // ORBIT's psi, cycles
    double slave_phase = 0.0;        // SYNC
    MultiplierMemo multipliers;      // HARMONICS and INHARMONIC
    // INHARMONIC's detune factors 2^x, each kept with the x it was made for (made: x is set).
    bool detune_made[kPartials] = {};
    double detune_of[kPartials] = {}, detune[kPartials] = {};
    // INHARMONIC's reading contexts of its sounding partials, made again only where the table,
    // the pitch or a ratio changed (the key holds what they were made from).
    rsplold::ResamplerFltPhaseWarp::HarmReadContext inharmonic_table[kPartials] = {};
    rsplold::ResamplerFltPhaseWarp::HarmContextsKey inharmonic_key;
    // What INHARMONIC's detunes were last worked out from: each partial's curve value and the
    // amount, G and stretch (made: all eight were). Where these hold, so do the exponents.
    bool detune_inputs_made = false;
    float detune_curve[kPartials] = {};
    float detune_amount = 0.0f, detune_stretch = 0.0f;
    double detune_g = 0.0;
    // INHARMONIC's ratios and steps, how many partials are audible and which sound, as the last
    // run found them, with the multipliers and the carrier step (bits) they came from (made: they
    // are set). A run whose detunes all held and whose multipliers and step are those finds the same.
    bool ratios_made = false;
    uint64_t ratios_inc = 0;
    uint64_t ratios_multiplier[kPartials] = {};
    double ratios_ratio[kPartials] = {}, ratios_step[kPartials] = {};
    int ratios_audible = 0, ratios_count = 0;
    int ratios_sounding[kPartials] = {};
    // The partial and copy amplitude smoothers' coefficient and the rate it was made for (NaN:
    // none yet).
    double smoother_rate = std::numeric_limits<double>::quiet_NaN(), smoother_coefficient = 0.0;
    PhaseBankRecord bank;
    BodyRecord body;
    ModalRecord modal;
    DispersionRecord dispersion;
    StringRecord string;             // last: the large part

    // Everything back to its start (a freshly prepared oscillator).
    void reset_all() noexcept;
    // The reset of a newly selected mode (0..15); readerPhase: the reader's position in cycles.
    void reset_for_mode (int mode, double readerPhase) noexcept;
};
}
