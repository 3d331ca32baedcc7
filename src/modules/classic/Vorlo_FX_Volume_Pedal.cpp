// Level, pan laws, fine volume, gliding delay, polarity flip, dry/wet, on/off fade and the
// bar-aligned capture handed to the background writer.
#include "modules/classic/Vorlo_FX_Volume_Pedal.h"

#include "modules/classic/WR_Export_Class.h"

#include "dsp/foundation/mix/StereoGains.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using sorbel::classic::clamp_safe;

namespace
{
constexpr float kPolarityStep = 0.005f;
constexpr float kDelayStep = 0.1f;     // samples per sample
// Larger than kDelayStep on purpose: a glide that comes within 0.9 samples of its target jumps
// onto it, so it can neither overshoot nor swing around it, and exact comparisons with the target
// work afterwards.
constexpr float kDelaySnap = 0.9f;
// Compared with the capture position, which includes the leading silence; a shorter capture is not
// handed over and is dropped when the next one starts.
constexpr int64_t kMinCaptureFrames = 101;
constexpr float kHalfPi = 1.57079632679f;

// Expects p in 0..1, which the callers clamp; 0 is left, 0.5 the centre. Each law gives a gain of
// 1 per side at the centre, apart from rounding.
void pan_gains (int law, float p, float& left, float& right) noexcept
{
    switch (law)
    {
        case 0: // linear, +3.5 dB on the near side at the extremes
            // At p = 0 the pair is 1.5 and 0, at 0.25 it is 1.25 and 0.5, at 0.5 it is 1 and 1;
            // the slope changes at the centre.
            left = p >= 0.5f ? 2.0f - 2.0f * p : 1.5f - p;
            right = p <= 0.5f ? 2.0f * p : 0.5f + p;
            break;
        case 1: // square-root law
            // The squares of both gains add up to 2 at any p, so the power stays constant while a
            // hard-panned side reaches 1.414. The clamp keeps the root's argument from going
            // negative.
            left = std::sqrt (2.0f) * std::sqrt (std::clamp (1.0f - p, 0.0f, 1.0f));
            right = std::sqrt (2.0f) * std::sqrt (std::clamp (p, 0.0f, 1.0f));
            break;
        case 2: // sine law
            left = std::sqrt (2.0f) * std::cos (p * kHalfPi);
            right = std::sqrt (2.0f) * std::sin (p * kHalfPi);
            break;
        default: // the near side stays at full gain, only the far side falls
            // At p = 0.25 the left value 1.5 is cut to 1 while the right one is 0.5.
            left = std::clamp (2.0f * (1.0f - p), 0.0f, 1.0f);
            right = std::clamp (2.0f * p, 0.0f, 1.0f);
            break;
    }
}
}

void Vorlo_FX_Volume_Pedal::DelayLine::set_Samplerate (double rate)
{
    sample_rate = rate;
    // At 44100 Hz this is 4410 + 5 = 4415 samples: the longest time, the fixed 3 samples of
    // set_time and 2 to spare for the interpolated read.
    const auto size = (size_t) ((int64_t) ((float) rate * (float) kMaxTime) + 5);
    left.assign (size, 0.0f);
    right.assign (size, 0.0f);
    write = 0;
    // Needs the new line size and rate, so it follows both; current then takes the target at once,
    // as a glide from the old rate's length would have no meaning.
    set_time (time);
    current = target;
}

void Vorlo_FX_Volume_Pedal::DelayLine::set_time (double seconds) noexcept
{
    time = clamp_safe (seconds, 0.0, kMaxTime);
    // Time 0 gives exactly 3, the value process takes as "no delay". Targets are whole numbers, so
    // a settled delay reads one sample without interpolation.
    const float samples = std::ceil ((float) time * (float) sample_rate) + 3.0f;
    // With at most size - 2, the read one sample further back still lands on the oldest stored
    // sample and does not wrap onto the write position.
    target = std::min (samples, (float) left.size() - 2.0f);
}

