// A bank of biquad chains (one per channel, same number of stages) processed four biquads at a time.
#include "dsp/foundation/iir/BiquadPackSimd.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace ziv::dsp::iir
{

namespace
{
// Number of four-lane units that hold x lanes, rounded up: 0 gives 0, 4 gives 1, 5 gives 2.
constexpr int ceil4 (int x) { return (x + 3) >> 2; }
constexpr float id_b[3] = { 1, 0, 0 };
constexpr float id_a[3] = { 1, 0, 0 };
}

// Only grows storage: the active stage and channel counts and the layout stay as they are, and
// existing units keep their contents.
void BiquadPackSimd::reserve (int nbr_stages, int nbr_chn)
{
    assert (nbr_stages >= 0 && nbr_chn >= 0);
    if (nbr_stages > _rec_stages || nbr_chn > _rec_chn)
    {
        // Records are laid out by (stage, channel); grow both dimensions, keeping contents.
        const int new_stages = std::max (nbr_stages, _rec_stages);
        const int new_chn    = std::max (nbr_chn, _rec_chn);
        std::vector<float> rec (size_t (new_stages) * size_t (new_chn) * 10, 0.0f);
        // Each record is moved on its own because the channel stride changes: growing from 2 to 4
        // channels moves record (1, 0) from float 20 to float 40.
        for (int s = 0; s < _rec_stages; ++s)
            for (int c = 0; c < _rec_chn; ++c)
                std::copy_n (&_rec_arr[size_t (record_index (s, c))], 10, &rec[size_t ((s * new_chn + c) * 10)]);
        _rec_arr.swap (rec);
        // record_index () uses _rec_chn, so the new stride may be set only once the copy above has
        // read the old records.
        _rec_stages = new_stages;
        _rec_chn    = new_chn;
    }

    // Takes the larger need of the two layouts, so configure () can pick either. With 6 stages and
    // 2 channels, serial needs 2 * 2 = 4 units and parallel 6 * 1 = 6, so 6 are made.
    const int nbr_units = std::max (nbr_chn * ceil4 (nbr_stages), nbr_stages * ceil4 (nbr_chn));
    if (int (_unit_arr.size ()) < nbr_units)
    {
        Biquad4Simd proto;
        proto._ramp_len = _ramp_time;
        _unit_arr.resize (size_t (nbr_units), proto);
    }
}

// Maps a biquad to its unit and lane under the current layout. Stage 5 of channel 1, with 6 stages
// and 2 channels, is unit 1 * 2 + 1 = 3, lane 1 in the serial layout.
BiquadPackSimd::Loc BiquadPackSimd::locate (int stage, int chn) const noexcept
{
    if (_layout == Layout::serial)
        return { chn * _units_per_chn + (stage >> 2), stage & 3 };
    return { stage * _groups_per_stage + (chn >> 2), chn & 3 };
}

// Copies the active biquads out of their lanes into a form that doesn't depend on the layout. A
// record holds b0, b1, b2, a0, a1, a2, x1, x2, y1, y2.
void BiquadPackSimd::save_to_records () noexcept
{
    for (int s = 0; s < _nbr_stages; ++s)
        for (int c = 0; c < _nbr_chn; ++c)
        {
            const Loc    loc = locate (s, c);
            float*       r   = &_rec_arr[size_t (record_index (s, c))];
            const auto&  u   = _unit_arr[size_t (loc.unit)];
            u.get_z_eq_one (loc.lane, r, r + 3);
            u.get_state_one (loc.lane, r[6], r[7], r[8], r[9]);
        }
}

void BiquadPackSimd::configure (int nbr_stages, int nbr_chn)
{
    if (nbr_stages == _nbr_stages && nbr_chn == _nbr_chn)
        return;
    reserve (nbr_stages, nbr_chn);
    // Must run before the counts and the layout change, since locate () would otherwise look in
    // the wrong lanes.
    save_to_records ();
    _twin_states = false;

    const int old_stages = _nbr_stages;
    const int old_chn    = _nbr_chn;
    _nbr_stages = nbr_stages;
    _nbr_chn    = nbr_chn;
    _units_per_chn    = ceil4 (nbr_stages);
    _groups_per_stage = ceil4 (nbr_chn);
    // Picks the layout that runs fewer units, serial on a tie. With 2 stages and 8 channels,
    // parallel takes 2 * 2 = 4 and serial 8 * 1 = 8, so parallel is used.
    _layout = (nbr_stages * _groups_per_stage < nbr_chn * _units_per_chn) ? Layout::parallel : Layout::serial;

    // Lanes that get no biquad below must pass their input on: a serial chain of 6 stages still
    // runs through lanes 2 and 3 of its second unit.
    for (auto& u : _unit_arr)
    {
        for (int l = 0; l < 4; ++l)
            u.set_z_eq_one (l, id_b, id_a);
        u.clear_buffers ();
    }
    for (int s = 0; s < nbr_stages; ++s)
        for (int c = 0; c < nbr_chn; ++c)
        {
            float* r = &_rec_arr[size_t (record_index (s, c))];
            // The record may still hold values from an earlier, larger configuration, so a new
            // stage or channel is reset here.
            if (s >= old_stages || c >= old_chn)
            {
                std::fill_n (r, 10, 0.0f);
                r[0] = 1;
                r[3] = 1;
            }
            const Loc loc = locate (s, c);
            auto&     u   = _unit_arr[size_t (loc.unit)];
            u.set_z_eq_one (loc.lane, r, r + 3);
            u.set_state_one (loc.lane, r[6], r[7], r[8], r[9]);
        }
}

void BiquadPackSimd::set_biquad (int stage, int chn, const float b[3], const float a[3]) noexcept
{
    assert (stage >= 0 && stage < _nbr_stages && chn >= 0 && chn < _nbr_chn);
    const Loc loc = locate (stage, chn);
    _unit_arr[size_t (loc.unit)].set_z_eq_one (loc.lane, b, a);
    // The change touches one channel only, so the next block has to compare the states again.
    _twin_states = false;
}

void BiquadPackSimd::get_biquad (int stage, int chn, float b[3], float a[3]) const noexcept
{
    assert (stage >= 0 && stage < _nbr_stages && chn >= 0 && chn < _nbr_chn);
    const Loc loc = locate (stage, chn);
    _unit_arr[size_t (loc.unit)].get_z_eq_one (loc.lane, b, a);
}

void BiquadPackSimd::clear_buffers () noexcept
{
    for (auto& u : _unit_arr)
        u.clear_buffers ();
    _twin_states = false;
}

bool BiquadPackSimd::runs_as_twins (const float* src_l, const float* src_r, int nbr_spl, bool twin_states) const noexcept
{
    // The twin kernel takes two units per channel at a time, hence the even count; a chain of 1 to
    // 4 stages never qualifies.
    if (_units_per_chn % 2 != 0 || nbr_spl < 16 || ! Biquad4Simd::twin_kernel_runs())
        return false;
    // Compares bits, not values: 0.0 and -0.0 count as different inputs.
    if (std::memcmp (src_l, src_r, sizeof (float) * size_t (nbr_spl)) != 0)
        return false;
    if (twin_states)
        return true;
    for (int k = 0; k < _units_per_chn; ++k)
        if (! Biquad4Simd::same_state (_unit_arr[size_t (k)], _unit_arr[size_t (_units_per_chn + k)]))
            return false;
    return true;
}

bool BiquadPackSimd::process_block (float* const* dst_arr, const float* const* src_arr, int nbr_spl) noexcept
{
    if (nbr_spl <= 0 || _nbr_chn <= 0)
        return false;
    // Every way but the twins' below may leave the channels' states apart.
    const bool twin_states = _twin_states;
    // The old value is kept above because runs_as_twins () still needs it to skip the state
    // comparison.
    _twin_states = false;

    if (_nbr_stages <= 0)
    {
        for (int c = 0; c < _nbr_chn; ++c)
            if (dst_arr[c] != src_arr[c])
                std::copy_n (src_arr[c], nbr_spl, dst_arr[c]);
        return false;
    }

    if (_layout == Layout::serial)
    {
        // Two channels on buffers of their own: their chains side by side, unit after unit.
        if (_nbr_chn == 2 && dst_arr[0] != dst_arr[1] && src_arr[1] != dst_arr[0] && src_arr[0] != dst_arr[1])
        {
            const float* src_l = src_arr[0];
            const float* src_r = src_arr[1];
            // Two channels with the same input and the same states give the same samples and
            // states: one chain runs, and its samples are copied.
            if (runs_as_twins (src_l, src_r, nbr_spl, twin_states))
            {
                auto* u = &_unit_arr[0];
                const int r = _units_per_chn;
                // The kernel's result needs no check: runs_as_twins () has already tested the
                // conditions under which it refuses.
                for (int k = 0; k < r; k += 2)
                {
                    Biquad4Simd::process_twin_serial_immediate_8 (u[k], u[k + 1], dst_arr[0], src_l, u[r + k], u[r + k + 1], nbr_spl);
                    src_l = dst_arr[0];
                }
                std::copy_n (dst_arr[0], nbr_spl, dst_arr[1]);
                _twin_states = true;
                return true;
            }
            int k = 0;
            for (; k + 2 <= _units_per_chn; k += 2)
            {
                auto* u = &_unit_arr[0];
                const int r = _units_per_chn;
                Biquad4Simd::process_pair_serial_immediate_8 (u[k], u[k + 1], dst_arr[0], src_l, u[r + k], u[r + k + 1],
                                                              dst_arr[1], src_r, nbr_spl);
                src_l = dst_arr[0];
                src_r = dst_arr[1];
            }
            // Takes the last unit of an odd count: with 12 stages, the loop above runs units 0 and
            // 1 and this one runs unit 2.
            for (; k < _units_per_chn; ++k)
            {
                Biquad4Simd::process_pair_serial_immediate (_unit_arr[size_t (k)], dst_arr[0], src_l,
                                                            _unit_arr[size_t (_units_per_chn + k)], dst_arr[1], src_r,
                                                            nbr_spl);
                src_l = dst_arr[0];
                src_r = dst_arr[1];
            }
            return false;
        }
        for (int c = 0; c < _nbr_chn; ++c)
        {
            const float* src = src_arr[c];
            for (int k = 0; k < _units_per_chn; ++k)
            {
                _unit_arr[size_t (c * _units_per_chn + k)].process_block_serial_immediate (dst_arr[c], src, nbr_spl);
                src = dst_arr[c];
            }
        }
        return false;
    }

    // Parallel layout: four channels per vector, stage after stage over chunks of interleaved frames.
    constexpr int chunk_len = 64;
    alignas (16) float buf[chunk_len * 4];
    for (int g = 0; g < _groups_per_stage; ++g)
    {
        const int c0    = g * 4;
        const int nchn  = std::min (4, _nbr_chn - c0);
        // The units carry their histories from chunk to chunk, so 200 samples run as 64, 64, 64
        // and 8 without a seam.
        for (int pos = 0; pos < nbr_spl; pos += chunk_len)
        {
            const int len = std::min (chunk_len, nbr_spl - pos);
            // Lanes beyond the last channel are fed zeros; with 5 channels, the second group uses
            // lane 0 only.
            for (int i = 0; i < len; ++i)
                for (int l = 0; l < 4; ++l)
                    buf[i * 4 + l] = (l < nchn) ? src_arr[c0 + l][pos + i] : 0.0f;
            for (int s = 0; s < _nbr_stages; ++s)
            {
                auto& u = _unit_arr[size_t (s * _groups_per_stage + g)];
                u.process_block_parallel (buf, len);
            }
            // The chunk's input was read in full before this write, so a channel may be processed
            // in place.
            for (int i = 0; i < len; ++i)
                for (int l = 0; l < nchn; ++l)
                    dst_arr[c0 + l][pos + i] = buf[i * 4 + l];
        }
    }
    return false;
}

} // namespace ziv::dsp::iir
