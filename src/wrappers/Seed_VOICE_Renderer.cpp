// The seed voice's renderer: freeze playback, and pitched playback through the plain read head or
// the two grain heads with their scheduler.
#include "wrappers/Seed_VOICE.h"

#include "dsp/foundation/piapi/ProcInfo.h"
#include "dsp/processors/sfreeze/SFreeze.h"

#include <algorithm>
#include <cmath>

namespace
{
// The NaN test has to come first: every comparison with NaN is false, so std::clamp would hand it
// back unchanged. Infinities need no test, they clamp to 0 or 1.
inline float clean (float x, float fallback) noexcept
{
    return std::isnan (x) ? fallback : std::clamp (x, 0.0f, 1.0f);
}

// 2^(4 (x - 0.5)): two octaves down at 0, two up at 1, exactly 1 at 0.5.
inline float pitch_factor (float x) noexcept
{
    // For example x = 0.75 gives 0.25 * 24 / 6 = 1 and a factor of 2, one octave up; x = 0 gives
    // -2 and a factor of 0.25.
    if (x == 0.5f)
        return 1.0f;
    const float e = x > 0.5f ? ((x - 0.5f) * 24.0f) * (1.0f / 6.0f) : ((0.5f - x) * -24.0f) * (1.0f / 6.0f);
    return std::exp2 (e);
}

// The pitch a block plays at: its only value, or the larger of its first and last.
inline float block_pitch (const float* data, long stride, long n) noexcept
{
    // Expects n of at least 1. Values between the first and the last sample are not looked at, so
    // a block has one rate throughout.
    if (data == nullptr)
        return 0.5f;
    const float first = clean (data[0], 0.5f);
    return stride == 0 ? first : std::max (first, clean (data[(n - 1) * stride], 0.5f));
}

// A balance law rather than constant power: 0.5 leaves both sides at 1, and moving away raises the
// near side to at most 1.5 while the far side falls to 0. For example p = 0.25 gives left 1.25 and
// right 0.5.
inline void pan_gains (float p, float& left, float& right) noexcept
{
    left = p < 0.5f ? 1.0f + 0.5f * (1.0f - 2.0f * p) : 2.0f - 2.0f * p;
    right = p <= 0.5f ? 2.0f * p : p + 0.5f;
}
}

// Sends the full set of 14 parameters with each call, so the result does not depend on which voice
// or values came before. Neither v nor n is checked here: v must be 0..3 and n must fit the work
// buffers, which the pitched entry point ensures before it calls.
void Seed_VOICE::MODULE_PROCESS_OSC1_SLAVE (int v, float* left, float* right, long n)
{
    using ziv::piapi::EventTs;
    for (int k = 0; k < kVoices; ++k)
    {
        events[(size_t) (2 * k)] = EventTs::make_param (2 * k, 1.0f);
        // Even indices freeze the slots; odd ones let only slot v through.
        events[(size_t) (2 * k + 1)] = EventTs::make_param (2 * k + 1, k == v ? 1.0f : 0.0f);
    }
    events[8] = EventTs::make_param (8, 0.0f);
    events[9] = EventTs::make_param (9, 0.0f);
    events[10] = EventTs::make_param (10, 0.0f);
    events[11] = EventTs::make_param (11, 0.5f);
    events[12] = EventTs::make_param (12, 0.0f);
    events[13] = EventTs::make_param (13, 0.0f);
    // All timestamps are 0, so the list is already in order.
    for (size_t i = 0; i < events.size(); ++i)
        event_pointers[i] = &events[i];

    float* dst[2] = { proc_out_left.data(), proc_out_right.data() };
    const float* src[2] = { proc_in_left.data(), proc_in_right.data() };
    ziv::piapi::ProcInfo info;
    info.dst_arr = dst;
    info.src_arr = src;
    info.nbr_chn_in = 2;
    info.nbr_chn_out = 2;
    info.nbr_spl = (int) n;
    info.evt_arr = event_pointers.data();
    info.nbr_evt = (int) events.size();
    processors[(size_t) v]->process_block (info);

    // The processor renders into the aligned member buffers and the result is copied out, so the
    // caller's left and right need no particular alignment.
    std::copy_n (proc_out_left.data(), n, left);
    std::copy_n (proc_out_right.data(), n, right);
}

