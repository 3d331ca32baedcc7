// Wave tables and the lane readers of the unison voices.
#include "modules/ringmod/WaveLanes.h"
#include "modules/ringmod/ZidureDistribution.h"
#include "resources/BuiltinWaves.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

namespace sorbel::ringmod
{
WaveTableSet::WaveTableSet (const float* waves, int count, bool normalised)
{
    constexpr int kImpulse = 81;
    double impulse[kImpulse];
    double sum = 0.0;
    for (double v : rsplold::ResamplerFlt::_fir_mip_map_coef_arr)
        sum += v;
    // Dividing by the coefficient sum makes the taps add up to 1, which is unity gain at DC; the
    // plain set keeps the coefficients as they are.
    for (int i = 0; i < kImpulse; ++i)
        impulse[i] = rsplold::ResamplerFlt::_fir_mip_map_coef_arr[i] / (normalised ? sum : 1.0);

    // The tables do not depend on one another: a few threads build them (the set is made once
    // per process, while the first instance is constructed, and a host waits for that).
    tables.resize ((size_t) std::max (count, 0));
    // Safe to run on several threads without a lock: tables already has its final size, so nothing
    // reallocates, and each call writes only the slots of its own range.
    auto build = [&] (int from, int to) {
        for (int w = from; w < to; ++w)
        {
            auto t = std::make_unique<rsplold::MipMapFlt>();
            t->_loop_flag = true;
            t->init_sample (2048, 80, 80, 12, impulse, kImpulse);
            t->fill_sample (waves + (size_t) w * 2048, 2048);
            tables[(size_t) w] = std::move (t);
        }
    };
    // hardware_concurrency may return 0, which the clamp turns into 1 and so into no helpers. Sets
    // below 64 waves are built by the calling thread alone; larger ones get at most 3 helpers.
    const int helpers = count >= 64 ? (int) std::clamp (std::thread::hardware_concurrency(), 1u, 4u) - 1 : 0;
    // Rounded up so that the shares cover every wave. With 101 waves and 3 helpers the share is
    // 104 / 4 = 26: this thread takes 0 to 25 and the last helper 78 to 100, its end cut to count.
    const int share = (count + helpers) / (helpers + 1);
    std::vector<std::thread> threads;
    std::atomic<bool> failed { false };
    for (int h = 0; h < helpers; ++h)
    {
        const int from = (h + 1) * share, to = std::min (count, (h + 2) * share);
        try
        {
            threads.emplace_back ([&build, &failed, from, to] {
                // An exception that leaves a thread's function ends the process, so running out of
                // memory is only flagged here and thrown again by the constructor after the joins.
                try
                {
                    build (from, to);
                }
                catch (const std::bad_alloc&)
                {
                    failed = true;
                }
            });
        }
        catch (const std::system_error&)
        {
            build (from, to); // no thread to be had: this one builds the share
        }
    }
    // A failure in this thread's own share is held until the helpers are joined: they use locals
    // of this constructor, and destroying a joinable std::thread terminates the process.
    std::exception_ptr own;
    try
    {
        build (0, std::min (count, share));
    }
    catch (const std::bad_alloc&)
    {
        own = std::current_exception();
    }
    for (auto& t : threads)
        t.join();
    if (own != nullptr)
        std::rethrow_exception (own);
    if (failed)
        throw std::bad_alloc();
}

void expand_builtin_waves (float* out, int count)
{
    constexpr int len = sorbel::resources::kBuiltinWaveLength;
    auto clean = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    for (int m = 0; m < count; ++m)
    {
        const float* src = sorbel::resources::builtin_wave_data + (size_t) m * len;
        float* dst = out + (size_t) m * 2 * len;
        for (int i = 0; i < len; ++i)
        {
            const float a = clean (src[i]);
            // The neighbour is cleaned before averaging too, so one non-finite sample cannot
            // spread into the midpoints. The index wraps: in a 1024-sample cycle the last
            // midpoint, dst[2047], is the mean of samples 1023 and 0.
            const float b = clean (src[(i + 1) % len]);
            dst[2 * i] = a;
            dst[2 * i + 1] = 0.5f * (a + b);
        }
    }
}

const std::vector<float>& builtin_expanded_waves()
{
    static const std::vector<float> waves = [] {
        std::vector<float> w ((size_t) sorbel::resources::kBuiltinWaveCount * 2048);
        expand_builtin_waves (w.data(), sorbel::resources::kBuiltinWaveCount);
        return w;
    }();
    return waves;
}

const WaveTableSet& WaveTableSet::builtin (bool normalised)
{
    static const auto make = [] (bool norm) {
        const int count = norm ? sorbel::resources::kBuiltinWaveCount
                               : std::min (kPlainSetWaves, sorbel::resources::kBuiltinWaveCount);
        return std::make_unique<WaveTableSet> (builtin_expanded_waves().data(), count, norm);
    };
    if (normalised)
    {
        // Each kind has its own function-local static, so a set is built only when first asked
        // for, and callers arriving meanwhile wait for it.
        static const auto set = make (true);
        return *set;
    }
    static const auto set = make (false);
    return *set;
}

// Only a reference to the set is kept, so the set must outlive this object. The clamp keeps every
// wave below count a valid table index.
WaveLanes::WaveLanes (const WaveTableSet& tableSet, int waveCount, bool withReaders)
    : set (tableSet), count (std::clamp (waveCount, 0, tableSet.count()))
{
    if (withReaders && count > 0)
    {
        readers.reset (new rsplold::ResamplerFltPhaseWarp[(size_t) (2 * kVoiceSlots * kLanes)]);
        for (int i = 0; i < 2 * kVoiceSlots * kLanes; ++i)
        {
            readers[(size_t) i].set_interp (set.interp());
            // Table 0 is a placeholder until bind gives the reader its lane's wave.
            readers[(size_t) i].set_sample (set.table (0));
            readers[(size_t) i].clear_buffers();
        }
    }
}

void WaveLanes::bind (int lane, int wave, int phaseFrom, bool spread, int voices) noexcept
{
    auto& l = lanes[(size_t) lane];
    l.wave = wave;
    l.spread = spread;
    l.voices = voices;
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        slot_waves[(size_t) lane][(size_t) slot] = (int16_t) wave_for (wave, spread, voices, slot);
    // Counted before the early return, so a lane's binding number moves even when there are no
    // readers.
    ++bindings[(size_t) lane];
    if (readers == nullptr)
        return;
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < kVoiceSlots; ++slot)
        {
            auto& r = reader (side, slot, lane);
            // The phase comes from the same side and slot of the source lane, so each voice
            // crossfades in step with itself; a negative phaseFrom starts the readers at 0.
            const int64_t pos = phaseFrom >= 0 ? reader (side, slot, phaseFrom).get_playback_pos() : 0;
            const int64_t pitch = r.get_pitch();
            r.set_sample (set.table (slot_waves[(size_t) lane][(size_t) slot]));
            r.set_pitch (pitch);
            r.clear_buffers();
            r.set_playback_pos (pos);
        }
}

