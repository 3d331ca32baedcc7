// Raduro 2 module: modes and their fades, oscillator pitch, waveform crossfades, hard sync,
// capture modes, noise, volume and mixes.
#include "modules/capture/Vorlo_FX_Raduro2.h"

#include "modules/capture/PitchScale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

using namespace sorbel::capture;

namespace
{
// Table of the resampler pitch (1/65,536 octave) of increments 0.025 k, read by linear
// interpolation below an increment of 100 table samples per frame.
const std::array<double, 4080>& pitch_table() noexcept
{
    static const auto table = [] {
        // Entry k holds the pitch of increment k / 40, so entry 40 (increment 1) is 0 and entry 80
        // (increment 2) is 65,536. The table is built once, on the first call.
        std::array<double, 4080> t {};
        t[0] = -36000.0;
        double v = 0.025;
        for (size_t k = 1; k < t.size() && v <= 102.0; ++k, v += 0.025)
            t[k] = std::round (std::log2 (v) * 65536.0);
        return t;
    }();
    return table;
}

int64_t pitch_of_increment (double x) noexcept
{
    // The factor is 65,536 / ln 2, so this branch gives the same unit as the table; an increment
    // of 2048 gives 11 octaves, 720,896.
    if (x >= 100.0)
        return (int64_t) std::floor (std::log (x) * 94548.4622 + 0.5);
    const auto& t = pitch_table();
    const double pos = std::max (0.0, x * 40.0);
    // Stopping at the last but one entry keeps i + 1 inside the table. An increment of 1.0125
    // gives position 40.5, halfway between 0 and 2335, and is cut to 1167.
    const auto i = std::min ((size_t) pos, t.size() - 2);
    const double f = pos - (double) i;
    return (int64_t) (t[i] + f * (t[i + 1] - t[i]));
}

inline bool is_octave_down (int mode) noexcept { return mode == 2 || mode == 4 || mode == 6; }
}

Vorlo_FX_Raduro2::Vorlo_FX_Raduro2 (double sampleRate, fast_Bezier* curves)
    : waves (&raduro_wave_tables (curves)),
      capture (std::make_unique<FLUX_for_Raduro2> (sampleRate))
{
    oscillators.reserve (kRaduroWaves);
    for (int k = 0; k < kRaduroWaves; ++k)
    {
        auto osc = std::make_unique<Oscillator>();
        for (auto& reader : osc->reader)
        {
            reader.set_sample (waves->tables[(size_t) k]);
            reader.set_interp (waves->pack);
            reader.clear_buffers();
        }
        // The position in this vector is the wave number, which mix_oscillators and set_pitches
        // use as an index.
        oscillators.push_back (std::move (osc));
    }
    set_Samplerate (sampleRate);
}

Vorlo_FX_Raduro2::~Vorlo_FX_Raduro2() = default;

void Vorlo_FX_Raduro2::delete_OSC() noexcept
{
    // Afterwards filter returns at once, leaving the audio untouched, and get_wave_level reports
    // 0.
    oscillators.clear();
}

void Vorlo_FX_Raduro2::set_Samplerate (double sampleRate) noexcept
{
    sample_rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    sample_period = (float) (1.0 / sample_rate);
    // The sync crossfade takes 32 frames at 44100 Hz and about the same time at other rates: at
    // 48000 Hz the step is about 0.0287 and the length 34 frames.
    sync_step = (float) (44100.0 / (sample_rate * 32.0));
    sync_length = (int) std::floor (1.0 / sync_step);
    if (sync_length > kMaxSyncLength)
    {
        // The tail array has room for a crossing at frame 63 plus kMaxSyncLength frames; a longer
        // fade would be written past its end.
        sync_length = kMaxSyncLength;
        sync_step = 1.0f / (float) kMaxSyncLength; // the crossfade still ends at full gain
    }
    // Below about 1378 Hz the floor gives 0, and render would then read a tail frame it had not
    // filled.
    sync_length = std::max (sync_length, 1);
    level_step = 50.0f * sample_period;
    capture->reset (sample_rate);
}

