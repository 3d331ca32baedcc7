// The wave tables of the oscillator engine and the readers that play them. Each loaded wave gets
// a mip-mapped table once. The unison voices do not hold a reader for every wave: a few wave
// lanes each carry one wave, with a reader per side and voice slot, so a wave change crossfades
// from the old lane to a new one (phase-aligned) and the memory stays that of the lanes in use.
#pragma once

#include "dsp/foundation/rsplold/InterpPackPhaseWarp.h"
#include "dsp/foundation/rsplold/MipMapFlt.h"
#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "dsp/foundation/rsplold/ResamplerFltPhaseWarp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorbel::ringmod
{
inline constexpr int kVoiceSlots = 55;
// Lanes: the wave playing, the one fading out and one more for a quick second change. A change
// beyond that takes the quietest lane over.
inline constexpr int kLanes = 3;
// The waves the engine without unison voices plays: its variant with the most waves reads the
// first 39, so its set is built for those alone.
inline constexpr int kPlainSetWaves = 39;

// Mip-mapped tables of the first `count` built-in waves. The waves never change, so one set per
// kind is built on first use and shared read-only by every module of the process.
class WaveTableSet
{
public:
    // waves: count cycles of 2048 samples. normalised: the mip-map filter is scaled to unity gain.
    WaveTableSet (const float* waves, int count, bool normalised);

    // The shared set of the built-in waves (2048-sample cycles made from the 1024-sample data):
    // normalised, every built-in wave; else the first kPlainSetWaves.
    static const WaveTableSet& builtin (bool normalised);

    int count() const noexcept { return (int) tables.size(); }
    const rsplold::MipMapFlt& table (int wave) const noexcept { return *tables[(size_t) wave]; }
    // The phase-warp kernels hold no state, so one pack serves every reader of the process.
    const rsplold::InterpPackPhaseWarp& interp() const noexcept { return pack; }

private:
    rsplold::InterpPackPhaseWarp pack;
    std::vector<std::unique_ptr<rsplold::MipMapFlt>> tables;
};

// Expands the built-in 1024-sample cycles to 2048 samples: even positions the samples (non-finite
// ones replaced by 0), odd positions the mean of each sample and the next, around the cycle.
void expand_builtin_waves (float* out, int count);
// Every built-in wave expanded so, made once per process and shared read-only.
const std::vector<float>& builtin_expanded_waves();

class WaveLanes
{
public:
    // Plays the first `count` waves of `set`. withReaders: build the lanes' readers (only the
    // unison engine plays them). May throw std::bad_alloc.
    WaveLanes (const WaveTableSet& set, int count, bool withReaders);

    int wave_count() const noexcept { return count; }
    const rsplold::MipMapFlt& table (int wave) const noexcept { return set.table (wave); }
    bool has_readers() const noexcept { return readers != nullptr; }

    // Makes `wave` the wave that fades in. A lane that carries it already is reused; otherwise a
    // silent lane (or the quietest) is bound to it, its readers taking the phases of the loudest
    // lane. With no lane audible the new lane starts at full level. Returns the lane.
    // spread: the voices play the neighbouring waves of `wave` ("ZIDURE"), voice v of `voices`
    // per group (slot = group x voices + v) the one the shared distribution gives it; a lane
    // carries one wave with one spread, so switching the spread crossfades as a wave change does.
    int select (int wave, bool spread = false, int voices = 0) noexcept;

    // The wave voice slot `slot` reads on a lane bound to `wave` with `spread` over groups of
    // `voices` (what select binds).
    int wave_for (int wave, bool spread, int voices, int slot) const noexcept;

    // The wave that voice slot `slot` reads on `lane`.
    int wave_of (int lane, int slot) const noexcept
    {
        const auto& l = lanes[(size_t) lane];
        return l.spread ? slot_waves[(size_t) lane][(size_t) slot] : l.wave;
    }

    // Moves every lane's level by `step` per sample over n samples toward 1 (the selected lane)
    // or 0; start/end receive each lane's level before and after.
    void advance (int n, float step, std::array<float, kLanes>& start, std::array<float, kLanes>& end) noexcept;

    // Phase-warp readers: the plain read now, the render core's warped reads later.
    rsplold::ResamplerFltPhaseWarp& reader (int side, int slot, int lane) noexcept
    {
        return readers[(size_t) ((side * kVoiceSlots + slot) * kLanes + lane)];
    }

    // Every lane and side of voice slot `slot` starts at phase 0..1 of the cycle.
    void start_slot (int slot, double phase) noexcept;

    // All lanes silent and unbound.
    void silence() noexcept;

    // Side 1's reader of (slot, lane) lags behind: while both sides play at the same pitch the
    // renderer reads side 0 once and copies it, and brings side 1 up to date when they part.
    bool side_stale (int slot, int lane) const noexcept { return stale[(size_t) (slot * kLanes + lane)] != 0; }
    void set_side_stale (int slot, int lane, bool s) noexcept { stale[(size_t) (slot * kLanes + lane)] = s ? 1 : 0; }

    // Counts the lane's bindings: oscillator state kept for a lane is stale once this moves.
    uint32_t binding (int lane) const noexcept { return bindings[(size_t) lane]; }

    struct Lane
    {
        int wave = -1;
        float level = 0.0f;
        bool spread = false;
        int voices = 0;       // the group size the spread was laid out for
    };
    std::array<Lane, kLanes> lanes {};
    int selected = -1;

private:
    void bind (int lane, int wave, int phaseFrom, bool spread, int voices) noexcept;

    const WaveTableSet& set;
    int count = 0;
    std::unique_ptr<rsplold::ResamplerFltPhaseWarp[]> readers;
    std::array<uint8_t, kVoiceSlots * kLanes> stale {};
    std::array<uint32_t, kLanes> bindings {};
    std::array<std::array<int16_t, kVoiceSlots>, kLanes> slot_waves {};
};
}