void Seed_VOICE::MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH (int v, float* left, float* right, long n, int trigger,
                                                       const float* voicePitch, long voicePitchStride,
                                                       const float* groupPitch, long groupPitchStride,
                                                       bool wideGrains, float grainAmount, float grainRandomness)
{
    if (v < 0 || v >= kVoices || n <= 0 || left == nullptr || right == nullptr)
        return;
    n = std::min (n, kBlock);
    // The freeze path returns before any read head, gain or grain countdown is touched, so pitched
    // playback later resumes from the state it was left in.
    if (trigger < 0 || trigger > 127)
    {
        MODULE_PROCESS_OSC1_SLAVE (v, left, right, n);
        return;
    }

    const float voiceFactor = pitch_factor (block_pitch (voicePitch, voicePitchStride, n));
    const float groupFactor = pitch_factor (block_pitch (groupPitch, groupPitchStride, n));
    // The reference frequency of processor 0 tunes the trigger note when an owner has set one.
    const float reference = processors[0]->owner_val;
    // The threshold also keeps a zero reference out of the division. A table frequency of 440
    // against a reference of 220 doubles the rate.
    const float noteRatio = reference > 10.0f ? (float) note_to_freq[(size_t) trigger] / reference : 1.0f;
    float r = (voiceFactor * groupFactor) * (noteRatio * rate_compensation);
    // The scratch holds a call at the fastest rate the pitches allow; a reference frequency can
    // ask for more, which is limited rather than read past the scratch.
    r = std::clamp (r, 0.0f, 16.0f * rate_compensation);
    const fstb::FixedPoint rate ((double) r);

    const float amount = clean (grainAmount, 0.0f);
    const float randomness = clean (grainRandomness, 0.0f);
    const bool record = has_record (v);
    Voice& voice = voices[(size_t) v];

    // Switching between the two ways fades one out completely before the other fades in.
    const bool grains = (amount > 0.0f && voice.plain_gain == 0.0f) || (amount <= 0.0f && voice.grain_gain != 0.0f);
    // The gain of the path rendered now is the one that moves. With amount above 0 and plain_gain
    // still at 0.3, the plain head plays on and falls; the grains take over in the first call that
    // finds plain_gain at exactly 0, which the std::max below makes reachable.
    float* gain = &voice.plain_gain;
    bool rising = amount <= 0.0f;
    if (grains)
    {
        // Scheduling must precede rendering, which reads the weights, the fading flag, and the
        // pans and polarities set there.
        schedule_grains (voice, n, wideGrains, amount, randomness);
        render_grains (voice, left, right, n, rate, record);
        gain = &voice.grain_gain;
        rising = amount > 0.0f;
    }
    else
        read_head (voice.plain, left, right, n, rate, record);

    float g = *gain;
    // A path that has fully risen skips the loop and passes unscaled. Otherwise each sample uses
    // the gain before its step, so a rise from 0 begins with a silent sample.
    if (rising ? g < 1.0f : g >= 0.0f)
        for (long k = 0; k < n; ++k)
        {
            left[k] *= g;
            right[k] *= g;
            g = rising ? std::min (1.0f, g + crossfade_step) : std::max (0.0f, g - crossfade_step);
        }
    *gain = g;
}

