// Wave oscillator of the sub-effect path.
#include "modules/ringmod/sub/SubWaveOsc.h"

#include "modules/ringmod/WaveLanes.h"
#include "modules/ringmod/sub/SubPitchMath.h"

#include <algorithm>
#include <cmath>

namespace sorbel::ringmod
{
namespace
{
// Plays waves through a pair of pitched readers per wave, one for a side, and mixes them to
// stereo. When a call begins a note, note_start goes before render: it may store the old phase in
// the tail, restart the readers and latch the velocity level. render sets the pitch of the
// selected wave, fills a buffer for the waves still audible, sums them under their fade gains,
// applies the level and fades out of the tail. Tail, sync and wave fades keep their progress in
// members, so they run on across calls.
int sync_length_for (double rate) noexcept
{
    const float step = 44100.0f / (float) (16.0 * rate);
    return (int) (1.0f / step);
}
}

SubWaveOsc::SubWaveOsc (int waveCount, int maxBlock)
    : count (std::max (1, waveCount)), max_block (std::max (1, maxBlock)), tones (tone_tables())
{
    // The sync crossfade runs on into the next call from the continuation, which therefore holds
    // a whole block plus one crossfade length.
    cont_size = max_block + sync_length_for (kHighestRate);
    const auto& set = WaveTableSet::builtin (false);
    count = std::min (count, set.count());
    readers.reset (new rsplold::ResamplerFlt[(size_t) (2 * count)]);
    for (int j = 0; j < count; ++j)
        for (int side = 0; side < 2; ++side)
        {
            auto& r = reader_of (j, side);
            r.set_interp (pack);
            r.set_sample (set.table (j));
            r.set_pitch (0);
            r.clear_buffers();
            r.set_playback_pos (0);
        }
    on.assign ((size_t) count, 0);
    gain.assign ((size_t) count, 0.0f);
    buffers.assign ((size_t) (2 * count * max_block), 0.0f);
    mix.assign ((size_t) (2 * max_block), 0.0f);
    tail.assign ((size_t) (2 * kTailCap), 0.0f);
    cont.assign ((size_t) (2 * count) * (size_t) cont_size, 0.0f);
    sync.assign ((size_t) (2 * count), Sync {});
    set_Samplerate (44100.0);
}

void SubWaveOsc::set_Samplerate (double rate) noexcept
{
    const double r = (std::isfinite (rate) && rate >= 2000.0) ? rate : 44100.0;
    tail_length = std::clamp ((int) ((double) (float) r * 882.0 / 44100.0), 1, kTailCap);
    tail_step = 1.0f / (float) tail_length;
    sync_step = 44100.0f / (float) (16.0 * r);
    // Above the highest rate the crossfade would outgrow its buffer; it is shortened instead.
    sync_length = std::clamp ((int) (1.0f / sync_step), 1, cont_size - max_block);
    wave_fade_step = (float) (50.0 / r);
    reset_light();
}

void SubWaveOsc::reset_light() noexcept
{
    std::fill (on.begin(), on.end(), (uint8_t) 0);
    std::fill (gain.begin(), gain.end(), 0.0f);
    fade_pending = false;
    // No clamped wave index equals -1, so the next render switches its wave on and sets its pitch.
    // The -2 below makes "L/R" count as changed, which restarts the phase if it is 0.5.
    recorded_wave = -1;
    recorded_lr = -2.0f;
    tail_active = false;
    tail_fade = 0.0f;
    tail_position = 0;
    for (auto& s : sync)
        s = Sync {};
}

void SubWaveOsc::set_divider (int choice) noexcept
{
    if (choice == divider)
        return;
    divider = choice;
    divisor = std::max (1, choice + 1);
    crossings[0] = crossings[1] = 0;
}

void SubWaveOsc::update_fade_pending (int waveIndex) noexcept
{
    if (waveIndex == recorded_wave && ! fade_pending)
        return;
    fade_pending = false;
    for (int j = 0; j < count; ++j)
    {
        // Exact comparison works because the fades in render clamp at 1 and 0; flag and gain must
        // also agree, as a wave just switched on still has gain 0.
        const bool fully_on = gain[(size_t) j] == 1.0f && on[(size_t) j] != 0;
        const bool fully_off = gain[(size_t) j] == 0.0f && on[(size_t) j] == 0;
        if (! fully_on && ! fully_off)
            fade_pending = true;
    }
}

void SubWaveOsc::restart (int wave, int start_phase) noexcept
{
    // Keeps the pitch; the position is in 32.32 samples of the 2048-sample cycle.
    for (int side = 0; side < 2; ++side)
    {
        auto& r = reader_of (wave, side);
        r.clear_buffers();
        r.set_playback_pos ((int64_t) start_phase << 32);
    }
}

void SubWaveOsc::note_start (const NoteStart& s) noexcept
{
    const int wave = std::clamp (s.wave, 0, count - 1);
    // A last volume of 0 restarts the phase with or without legato, while above 0 low_volume alone
    // does. The two tests part on a negative or NaN volume, which restarts a note without legato.
    const bool reset = (s.last_volume == 0.0f && s.legato) || (! (s.last_volume > 0.0f) && ! s.legato) || s.low_volume;
    if (reset)
    {
        if (s.last_volume > 0.0f && ! tail_active)
        {
            // The oscillator was sounding: its old phase runs on as a tail that the next renders
            // crossfade from, so the restart does not click.
            const float g = level >= 0.0f ? level : (s.v2a ? latched : 1.0f);
            float* tl = tail.data();
            float* tr = tail.data() + kTailCap;
            reader_of (wave, 0).interpolate_block (tl, tail_length);
            reader_of (wave, 1).interpolate_block (tr, tail_length);
            // render mixes the tail in after applying the level, so the tail has to carry the old
            // level itself.
            if (g < 1.0f)
                for (int k = 0; k < tail_length; ++k)
                {
                    tl[k] *= g;
                    tr[k] *= g;
                }
            if (g > 0.0f)
            {
                tail_active = true;
                tail_fade = 0.0f;
                tail_position = 0;
            }
        }
        else
            tail_active = false;
        restart (wave, s.start_phase);
    }
    // Set after the tail, which may still need the previous value. A v2a_level of 0.5 with
    // velocity 0.4 gives 0.5 + 0.2 = 0.7.
    latched = s.v2a ? (1.0f - s.v2a_level) + s.v2a_level * s.velocity : 1.0f;
    // An unset level or a silent oscillator takes the new value at once; otherwise render glides
    // to it.
    if (level < 0.0f || ! (s.last_volume > 0.0f))
        level = latched;
}

// Looks through the input for a crossing first, then renders the old phase up to it and the new
// phase from it, and finally blends the old phase's continuation into the start of the new one.
void SubWaveOsc::render_synced (int wave, int side, const float* x, float* out, int n, int start_phase) noexcept
{
    auto& st = sync[(size_t) (2 * wave + side)];
    auto& r = reader_of (wave, side);
    int& counter = crossings[side];
    const int N = sync_length;

    int q = -1;
    for (int k = 0; k < n; ++k)
    {
        // Crossings inside the hold-off or during a running crossfade are neither acted on nor
        // counted.
        if (st.hold_off > 0)
            --st.hold_off;
        else if (! st.active && x[k] >= 0.0f && st.previous < 0.0f)
        {
            // With divisor 3 the first crossing restarts and sets the counter to 1, the next
            // raises it to 2, the third returns it to 0, and the fourth restarts again.
            if (counter != 0)
            {
                if (++counter >= divisor)
                    counter = 0;
            }
            else
            {
                q = k;
                counter = divisor > 1 ? 1 : 0;
                st.hold_off = 2 * N - 1;
            }
        }
        if (st.hold_off < 0)
            st.hold_off = 0;
        st.previous = x[k];
    }

    float* c = continuation (wave, side);
    if (q >= 0)
    {
        if (q > 0)
            r.interpolate_block (out, q);
        // Padding with q zeros gives the continuation the same index as the output. The old phase
        // must be read on here, before the reader is moved to the new one.
        std::fill (c, c + q, 0.0f);
        r.interpolate_block (c + q, N);
        st.active = true;
        st.position = 0;
        st.start = q;
        st.end = q + N;
        st.gain = 0.0f;
        r.clear_buffers();
        r.set_playback_pos ((int64_t) start_phase << 32);
        r.interpolate_block (out + q, n - q);
    }
    else
        r.interpolate_block (out, n);

    // Positions count from the start of the call with the restart. With q = 60, N = 16 and
    // 64-sample calls, samples 60 to 63 blend now and the next call goes on at c[64] up to c[75].
    if (st.active)
    {
        const int stop = std::max (st.end, st.position);
        int p = st.position;
        for (int k = 0; k < n && p < stop; ++k, ++p)
            if (p >= st.start)
            {
                st.gain = std::min (1.0f, st.gain + sync_step);
                out[k] = st.gain * out[k] + (1.0f - st.gain) * c[p];
            }
        st.position = p;
        if (p >= st.end)
            st.active = false;
    }
}

void SubWaveOsc::render (const Render& a, float* left, float* right, int n) noexcept
{
    n = std::clamp (n, 0, max_block);
    if (n == 0)
        return;
    const int i = std::clamp (a.wave, 0, count - 1);

    // The old waves lose their flag but keep their gain, so the mix below fades them out.
    if (i != recorded_wave)
    {
        fade_pending = true;
        for (int j = 0; j < count; ++j)
            on[(size_t) j] = j == i ? 1 : 0;
    }
    const bool lr_changed = a.lr != recorded_lr;
    if (lr_changed && a.lr == 0.5f)
        restart (i, a.start_phase);
    // Just the selected wave gets the new pitch; waves that are fading out keep theirs.
    if (a.increment != recorded_increment || lr_changed || i != recorded_wave || a.starts_at_note)
    {
        const double base = a.octave * a.increment;
        reader_of (i, 0).set_pitch (sub_math::ratio_pitch (tones, base * a.ratio_left));
        reader_of (i, 1).set_pitch (sub_math::ratio_pitch (tones, base * a.ratio_right));
    }

    for (int j = 0; j < count; ++j)
    {
        if (on[(size_t) j] == 0 && ! (gain[(size_t) j] > 0.0f))
            continue;
        for (int side = 0; side < 2; ++side)
        {
            float* out = wave_buffer (j, side);
            const float* x = side == 0 ? a.input_left : a.input_right;
            if (a.sync && x != nullptr)
                render_synced (j, side, x, out, n, a.start_phase);
            else
                reader_of (j, side).interpolate_block (out, n);
        }
    }
    recorded_increment = a.increment;
    recorded_wave = i;
    recorded_lr = a.lr;

    float* ml = mix.data();
    float* mr = mix.data() + max_block;
    std::fill (ml, ml + n, 0.0f);
    std::fill (mr, mr + n, 0.0f);
    for (int j = 0; j < count; ++j)
    {
        const bool is_on = on[(size_t) j] != 0;
        float g = gain[(size_t) j];
        if (! is_on && ! (g > 0.0f))
            continue;
        const float* wl = wave_buffer (j, 0);
        const float* wr = wave_buffer (j, 1);
        for (int k = 0; k < n; ++k)
        {
            if (is_on && g == 1.0f)
            {
                ml[k] += wl[k];
                mr[k] += wr[k];
            }
            else if (is_on)
            {
                ml[k] += wl[k] * g;
                mr[k] += wr[k] * g;
                g = std::min (1.0f, g + wave_fade_step);
            }
            else
            {
                ml[k] += wl[k] * g;
                mr[k] += wr[k] * g;
                g = std::max (0.0f, g - wave_fade_step);
            }
        }
        gain[(size_t) j] = g;
    }

    const float target = a.v2a ? latched : 1.0f;
    if (level < 0.0f)
        level = target;
    // onepole_step lands exactly on the target, so later calls can take the constant branch below
    // or, at 1, skip the scaling.
    if (level != target)
        for (int k = 0; k < n; ++k)
        {
            sub_math::onepole_step (level, target, a.smoothing);
            ml[k] *= level;
            mr[k] *= level;
        }
    else if (target != 1.0f)
        for (int k = 0; k < n; ++k)
        {
            ml[k] *= target;
            mr[k] *= target;
        }

    // tail_fade starts at 0, so the first sample is wholly the old phase.
    if (tail_active)
    {
        const float* tl = tail.data();
        const float* tr = tail.data() + kTailCap;
        for (int k = 0; k < n && tail_fade < 1.0f && tail_position < tail_length; ++k)
        {
            ml[k] = tail_fade * ml[k] + (1.0f - tail_fade) * tl[tail_position];
            mr[k] = tail_fade * mr[k] + (1.0f - tail_fade) * tr[tail_position];
            tail_fade += tail_step;
            ++tail_position;
        }
        if (tail_fade >= 1.0f || tail_position >= tail_length)
            tail_active = false;
    }
    if (! tail_active)
    {
        last_mix[0] = ml[n - 1];
        last_mix[1] = mr[n - 1];
    }

    // The outputs are written after the sync has read its input, so left and right may be the
    // input buffers themselves.
    for (int k = 0; k < n; ++k)
    {
        left[k] = kOutputGain * ml[k];
        right[k] = kOutputGain * mr[k];
    }
}
}
