// Eight-band noise gate: an all-pass crossover tree per channel, a soft gate per band driven by
// the band's linked mean-square level, and an exchange record for amount, link, solo, bypass,
// invert, delta listening, band export and meters.
#include "dsp/processors/rvvz/RavevEvoraz.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::rvvz
{

namespace
{

// Meter curve per band, so that typical noise spectra read evenly.
constexpr float meter_pow [RavevEvoraz::_nbr_bands] = { 0.9f, 0.8f, 0.8f, 0.7f, 0.6f, 0.45f, 0.4f, 0.35f };

// Step per sample of the amount, solo and delta ramps. A full swing between 0 and 1 takes about
// 1000 samples, so its duration depends on the sample rate: about 21 ms at 48 kHz.
constexpr float fade_step = 0.001f;

// Gain between the anchors 1 - S (m = 0), min (S, G) (0.25), G (0.5), max (S, G) (0.75), S (1).
float morph_link (float g, float s, float m) noexcept
{
    m = fstb::limit (m, 0.0f, 1.0f);
    const float anchor [5] = { 1 - s, std::min (s, g), g, std::max (s, g), s };
    const float pos = m * 4;
    // At m = 1, pos is 4; capping i at 3 keeps anchor[i + 1] inside the array, and f = 1 then
    // yields the last anchor. Example: g = 0.2, s = 0.8, m = 0.625 gives pos = 2.5, i = 2, f = 0.5
    // and a gain of 0.2 + 0.5 * 0.6 = 0.5.
    const int i = std::min (int (pos), 3);
    const float f = pos - float (i);
    return fstb::limit (anchor[i] + f * (anchor[i + 1] - anchor[i]), 0.0f, 1.0f);
}

// Integer band index of a record value, or -1 when it names no band.
int band_index (float v) noexcept
{
    // The range is tested before the cast because converting an out-of-range float to int is
    // undefined. A NaN fails both comparisons and gives -1; fractions truncate, so 7.9 names band
    // 7.
    return (v >= 0 && v < float (RavevEvoraz::_nbr_bands)) ? int (v) : -1;
}

} // namespace

RavevEvoraz::RavevEvoraz (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_LVL, 1e-5);
    // A band level of 0 makes the band's threshold 0, which compute_gate answers with a gain of 1:
    // the gates stay open until a band level is raised.
    for (int b = 0; b < _nbr_bands; ++b)
        _state_set.set_val_nat (ds, Param_BAND_BASE + b, 0);

    // Flags cascade from parameter to group to _param_change_flag, so update_param can leave after
    // one test when nothing moved, and otherwise tell a global change from a band change.
    _param_change_flag_glob.add_observer (_param_change_flag);
    _param_change_flag_band.add_observer (_param_change_flag);
    _state_set.state_at (Param_LVL).change_flag.add_observer (_param_change_flag_glob);
    for (int b = 0; b < _nbr_bands; ++b)
        _state_set.state_at (Param_BAND_BASE + b).change_flag.add_observer (_param_change_flag_band);

    _chn_arr = decltype (_chn_arr) (_nbr_chn);
    dsp::mix::Align::setup ();

    for (int b = 0; b < _nbr_bands; ++b)
    {
        // Both values are neutral. Left at zero, the record would link each band to band 0 at
        // morph 0, which is the inverse of that band's gain.
        _rec_default[size_t (Rec_LINK_SRC + b)] = -1;
        _rec_default[size_t (Rec_LINK_MORPH + b)] = 0.5f;
    }
    // An amount left at 0 would fade the gate out and then bypass it.
    _rec_default[Rec_AMOUNT] = 1;
}

int RavevEvoraz::do_get_state () const
{
    return _state;
}