void Seed_VOICE::read_head (ReadHead& head, float* left, float* right, long n, fstb::FixedPoint rate,
                            bool record) noexcept
{
    // The head reads from its carried history, then from fresh copies of the source block: as
    // many samples as n outputs at this rate need, plus the interpolator's four-point reach.
    const int64_t span = rate.get_raw() * n;
    // Rounds the 32.32 product up to whole samples: 64 outputs at rate 1.5 need 96, so length
    // becomes 100.
    const int64_t whole = (span + 0xFFFFFFFFLL) >> 32;
    const int length = (int) std::min<int64_t> (4 + whole, (int64_t) scratch_left.size());

    const int carried = std::min (head.history_count, length);
    std::copy_n (head.history_left.data(), carried, scratch_left.data());
    std::copy_n (head.history_right.data(), carried, scratch_right.data());
    int pos = carried;
    const int fresh = length - carried;
    for (int c = 0; c < fresh / (int) kBlock; ++c)
    {
        // The source block is shared by all voices, so clearing it for a voice without a record
        // also silences it for voices rendered afterwards, until it is filled again.
        if (! record)
        {
            source_left.fill (0.0f);
            source_right.fill (0.0f);
        }
        std::copy_n (source_left.data(), kBlock, scratch_left.data() + pos);
        std::copy_n (source_right.data(), kBlock, scratch_right.data() + pos);
        pos += (int) kBlock;
    }
    const int rest = fresh % (int) kBlock;
    if (! record)
    {
        std::fill_n (source_left.begin(), rest, 0.0f);
        std::fill_n (source_right.begin(), rest, 0.0f);
    }
    std::copy_n (source_left.data(), rest, scratch_left.data() + pos);
    std::copy_n (source_right.data(), rest, scratch_right.data() + pos);

    const fstb::FixedPoint start (head.position);
    float* dst[2] = { left, right };
    const float* src[2] = { scratch_left.data(), scratch_right.data() };
    head.interpolator.process_block (dst, src, 0, start, (int) n, 0, length, rate, fstb::FixedPoint());

    // Splits the end point into a fraction, kept as the next start, and a whole index, where the
    // history begins. Start 0.25 at rate 1.5 for 64 outputs ends at 96.25: position stays 0.25 and
    // samples 96 to 99 of the 100 are carried. The next call puts them at the front of the
    // scratch, so the position again counts from index 0.
    const fstb::FixedPoint end = start + rate * n;
    head.position = (double) end.get_frac_val() * (1.0 / 4294967296.0);
    const int from = std::min (end.get_int_val(), length);
    head.history_count = std::min (length - from, (int) kBlock);
    std::copy_n (scratch_left.data() + from, head.history_count, head.history_left.data());
    std::copy_n (scratch_right.data() + from, head.history_count, head.history_right.data());
}