void Vorlo_FX_Raduro2::clear_after_fault() noexcept
{
    capture->clear_all();
    for (auto& p : oscillators)
    {
        auto& osc = *p;
        for (auto& reader : osc.reader)
        {
            reader.clear_buffers();
            reader.set_playback_pos (0);
        }
        for (auto& out : osc.out)
            std::fill (std::begin (out), std::end (out), 0.0f);
        // The fresh previous input is slightly negative, so with sync on a first input frame of 0
        // or more counts as an upward crossing.
        for (auto& sync : osc.sync)
            sync = SyncState {};
        osc.level = 0.0f;
        osc.selected = false;
    }
    for (float* block : { dry_left, dry_right, sum_left, sum_right })
        std::fill (block, block + kMaxBlock, 0.0f);
    // The next sub-block selects its wave afresh (fading it in from silence) and re-pitches it.
    selected_wave = -1;
    // These values can't occur in filter, where the increment is clamped to at least 0.01 and the
    // wave to at least 0, so the comparison there fails and set_pitches runs.
    last_increment = -10000000.0;
    last_wave = -1;
    last_spread = -2.0f;
}

float Vorlo_FX_Raduro2::get_wave_level (int k) const noexcept
{
    return k >= 0 && (size_t) k < oscillators.size() ? oscillators[(size_t) k]->level : 0.0f;
}

// Only the given wave's two readers are changed; a wave that is fading out keeps the pitch it last
// had. The index is not checked here, filter clamps it first.
void Vorlo_FX_Raduro2::set_pitches (int wave, double increment, double rateLeft, double rateRight) noexcept
{
    auto& osc = *oscillators[(size_t) wave];
    osc.reader[0].set_pitch (pitch_of_increment (rateLeft * increment));
    osc.reader[1].set_pitch (pitch_of_increment (rateRight * increment));
}

void Vorlo_FX_Raduro2::render (Oscillator& osc, int channel, const float* input, bool syncOn, int n) noexcept
{
    auto& reader = osc.reader[channel];
    auto& s = osc.sync[channel];
    float* out = osc.out[channel];

    int crossing = -1;
    if (syncOn)
        for (int i = 0; i < n; ++i)
        {
            const float x = input[i];
            // After a crossing the next 2N - 1 frames are ignored: at 44100 Hz that is 63, so the
            // next restart comes 64 frames later at the earliest. The pending test keeps a tail
            // that is still fading from being overwritten.
            if (s.hold_off > 0)
                --s.hold_off;
            else if (! s.pending && x >= 0.0f && s.previous_input < 0.0f)
            {
                crossing = i;
                s.hold_off = 2 * sync_length - 1;
            }
            s.previous_input = x;
        }

    int fadeFrom = 0;
    if (crossing < 0)
        reader.interpolate_block (out, n);
    else
    {
        // The old phase runs on into the tail while the oscillator restarts at the crossing; the
        // tail then fades out over N frames.
        if (crossing > 0)
            reader.interpolate_block (out, crossing);
        // The tail must be read before the position is reset, or the old phase would be lost. It
        // is stored from index crossing on, so that tail and output share the same frame index in
        // this sub-block.
        reader.interpolate_block (s.tail + crossing, sync_length);
        reader.set_playback_pos (0);
        if (n > crossing)
            reader.interpolate_block (out + crossing, n - crossing);
        s.pending = true;
        s.tail_pos = crossing;
        // A tail may outlast the sub-block. With a crossing at frame 50 and N = 32 it covers
        // 50..81: a 64-frame sub-block uses 14 frames, and the next one goes on from index 64 with
        // the remaining 18.
        s.tail_end = crossing + sync_length;
        s.gain = 0.0f;
        fadeFrom = crossing;
    }

    // Without a new crossing this starts at frame 0 and finishes a tail left by an earlier
    // sub-block, even if sync has been switched off since.
    for (int i = fadeFrom; i < n && s.pending; ++i)
    {
        s.gain = std::min (1.0f, s.gain + sync_step);
        out[i] = s.gain * out[i] + (1.0f - s.gain) * s.tail[s.tail_pos++];
        if (s.tail_pos >= s.tail_end)
            s.pending = false;
    }
}

