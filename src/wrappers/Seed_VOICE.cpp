// The seed voice: construction, rate step, trigger scan and the per-block mix of its four voices.
#include "wrappers/Seed_VOICE.h"

#include "dsp/processors/sfreeze/SFreeze.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr size_t kProcLength = 1024;

// NaN is tested first because std::clamp would pass it through, every comparison with it being
// false. Infinities end at 0 or 1, so whatever leaves here can go into the gain and pitch
// arithmetic unchecked.
inline float clean (float x, float fallback) noexcept
{
    return std::isnan (x) ? fallback : std::clamp (x, 0.0f, 1.0f);
}

// Left and right gains of pan p: 1 and 1 in the centre, the louder side rising to 1.5 as the
// other falls to 0 at either end.
inline void pan_gains (float p, float& left, float& right) noexcept
{
    // For p = 0.25 this gives 1 + 0.5 * 0.5 = 1.25 on the left and 0.5 on the right; p = 0.75
    // gives the mirror image. Both formulas meet at 1 for p = 0.5, so a moving pan makes no jump
    // there.
    left = p < 0.5f ? 1.0f + 0.5f * (1.0f - 2.0f * p) : 2.0f - 2.0f * p;
    right = p <= 0.5f ? 2.0f * p : p + 0.5f;
}

// Target scan gain of voice v at position p for a width w > 0 (ring of four voices).
inline float scan_target_gain (float p, int v, float w) noexcept
{
    // Voice v sits at v / 4 on a ring, so positions 0 and 1 are the same place. For p = 0 and
    // voice 3, s is -0.75, wraps to 0.25, and the distance d is 0.25.
    float s = p - (float) v * 0.25f;
    if (s < 0.0f)
        s += 1.0f;
    const float d = s < 0.5f ? s : 1.0f - s;
    float g2;
    if (w < 0.5f)
    {
        // A narrow width leaves the neighbours partly audible. With w = 0.25, r is 0.25 and the
        // squared gain is 1 - 3d: a voice 0.25 away gets 0.25, so a gain of 0.5, and the opposite
        // one is floored to 0. At w = 0.5 this becomes 1 - 4d, the same as the other branch, so
        // the two join without a step.
        const float r = (1.0f - 2.0f * w) * (1.0f - 2.0f * w);
        g2 = std::max (0.0f, 1.0f - 4.0f * d + 4.0f * d * r);
    }
    else
    {
        // From here on, more width means a tighter window: the gain reaches 0 at d = h / 2, which
        // is 0.25 for w = 0.5 and 0.125 for w = 1. At w = 1 a position midway between two voices
        // therefore silences both.
        const float h = 0.75f - 0.5f * w;
        g2 = 2.0f * d >= h ? 0.0f : 1.0f - 2.0f * d / h;
    }
    // The shape above is a power, hence the root. At w = 0.5 the squares of two neighbouring
    // voices add up to 1 wherever the position lies between them.
    return std::sqrt (g2);
}
}

// Turns a caller's stream into a lane of clean values, so the later steps need no null or NaN
// checks. Only the first n elements of a per-sample lane are written; those beyond are left from
// earlier blocks and must not be read.
void Seed_VOICE::Lane::take (KQ_Stream s, long n, float fallback) noexcept
{
    if (s.data == nullptr)
    {
        set_constant (fallback);
        return;
    }
    if (! s.per_sample())
    {
        set_constant (clean (s.first(), fallback));
        return;
    }
    for (long i = 0; i < n; ++i)
        v[(size_t) i] = clean (s.data[i], fallback);
    per_sample = true;
}

Seed_VOICE::Seed_VOICE (fast_Bezier* curveTables, double sampleRate, long)
: curves (curveTables),
  proc_in_left (kProcLength, 0.0f), proc_in_right (kProcLength, 0.0f),
  proc_out_left (kProcLength, 0.0f), proc_out_right (kProcLength, 0.0f)
{
    random.setSeedRandomly();
    for (int n = 0; n < 128; ++n)
        note_to_freq[(size_t) n] = 440.0 * std::pow (2.0, (n - 69) / 12.0);

    host.set_plugin_id (-1);
    for (auto& p : processors)
        p = std::make_unique<Processor> (host);
    // Has to come after the processors are made, since it resets them, and before the loop below,
    // which reads crossfade_length.
    tune (sampleRate);

    for (auto& voice : voices)
    {
        voice.plain.interpolator.start (2);
        for (auto& head : voice.grain)
        {
            head.interpolator.start (2);
            head.fade = crossfade_length;
        }
        voice.grain_length = crossfade_length;
    }
    scan_state.fill (1.0f);
}