void Vorlo_FX_Volume_Pedal::DelayLine::process (float* l, float* r, int n) noexcept
{
    // At rest on 3 samples the signal passes undelayed and the line is neither read nor written.
    if (current == 3.0f && target == 3.0f)
        return;
    const auto len = (int64_t) left.size();
    for (int i = 0; i < n; ++i)
    {
        if (current != target)
        {
            // One step of 0.1 per sample: from 3 to 48 samples takes about 440 samples, and the
            // moving read position bends the pitch slightly meanwhile.
            if (std::fabs (target - current) < kDelaySnap)
                current = target;
            else
                current += target > current ? kDelayStep : -kDelayStep;
        }
        // A delay of 5.25 splits into k = 5 and phi = 0.25, giving 0.75 of the sample 5 back plus
        // 0.25 of the one 6 back.
        const auto k = (int64_t) current;
        const float phi = current - (float) k;
        // Adding len first keeps the dividend positive, since k can exceed write.
        const int64_t at = (write + len - k) % len;
        // The fraction reaches one sample further back: the delay is k + phi.
        const int64_t older = (at + len - 1) % len;
        const auto read = [at, older, phi] (const std::vector<float>& line) {
            const float y = line[(size_t) at];
            return phi == 0.0f ? y : (1.0f - phi) * y + phi * line[(size_t) older];
        };
        const float yl = read (left);
        const float yr = read (right);
        // The input goes into the line before l and r are overwritten, because the block is
        // processed in place.
        left[(size_t) write] = l[i];
        right[(size_t) write] = r[i];
        l[i] = yl;
        r[i] = yr;
        if (++write >= len)
            write = 0;
    }
}

Vorlo_FX_Volume_Pedal::Vorlo_FX_Volume_Pedal (double sampleRate)
    : sample_rate (sampleRate), sample_period (1.0 / sampleRate)
{
    delay.set_Samplerate (sampleRate);
    // Allocated before the writer exists, so a failed allocation throws before a thread has been
    // started.
    allocate_capture();
    writer = std::make_unique<WR_Export_Class>();
}

Vorlo_FX_Volume_Pedal::~Vorlo_FX_Volume_Pedal() = default;

void Vorlo_FX_Volume_Pedal::allocate_capture()
{
    // 60 s per channel. Untouched pages of a zeroed allocation this large cost no memory until a
    // capture writes them; the buffers never need clearing, as leading silence is only counted.
    const auto frames = (int64_t) (sample_rate * kCaptureLength / 44100.0);
    // An unchanged rate keeps the buffers.
    if (frames == capacity && capture_left != nullptr)
        return;
    // The old pair is freed before the new one is requested, so both never occupy memory together;
    // capacity stays 0 until both new buffers exist.
    capture_left.reset();
    capture_right.reset();
    capacity = 0;
    capture_left.reset (static_cast<float*> (std::calloc ((size_t) frames, sizeof (float))));
    capture_right.reset (static_cast<float*> (std::calloc ((size_t) frames, sizeof (float))));
    if (capture_left == nullptr || capture_right == nullptr)
        throw std::bad_alloc();
    capacity = frames;
}

void Vorlo_FX_Volume_Pedal::set_Samplerate (double sampleRate)
{
    // The writer may still be saving the last capture from the buffers about to be replaced.
    if (writer != nullptr)
        writer->wait_until_idle (-1);
    sample_rate = sampleRate;
    sample_period = 1.0 / sampleRate;
    delay.set_Samplerate (sampleRate);
    // Position and lead count frames at the old rate, so a capture cannot continue across the
    // change.
    recording = false;
    capture_ready = false;
    capture_position = 0;
    capture_lead = 0;
    capture_bar = 0.0;
    allocate_capture();
}

void Vorlo_FX_Volume_Pedal::hand_off_capture() noexcept
{
    // A full capture is handed over one frame short of the capacity: 2645999 frames at 44100 Hz.
    const int64_t frames = std::min (capture_position, capacity - 1);
    WR_Export_Class::Job job;
    job.left = capture_left.get();
    job.right = capture_right.get();
    job.lead_frames = std::min (capture_lead, frames);
    job.frames = frames;
    job.sample_rate = (int) sample_rate;
    // Bars are counted from 0 here and from 1 in the file name.
    job.bar_number = (int64_t) capture_bar + 1;
    if (! writer->hand_over (job))
        return; // still writing the previous capture: tried again next block
    // Reached only when the writer has taken its own copy of the job. After a refusal these fields
    // stay as they are, which is what makes the retry possible.
    recording = false;
    capture_ready = false;
    capture_bar = 0.0;
    capture_position = 0;
    capture_lead = 0;
}