void Vorlo_FX_Raduro2::mix_oscillators (const float* inLeft, const float* inRight, int wave, bool syncOn,
                                        int n) noexcept
{
    if (wave != selected_wave)
    {
        // Clearing all flags first leaves exactly one wave selected; the others only fade out from
        // here on.
        for (auto& osc : oscillators)
            osc->selected = false;
        oscillators[(size_t) wave]->selected = true;
        selected_wave = wave;
    }

    std::fill (sum_left, sum_left + n, 0.0f);
    std::fill (sum_right, sum_right + n, 0.0f);
    for (auto& p : oscillators)
    {
        auto& osc = *p;
        // A wave that has faded out is not rendered, so its phase stands still until it is
        // selected again.
        if (! osc.selected && ! (osc.level > 0.0f))
            continue;
        render (osc, 0, inLeft, syncOn, n);
        render (osc, 1, inRight, syncOn, n);
        if (osc.selected && osc.level >= 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                sum_left[i] += osc.out[0][i];
                sum_right[i] += osc.out[1][i];
            }
            continue;
        }
        // The level is applied before it is stepped, so a wave starting from 0 has a silent first
        // frame. At 44100 Hz the ramp takes 882 frames and thus spans many sub-blocks, which is
        // why it is stored back.
        float level = osc.level;
        for (int i = 0; i < n; ++i)
        {
            sum_left[i] += osc.out[0][i] * level;
            sum_right[i] += osc.out[1][i] * level;
            level = osc.selected ? std::min (1.0f, level + level_step) : std::max (0.0f, level - level_step);
        }
        osc.level = level;
    }
}

void Vorlo_FX_Raduro2::add_noise (float* left, float* right, ValueStream v, int n) noexcept
{
    if (v.is_constant (0.0f))
        return;
    for (int i = 0; i < n; ++i)
    {
        const float a = v.at (i);
        // Up to a = 0.5 the signal stays at full gain while the noise rises to 0.17; above that
        // the noise holds and the signal falls, to 0.5 at a = 0.75 and to nothing at 1.
        const float gn = std::min (1.0f, 2.0f * a) * 0.17f;
        const float gs = std::clamp (2.0f * (1.0f - a), 0.0f, 1.0f);
        left[i] = std::clamp (left[i] * gs + noise.next_bipolar() * gn, -1.0f, 1.0f);
        right[i] = std::clamp (right[i] * gs + noise.next_bipolar() * gn, -1.0f, 1.0f);
    }
}

