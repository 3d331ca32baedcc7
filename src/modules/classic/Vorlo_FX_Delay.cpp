// Stereo feedback delay with slew-limited smoothing and a progressive clear while off.
#include "modules/classic/Vorlo_FX_Delay.h"

#include <algorithm>
#include <cmath>

using sorbel::classic::clamp_safe;
using sorbel::classic::guard;

// Runs one ring buffer per side behind a shared write_index: a delayed sample is read, mixed back
// into the line with the input, and blended with the dry signal. filter cuts long calls into
// pieces, and filter_block derives targets for a piece, moves the cur_ values towards them in a
// straight line and applies the on/off fade. When the fade reaches 0, the lines are zeroed in
// chunks over the following blocks, tracked by clear_pending and clear_position. Construction and
// set_Samplerate allocate and leave the cur_ values at -1, so the next block starts at its targets
// instead of gliding.
Vorlo_FX_Delay::Vorlo_FX_Delay (double sampleRate)
{
    sample_rate = sampleRate;
    // Sized 10 samples longer than the working length; the slot's tuning that always follows
    // construction allocates the working size.
    allocate ((int64_t) std::floor (kMaxTime * sampleRate + 10.0));
    restart_smoothing();
}

Vorlo_FX_Delay::~Vorlo_FX_Delay() = default;

void Vorlo_FX_Delay::allocate (int64_t length)
{
    // At least 16 samples keep the single wrap in read() sufficient and the span of length - 10 in
    // filter_block positive.
    buffer_length = std::max<int64_t> (length, 16);
    line_l.assign ((size_t) (buffer_length + 2), 0.0f);
    line_r.assign ((size_t) (buffer_length + 2), 0.0f);
    write_index = 0;
}

void Vorlo_FX_Delay::restart_smoothing() noexcept
{
    mix_slew = 1e-4f;
    time_slew_l = time_slew_r = 1e-5f;
    if (sample_rate > 1000.0)
    {
        // Scaling by the rate keeps the glide time constant: at 44100 Hz this is 1e-4 per sample,
        // so a full swing from 0 to 1 takes 10000 samples, about 0.23 s.
        mix_slew = (float) (4.41 / sample_rate);
        time_slew_l = time_slew_r = (float) (0.441 / sample_rate);
    }
    cur_time_l = cur_time_r = -1.0f;
    cur_fb_l = cur_fb_r = -1.0f;
    cur_mix = -1.0f;
}

void Vorlo_FX_Delay::set_Samplerate (double sampleRate)
{
    sample_rate = sampleRate;
    // allocate() below hands out zeroed lines, so a clear still under way has nothing left to do.
    clear_pending = false;
    clear_position = 0;
    allocate ((int64_t) std::floor ((float) (kMaxTime * sampleRate)));
    restart_smoothing();
}

void Vorlo_FX_Delay::Clear_Buffers()
{
    std::fill (line_l.begin(), line_l.end(), 0.0f);
    std::fill (line_r.begin(), line_r.end(), 0.0f);
    restart_smoothing();
    write_index = 0;
}

void Vorlo_FX_Delay::clear_chunk() noexcept
{
    // The last chunk is cut at the line's end. At 44100 Hz a line of 352800 samples takes 44
    // calls, the last one zeroing 544 samples.
    const int64_t end = std::min (clear_position + kClearChunk, buffer_length);
    if (clear_position < end)
    {
        std::fill (line_l.begin() + clear_position, line_l.begin() + end, 0.0f);
        std::fill (line_r.begin() + clear_position, line_r.begin() + end, 0.0f);
    }
    clear_position += kClearChunk;
    if (clear_position >= buffer_length)
        clear_pending = false;
}

float Vorlo_FX_Delay::read (const float* buffer, float delay) const noexcept
{
    const auto len = buffer_length;
    // Example: write_index 5, delay 10.25 and length 100 give -5.25, wrapped to 94.75, so k = 94
    // and t = 0.75. One wrap is enough because the delay never exceeds the length.
    double pos = (double) write_index - (double) delay;
    if (pos < 0.0)
        pos += (double) len;
    auto k = (int64_t) std::floor (pos);
    const auto t = (float) (pos - (double) k);
    if (k >= len) // only reachable through rounding at the very end of the line
        k -= len;
    // The neighbours lie at most one below or two above k, so adding or subtracting the length
    // once brings them back into the line.
    const auto at = [buffer, len] (int64_t i) {
        if (i < 0)
            i += len;
        else if (i >= len)
            i -= len;
        return buffer[i];
    };
    return sorbel::classic::hermite (at (k - 1), buffer[k], at (k + 1), at (k + 2), t);
}

