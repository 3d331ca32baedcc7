// The freeze machine: counter, master capture, players, scan window and output mix.
#include "wrappers/KQ_FreezeMachine.h"

#include "dsp/foundation/piapi/ProcInfo.h"
#include "dsp/processors/sfreeze/SFreeze.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Drives a master spectral freeze and four players block by block. filter_FreezeMachine runs the
// stages: run_counter turns the freeze stream into slot flags, slot gains and a dry level,
// process_master sends the flags to the master, run_gate and run_scan then scale those gains in
// place, process_slave renders the ready slots and mix_output blends them with the input. The gate
// and the scan must follow the counter, because they multiply into the lanes it has just written.
// All processor runs share one event array and one pair of output buffers, so a player's output is
// copied out before the next run.
constexpr size_t kProcLength = 1024;
// Enable fade per sample, whatever the rate: a full fade takes about 200 samples.
constexpr float kFadeStep = 0.005f;

// Normalised input: clamped to 0..1, NaN replaced by the fallback.
inline float clean (float x, float fallback) noexcept
{
    return std::isnan (x) ? fallback : std::clamp (x, 0.0f, 1.0f);
}

// Squared scan gain of a slot at circular distance d (0..0.5) for a width w > 0.
inline float scan_gain_squared (float d, float w) noexcept
{
    // A larger width narrows the window. Near 0, r is near 1 and every slot stays near full gain;
    // at 0.25, r is 0.25 and the result is 1 - 3d, which reaches 0 at d = 1/3.
    if (w < 0.5f)
    {
        const float r = (1.0f - 2.0f * w) * (1.0f - 2.0f * w);
        return std::max (0.0f, 1.0f - 4.0f * d + 4.0f * d * r);
    }
    // Both branches meet at w = 0.5, where each gives 1 - 4d. At w = 1, h is 0.25 and the window
    // closes at d = 0.125.
    const float h = 0.75f - 0.5f * w;
    return 2.0f * d >= h ? 0.0f : 1.0f - 2.0f * d / h;
}

// Distance of scan position p from slot k on the ring of four slots.
inline float ring_distance (float p, int k) noexcept
{
    // The shorter way round: p = 0.9 is 0.1 from slot 0, and p = 0.1 wraps from -0.65 to 0.35 for
    // slot 3.
    float s = p - (float) k * 0.25f;
    if (s < 0.0f)
        s += 1.0f;
    return s < 0.5f ? s : 1.0f - s;
}
}

void KQ_FreezeMachine::Lane::spread (long n) noexcept
{
    // Needs n of at least 1. Must run before a loop that writes v per sample, or elements past 0
    // would be stale from an earlier block.
    if (per_sample)
        return;
    std::fill (v.begin() + 1, v.begin() + n, v[0]);
    per_sample = true;
}

void KQ_FreezeMachine::Lane::take (KQ_Stream s, long n, float fallback) noexcept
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

KQ_FreezeMachine::KQ_FreezeMachine (double sampleRate, long)
: sample_rate (KQ_Wrapper::usable_rate (sampleRate)),
  silent_left (kProcLength, 0.0f), silent_right (kProcLength, 0.0f),
  master_in_left (kProcLength, 0.0f), master_in_right (kProcLength, 0.0f),
  out_left (kProcLength, 0.0f), out_right (kProcLength, 0.0f)
{
    // The host is set up before any processor is built on it.
    host.set_plugin_id (-1);
    master = std::make_unique<Processor> (host);
    // The master only captures; its own resynthesis would be thrown away.
    master->set_output_unused (true);
    for (auto& s : slaves)
        s = std::make_unique<Processor> (host);
    reset_processors();
    // Both steps are per sample and so depend on the rate. At 44100 Hz the scan step is about
    // 0.0113, so a scan gain crosses 0 to 1 in about 2 ms.
    fall_step = 40.0f / (float) sample_rate;
    scan_slew_step = 500.0f / (float) sample_rate;
}

// Defined here, where SpectralFreeze is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
KQ_FreezeMachine::~KQ_FreezeMachine() = default;

void KQ_FreezeMachine::reset_processors()
{
    int latency = 0;
    master->reset (sample_rate, (int) kBlock, latency);
    for (auto& s : slaves)
        s->reset (sample_rate, (int) kBlock, latency);
}

void KQ_FreezeMachine::set_Samplerate (double sampleRate)
{
    sample_rate = KQ_Wrapper::usable_rate (sampleRate);
    reset_processors();
    // Without these two lines the fall and the slew would keep the old rate's step, and last half
    // as long after the rate doubles.
    fall_step = 40.0f / (float) sample_rate;
    scan_slew_step = 500.0f / (float) sample_rate;
}