double RavevEvoraz::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int RavevEvoraz::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // The rate is set first, then the parameters are settled, so that the thresholds computed
    // below start from final values and not from a ramp.
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    // Every buffer a block needs is made here, none on the audio thread.
    _max_block_size = std::max (max_block_size, 1);
    const size_t len = cdsp::work_buf_len (_max_block_size);
    for (auto& b : _buf_delta)
        b.assign (len, 0.0f);
    for (auto& b : _buf_export)
        b.assign (len, 0.0f);
    for (auto& chn : _chn_arr)
        chn.reset (_sample_freq, _max_block_size);

    // Read after the banks are reset, since the reset hands them the sample rate. Both channels
    // get the same setup, so channel 0 speaks for both; the delay is rounded to whole samples.
    latency = int (std::lrint (float (_chn_arr[0].compute_group_delay_700 ())));

    _param_change_flag_glob.set ();
    _param_change_flag_band.set ();
    // Forced, so that the thresholds are in the banks before the first block.
    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void RavevEvoraz::clear_buffers () noexcept
{
    for (auto& chn : _chn_arr)
        chn.clear_buffers ();
}

void RavevEvoraz::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();

    if (_param_change_flag_glob.get_state () || force)
    {
        _param_change_flag_glob.reset ();
        // The value at the end of the block is used for the whole block, so the parameter set must
        // have processed the block before this runs.
        _glob_lvl = float (_state_set.block_end_nat (Param_LVL));
        _lvl_changed_flag = true;
    }
    if (_param_change_flag_band.get_state () || force)
    {
        _param_change_flag_band.reset ();
        for (int b = 0; b < _nbr_bands; ++b)
            _band_lvl[size_t (b)] = float (_state_set.block_end_nat (Param_BAND_BASE + b));
        _lvl_changed_flag = true;
    }
    // Either factor may have changed; the products are formed once for both. Example: band level 4
    // with global level 1e-5 gives a threshold of 4e-5, the same for both channels.
    if (_lvl_changed_flag)
    {
        for (auto& chn : _chn_arr)
            for (int b = 0; b < _nbr_bands; ++b)
                chn.use_band (b)._thresh = _band_lvl[size_t (b)] * _glob_lvl;
        _lvl_changed_flag = false;
    }
}

// Gate gain: 1 from 26 dB above the threshold up, 0 at or below it, (20/19 (1 - T / r))^4 between.
float RavevEvoraz::compute_gate (float env, float thresh, float range) noexcept
{
    // A zero threshold means no gating. Leaving here also avoids the reciprocal of 0 when the band
    // is silent; the negated test catches NaN too.
    if (! (thresh > 0))
        return 1;
    // The envelope is a mean square, and env / sqrt (env) turns it into an RMS level comparable
    // with the threshold. Values below the smallest normal float count as silence, which keeps the
    // root estimate away from 0.
    const float r = (env < 1.1754944e-38f) ? 0.0f : env * fstb::Approx::rsqrt_est (env);
    // Taking the larger of r and thresh holds the gain at about 0 below the threshold instead of
    // letting the even power raise it again; the outer max holds it at 1 above the range. Example
    // with range 20: r = 2 T gives u = 9 / 19 = 0.474, v = 0.526 and a gain of about 0.077.
    const float u = std::max (0.0f, (range * thresh * fstb::Approx::rcp_est (std::max (r, thresh)) - 1) / (range - 1));
    const float v = 1 - u;
    const float v2 = v * v;
    return v2 * v2;
}

