// The sub-effect path: note bookkeeping, volume ramp, mode changes, pitch and glide, the seven
// sub-effects and the post chain.
#include "modules/ringmod/sub/SubEffectPath.h"

#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "modules/ringmod/sub/SubPitchMath.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod
{
namespace
{
// Change of the "On" crossfade per sample, so a full fade takes about 200 samples at any sample
// rate.
constexpr float kEnableStep = 0.005f;
// kOne and the constants passed by address below need static storage because the filters receive
// them as streams with stride 0.
constexpr float kOne = 1.0f;
constexpr float kZero = 0.0f;
constexpr float kFormantResonance = 0.64f;
constexpr float kFormantSelectivity = 0.64f;
constexpr float kFirstVowelType = 0.2928f;
constexpr float kFrequencyShiftGain = 0.5f;
constexpr float kFormantGain = 1.7f;
constexpr float kFlangerGain = 0.777f;

// Two sweeps 1 -> 0 -> 1 over 0..1 (the flanger's delay position).
float fold4 (float v) noexcept
{
    // For v = 0.6, x is 2.4, t is 0.4 and the result 0.6; the centre value 0.5 gives 1. The final
    // clamp also covers v outside 0..1.
    const float x = 4.0f * v;
    const float t = x >= 3.0f ? 4.0f - x : x >= 2.0f ? x - 2.0f : x >= 1.0f ? 2.0f - x : x;
    return std::clamp (1.0f - t, 0.0f, 1.0f);
}

// Three sweeps 0 -> 1 -> 0 over 0..1 (the formant filter's vowel morph).
float fold6 (float v) noexcept
{
    // For v = 0.25, x is 1.5 and the result 0.5; the centre value 0.5 gives x = 3 and the peak of
    // 1.
    const float x = 6.0f * v;
    const float t = x >= 5.0f ? 6.0f - x
                  : x >= 4.0f ? x - 4.0f
                  : x >= 3.0f ? 4.0f - x
                  : x >= 2.0f ? x - 2.0f
                  : x >= 1.0f ? 2.0f - x
                              : x;
    return std::clamp (t, 0.0f, 1.0f);
}

// Keeps NaN and infinity out of values that persist between calls, such as the smoothed wet gain,
// where one bad sample would stay in the recursion.
float finite_or (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

// Rate ratio of one channel from its share d of "L/R": 1/1.125 .. 1.125, exactly 1 near the centre.
double channel_ratio (float d) noexcept
{
    // The caller passes u for the right channel and 1 - u for the left, so the two ratios are
    // reciprocal: u = 0.75 gives 1.0625 on the right and 1 / 1.0625 on the left.
    if (d > 0.5003f)
        return 1.0 + 0.25 * (double) (d - 0.5f);
    if (d < 0.4997f)
        return 1.0 / (1.0 + 0.25 * (double) (0.5f - d));
    return 1.0;
}

void scale (float* x, int n, float g) noexcept
{
    for (int k = 0; k < n; ++k)
        x[k] *= g;
}
}

SubEffectPath::SubEffectPath (int variant, int maxBlock)
    : osc ((variant == 3 || variant == 4) ? 1 : kWaveCountVariant2, maxBlock), equaliser (variant == 2),
      max_block (std::max (1, maxBlock)), variant2 (variant == 2)
{
    wave_count = osc.wave_count();
    // Factor on the oscillator's increment in mode 5: 0.5 is one octave down, 0.25 two octaves.
    octave = variant == 3 ? 0.5 : (variant == 4 ? 0.25 : 1.0);
    // The scratch buffers get their full size here so that process never has to allocate; this is
    // also why it turns away calls longer than max_block.
    for (auto* b : { &dry_left, &dry_right, &volume_buffer, &sweep_a, &sweep_b })
        b->assign ((size_t) max_block, 0.0f);
    set_Samplerate (44100.0);
}

void SubEffectPath::set_Samplerate (double rate) noexcept
{
    sample_rate = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
    smoothing = sub_math::onepole_coefficient (sample_rate);
    // The length of the volume ramp in samples, rounded up: 89 at 44100 Hz, 96 at 48000 Hz.
    ramp_length = std::max (1, (int) std::ceil (0.002 * sample_rate));
    // Glide rates follow the rate: they are recomputed at the next pitched call.
    slide_up_value = slide_down_value = -1.0f;
    osc.set_Samplerate (sample_rate);
    equaliser.set_Samplerate (sample_rate);
    reset_light();
}

// Puts levels, ramps and glide back to their starting state. stored_mode and mode_change_pending
// are not touched, so a sub-effect change that is half done continues afterwards.
void SubEffectPath::reset_light() noexcept
{
    compensation_gain = 1.0f;
    compensation_jump = true;
    note_seen = false;
    wet_gain = 1.0f;
    wet_gain_started = false;
    volume_started = false;
    ramp_offset = 0.0f;
    ramp_count = 0;
    last_volume = 0.0f;
    enable_level = 0.0f;
    // A marker for "no pitch yet": real increments are clamped to 0.01..1023, so the first pitched
    // call recognises it and takes its target without a glide.
    current_increment = -10000000.0;
    osc.reset_light();
}

void SubEffectPath::clear() noexcept
{
    reset_light();
    osc.clear_level();
}

// Runs one call in place: bookkeeping and early exits first, then volume and mode state, pitch,
// the sub-effect in run_mode and the post chain. The order matters because later steps read state
// that earlier ones set, and last_volume must still describe the previous call when the
// oscillator's note starts.
void SubEffectPath::process (Vorlo_FX_RingMod& m, const SubArgs& a) noexcept
{
    // 1-3: note bookkeeping happens on every call, even an empty one.
    if (a.starts_at_note || a.low_volume)
        note_seen = true;
    m.legato_result = a.legato;
    if (a.n < 1)
        return;
    // Counts the pending note's position down by this call's length; -1 means none. With n = 64,
    // an offset of 100 becomes 36, 64 becomes 0 and 63 becomes -1.
    if (m.midishot_offset >= 0)
    {
        // A note due exactly at the next call's first sample keeps position 0 so that call
        // still starts it.
        const long left = (long) m.midishot_offset - a.n;
        m.midishot_offset = left < 0 ? -1 : (int) left;
    }

    // 4-5: calls that leave the buffers untouched.
    if (a.dry_wet.present() && a.dry_wet.constant() && a.dry_wet.first (1.0f) == 0.0f)
        return;
    if (a.on && enable_level == 0.0f)
        enable_level = kEnableStep;
    if (! a.volume.present())
        return;
    // Switching off does not stop the path at once: calls go on being processed until the
    // crossfade has brought enable_level to 0, and only then does the input pass untouched.
    if (! a.on && enable_level == 0.0f)
    {
        m.activity_level = 0.0f;
        return;
    }
    if (a.n > max_block)
        return;
    const int n = (int) a.n;
    float* L = a.left;
    float* R = a.right;

    // 6: volume, with a 2 ms ramp from the old value when a note starts on a jump.
    const float volume_first = a.volume.first (0.0f);
    // The first call after a reset takes the current volume as the old one, so its note start
    // finds no jump to ramp over.
    if (! volume_started)
    {
        volume_last = volume_first;
        volume_started = true;
    }
    if (a.starts_at_note)
    {
        if (std::abs (volume_last - volume_first) > 1e-6f)
        {
            // The ramp is an offset added to the live volume stream, so volume changes during the
            // ramp still come through. From 0.8 to 0.2 the offset starts at 0.6 and the first
            // sample keeps the old 0.8.
            ramp_offset = volume_last - volume_first;
            ramp_count = ramp_length;
        }
        else
        {
            ramp_offset = 0.0f;
            ramp_count = 0;
        }
    }
    const bool ramping = ramp_count > 0;
    if (ramping)
    {
        for (int k = 0; k < n; ++k)
        {
            volume_buffer[(size_t) k] = std::max (0.0f, a.volume.at (k, 0.0f) + ramp_offset);
            if (ramp_count > 0)
            {
                // Dividing by the remaining count makes the decay linear and ends it at zero: an
                // offset of 0.6 over 4 samples goes 0.6, 0.45, 0.3, 0.15, 0. Offset and count are
                // members, so a ramp longer than the call continues in the next one.
                ramp_offset -= ramp_offset / (float) ramp_count;
                --ramp_count;
            }
        }
        // Keeps the ramped value rather than the parameter, so a note that starts in mid-ramp
        // ramps from the level actually reached.
        volume_last = volume_buffer[(size_t) n - 1];
    }
    else
        volume_last = a.volume.last (n, 0.0f);
    auto volume_at = [&] (int k) { return ramping ? volume_buffer[(size_t) k] : a.volume.at (k, 0.0f); };

    // 7: the input, for "Dry/Wet", the "On" crossfade and the oscillator's sync.
    std::copy (L, L + n, dry_left.begin());
    std::copy (R, R + n, dry_right.begin());

    // 8: start phase of the wave, in wave samples.
    const float phase = finite_or (a.phase, 0.0f);
    // Wraps any phase into 0..2047: 1.25 gives 2560 and then 512, while -0.25 gives -512, which
    // the correction below turns into 1536.
    int start_phase = (int) std::floor (2048.0f * phase) % 2048;
    if (start_phase < 0)
        start_phase += 2048;

    // 9: a sub-effect change takes two calls: the old one fades out, then the new one fades in.
    bool fade_out = false, fade_in = false;
    if (a.mode != stored_mode)
    {
        if (! mode_change_pending)
        {
            // stored_mode stays as it is in this call, so the old sub-effect is the one that fades
            // out. The next call that still asks for another mode takes over whatever mode is
            // requested then.
            mode_change_pending = true;
            fade_out = true;
        }
        else
        {
            stored_mode = a.mode;
            mode_change_pending = false;
            fade_in = true;
        }
    }
    // From here on the stored mode counts, not a.mode, which may already name the next sub-effect.
    const int mode = stored_mode;
    const bool pitched = mode == 3 || mode == 5;

    // 10-11
    osc.set_divider (a.sync_div);
    const bool pitch_fixed = a.osc_note != 0 && pitched;
    const int wave = std::clamp (a.wave_index, 0, wave_count - 1);

    // 12: the oscillator's note start runs in every mode.
    osc.update_fade_pending (wave);
    if (a.starts_at_note)
    {
        SubWaveOsc::NoteStart s;
        s.wave = wave;
        // last_volume still holds the level at the end of the previous call here; it is updated
        // only after the sub-effect has run.
        s.last_volume = last_volume;
        s.legato = a.legato;
        s.low_volume = a.low_volume;
        s.v2a = a.v2a;
        s.v2a_level = finite_or (a.v2a_level, 1.0f);
        s.velocity = finite_or (a.v2a_velocity.last (n, 1.0f), 1.0f);
        s.start_phase = start_phase;
        osc.note_start (s);
    }

    // Pitch, glide and compensation (modes 3 and 5).
    double frequency = 0.0, ratio_left = 1.0, ratio_right = 1.0;
    // Stays 1 outside mode 5, so the compensation gain glides back to unity after leaving the
    // oscillator.
    float target_compensation = 1.0f;
    if (pitched)
    {
        const auto& T = m.tables.note_frequency;
        const float note_v = finite_or (a.note.last (n, 0.0f), 0.0f);
        const int note = std::clamp ((int) std::lround (127.0f * note_v), 0, 127);
        const float pitch_v = pitch_fixed ? 0.5f : finite_or (a.pitch.last (n, 0.5f), 0.5f);
        // Sum of offsets in semitones, taken once per call from each stream's last sample: "Pitch"
        // spans -48..48, "Fine Post" -2..2 and "Pitch Post" -12..12. Note 60 with "Pitch" 0.75 and
        // "Fine Post" 0.625 gives 60 + 24 + 0.5 = 84.5.
        double P = note + (96.0 * pitch_v - 48.0) + 4.0 * (finite_or (a.fine_post.last (n, 0.5f), 0.5f) - 0.5)
                   + 24.0 * (finite_or (a.pitch_post.last (n, 0.5f), 0.5f) - 0.5);
        if (a.pitch_bend.present())
        {
            // With a bend of 0.75 and a range of 0.25 the shift is 0.5 * 48 * 0.25 = 6 semitones.
            // A non-finite bend or a range of 0 adds nothing.
            const float b = a.pitch_bend.last (n, 0.5f);
            const float r = a.pitch_bend_range;
            if (std::isfinite (b) && std::isfinite (r) && r > 0.0f)
                P += (2.0 * std::clamp (b, 0.0f, 1.0f) - 1.0) * 48.0 * std::min (r, 1.0f);
        }
        if (mode == 5 && a.ifm.present() && ! (a.ifm.constant() && a.ifm.first (0.5f) == 0.5f))
        {
            // The input level of the call's first sample sets one shift for the whole call. "IFM /
            // FM" at 0.75 gives 32 semitones per unit of summed channel magnitude.
            const double depth = std::clamp (128.0 * (finite_or (a.ifm.last (n, 0.5f), 0.5f) - 0.5), -64.0, 64.0);
            P += (double) (std::abs (L[0]) + std::abs (R[0])) * depth;
        }
        // Keeps the table index in range for any input level (the frequency is limited to the
        // table anyway).
        P = std::isfinite (P) ? std::clamp (P, -1000.0, 1000.0) : 0.0;
        // Interpolates linearly in frequency between neighbouring notes: 84.5 gives the mean of
        // entries 84 and 85. Outside the table both indices clamp to the same entry, so the
        // frequency stays at the end note.
        const double k = std::floor (P);
        const double frac = P - k;
        const int i0 = std::clamp ((int) k, 0, 127);
        const int i1 = std::clamp ((int) k + 1, 0, 127);
        frequency = (1.0 - frac) * T[(size_t) i0] + frac * T[(size_t) i1];
        last_frequency = frequency;

        const float u = finite_or (a.lr.last (n, 0.5f), 0.5f);
        ratio_left = channel_ratio (1.0f - u);
        ratio_right = channel_ratio (u);

        // Target increment in wave samples per output sample for a wave of 2048 samples: 440 Hz at
        // 44100 Hz gives about 20.43. The lower limit keeps it positive for the logarithm and the
        // division in the glide.
        const double g = std::clamp (2048.0 * frequency / sample_rate, 0.01, 1023.0);
        // Returns semitones per sample: a slide of 0.5 takes 0.5 s per semitone, which is 1/22050
        // at 44100 Hz. The infinite rate for a slide of 0 makes the distance test below succeed at
        // once.
        auto rate_for = [this] (float s) {
            // A glide time of 8 s^4 seconds per semitone; 0 jumps at once.
            const double t = 8.0 * std::pow ((double) s, 4.0) * sample_rate;
            return t > 0.0 ? 1.0 / t : HUGE_VAL;
        };
        const float up = finite_or (a.slide_up, 0.0f), down = finite_or (a.slide_down, 0.0f);
        // The rate is recomputed only when the slide value changes; set_Samplerate stores -1 in
        // the cached values to force this.
        if (up != slide_up_value)
        {
            slide_up_value = up;
            up_rate = rate_for (up);
        }
        if (down != slide_down_value)
        {
            slide_down_value = down;
            down_rate = rate_for (down);
        }

        // A reference, so every assignment to c below moves the persistent glide position.
        double& c = current_increment;
        if ((a.pitch_env_x2 && m.notes.fresh_note) || c <= -10000000.0)
            c = g;
        // Consumed by the first pitched call whether or not pitch_env_x2 used it.
        m.notes.fresh_note = false;
        if (c != g)
        {
            // A non-legato note that starts from silence has no audible pitch to glide from, so it
            // takes its target directly.
            if (a.starts_at_note && ! a.legato && last_volume == 0.0f)
                c = g;
            else
            {
                // Signed distance in semitones. The glide moves by n * rate semitones per call,
                // multiplying the increment so that its speed is even in pitch: half a semitone
                // upwards multiplies it by 2^(0.5/12), about 1.029. A call that would reach or
                // pass the target lands on it exactly.
                const double s = 12.0 * std::log2 (g / c);
                const double rate = s > 0.0 ? up_rate : down_rate;
                if ((double) n * rate >= std::abs (s))
                    c = g;
                else
                    c = std::clamp (c * std::exp2 (std::copysign ((double) n * rate, s) / 12.0), 0.01, 1023.0);
            }
        }

        if (mode == 5)
        {
            const double x = octave * c;
            const double lambda = std::trunc (sub_math::ratio_units (m.tables, x));
            // The rate term and lambda / 65536 add up on a log2 scale, and each unit of the sum
            // lowers the level by a factor of 2^-0.35, about 0.785. Doubling the rate to 88200 Hz
            // contributes one such unit.
            target_compensation = (float) std::exp2 (-0.35 * (std::log2 (sample_rate / 44100.0) + lambda / 65536.0));
        }
    }

    // Silence test: nothing sounds and nothing is fading, so the sub-effect is skipped.
    const bool silent = wave == osc.get_recorded_wave() && ! osc.is_fade_pending() && a.volume.constant()
                        && ! ramping && volume_first == 0.0f;
    // A pending oscillator fade or a volume ramp must still be rendered, so either one prevents
    // the shortcut. The buffers are cleared instead of returning early because "Dry/Wet" and the
    // "On" crossfade below may still mix in the input.
    if (silent)
    {
        std::fill (L, L + n, 0.0f);
        std::fill (R, R + n, 0.0f);
    }
    else
    {
        run_mode (m, a, mode, n, frequency, ratio_left, ratio_right, wave, start_phase, pitch_fixed);

        // Post chain 1: level compensation of the oscillator's pitch.
        if (compensation_jump)
            compensation_gain = target_compensation;
        // While compensation_jump is set, the gain takes its target at the start of each rendered
        // call instead of gliding there. The flag is cleared only here, once a note has been seen
        // and both values are exactly 1.
        if (target_compensation == 1.0f && compensation_gain == 1.0f)
        {
            if (note_seen)
                compensation_jump = false;
        }
        else
            for (int k = 0; k < n; ++k)
            {
                sub_math::onepole_step (compensation_gain, target_compensation, smoothing);
                L[k] *= compensation_gain;
                R[k] *= compensation_gain;
            }

        // 2: "Volume".
        if (! (a.volume.constant() && ! ramping && volume_first == 1.0f))
            for (int k = 0; k < n; ++k)
            {
                const float v = volume_at (k);
                L[k] *= v;
                R[k] *= v;
            }
    }

    // 3: the level the next note start compares against.
    last_volume = volume_at (n - 1);

    // 4: sub-effect change fades.
    if (fade_in || fade_out)
        for (int k = 0; k < n; ++k)
        {
            // With n = 4 the fade-in gains are 0.25, 0.5, 0.75, 1 and the fade-out gains 0.75,
            // 0.5, 0.25, 0, so the switch happens at silence. The fade comes before "Dry/Wet", so
            // the dry share is not faded.
            const float t = (float) (k + 1) / (float) n;
            const float g = fade_in ? t : 1.0f - t;
            L[k] *= g;
            R[k] *= g;
        }

    // 5: "Wet Gain" (in mode 1 it is the notch depth instead).
    if (mode != 1 && a.wet_gain.present())
    {
        // The fallback 0.5555556 is the unity setting: 1.8 times it is 1 and 10^0 is 1. The range
        // runs from 0.1 at 0 to about 6.31 at 1.
        auto gain_of = [] (float v) { return std::pow (10.0f, 1.8f * finite_or (v, 0.5555556f) - 1.0f); };
        if (! wet_gain_started)
        {
            // The first use takes the gain directly, so the path does not start with an audible
            // glide from 1.
            wet_gain = gain_of (a.wet_gain.first (0.5555556f));
            wet_gain_started = true;
        }
        // The cheap path needs exact equality; until the smoothed gain arrives there, the loop
        // below keeps stepping it.
        if (a.wet_gain.constant() && gain_of (a.wet_gain.first (0.5555556f)) == wet_gain)
        {
            scale (L, n, wet_gain);
            scale (R, n, wet_gain);
        }
        else
            for (int k = 0; k < n; ++k)
            {
                sub_math::onepole_step (wet_gain, gain_of (a.wet_gain.at (k, 0.5555556f)), smoothing);
                L[k] *= wet_gain;
                R[k] *= wet_gain;
            }
    }

    // 6: "Dry/Wet" against the input.
    if (a.dry_wet.present() && ! (a.dry_wet.constant() && a.dry_wet.first (1.0f) == 1.0f))
        for (int k = 0; k < n; ++k)
        {
            const float d = finite_or (a.dry_wet.at (k, 1.0f), 1.0f);
            // Both shares are full at the centre: 0.25 gives wet 0.5 and dry 1, 0.5 gives 1 and 1,
            // and 0.75 gives wet 1 and dry 0.5.
            const float wet = std::min (1.0f, 2.0f * d), dry = std::min (1.0f, 2.0f - 2.0f * d);
            L[k] = wet * L[k] + dry * dry_left[(size_t) k];
            R[k] = wet * R[k] + dry * dry_right[(size_t) k];
        }

    // 7: "On" crossfade against the input.
    if (! (enable_level >= 1.0f && a.on))
        for (int k = 0; k < n; ++k)
        {
            // The weights add up to 1, and the level moves after each sample. If it reaches 0 in
            // mid-call, the remaining samples are the plain input, which matches the untouched
            // buffers of the following calls.
            const float e = enable_level;
            L[k] = e * L[k] + (1.0f - e) * dry_left[(size_t) k];
            R[k] = e * R[k] + (1.0f - e) * dry_right[(size_t) k];
            enable_level = a.on ? std::min (1.0f, e + kEnableStep) : std::max (0.0f, e - kEnableStep);
        }
    m.activity_level = enable_level;
}

// Replaces the input in L and R with the output of one sub-effect. Frequency and ratios are
// meaningful only for modes 3 and 5; the others receive 0 and 1. A mode whose effect object is
// null leaves the signal as it is, and the post chain still runs on it.
void SubEffectPath::run_mode (Vorlo_FX_RingMod& m, const SubArgs& a, int mode, int n, double frequency,
                              double ratioLeft, double ratioRight, int wave, int startPhase, bool pitchFixed) noexcept
{
    float* L = a.left;
    float* R = a.right;
    const SubStream pitch = pitchFixed ? SubStream {} : a.pitch;
    switch (mode)
    {
        case 1:
        {
            const float gain = a.wet_gain.first (0.0f);
            const float width = a.pitch_post.first (0.5f);
            if (pitch.present() && ! pitch.constant())
                for (int s = 0; s < n; s += 8)
                {
                    // The equaliser takes one pitch per call, so a moving pitch is applied in
                    // steps of 8 samples; n = 20 gives pieces of 8, 8 and 4.
                    const int len = std::min (8, n - s);
                    equaliser.filter (L + s, R + s, len, gain, pitch.at (s, 0.5f), width);
                }
            else
                equaliser.filter (L, R, n, gain, pitch.first (0.5f), width);
            break;
        }
        case 2:
        {
            if (m.frequency_shifter == nullptr || ! variant2)
                break;
            // "Pitch Post" is the coarse control and "Pitch" has a tenth of its effect: at 1, the
            // first alone gives 0.55 and the second alone 0.505.
            const auto shift = [] (float pp, float p) {
                return 0.5f + 0.1f * ((finite_or (pp, 0.5f) - 0.5f) + 0.1f * (finite_or (p, 0.5f) - 0.5f));
            };
            const bool per_sample = (pitch.present() && ! pitch.constant()) || (a.pitch_post.present() && ! a.pitch_post.constant());
            if (per_sample)
            {
                for (int k = 0; k < n; ++k)
                    sweep_a[(size_t) k] = shift (a.pitch_post.at (k, 0.5f), pitch.at (k, 0.5f));
                m.frequency_shifter->filter_FrequencyShifter (L, R, sweep_a.data(), 1, &kOne, 0, true, n);
            }
            else
            {
                sweep_a[0] = shift (a.pitch_post.first (0.5f), pitch.first (0.5f));
                // At exactly 0.5 the shifter is skipped, but the gain below still applies, so the
                // level is the same on both sides of this test.
                if (sweep_a[0] != 0.5f)
                    m.frequency_shifter->filter_FrequencyShifter (L, R, sweep_a.data(), 0, &kOne, 0, true, n);
            }
            scale (L, n, kFrequencyShiftGain);
            scale (R, n, kFrequencyShiftGain);
            break;
        }
        case 3:
        {
            if (m.flux == nullptr)
                break;
            // The input is recorded on every call of this mode, even when the frequency is too low
            // for a trigger.
            m.flux->write_ring (L, R, n);
            if (frequency >= 1.0)
            {
                int offset = 0;
                float weight = 0.0f;
                if (a.triggers != nullptr && (a.triggers[66] & 1) != 0)
                {
                    // Finds the first sample whose trigger word has bit 0 set. If the summary word
                    // is set but none of the 64 words is, the capture starts at 0.
                    while (offset < 64 && (a.triggers[offset] & 1) == 0)
                        ++offset;
                    if (offset >= 64)
                        offset = 0;
                    weight = 1.0f;
                }
                else
                {
                    const float d = std::clamp (finite_or (a.dade, 0.0f), 0.0f, 1.0f);
                    // The fourth power keeps low settings subtle: 0.5 gives about 0.016, and the
                    // maximum is 0.25 against the full weight of a triggered capture.
                    weight = d * d * d * d * 0.25f;
                }
                m.flux->FLUX_Trig (frequency, offset, weight);
            }
            m.flux->play (L, R, n, frequency, ratioLeft, ratioRight);
            break;
        }
        case 4:
        {
            if (m.color_me == nullptr)
                break;
            KQ_Stream params[KQ_ColorMe::kParamCount];
            // Every entry must point to valid data, so all start as a constant zero; entries not
            // set below, including "Pitch Post" when absent, keep it.
            for (auto& p : params)
                p = { &kZero, 0 };
            if (pitch.present() && ! pitch.constant())
            {
                for (int k = 0; k < n; ++k)
                    sweep_a[(size_t) k] = fold6 (finite_or (pitch.at (k, 0.5f), 0.5f));
                params[0] = { sweep_a.data(), 1 };
            }
            else
            {
                sweep_a[0] = fold6 (finite_or (pitch.first (0.5f), 0.5f));
                params[0] = { sweep_a.data(), 0 };
            }
            params[1] = { &kFormantResonance, 0 };
            params[2] = { &kFormantSelectivity, 0 };
            if (a.pitch_post.present())
                params[3] = { a.pitch_post.data, a.pitch_post.stride };
            params[6] = { &kFirstVowelType, 0 };
            m.color_me->filter_ColorMe (L, R, params, { &kOne, 0 }, true, n);
            scale (L, n, kFormantGain);
            scale (R, n, kFormantGain);
            break;
        }
        case 5:
        {
            SubWaveOsc::Render r;
            r.wave = wave;
            // The glided increment, not the target derived from frequency; the octave factor is
            // handed over separately.
            r.increment = current_increment;
            r.octave = octave;
            r.ratio_left = ratioLeft;
            r.ratio_right = ratioRight;
            r.lr = finite_or (a.lr.last (n, 0.5f), 0.5f);
            r.starts_at_note = a.starts_at_note;
            r.sync = a.osc_sync;
            // The saved input serves as sync source because render writes its output to L and R.
            r.input_left = dry_left.data();
            r.input_right = dry_right.data();
            r.start_phase = startPhase;
            r.v2a = a.v2a;
            r.smoothing = smoothing;
            osc.render (r, L, R, n);
            break;
        }
        case 6:
        {
            if (m.flanger == nullptr)
                break;
            int position_stride = 0, feedback_stride = 0;
            if (pitch.present() && ! pitch.constant())
            {
                for (int k = 0; k < n; ++k)
                    sweep_a[(size_t) k] = fold4 (finite_or (pitch.at (k, 0.5f), 0.5f));
                position_stride = 1;
            }
            else
                sweep_a[0] = fold4 (finite_or (pitch.first (0.5f), 0.5f));
            // Distance from the centre in either direction: 0.5 gives no feedback, 0.25 and 0.75
            // both give 0.5, and 0 and 1 give full feedback.
            auto feedback = [] (float v) { return std::min (1.0f, std::abs (2.0f * finite_or (v, 0.5f) - 1.0f)); };
            if (a.pitch_post.present() && ! a.pitch_post.constant())
            {
                for (int k = 0; k < n; ++k)
                    sweep_b[(size_t) k] = feedback (a.pitch_post.at (k, 0.5f));
                feedback_stride = 1;
            }
            else
                sweep_b[0] = feedback (a.pitch_post.first (0.5f));
            const float lr = finite_or (a.lr.last (n, 0.5f), 0.5f);
            // Supplies the polarity that the feedback amount has lost. It comes from the first
            // sample, so a sweep across the centre changes sign only at the next call.
            const float sign = a.pitch_post.first (0.5f) < 0.5f ? -1.0f : 1.0f;
            m.flanger->filter (L, R, sweep_a.data(), position_stride, sweep_b.data(), feedback_stride, &kOne, 0,
                               &lr, 0, sign, true, n);
            scale (L, n, kFlangerGain);
            scale (R, n, kFlangerGain);
            break;
        }
        // Mode 0 and unknown values keep the input, which still passes through the post chain.
        default:
            break;
    }
}
}