Seed_VOICE::~Seed_VOICE() = default;

// Shared by the constructor and set_Samplerate. It resizes the scratch buffers, which may
// allocate, so it must not run while a block is being processed.
void Seed_VOICE::tune (double sampleRate)
{
    sample_rate = KQ_Wrapper::usable_rate (sampleRate);
    sample_period = 1.0 / sample_rate;
    rate_compensation = (float) sample_period * 44100.0f;
    int latency = 0;
    for (auto& p : processors)
        p->reset (sample_rate, (int) block_length, latency);
    // 0.015 s as the single-precision constant, widened: 661 samples at 44.1 kHz, 719 at 48 kHz.
    crossfade_length = (int) (sample_rate * (double) 0.015f);
    // usable_rate lets nothing under 2000 Hz through, and 2000 Hz still gives 29 samples, so the
    // division is never by zero.
    crossfade_step = 1.0f / (float) crossfade_length;

    // The read heads' scratch holds one call at the fastest rate: two octaves up on both
    // pitches, with the rate compensation.
    const auto capacity = (size_t) (4 + std::ceil (64.0 * 16.0 * rate_compensation) + 1);
    // At 48 kHz the compensation is 0.91875, so the capacity is 4 + 941 + 1 = 946 samples.
    scratch_left.assign (capacity, 0.0f);
    scratch_right.assign (capacity, 0.0f);
}

void Seed_VOICE::set_Samplerate (double sampleRate)
{
    tune (sampleRate);
}

// Clears the audio memories in place, at their present sizes, because a NaN left in a history
// would come back in later blocks. Rate, crossfade length and step, and the note table are kept.
void Seed_VOICE::clear_after_fault() noexcept
{
    for (auto& p : processors)
        p->clear_captures();
    const auto clearHead = [this] (ReadHead& head) {
        head.position = 0.0;
        head.history_left.fill (0.0f);
        head.history_right.fill (0.0f);
        head.history_count = 0;
        head.countdown = -1;
        head.fade = crossfade_length;
        head.pan = 0.5f;
        head.polarity = 0;
    };
    for (auto& voice : voices)
    {
        clearHead (voice.plain);
        for (auto& head : voice.grain)
            clearHead (head);
        voice.plain_gain = 0.0f;
        voice.grain_gain = 0.0f;
        voice.last_amount = -1.0f;
        voice.grain_length = crossfade_length;
        voice.active = 0;
        voice.fading = false;
        voice.head_weight.fill (0.0f);
    }
    for (auto* block : { &source_left, &source_right, &sum_left, &sum_right })
        block->fill (0.0f);
    for (auto* blocks : { &head_left, &head_right })
        for (auto& block : *blocks)
            block.fill (0.0f);
    for (auto* blocks : { &render_left, &render_right })
        for (auto& block : *blocks)
            block.fill (0.0f);
    for (auto* buffer : { &proc_in_left, &proc_in_right, &proc_out_left, &proc_out_right })
        std::fill (buffer->begin(), buffer->end(), 0.0f);
    std::fill (scratch_left.begin(), scratch_left.end(), 0.0f);
    std::fill (scratch_right.begin(), scratch_right.end(), 0.0f);
    // Gains restart at 1: with a width of 0 the next block can skip the scan, otherwise they slide
    // from 1 to their targets.
    scan_state.fill (1.0f);
}

// Copies kBlock samples whatever the length of the current block, so both pointers must hold that
// many.
void Seed_VOICE::fill_source_block (const float* left, const float* right) noexcept
{
    std::copy_n (left, kBlock, source_left.data());
    std::copy_n (right, kBlock, source_right.data());
}

// Covers a list not yet given, a list shorter than the voice count and an empty entry. v must not
// be negative.
bool Seed_VOICE::has_record (int v) const noexcept
{
    return records != nullptr && (int) records->size() > v && (*records)[(size_t) v] != nullptr;
}