int WaveLanes::wave_for (int wave, bool spread, int voices, int slot) const noexcept
{
    // The modulo gives the voice within its group: with 5 voices, slot 7 is voice 2, which sits at
    // place 2 and reads the wave one below within the family. A neighbour at or beyond count falls
    // back to the wave itself.
    const int w = spread && voices > 0 ? SORBEL_zidure_wave (wave, slot % voices, voices) : wave;
    return w >= 0 && w < count ? w : wave;
}

int WaveLanes::select (int wave, bool spread, int voices) noexcept
{
    // An invalid wave changes nothing; the result is -1 if no lane has been selected yet.
    if (wave < 0 || wave >= wave_count())
        return selected;
    // Without spread the group size has no effect, so it is zeroed to keep a new voice count from
    // looking like a new binding.
    if (! spread)
        voices = 0;
    auto carries = [&] (const Lane& l) { return l.wave == wave && l.spread == spread && l.voices == voices; };
    if (selected >= 0 && carries (lanes[(size_t) selected]))
        return selected;

    // Found before any lane is rebound, because its readers supply the phases for the new one.
    int loudest = -1;
    for (int k = 0; k < kLanes; ++k)
        if (lanes[(size_t) k].level > 0.0f && (loudest < 0 || lanes[(size_t) k].level > lanes[(size_t) loudest].level))
            loudest = k;

    // A lane still bound to this wave is taken as it stands, with its level and reader positions,
    // so going back to a wave that is fading out raises it from where it is.
    int lane = -1;
    for (int k = 0; k < kLanes && lane < 0; ++k)
        if (carries (lanes[(size_t) k]))
            lane = k;
    if (lane < 0)
    {
        for (int k = 0; k < kLanes && lane < 0; ++k)
            if (lanes[(size_t) k].level <= 0.0f)
                lane = k;
        if (lane < 0)
        {
            // Every lane sounds: the quietest one that is not the loudest is taken over.
            lane = 0;
            for (int k = 1; k < kLanes; ++k)
                if (lanes[(size_t) k].level < lanes[(size_t) lane].level)
                    lane = k;
            // The new wave has to fade in from zero. With levels 0.6, 0.1 and 0.3, lane 1 is taken
            // over and copies its phases from lane 0.
            lanes[(size_t) lane].level = 0.0f;
            if (lane == loudest)
                loudest = -1;
        }
        bind (lane, wave, loudest, spread, voices);
    }
    // With nothing audible to fade from, a ramp would only soften the onset.
    if (loudest < 0)
        lanes[(size_t) lane].level = 1.0f;
    selected = lane;
    return lane;
}

void WaveLanes::advance (int n, float step, std::array<float, kLanes>& start, std::array<float, kLanes>& end) noexcept
{
    // Each level moves on its own and stops at its limit: with step 0.001 and n = 64 the move is
    // 0.064, so 0.98 ends at 1. With no lane selected all of them fade out.
    const float move = step * (float) n;
    for (int k = 0; k < kLanes; ++k)
    {
        auto& l = lanes[(size_t) k];
        start[(size_t) k] = l.level;
        if (k == selected)
            l.level = std::min (1.0f, l.level + move);
        else
            l.level = std::max (0.0f, l.level - move);
        end[(size_t) k] = l.level;
    }
}

void WaveLanes::start_slot (int slot, double phase) noexcept
{
    if (readers == nullptr)
        return;
    // Subtracting the floor also wraps negative phases: -0.25 becomes 0.75, which is sample 1536
    // of 2048. The position counts samples with 32 fractional bits, hence the factor 2^32.
    const double p = phase - std::floor (phase);
    const int64_t pos = (int64_t) (p * 2048.0 * 4294967296.0);
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < kLanes; ++k)
        {
            auto& r = reader (side, slot, k);
            r.clear_buffers();
            r.set_playback_pos (pos);
        }
}

void WaveLanes::silence() noexcept
{
    for (auto& l : lanes)
        l.level = 0.0f;
    // The lanes keep their wave fields, so selecting one of those waves next reuses its lane
    // without a bind, at full level.
    selected = -1;
}
}