void Vorlo_FX_Volume_Pedal::start_capture (const HostTime* position) noexcept
{
    recording = true;
    capture_ready = false; // a capture that was never handed over is dropped
    capture_bar = 0.0;
    capture_lead = 0;

    // The capture starts at the bar line: the frames from there to now are leading silence. A
    // position that cannot be placed (no tempo, no finite time, a bar longer than the capture)
    // starts at the first frame.
    if (position != nullptr && std::isfinite (position->bpm) && position->bpm > 0.0
        && std::isfinite (position->seconds) && position->seconds >= 0.0)
    {
        const double beats = (double) std::clamp (position->numerator, 1, 64);
        // At 120 bpm and 4 beats a bar lasts 2 s. Second 5 gives q of about 2.5: bar index 2 and a
        // lead of 1 s, or 44100 frames at that rate.
        const double bar_seconds = 60.0 / position->bpm * beats;
        // The added 10 microseconds let a position that rounding left just short of a bar line
        // count as the new bar.
        const double q = (position->seconds + 0.00001) / bar_seconds;
        // The bound keeps the bar index exact as a double and within the range of the later cast
        // to int64_t.
        if (std::isfinite (q) && q < 1e15)
        {
            const double bar = std::floor (q);
            const double lead = (q - bar) * bar_seconds * sample_rate;
            capture_bar = bar;
            if (lead >= 0.0 && lead < (double) capacity)
                capture_lead = (int64_t) lead;
        }
    }
    // Counting starts after the silence, although no silent frame is stored.
    capture_position = capture_lead;
}

// The caller makes sure that the position is below the capacity. Frames beyond it are ignored, and
// recording stays set until the export control is released.
void Vorlo_FX_Volume_Pedal::record_capture (const float* left, const float* right, FxStream dryWet,
                                            int n) noexcept
{
    const auto count = (int) std::min<int64_t> (n, capacity - capture_position);
    // The buffers hold recorded frames alone: with a lead of 1000 the first frame goes to index 0
    // while the position is 1000. The writer produces the silence itself.
    float* const l = capture_left.get() + (capture_position - capture_lead);
    float* const r = capture_right.get() + (capture_position - capture_lead);
    for (int i = 0; i < count; ++i)
    {
        const float w = dryWet.at (i);
        l[i] = left[i] * w;
        r[i] = right[i] * w;
    }
    capture_position += count;
}

void Vorlo_FX_Volume_Pedal::filter (float* left, float* right, int n, const float* dryLeft,
                                    const float* dryRight, const HostTime* position,
                                    const Controls& controls)
{
    main_dry_flag = controls.main_dry;
    read_ahead_flag = controls.read_ahead;
    // The scratch arrays hold kMaxBlock samples, so longer blocks are cut up; pos also tells the
    // control streams where each piece begins.
    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
    {
        const int len = std::min (sorbel::classic::kMaxBlock, n - pos);
        filter_block (left + pos, right + pos, len, dryLeft == nullptr ? nullptr : dryLeft + pos,
                      dryRight == nullptr ? nullptr : dryRight + pos, position, controls, pos);
    }
}