void Vorlo_FX_Raduro2::filter (float* left, float* right, const Controls& c, const int* triggers, int n) noexcept
{
    if (n < 1 || oscillators.empty())
        return;
    n = std::min (n, kMaxBlock);
    // This comes before the mode and fade handling, so a mode change waits while the mix is fully
    // dry.
    if (c.dry_wet.is_constant (0.0f))
        return;

    const int wanted = std::clamp (c.mode, 0, 6);
    // Mode 0 counts as inactive only once it has been reached, so the old mode can still fade out
    // on the way there.
    const bool active = c.on && ! (wanted == 0 && mode == 0);
    if (! fade.begin (active))
        return;
    // The copies serve the dry/wet mix and the on/off fade, and also feed the oscillators' sync
    // detection.
    std::memcpy (dry_left, left, sizeof (float) * (size_t) n);
    std::memcpy (dry_right, right, sizeof (float) * (size_t) n);

    // A mode change takes two sub-blocks: the old mode fades out, then the new one fades in.
    enum class ModeFade { none, out, in } modeFade = ModeFade::none;
    if (wanted != mode)
    {
        // The toggle starts out true with mode at -1, so the first mode is entered directly with a
        // fade-in.
        if (! mode_toggle)
        {
            modeFade = ModeFade::out;
            mode_toggle = true;
        }
        else
        {
            mode = wanted;
            mode_toggle = false;
            modeFade = ModeFade::in;
        }
    }

    if (mode != 0)
    {
        const double p = snap_to_scale ((double) c.pitch.last (n) * 96.0, c.scale);
        const int root = choice_index (unit_value (c.root, 0.5f), 127);
        // A pitch of 0.5 is 48 semitones before snapping, which cancels the -48 and leaves the
        // root note.
        const double note = (double) root + p - 48.0 - (is_octave_down (mode) ? 12.0 : 0.0);
        const double frequency = note_to_frequency (note);
        const float spread = c.spread.last (n, 0.5f);
        const double rateLeft = channel_ratio (1.0 - (double) spread);
        const double rateRight = channel_ratio ((double) spread);
        const int wave = std::clamp (c.wave, 0, kRaduroWaves - 1);

        // A cycle is 2048 table samples, so 440 Hz at 44100 Hz advances about 20.4 per frame. The
        // lower limit keeps the logarithm in the pitch conversion finite.
        const double increment = std::clamp (frequency * (double) sample_period * 2048.0, 0.01, 2047.0);
        if (increment != last_increment || spread != last_spread || wave != last_wave)
        {
            set_pitches (wave, increment, rateLeft, rateRight);
            last_increment = increment;
            last_spread = spread;
            last_wave = wave;
        }

        if (mode == 3 || mode == 4)
        {
            // Noise is added before the ring is written, so it becomes part of the captured
            // slices.
            add_noise (left, right, c.noise, n);
            capture->write_ring (left, right, n);
            if (frequency >= 1.0)
            {
                const int fired = first_trigger_frame (triggers, trigger_bit (c.trigger_choice), n);
                if (fired >= 0)
                    capture->FLUX_Trig (frequency, fired, 1.0f);
                else
                {
                    // The fourth power keeps low settings subtle: m = 0.5 gives a weight of about
                    // 0.016, m = 1 gives 0.25.
                    const float m = unit_value (c.blend);
                    capture->FLUX_Trig (frequency, 0, m * m * m * m * 0.25f);
                }
            }
            capture->play (left, right, n, frequency, rateLeft, rateRight);
        }
        else
        {
            mix_oscillators (dry_left, dry_right, wave, c.sync, n);
            add_noise (sum_left, sum_right, c.noise, n);
            const bool ring = mode == 1 || mode == 2;
            for (int i = 0; i < n; ++i)
            {
                // In the ring modes a silent input stays silent; in the oscillator modes the input
                // is replaced and matters only through sync.
                left[i] = ring ? left[i] * sum_left[i] : sum_left[i] * 0.5f;
                right[i] = ring ? right[i] * sum_right[i] : sum_right[i] * 0.5f;
            }
        }
    }

    if (! c.volume.is_constant (1.0f))
        for (int i = 0; i < n; ++i)
        {
            const float g = c.volume.at (i, 1.0f);
            left[i] *= g;
            right[i] *= g;
        }

    if (modeFade != ModeFade::none)
        for (int i = 0; i < n; ++i)
        {
            // With n = 64 the fade-out runs from 63/64 to 0 and the next fade-in from 1/64 to 1,
            // so the switch happens at silence. The dry signal is mixed in later and is not
            // dipped.
            const float ramp = (float) (i + 1) / (float) n;
            const float g = modeFade == ModeFade::in ? ramp : 1.0f - ramp;
            left[i] *= g;
            right[i] *= g;
        }

    if (! c.dry_wet.is_constant (1.0f))
        mix_dry_wet (left, right, dry_left, dry_right, c.dry_wet, n);
    if (fade.fading (active))
        fade.apply (left, right, dry_left, dry_right, n, active);
}