void KQ_FreezeMachine::clear_after_fault() noexcept
{
    master->clear_captures();
    for (auto& s : slaves)
        s->clear_captures();
    armed = false;
    pending = false;
    gate_open = false;
    gate_level = 0.0f;
    counter = 0.0f;
    previous_ready.fill (false);
    slot_flags.fill (0.0f);
    scan_state.fill (0.0f);
    for (Lane* lane : { &freeze_lane, &mix_lane, &scan_lane })
        lane->set_constant (0.0f);
    for (auto* lanes : { &volume_lanes, &slot_gains, &raw_scan, &smooth_scan })
        for (auto& lane : *lanes)
            lane.set_constant (0.0f);
    // The dry level matches a counter of 0: input only.
    dry_level.set_constant (1.0f);
    for (auto* block : { &input_left, &input_right, &mix_left, &mix_right })
        block->fill (0.0f);
    for (auto* blocks : { &slave_left, &slave_right })
        for (auto& block : *blocks)
            block.fill (0.0f);
    for (auto* buffer : { &master_in_left, &master_in_right, &out_left, &out_right })
        std::fill (buffer->begin(), buffer->end(), 0.0f);
}

void KQ_FreezeMachine::filter_FreezeMachine (float* left, float* right, const Inputs& in, bool enable, long n)
{
    if (n <= 0 || left == nullptr || right == nullptr)
        return;
    n = std::min (n, kBlock);

    if (enable_level == 0.0f)
    {
        if (! enable)
            return;
        // Starts one step above 0, as a level of exactly 0 means fully off.
        enable_level = kFadeStep;
    }
    mix_lane.take (in.mix, n, 0.0f);
    // Nothing below runs at a constant mix of 0: the block stays the input, and the counter, the
    // captures and the enable level hold where they are.
    if (! mix_lane.per_sample && mix_lane.v[0] == 0.0f)
        return;
    std::copy_n (left, n, input_left.data());
    std::copy_n (right, n, input_right.data());

    freeze_lane.take (in.freeze, n, 0.0f);
    for (int k = 0; k < kSlots; ++k)
        volume_lanes[(size_t) k].take (in.volume[(size_t) k], n, 0.0f);
    scan_lane.take (in.scan, n, 0.0f);
    const float gap = clean (in.gap, 0.0f);
    const float width = clean (in.scan_width, 0.0f);
    const float gap2 = gap * gap;
    // Counter rise per sample, for 4 units in 8 gap^4 + 0.05 seconds: 0.05 s at gap 0, 0.55 s at
    // 0.5 and 8.05 s at 1.
    const float up = 4.0f / (float) ((8.0f * gap2 * gap2 + 0.05f) * sample_rate);

    std::array<int, kSlots> changeTime;
    bool slot0Froze = false;
    bool someFroze = false;
    run_counter (freeze_lane, up, n, changeTime, slot0Froze, someFroze);

    // The crossfade pulse: one block after slot 0's fresh capture is first ready.
    bool pulse = false;
    if (slot0Froze)
    {
        // A new freeze of slot 0 drops a pulse still waiting from the previous one and waits for
        // the new capture.
        armed = true;
        pending = false;
    }
    else if (pending)
    {
        pulse = true;
        someFroze = true;
        pending = false;
    }

    std::array<bool, kSlots> ready {};
    // Read before the master runs, so a capture completed in this block is played from the next
    // block on.
    for (int k = 0; k < kSlots; ++k)
        ready[(size_t) k] = master->use_slot (0, k).state == 3;

    std::copy_n (left, n, master_in_left.data());
    std::copy_n (right, n, master_in_right.data());
    process_master (n, pulse, someFroze, changeTime);
    if (armed && ready[0])
    {
        armed = false;
        pending = true;
    }

    run_gate (ready, up, n);
    if (width > 0.0f)
        run_scan (ready, width, scan_lane, n);

    std::fill_n (mix_left.begin(), n, 0.0f);
    std::fill_n (mix_right.begin(), n, 0.0f);
    for (int k = 0; k < kSlots; ++k)
    {
        const auto kk = (size_t) k;
        // The capture is copied only on the change to ready; a slot that stops being ready just
        // records that, so its next change copies again.
        if (ready[kk] != previous_ready[kk])
        {
            if (ready[kk])
                slaves[kk]->set_all_bins_from_master (nullptr, master.get(), k);
            previous_ready[kk] = ready[kk];
        }
        if (! ready[kk])
            continue;
        process_slave (k, in.tone[kk], n);
        const Lane& vol = volume_lanes[kk];
        const Lane& gain = slot_gains[kk];
        for (long i = 0; i < n; ++i)
        {
            // The gain already holds the counter, the gate and the scan window.
            const float w = vol.at (i) * gain.at (i);
            mix_left[(size_t) i] += slave_left[kk][(size_t) i] * w;
            mix_right[(size_t) i] += slave_right[kk][(size_t) i] * w;
        }
    }

    mix_output (left, right, n);

    // Dry/wet law against the block's input, skipped at a constant mix of 1.
    if (mix_lane.per_sample || mix_lane.v[0] != 1.0f)
        for (long i = 0; i < n; ++i)
        {
            // Both sides are at full level at 0.5. A mix of 0.25 gives wet 0.5 and dry 1, and 0.75
            // gives wet 1 and dry 0.5.
            const float m = mix_lane.at (i);
            const float wet = std::min (1.0f, 2.0f * m);
            const float dry = std::min (1.0f, 2.0f - 2.0f * m);
            left[i] = wet * left[i] + dry * input_left[(size_t) i];
            right[i] = wet * right[i] + dry * input_right[(size_t) i];
        }

    // Enable crossfade against the same input, so it needs no copies of its own.
    if (! (enable && enable_level >= 1.0f))
        for (long i = 0; i < n; ++i)
        {
            const float f = enable_level;
            left[i] = f * left[i] + (1.0f - f) * input_left[(size_t) i];
            right[i] = f * right[i] + (1.0f - f) * input_right[(size_t) i];
            // The clamps land exactly on 0 and 1, which the tests for fully off and fully on rely
            // on.
            enable_level = enable ? std::min (1.0f, f + kFadeStep) : std::max (0.0f, f - kFadeStep);
        }
}