// Returns the first data byte of a channel 16 message, or -1. It answers only when the buffer
// holds a single event: a second one cancels the trigger even if the first matched.
int Seed_VOICE::scan_trigger (const juce::MidiBuffer* midi) noexcept
{
    if (midi == nullptr)
        return -1;
    int count = 0;
    int trigger = -1;
    for (const auto meta : *midi)
    {
        if (++count > 1)
            return -1;
        if (meta.numBytes < 2)
            continue;
        const int status = meta.data[0];
        const int data1 = meta.data[1];
        // Accepts status bytes 0x8F to 0xEF whose low half is F, so 0x9F 60 gives 60 while 0x90 60
        // gives -1. System messages, 0xF0 and up, have no channel and are excluded.
        if (status >= 0x80 && (status & 0xF0) != 0xF0 && (status & 0x0F) == 0x0F && data1 < 0x80)
            trigger = data1;
    }
    return trigger;
}

// Leaves in result a pointer to either base or out, which saves a copy when nothing modulates.
// Callers must read through result, as out is stale in that case.
void Seed_VOICE::modulate (Lane& out, const Lane& base, const Lane& depth, const Lane& lfo, long n,
                           const Lane*& result) noexcept
{
    // The base alone when the depth is 0 at the start of the block and either the modulation is
    // constant or the depth is also 0 in the middle and at the end.
    if (depth.v[0] == 0.0f && (! lfo.per_sample || (depth.at (n - 1) == 0.0f && depth.at (n / 2) == 0.0f)))
    {
        result = &base;
        return;
    }
    const bool perSample = base.per_sample || depth.per_sample || lfo.per_sample;
    const long c = perSample ? n : 1;
    for (long k = 0; k < c; ++k)
    {
        const float d = depth.at (k);
        // A crossfade rather than a sum, so inputs in 0..1 stay there: base 0.2, depth 0.25 and
        // modulation 1 give 0.75 * 0.2 + 0.25 = 0.4.
        out.v[(size_t) k] = (1.0f - d) * base.at (k) + d * lfo.at (k);
    }
    out.per_sample = perSample;
    result = &out;
}

// Fills voice_gain for the block and carries the slewed gains on in scan_state. Width is taken
// from the first sample only, whereas the position may move per sample.
void Seed_VOICE::compute_scan_gains (const Lane& scanLane, const Lane& widthLane, long n) noexcept
{
    const float w = widthLane.v[0];
    for (int v = 0; v < kVoices; ++v)
    {
        const auto vv = (size_t) v;
        Lane& target = scan_target[vv];
        if (w == 0.0f)
            target.set_constant (1.0f);
        else if (scanLane.per_sample)
        {
            for (long k = 0; k < n; ++k)
                target.v[(size_t) k] = scan_target_gain (scanLane.v[(size_t) k], v, w);
            target.per_sample = true;
        }
        else
            target.set_constant (scan_target_gain (scanLane.v[0], v, w));

        // Slew by one crossfade step per sample, stopping exactly on the target.
        Lane& smooth = smooth_scan[vv];
        float g = scan_state[vv];
        if (! target.per_sample && target.v[0] == g)
            smooth.set_constant (g);
        else
        {
            for (long k = 0; k < n; ++k)
            {
                const float t = target.at (k);
                // The min and max stop the last step from overshooting; landing exactly on the
                // target is what lets the equality test above, and the idle test in process_block,
                // succeed later.
                g = t > g ? std::min (t, g + crossfade_step) : std::max (t, g - crossfade_step);
                smooth.v[(size_t) k] = g;
            }
            smooth.per_sample = true;
            scan_state[vv] = g;
        }
        voice_gain[vv] = smooth;
    }
}