void Seed_VOICE::schedule_grains (Voice& voice, long n, bool wideGrains, float amount, float randomness) noexcept
{
    const int64_t C = crossfade_length;
    // The root is only recomputed when the amount changes; last_amount starts at -1, which no
    // clamped amount equals, so a fresh voice always computes its length.
    if (amount != voice.last_amount)
    {
        voice.last_amount = amount;
        // The 32nd root as five square roots: long grains for small amounts, 2 C at 1.
        float root = amount;
        for (int i = 0; i < 5; ++i)
            root = std::sqrt (root);
        // Amount 0.5 has a 32nd root of about 0.9786, giving grains of about 0.43 seconds; amounts
        // near 0 approach 20 seconds. The floor of 2 C below keeps half a grain at least as long
        // as the standard crossfade.
        const int length = (int) ((double) (1.0f - root) * 20.0 * sample_rate);
        voice.grain_length = std::max (length, 2 * crossfade_length);
        auto& activeHead = voice.grain[(size_t) voice.active];
        // Brings a long running grain down to the new length instead of letting it play out. A
        // head that has not started keeps its -1 and is given L below.
        activeHead.countdown = std::min (activeHead.countdown, (int64_t) voice.grain_length + C);
    }
    const int64_t L = voice.grain_length;
    const float G = randomness;
    // Randomness sets three things. Below 0.5 it lengthens the fade from C towards L: with L =
    // 10000, C = 400 and G = 0.1, X is 2000 + 320 = 2320. Above 0.5 it stretches grains at random,
    // up to five times at G = 1, and widens the pan range from 0.375..0.625 to 0.25..0.75.
    const int64_t X = G < 0.5f ? (int64_t) ((float) L * 2.0f * G + (1.0f - 2.0f * G) * (float) C) : L;
    const float stretch = G > 0.5f ? std::min (4.0f, 8.0f * (G - 0.5f)) : 0.0f;
    const float spread = G < 0.5f ? 0.25f : (std::min (1.0f, G - 0.5f) + 0.5f) * 0.5f;
    const float offset = (1.0f - spread) * 0.5f;

    for (auto& head : voice.grain)
        if (head.countdown < 0)
            head.countdown = L;

    const int a = voice.active;
    auto& A = voice.grain[(size_t) a];
    auto& B = voice.grain[(size_t) (1 - a)];
    const int64_t c = A.countdown;
    if (c < A.fade + n)
    {
        // The active grain ends within this call: it fades out while the other head starts.
        A.fade = std::min (A.fade, L / 2);
        // L may have shrunk since this fade length was chosen, hence the limit above. The weight
        // then falls linearly with the samples left: 100 left of a 400-sample fade gives 0.25.
        const int64_t e = A.fade;
        for (long k = 0; k < n; ++k)
        {
            const int64_t q = c - k;
            const float share = q >= e ? 1.0f : std::clamp ((float) q / (float) e, 0.0f, 1.0f);
            voice.head_weight[(size_t) k] = a == 1 ? share : 1.0f - share;
            // q drops by one per sample, so this picks the first sample at which the old grain is
            // below full weight, and the new grain's length, fade, pan and polarity are drawn
            // there.
            if (q == e - 1)
            {
                // Only the active head counts down, so B holds this value until A has ended and B
                // becomes active.
                const int64_t remaining = L + n - k;
                if (stretch > 0.0f)
                    B.countdown = (int64_t) ((1.0f + stretch * random.nextFloat()) * (float) remaining);
                else
                    B.countdown = remaining;
                B.fade = std::min (X, L / 2);
                const float u = random.nextFloat();
                if (wideGrains)
                {
                    B.pan = std::clamp (offset + spread * u, 0.0f, 1.0f);
                    B.polarity = random.nextInt (4);
                }
                else
                {
                    B.pan = 0.5f;
                    B.polarity = 0;
                }
            }
        }
        // When the countdown goes below 0, the last sample already had q at or below 0 and so no
        // weight left for A; swapping the roles causes no jump.
        A.countdown = c - n;
        if (A.countdown < 0)
            voice.active = 1 - a;
        voice.fading = true;
    }
    else
    {
        // Outside a crossfade element 0 stands for the whole call, and the other elements may be
        // stale. The idle head is rewound here so that its next grain starts from position 0.
        voice.head_weight[0] = a == 1 ? 1.0f : 0.0f;
        A.countdown = c - n;
        B.position = 0.0;
        voice.fading = false;
    }
}

void Seed_VOICE::render_grains (Voice& voice, float* left, float* right, long n, fstb::FixedPoint rate,
                                bool record) noexcept
{
    for (int h = 0; h < 2; ++h)
    {
        auto& head = voice.grain[(size_t) h];
        float* hl = head_left[(size_t) h].data();
        float* hr = head_right[(size_t) h].data();
        const float w0 = h == 0 ? 1.0f - voice.head_weight[0] : voice.head_weight[0];
        // An idle head is not read, so its history stays as it is; its buffers still need zeros
        // because the final sum adds both heads.
        if (! voice.fading && w0 == 0.0f)
        {
            std::fill_n (hl, n, 0.0f);
            std::fill_n (hr, n, 0.0f);
            continue;
        }
        read_head (head, hl, hr, n, rate, record);
        float gl = 0.0f, gr = 0.0f;
        pan_gains (head.pan, gl, gr);
        if (head.polarity == 1 || head.polarity == 3)
            gl = -gl;
        if (head.polarity == 2 || head.polarity == 3)
            gr = -gr;
        for (long k = 0; k < n; ++k)
        {
            // The two weights add up to 1 at every sample: a head_weight of 0.25 gives head 1 a
            // quarter and head 0 three quarters.
            const float wk = voice.fading ? (h == 0 ? 1.0f - voice.head_weight[(size_t) k] : voice.head_weight[(size_t) k]) : w0;
            hl[k] *= wk * gl;
            hr[k] *= wk * gr;
        }
    }
    for (long k = 0; k < n; ++k)
    {
        left[k] = head_left[0][(size_t) k] + head_left[1][(size_t) k];
        right[k] = head_right[0][(size_t) k] + head_right[1][(size_t) k];
    }
}