// The step that moves `current` to `target` over n samples, limited to 0.3 x (ratio of the two
// times) samples per sample; the limit is kept for inspection.
float Vorlo_FX_Delay::limited_time_step (float current, float target, int n, float& limit) noexcept
{
    const float step = (target - current) / (float) n;
    // The ratio is at least 1, so far targets are approached faster. From 1000 to 4000 samples it
    // is 4 and the limit 1.2; over 64 samples the delay then grows by 76.8 instead of 3000. Both
    // times must be positive, which the floor of 10 samples ensures.
    const float ratio = target >= current ? target / current : current / target;
    limit = kTimeSlewFactor * ratio;
    return std::clamp (step, -limit, limit);
}

void Vorlo_FX_Delay::filter (float* left, float* right, int n, FxStream time, FxStream feedback,
                             FxStream dryWet, FxStream send, float lr, bool on)
{
    if (n <= sorbel::classic::kMaxBlock)
    {
        filter_block (left, right, n, time, feedback, dryWet, send, lr, on);
        return;
    }
    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        const int len = std::min (sorbel::classic::kMaxBlock, n - pos);
        // The streams advance with the audio, so the targets are taken anew from the last value of
        // the current piece.
        filter_block (left + pos, right + pos, len, time.from (pos), feedback.from (pos),
                      dryWet.from (pos), send.from (pos), lr, on);
    }
}