void RavevEvoraz::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    // The order matters: messages update the parameters, the parameter set advances over the
    // block, then thresholds are derived. A requested clear comes last, before any audio is
    // filtered.
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    // The exchange record and the extra outputs exist only in the extended call; otherwise the
    // default record serves (plain gating).
    const bool ext_flag = (proc.nbr_chn_out >= Out_NBR_ELT && proc.dst_arr[Out_REC] != nullptr);
    std::array<float, _rec_len> rec_in;
    if (ext_flag)
        std::copy (proc.dst_arr[Out_REC], proc.dst_arr[Out_REC] + _rec_len, rec_in.begin ());
    else
        rec_in = _rec_default;
    // Inputs and meters share record slots, so they are kept in two copies: writing a meter must
    // not disturb a link or bypass still to be read for the next channel or piece. Slots without a
    // meter go back unchanged.
    std::array<float, _rec_len> rec_out = rec_in;

    // Blocks longer than the work buffers are cut into pieces. Each piece computes its own gains
    // and overwrites the meters, so the returned record describes the last one.
    cdsp::for_each_piece (nbr_spl, _max_block_size, [&] (int pos, int len) {
        process_chunk (proc, ext_flag, pos, len, nbr_chn, rec_in, rec_out);
    });

    _rec_last = rec_out;
    if (ext_flag)
        std::copy (rec_out.begin (), rec_out.end (), proc.dst_arr[Out_REC]);
    else
        cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