void KQ_FreezeMachine::run_counter (const Lane& freeze, float up, long n, std::array<int, kSlots>& changeTime,
                                    bool& slot0Froze, bool& someFroze) noexcept
{
    // -1 means that the slot did not change in this block.
    changeTime.fill (-1);
    // Fully frozen and staying there: constant lanes give the values the loop would, without the
    // per-sample work.
    if (! freeze.per_sample && freeze.v[0] == 1.0f && counter >= 4.0f)
    {
        counter = 4.0f;
        slot_flags.fill (1.0f);
        for (auto& g : slot_gains)
            g.set_constant (1.0f);
        dry_level.set_constant (0.0f);
        return;
    }
    if (! freeze.per_sample && freeze.v[0] == 0.0f && counter <= 0.0f)
    {
        counter = 0.0f;
        slot_flags.fill (0.0f);
        for (auto& g : slot_gains)
            g.set_constant (0.0f);
        dry_level.set_constant (1.0f);
        // Apart from clear_after_fault, this is the only place that closes the gate.
        gate_open = false;
        gate_level = 0.0f;
        return;
    }

    float c = counter;
    for (long i = 0; i < n; ++i)
    {
        // A freeze value of 0.5 aims at 2, which engages slots 0 and 1.
        const float target = 4.0f * freeze.at (i);
        const float before = c;
        if (target > c && c < 4.0f)
            c = std::min (4.0f, c + up);
        else if (target < c && c > 0.0f)
            c = std::max (0.0f, c - fall_step);
        // Slot k is engaged while the counter is above k: it freezes in the sample where the
        // counter first exceeds k and is released where it falls to k or below.
        const int a = (int) std::ceil (before);
        // The rate is at least 2000 Hz, so a step is at most 0.04 and b differs from a by at most
        // one; no slot is skipped. Rising from 0.99 to 1.01 gives a = 1, b = 2 and engages slot 1;
        // falling back gives a = 2, b = 1 and releases it. The counter stays within 0..4, so the
        // smaller of the two is a valid index when they differ.
        const int b = (int) std::ceil (c);
        if (b > a)
        {
            slot_flags[(size_t) a] = 1.0f;
            changeTime[(size_t) a] = (int) i;
            someFroze = true;
            slot0Froze = slot0Froze || a == 0;
        }
        else if (b < a)
        {
            slot_flags[(size_t) b] = 0.0f;
            changeTime[(size_t) b] = (int) i;
        }
        dry_level.v[(size_t) i] = (4.0f - c) * 0.25f;
        // At a counter of 1.5 the gains are 1, 0.5, 0 and 0, and the dry level is 0.625.
        for (int k = 0; k < kSlots; ++k)
            slot_gains[(size_t) k].v[(size_t) i] = std::clamp (c - (float) k, 0.0f, 1.0f);
    }
    counter = c;
    dry_level.per_sample = true;
    for (auto& g : slot_gains)
        g.per_sample = true;
}