void Vorlo_FX_Delay::filter_block (float* left, float* right, int n, FxStream time,
                                   FxStream feedback, FxStream dryWet, FxStream send, float lr,
                                   bool on)
{
    if (! on && fade.level == 0.0f)
    {
        // Off and silent: the memory is cleared a chunk per block, the audio passes.
        if (clear_pending)
            clear_chunk();
        return;
    }
    if (on && fade.level == 0.0f)
    {
        // Switching on before the clear ended: finish it now so that no old echo returns.
        while (clear_pending)
            clear_chunk();
    }
    // The result can be ignored: the off and silent case has already returned above.
    fade.begin (on);

    // These seeds are raw 0..1 parameter values, not samples. Being below 10 they trigger the jump
    // to the targets further down, so they last only if the block is empty.
    if (cur_time_l == -1.0f)
        cur_time_l = time.first();
    if (cur_time_r == -1.0f)
        cur_time_r = time.first();
    if (cur_fb_l == -1.0f)
        cur_fb_l = feedback.first();
    if (cur_fb_r == -1.0f)
        cur_fb_r = feedback.first();
    if (cur_mix == -1.0f)
        cur_mix = dryWet.first();
    if (n < 1)
        return;

    // Targets: the stereo offset shortens one side's time and raises its feedback.
    const float t = time.last (n);
    const float f = clamp_safe (feedback.last (n), 0.0f, 1.0f);
    float t_l = t, t_r = t, f_l = f, f_r = f;
    const float o = clamp_safe (lr, 0.0f, 1.0f);
    if (o < 0.5f)
    {
        // Example: lr 0.2 gives c = 0.6, the left time value is multiplied by 0.7 and a feedback
        // of 0.5 becomes 0.65. The factor f * (1 - f) keeps the raised feedback from passing 1.
        const float c = 1.0f - 2.0f * o;
        t_l *= 0.5f + o;
        f_l = f + c * f * (1.0f - f);
    }
    else if (o > 0.5f)
    {
        const float c = 2.0f * o - 1.0f;
        t_r *= 1.5f - o;
        f_r = f + c * f * (1.0f - f);
    }

    const float span = (float) (buffer_length - 10);
    const auto to_samples = [span] (float x) {
        x = clamp_safe (x, 1e-7f, 1.0f);
        const float x2 = x * x;
        // The fourth power gives short times fine resolution: at 44100 Hz a value of 0.5 gives
        // 1/16 of the span, about 22049 samples. The floor of 10 keeps all four interpolation
        // points behind the write position.
        return std::max (10.0f, x2 * x2 * span);
    };
    const float tgt_time_l = to_samples (t_l);
    const float tgt_time_r = to_samples (t_r);
    const float tgt_fb_l = clamp_safe (f_l, 0.0f, 1.0f);
    const float tgt_fb_r = clamp_safe (f_r, 0.0f, 1.0f);
    const float tgt_mix = clamp_safe (dryWet.last (n), 0.0f, 1.0f);

    // After a reset the smoothed values jump to their targets.
    if (! (cur_time_l >= 10.0f))
    {
        // The negated test also catches NaN. Feedback and mix jump together with the time because
        // a reset invalidates them all.
        cur_time_l = tgt_time_l;
        cur_fb_l = tgt_fb_l;
        cur_fb_r = tgt_fb_r;
        cur_mix = tgt_mix;
    }
    if (! (cur_time_r >= 10.0f))
    {
        cur_time_r = tgt_time_r;
        cur_fb_l = tgt_fb_l;
        cur_fb_r = tgt_fb_r;
        cur_mix = tgt_mix;
    }

    float step_time_l = limited_time_step (cur_time_l, tgt_time_l, n, time_slew_l);
    float step_time_r = limited_time_step (cur_time_r, tgt_time_r, n, time_slew_r);
    const auto limited = [this, n] (float current, float target) {
        // A target within reach is met at the end of the block; otherwise the value moves by
        // mix_slew per sample and carries on in the next block.
        return std::clamp ((target - current) / (float) n, -mix_slew, mix_slew);
    };
    const float step_fb_l = limited (cur_fb_l, tgt_fb_l);
    const float step_fb_r = limited (cur_fb_r, tgt_fb_r);
    const float step_mix = limited (cur_mix, tgt_mix);

    // The read never reaches past the line.
    const auto len = (float) buffer_length;
    if (cur_time_l + step_time_l * (float) n >= len)
    {
        cur_time_l = len;
        step_time_l = 0.0f;
    }
    if (cur_time_r + step_time_r * (float) n >= len)
    {
        cur_time_r = len;
        step_time_r = 0.0f;
    }

    // Decided once before the loop, since left and right are overwritten in place and the fade
    // needs the untouched input afterwards.
    const bool copies = fade.needs_copy (on);
    if (copies)
        fade.keep_input (left, right, n);

    float* const bl = line_l.data();
    float* const br = line_r.data();
    for (int i = 0; i < n; ++i)
    {
        const float s = send.at (i);
        const float in_l = left[i];
        const float in_r = right[i];

        // Reading comes before writing, so at the longest delay the slot at write_index still
        // holds its old sample.
        const float y_l = guard (read (bl, cur_time_l));
        const float y_r = guard (read (br, cur_time_r));
        // send scales what enters the line, not the dry signal, so echoes already in the line go
        // on when send drops to 0.
        bl[write_index] = guard (in_l * s + cur_fb_l * y_l);
        br[write_index] = guard (in_r * s + cur_fb_r * y_r);
        if (++write_index >= buffer_length)
            write_index = 0;

        // The dry/wet law follows the smoothed mix sample by sample.
        const float wet = std::max (0.0f, sorbel::classic::wet_gain (cur_mix));
        // A mix of 0.25 gives wet 0.5 and dry 1, a mix of 0.75 wet 1 and dry 0.5. The lower bound
        // catches a smoothed mix that rounding has carried slightly past 1.
        const float dry = std::max (0.0f, sorbel::classic::dry_gain (cur_mix));
        left[i] = guard (dry * in_l + wet * y_l);
        right[i] = guard (dry * in_r + wet * y_r);

        cur_time_l += step_time_l;
        cur_time_r += step_time_r;
        cur_fb_l += step_fb_l;
        cur_fb_r += step_fb_r;
        cur_mix += step_mix;
    }

    if (copies)
    {
        fade.apply (left, right, n, on);
        // Reached when the fade-out ends. The smoothed values are not reset here, so switching on
        // again glides from where they stopped.
        if (fade.level <= 0.0f && ! clear_pending && buffer_length >= 1)
        {
            // Just faded out: start clearing the memory, the first chunk at once.
            clear_position = 0;
            clear_pending = true;
            clear_chunk();
        }
    }
}