void RavevEvoraz::process_chunk (const piapi::ProcInfo& proc, bool ext_flag, int pos, int nbr_spl, int nbr_chn,
                                 const std::array<float, _rec_len>& rec_in,
                                 std::array<float, _rec_len>& rec_out) noexcept
{
    // Split and follow every rendered channel, then link the envelopes (a missing channel
    // counts as silence).
    BandArr env_beg {};
    BandArr env_end {};
    // All channels are split before any gain is applied, because the gates need the level of both.
    // It also means that each source is read before this piece writes any output.
    for (int c = 0; c < nbr_chn; ++c)
    {
        FilterBankSimd& fb = _chn_arr[size_t (c)];
        fb.split (proc.src_arr[c] + pos, nbr_spl);
        BandArr eb;
        BandArr ee;
        fb.follow (nbr_spl, eb.data (), ee.data ());
        for (size_t b = 0; b < size_t (_nbr_bands); ++b)
        {
            // The weight stays 0.5 even with one channel. Mean squares of 0.04 and 0.02 link to
            // 0.03, while a lone channel at 0.04 counts as 0.02, 3 dB lower.
            env_beg[b] += eb[b] * 0.5f;
            env_end[b] += ee[b] * 0.5f;
        }
    }

    BandArr gate_beg;
    BandArr gate_end;
    const FilterBankSimd& fb0 = _chn_arr[0];
    // Gains are computed at both ends of the piece and ramped between them later. Channel 0's
    // thresholds serve for all, since update_param writes the same ones to each bank.
    for (size_t b = 0; b < size_t (_nbr_bands); ++b)
    {
        const float t = fb0.use_band (int (b))._thresh;
        gate_beg[b] = compute_gate (env_beg[b], t, fb0._gate_range);
        gate_end[b] = compute_gate (env_end[b], t, fb0._gate_range);
    }

    const int exp_idx = band_index (rec_in[Rec_EXPORT_IDX]);
    const bool export_flag = ext_flag && rec_in[Rec_EXPORT_ON] != 0 && exp_idx >= 0;
    const float amount_tgt = rec_in[Rec_AMOUNT];
    bool solo_any = false;
    for (int b = 0; b < _nbr_bands; ++b)
        solo_any |= (rec_in[size_t (Rec_SOLO + b)] == 1);
    const auto& meter_desc = _desc.get_param_info (piapi::ParamCateg_GLOBAL, Param_BAND_BASE);

    for (int c = 0; c < nbr_chn; ++c)
    {
        FilterBankSimd& fb = _chn_arr[size_t (c)];
        BandArr g0 = gate_beg;
        BandArr g1 = gate_end;

        // Taken before the gains are applied in place, so the export carries the ungated band.
        if (export_flag)
        {
            const float* band = fb.use_band (exp_idx)._buf.data ();
            std::copy (band, band + nbr_spl, _buf_export[size_t (c)].data ());
        }

        for (size_t b = 0; b < size_t (_nbr_bands); ++b)
        {
            // The gate gain is reported before amount, link, bypass and invert act on it.
            rec_out[Rec_LINK_MORPH + b] = gate_end[b];
            // The level goes through the band-level parameter's own mapping, then through the
            // meter curve. Example: a mean square of 0.00390625 maps to 0.25, which shows as 0.29
            // in band 0 and 0.62 in band 7.
            const double nrm = fstb::limit (meter_desc.conv_nat_to_nrm (double (env_end[b])), 0.0, 1.0);
            rec_out[Rec_BYPASS + b] = float (std::pow (nrm, double (meter_pow[b])));
        }

        // Gate amount: 0 bypasses the gate, 1 gates fully; glides by 0.001 per sample.
        const bool bypass_flag = (amount_tgt == 0 && fb._amount == 0);
        if (bypass_flag)
        {
            g0.fill (1);
            g1.fill (1);
        }
        else if (amount_tgt < 1 || fb._amount < 1)
        {
            // The start gain uses the old amount and the end gain the new one, so successive
            // pieces join without a jump. Example: amount going from 1 to 0 over 64 samples
            // reaches 0.936; a gate gain of 0.5 then ends at 0.5 * 0.936 + 0.064 = 0.532.
            float a = fb._amount;
            for (size_t b = 0; b < size_t (_nbr_bands); ++b)
                g0[b] = g0[b] * a + (1 - a);
            const float step = float (nbr_spl) * fade_step;
            a = (amount_tgt > a) ? std::min (a + step, amount_tgt) : std::max (a - step, amount_tgt);
            fb._amount = a;
            for (size_t b = 0; b < size_t (_nbr_bands); ++b)
                g1[b] = g1[b] * a + (1 - a);
        }

        // Link: each band may follow another band's gain.
        if (! bypass_flag)
        {
            // Links read these snapshots, not gains already linked, so the result does not depend
            // on band order and two bands may follow each other.
            const BandArr s0 = g0;
            const BandArr s1 = g1;
            for (size_t b = 0; b < size_t (_nbr_bands); ++b)
            {
                const int src = band_index (rec_in[Rec_LINK_SRC + b]);
                const float m = rec_in[Rec_LINK_MORPH + b];
                if (src >= 0 && m != 0.5f)
                {
                    g0[b] = morph_link (s0[b], s0[size_t (src)], m);
                    g1[b] = morph_link (s1[b], s1[size_t (src)], m);
                }
            }
        }
        // Reported after amount and link but before bypass and invert; a band silenced by solo has
        // it replaced by 0 further down.
        for (size_t b = 0; b < size_t (_nbr_bands); ++b)
            rec_out[Rec_LINK_SRC + b] = g1[b];

        // Bypass and invert; the complements drive the delta output.
        BandArr c0;
        BandArr c1;
        for (size_t b = 0; b < size_t (_nbr_bands); ++b)
        {
            // Bypass acts before invert, so a bypassed band under invert ends at gain 0, not 1.
            if (rec_in[Rec_BYPASS + b] == 1)
            {
                g0[b] = 1;
                g1[b] = 1;
            }
            if (rec_in[Rec_INVERT] == 1)
            {
                g0[b] = 1 - g0[b];
                g1[b] = 1 - g1[b];
            }
            // The gain and its complement add up to 1: a band kept at 0.3 sends 0.7 to the delta,
            // and the two outputs together restore the band.
            c0[b] = 1 - g0[b];
            c1[b] = 1 - g1[b];
        }

        float* const dst_delta = ext_flag ? proc.dst_arr[Out_DELTA + c] : nullptr;
        const bool delta_copy_flag = ext_flag && rec_in[Rec_DELTA] != 0 && dst_delta != nullptr;
        // The bands are about to be scaled in place, and the delta needs them as they were.
        if (delta_copy_flag)
            for (int b = 0; b < _nbr_bands; ++b)
            {
                const float* band = fb.use_band (b)._buf.data ();
                std::copy (band, band + nbr_spl, _buf_delta[size_t (b)].data ());
            }

        for (size_t b = 0; b < size_t (_nbr_bands); ++b)
            if (g0[b] < 1 || g1[b] < 1)
                dsp::mix::Fpu::scale_1_vlr (fb.use_band (int (b))._buf.data (), nbr_spl, g0[b], g1[b]);

        // Solo: the other bands fade out, the soloed ones (or all, with no solo) fade back in.
        bool fade_pending = false;
        for (float f : fb._solo_fade)
            fade_pending |= (f < 1);
        // With the gate bypassed, solo has no effect and the band fades hold their values.
        if ((solo_any || fade_pending) && ! bypass_flag)
        {
            for (size_t b = 0; b < size_t (_nbr_bands); ++b)
            {
                float* band = fb.use_band (int (b))._buf.data ();
                float& fade = fb._solo_fade[b];
                const bool up_flag = (! solo_any || rec_in[Rec_SOLO + b] == 1);
                // A band that has finished fading out is cleared directly, and its two gain meters
                // are zeroed to match.
                if (! up_flag && fade <= 0)
                {
                    std::fill (band, band + nbr_spl, 0.0f);
                    rec_out[Rec_LINK_SRC + b] = 0;
                    rec_out[Rec_LINK_MORPH + b] = 0;
                    continue;
                }
                if (up_flag && fade >= 1)
                    continue;
                for (int i = 0; i < nbr_spl; ++i)
                {
                    band[i] *= fade;
                    fade = up_flag ? std::min (fade + fade_step, 1.0f) : std::max (fade - fade_step, 0.0f);
                }
            }
            bool done_flag = ! solo_any;
            for (float f : fb._solo_fade)
                done_flag &= (f >= 1);
            if (done_flag)
                fb._solo_fade.fill (1);
        }

        float* const dst = proc.dst_arr[c] + pos;
        // The first pair overwrites the output and the following pairs add to it. Taking bands by
        // two requires an even band count.
        dsp::mix::Fpu::copy_2_1 (dst, fb.use_band (0)._buf.data (), fb.use_band (1)._buf.data (), nbr_spl);
        for (int b = 2; b < _nbr_bands; b += 2)
            dsp::mix::Fpu::mix_2_1 (dst, fb.use_band (b)._buf.data (), fb.use_band (b + 1)._buf.data (), nbr_spl);

        // Delta: what the gate removes. Its solo fade runs on the sum, for all bands at once.
        if (delta_copy_flag && rec_in[Rec_DELTA] == 1)
        {
            float* const dd = dst_delta + pos;
            std::fill (dd, dd + nbr_spl, 0.0f);
            for (size_t b = 0; b < size_t (_nbr_bands); ++b)
            {
                float* copy = _buf_delta[b].data ();
                if (c0[b] < 1 || c1[b] < 1)
                    dsp::mix::Fpu::scale_1_vlr (copy, nbr_spl, c0[b], c1[b]);
                dsp::mix::Fpu::mix_1_1 (dd, copy, nbr_spl);
            }
            // fade_pending dates from before the solo step, so the delta starts to return only in
            // a piece after the last band fade has reached 1.
            const bool fade_out_flag = solo_any || fade_pending;
            if (fade_out_flag || fb._delta_fade < 1)
                for (int i = 0; i < nbr_spl; ++i)
                {
                    dd[i] *= fb._delta_fade;
                    fb._delta_fade = fade_out_flag ? std::max (fb._delta_fade - fade_step, 0.0f)
                                                   : std::min (fb._delta_fade + fade_step, 1.0f);
                }
        }
    }

    if (export_flag)
    {
        for (int c = 0; c < nbr_chn; ++c)
        {
            // Only the selected band's slot is written: band 3 of channel 1 goes to entry 12 + 3 =
            // 15. A null entry is skipped.
            float* out = proc.dst_arr[(c == 0 ? Out_EXPORT_0 : Out_EXPORT_1) + exp_idx];
            if (out != nullptr)
                std::copy (_buf_export[size_t (c)].data (), _buf_export[size_t (c)].data () + nbr_spl, out + pos);
        }
    }
}

} // namespace ziv::pi::rvvz