void KQ_FreezeMachine::run_gate (const std::array<bool, kSlots>& ready, float up, long n) noexcept
{
    // The players fade in once the master holds any ready capture.
    if (std::any_of (ready.begin(), ready.end(), [] (bool r) { return r; }))
        gate_open = true;
    // Until a capture is ready the players have nothing to play, so the counter's falling dry
    // level is overridden and the input stays at full level.
    if (! gate_open)
    {
        for (auto& g : slot_gains)
            g.set_constant (0.0f);
        dry_level.set_constant (1.0f);
        return;
    }
    // Fully open: the counter's lanes pass unchanged.
    if (gate_level >= 1.0f)
        return;
    dry_level.spread (n);
    for (auto& g : slot_gains)
        g.spread (n);
    float x = gate_level;
    for (long i = 0; i < n; ++i)
    {
        const auto ii = (size_t) i;
        // Moves from input only to the counter's own level as x rises: at x = 0.25 a dry level of
        // 0.5 becomes 0.875. The rise uses the counter's step, so gap lengthens this fade too.
        dry_level.v[ii] = (1.0f - x) + x * dry_level.v[ii];
        for (auto& g : slot_gains)
            g.v[ii] *= x;
        x = std::min (1.0f, x + up);
    }
    gate_level = x;
}

void KQ_FreezeMachine::run_scan (const std::array<bool, kSlots>& ready, float width, const Lane& scan, long n) noexcept
{
    for (int k = 0; k < kSlots; ++k)
    {
        const auto kk = (size_t) k;
        // The slot's scan state is held, so its slew resumes from there once it is ready again.
        if (! ready[kk])
            continue;
        Lane& raw = raw_scan[kk];
        if (scan.per_sample)
        {
            // The window is defined on squared gain, so the root gives the amplitude factor.
            for (long i = 0; i < n; ++i)
                raw.v[(size_t) i] = std::sqrt (scan_gain_squared (ring_distance (scan.v[(size_t) i], k), width));
            raw.per_sample = true;
        }
        else
            raw.set_constant (std::sqrt (scan_gain_squared (ring_distance (scan.v[0], k), width)));

        Lane& smooth = smooth_scan[kk];
        float g = scan_state[kk];
        // The slew below ends exactly on its target, so this equality is reached and a resting
        // scan costs no per-sample work.
        if (! raw.per_sample && raw.v[0] == g)
            smooth.set_constant (g);
        else
        {
            for (long i = 0; i < n; ++i)
            {
                const float target = raw.at (i);
                g = target > g ? std::min (target, g + scan_slew_step) : std::max (target, g - scan_slew_step);
                smooth.v[(size_t) i] = g;
            }
            smooth.per_sample = true;
            scan_state[kk] = g;
        }
    }

    // Every slot gain takes its smoothed scan gain; those of slots that are not ready keep their
    // last values, which nothing plays.
    for (int k = 0; k < kSlots; ++k)
    {
        Lane& gain = slot_gains[(size_t) k];
        const Lane& smooth = smooth_scan[(size_t) k];
        // Two constants stay a constant; otherwise the gain must be spread before it is multiplied
        // per sample.
        if (! gain.per_sample && ! smooth.per_sample)
        {
            gain.v[0] *= smooth.v[0];
            continue;
        }
        gain.spread (n);
        for (long i = 0; i < n; ++i)
            gain.v[(size_t) i] *= smooth.at (i);
    }
}

void KQ_FreezeMachine::run_processor (Processor& p, const float* inLeft, const float* inRight, long n)
{
    // Stable insertion sort by timestamp over the fourteen events.
    for (int i = 0; i < kEventCount; ++i)
        event_pointers[(size_t) i] = &events[(size_t) i];
    for (int i = 1; i < kEventCount; ++i)
    {
        const auto* e = event_pointers[(size_t) i];
        int j = i;
        // The strict comparison keeps events with equal times in index order. A slot change at
        // sample 20 thus moves behind the events at 0, while those keep their sequence.
        for (; j > 0 && event_pointers[(size_t) j - 1]->timestamp > e->timestamp; --j)
            event_pointers[(size_t) j] = event_pointers[(size_t) j - 1];
        event_pointers[(size_t) j] = e;
    }

    // Every run overwrites these shared buffers.
    float* dst[2] = { out_left.data(), out_right.data() };
    const float* src[2] = { inLeft, inRight };
    ziv::piapi::ProcInfo info;
    info.dst_arr = dst;
    info.src_arr = src;
    info.nbr_chn_in = 2;
    info.nbr_chn_out = 2;
    info.nbr_spl = (int) n;
    info.evt_arr = event_pointers.data();
    info.nbr_evt = kEventCount;
    p.process_block (info);
}