// Scans the trigger, resolves the group lanes, slews the scan gains, renders and sums the audible
// voices, then adds the sum to left/right. A block longer than kBlock is cut to it, and the
// samples beyond stay untouched.
void Seed_VOICE::process_block (float* left, float* right, long n, const juce::MidiBuffer* midi,
                                const WTS_StructureList* recordList, const Inputs& in)
{
    if (recordList == nullptr || left == nullptr || right == nullptr)
        return;
    const int trigger = scan_trigger (midi);
    // The pointer is kept, not the list, and has_record reads through it, so the list must outlive
    // that use. It is stored even for an empty block.
    records = recordList;
    if (n <= 0)
        return;
    n = std::min (n, kBlock);

    // The default for blocks that skip compute_scan_gains; without it the voices would keep the
    // gains of an earlier block.
    for (auto& g : voice_gain)
        g.set_constant (1.0f);

    volume.take (in.volume, n, 0.0f);
    volume_depth.take (in.volume_depth, n, 0.0f);
    volume_lfo.take (in.volume_lfo, n, 0.0f);
    const Lane* groupVolume = nullptr;
    modulate (mod_volume, volume, volume_depth, volume_lfo, n, groupVolume);
    // Values enter clamped, NaN as 0, so an inactive group is one whose volume is a constant 0.
    if (! groupVolume->per_sample && groupVolume->v[0] == 0.0f)
        return;

    pitch.take (in.pitch, n, 0.5f);
    pitch_depth.take (in.pitch_depth, n, 0.0f);
    pitch_lfo.take (in.pitch_lfo, n, 0.0f);
    scan.take (in.scan, n, 0.0f);
    scan_depth.take (in.scan_depth, n, 0.0f);
    scan_lfo.take (in.scan_lfo, n, 0.0f);
    width.take (in.scan_width, n, 0.0f);
    const Lane* groupPitch = nullptr;
    const Lane* scanPosition = nullptr;
    modulate (mod_pitch, pitch, pitch_depth, pitch_lfo, n, groupPitch);
    modulate (mod_scan, scan, scan_depth, scan_lfo, n, scanPosition);

    // A width of 0 is not enough to skip: gains still below 1 must first slide back up, which from
    // 0 takes 661 samples at 44.1 kHz, about eleven full blocks.
    const bool scanIdle = ! width.per_sample && width.v[0] <= 0.0f
                          && std::all_of (scan_state.begin(), scan_state.end(), [] (float s) { return s == 1.0f; });
    if (! scanIdle)
        compute_scan_gains (*scanPosition, width, n);

    const bool wide = in.wide_grains;
    const float randomness = clean (in.grain_randomness, 0.0f);
    std::fill_n (sum_left.begin(), n, 0.0f);
    std::fill_n (sum_right.begin(), n, 0.0f);
    for (int v = 0; v < kVoices; ++v)
    {
        const auto vv = (size_t) v;
        Lane& vol = voice_volume[vv];
        vol.take (in.voice_volume[vv], n, 0.0f);
        // A voice skipped here is not rendered and does not see this block's trigger. One silenced
        // only by its scan gain is still rendered.
        if (! vol.per_sample && vol.v[0] == 0.0f)
            continue;
        Lane& vp = voice_pitch[vv];
        Lane& pan = voice_pan[vv];
        vp.take (in.voice_pitch[vv], n, 0.5f);
        pan.take (in.voice_pan[vv], n, 0.0f);

        float* rl = render_left[vv].data();
        float* rr = render_right[vv].data();
        // Lanes are passed as data plus a stride of 0 or 1, the convention of KQ_Stream.
        MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH (v, rl, rr, n, trigger, vp.v.data(), vp.per_sample ? 1 : 0,
                                              groupPitch->v.data(), groupPitch->per_sample ? 1 : 0, wide,
                                              in.grain_amount[vv], randomness);

        const Lane& gain = voice_gain[vv];
        float gl = 0.0f, gr = 0.0f;
        pan_gains (pan.v[0], gl, gr);
        for (long k = 0; k < n; ++k)
        {
            const auto kk = (size_t) k;
            if (pan.per_sample)
                pan_gains (pan.v[kk], gl, gr);
            // With volume 0.5, scan gain 0.5 and pan 0.25, g is 0.25 and the voice enters the sums
            // at 0.3125 left and 0.125 right.
            const float g = vol.at (k) * gain.at (k);
            sum_left[kk] += rl[kk] * g * gl;
            sum_right[kk] += rr[kk] * g * gr;
        }
    }

    // The group is added to the slot's audio: the slot has no "On" of its own, so replacing the
    // audio would silence every slot before it.
    for (long k = 0; k < n; ++k)
    {
        const float gv = groupVolume->at (k);
        left[k] += sum_left[(size_t) k] * gv;
        right[k] += sum_right[(size_t) k] * gv;
    }
}