void Vorlo_FX_Volume_Pedal::filter_block (float* left, float* right, int n, const float* dryLeft,
                                          const float* dryRight, const HostTime* position,
                                          const Controls& c, int offset)
{
    const FxStream level = c.level.from (offset);
    const FxStream pan = c.pan.from (offset);
    const FxStream dry_wet = c.dry_wet.from (offset);
    const FxStream fine = c.vol_fine.from (offset);

    // Delay set-up: the first block only takes note of the shift.
    polarity_flag = c.ph_inv;
    const float shift = clamp_safe (c.ph_shf, 0.0f, 1.0f);
    const bool delay_active = c.has_dly && shift > 0.0f;
    // A negative value means that no block has been seen yet.
    if (last_shift < 0.0f)
        last_shift = shift;
    // A shift of 0.5 means 0.05 s, at 44100 Hz a target of 2208 samples, which process then glides
    // to.
    if (delay_active && shift != last_shift)
        delay.set_time (0.1 * (double) shift);
    last_shift = shift;

    // Comes before the fade check, so a finished capture still reaches the writer while the module
    // is switched off.
    if (c.wet_rec && ! recording && capture_ready && capture_position >= kMinCaptureFrames)
        hand_off_capture();

    if (! fade.begin (c.on))
        return;

    // Capture of the input times the mix, aligned to the bar in which it starts.
    if (c.wet_rec && c.export_on && ! recording && ! writer->is_busy())
        start_capture (position);
    if (recording && c.wet_rec && capture_position < capacity)
        record_capture (left, right, dry_wet, n);
    // Tested after recording, so the block in which the control is released still belongs to the
    // capture.
    if (recording && ! c.export_on)
    {
        recording = false;
        capture_ready = true;
    }

    const bool use_reference = dryLeft != nullptr && dryRight != nullptr;
    const bool fully_on = c.on && fade.level >= 1.0f;
    // The shortcuts skip the later stages, so they are barred while polarity, delay, capture, fine
    // volume or fade is at work, and while a varying control makes first() unrepresentative of the
    // block.
    if (! polarity_flag && polarity_gain == 1.0f && ! delay_active && ! c.wet_rec && ! c.vf_on
        && fully_on && ! level.per_sample() && ! pan.per_sample() && ! dry_wet.per_sample())
    {
        // Settings that change nothing, silence everything or give only the dry side.
        const float g = level.first();
        const float w = dry_wet.first();
        if (g >= 0.99999f && w >= 0.99999f && pan.first() == 0.5f)
            return;
        // Muting requires a fully wet mix, as any dry share would still be audible.
        if (g <= 1e-7f && w >= 0.99999f)
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
            return;
        }
        if (w <= 1e-7f)
        {
            // Without a reference pair the untouched input already is the dry signal. memmove
            // allows the pair to overlap the output.
            if (use_reference)
            {
                std::memmove (left, dryLeft, sizeof (float) * (size_t) n);
                std::memmove (right, dryRight, sizeof (float) * (size_t) n);
            }
            return;
        }
    }

    // The dry copies serve the dry/wet mix alone.
    const bool mixes = dry_wet.per_sample() || dry_wet.first() != 1.0f;
    if (mixes)
    {
        // Taken before the gains below change the block in place.
        std::memcpy (dry_l.data(), use_reference ? dryLeft : left, sizeof (float) * (size_t) n);
        std::memcpy (dry_r.data(), use_reference ? dryRight : right, sizeof (float) * (size_t) n);
    }
    const bool copies = fade.needs_copy (c.on);
    if (copies)
        fade.keep_input (left, right, n);

    // Level (or the fine volume in its place) and pan law.
    const int law = std::clamp (c.pan_law, 0, 3);
    const float range = (float) std::clamp (c.vf_db, 0, 35);
    const auto gain_at = [&] (int i) {
        if (! c.vf_on)
            return level.at (i);
        const float f = clamp_safe (fine.at (i), 0.0f, 1.0f);
        // With a range of 20 dB, position 0 gives -10 dB (0.316), 0.5 gives 1 and 1 gives +10 dB
        // (3.16).
        return std::pow (10.0f, range * (f - 0.5f) / 20.0f);
    };
    // Looks at the stream in use; the other may vary without forcing the per-sample path.
    const bool gain_constant = c.vf_on ? ! fine.per_sample() : ! level.per_sample();
    if (gain_constant && ! pan.per_sample())
    {
        float lg = 1.0f, rg = 1.0f;
        pan_gains (law, clamp_safe (pan.first(), 0.0f, 1.0f), lg, rg);
        const float g = gain_at (0);
        ziv::dsp::mix::StereoGains::scale (left, right, n, lg * g, rg * g);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            float lg = 1.0f, rg = 1.0f;
            pan_gains (law, clamp_safe (pan.at (i), 0.0f, 1.0f), lg, rg);
            const float g = gain_at (i);
            gain_l[(size_t) i] = lg * g;
            gain_r[(size_t) i] = rg * g;
        }
        for (int i = 0; i < n; ++i)
        {
            left[i] *= gain_l[(size_t) i];
            right[i] *= gain_r[(size_t) i];
        }
    }

    // Runs after level and pan, so the line stores scaled samples and a gain change is heard one
    // delay time later.
    if (delay_active)
        delay.process (left, right, n);

    // Polarity glides between +1 and -1 in 400 samples.
    const float polarity_target = polarity_flag ? -1.0f : 1.0f;
    // The min and max below land exactly on the target, so this comparison ends the glide. A
    // reversal midway continues from the gain reached.
    if (polarity_gain != polarity_target)
        for (int i = 0; i < n; ++i)
        {
            polarity_gain = polarity_flag ? std::max (-1.0f, polarity_gain - kPolarityStep)
                                          : std::min (1.0f, polarity_gain + kPolarityStep);
            left[i] *= polarity_gain;
            right[i] *= polarity_gain;
        }
    else if (polarity_gain == -1.0f)
        for (int i = 0; i < n; ++i)
        {
            left[i] = -left[i];
            right[i] = -right[i];
        }

    if (mixes)
    {
        // The dry side joins last and so bypasses gain, delay and polarity.
        sorbel::classic::mix_dry_wet (left, dry_l.data(), dry_wet, n);
        sorbel::classic::mix_dry_wet (right, dry_r.data(), dry_wet, n);
    }
    // Crossfades the finished result with the input kept above, so this must remain the last step.
    if (copies)
        fade.apply (left, right, n, c.on);
}