void KQ_FreezeMachine::process_master (long n, bool pulse, bool someFroze, const std::array<int, kSlots>& changeTime)
{
    using ziv::piapi::EventTs;
    for (int k = 0; k < kSlots; ++k)
    {
        // The flag applies from the start of the block, while the odd parameter carries the sample
        // of the slot's last change, or 0 if there was none.
        events[(size_t) (2 * k)] = EventTs::make_param (2 * k, slot_flags[(size_t) k], 0);
        const int t = changeTime[(size_t) k];
        events[(size_t) (2 * k + 1)] = EventTs::make_param (2 * k + 1, 1.0f, t >= 0 ? t : 0);
    }
    events[8] = EventTs::make_param (8, pulse ? 1.0f : 0.0f);
    events[9] = EventTs::make_param (9, 0.0f);
    events[10] = EventTs::make_param (10, 0.0f);
    events[11] = EventTs::make_param (11, 0.0f);
    events[12] = EventTs::make_param (12, someFroze ? 1.0f : 0.0f);
    events[13] = EventTs::make_param (13, 0.0f);
    // The master's own audio output is not used: it only captures.
    run_processor (*master, master_in_left.data(), master_in_right.data(), n);
}

void KQ_FreezeMachine::process_slave (int k, const SlotTone& tone, long n)
{
    using ziv::piapi::EventTs;
    for (int j = 0; j < kSlots; ++j)
    {
        events[(size_t) (2 * j)] = EventTs::make_param (2 * j, 1.0f);
        // Only the player's own slot gets 1 here, the same slot whose capture was copied into it
        // from the master.
        events[(size_t) (2 * j + 1)] = EventTs::make_param (2 * j + 1, j == k ? 1.0f : 0.0f);
    }
    // The player reads its thinning and crystalise settings from the parameters that carry the
    // pulse and the freeze flag for the master, so all fourteen events are rewritten before each
    // run.
    events[8] = EventTs::make_param (8, clean (tone.xfade, 0.0f));
    events[9] = EventTs::make_param (9, clean (tone.xfade_gain, 0.0f));
    events[10] = EventTs::make_param (10, 0.0f);
    events[11] = EventTs::make_param (11, 0.5f);
    events[12] = EventTs::make_param (12, clean (tone.cry_amount, 0.0f));
    events[13] = EventTs::make_param (13, clean (tone.cry_radius, 0.0f));
    // Players are fed silence: all they play is the copied capture.
    run_processor (*slaves[(size_t) k], silent_left.data(), silent_right.data(), n);
    // Copied out now, since the next player's run reuses the output buffers.
    std::copy_n (out_left.data(), n, slave_left[(size_t) k].data());
    std::copy_n (out_right.data(), n, slave_right[(size_t) k].data());
}

void KQ_FreezeMachine::mix_output (float* left, float* right, long n) noexcept
{
    // Equal-power blend of the input and the players by the dry level.
    if (! dry_level.per_sample && dry_level.v[0] == 0.0f)
    {
        std::copy_n (mix_left.data(), n, left);
        std::copy_n (mix_right.data(), n, right);
        return;
    }
    if (! dry_level.per_sample && dry_level.v[0] == 1.0f)
    {
        std::copy_n (input_left.data(), n, left);
        std::copy_n (input_right.data(), n, right);
        return;
    }
    for (long i = 0; i < n; ++i)
    {
        const auto ii = (size_t) i;
        const float d = dry_level.at (i);
        // The squares of a and b sum to 1: a dry level of 0.75 gives about 0.866 and 0.5. Counter
        // and gate keep d within 0..1, so neither root sees a negative value.
        const float a = std::sqrt (d);
        const float b = std::sqrt (1.0f - d);
        left[i] = a * input_left[ii] + b * mix_left[ii];
        right[i] = a * input_right[ii] + b * mix_right[ii];
    }
}
