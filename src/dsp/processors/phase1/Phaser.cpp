// Vuzera DI: phaser built on frequency shifting.
#include "dsp/processors/phase1/Phaser.h"

#include "dsp/foundation/mix/Generic.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::phase1
{

// Drives two voices from the host's parameters and mixes their products with the dry input. A
// changed parameter raises its group flag and the master flag; do_process_block works in
// sub-blocks of at most 64 samples, lets update_param pass the raised groups to the voices, then
// routes the audio by channel counts and stereo mode. The dry signal is written first and the wet
// products are added on top, both with gains ramping from _mix_cur to _mix_tgt. do_reset must run
// before any processing, as it allocates the buffers the voices work in.
Phaser::Phaser (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    ParamDescSet& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    struct Def { int index; double val; };
    // Natural values, which must stay inside the ranges declared in PhaserDesc.
    for (const Def& d : { Def { PhaserDesc::Param_SPEED, 2 }, Def { PhaserDesc::Param_DEPTH, 0 },
                          Def { PhaserDesc::Param_FDBK_LEVEL, 0 }, Def { PhaserDesc::Param_FDBK_COLOR, 0 },
                          Def { PhaserDesc::Param_MIX, 0.5 }, Def { PhaserDesc::Param_PHASE_OFS, 0 },
                          Def { PhaserDesc::Param_PHASE_SET, 0 }, Def { PhaserDesc::Param_HOLD, 0 },
                          Def { PhaserDesc::Param_BPF_FREQ, 640 }, Def { PhaserDesc::Param_BPF_Q, 0.1 },
                          Def { PhaserDesc::Param_DIRECTION, 0 }, Def { PhaserDesc::Param_MONO_MIX, 0 },
                          Def { PhaserDesc::Param_STEREO_MIX, 0 }, Def { PhaserDesc::Param_AP_DELAY, 0 },
                          Def { PhaserDesc::Param_AP_COEF, -0.5 } })
        _state_set.set_val_nat (ds, d.index, d.val);

    // Chains the flags: parameter to group, group to master. One test of the master flag then
    // tells whether any group needs work. A new parameter has to join a group here, or its changes
    // would not reach the voices.
    auto link = [this] (fstb::util::NotificationFlagCascadeSingle& flag, std::initializer_list<int> lst) {
        flag.add_observer (_flag_master);
        for (int p : lst)
            _state_set.state_at (p).change_flag.add_observer (flag);
    };
    link (_flag_rotation, { PhaserDesc::Param_SPEED, PhaserDesc::Param_DEPTH, PhaserDesc::Param_PHASE_OFS,
                            PhaserDesc::Param_HOLD, PhaserDesc::Param_DIRECTION });
    link (_flag_feedback, { PhaserDesc::Param_FDBK_LEVEL, PhaserDesc::Param_FDBK_COLOR });
    link (_flag_bpf, { PhaserDesc::Param_BPF_FREQ, PhaserDesc::Param_BPF_Q });
    link (_flag_mix, { PhaserDesc::Param_MIX, PhaserDesc::Param_MONO_MIX, PhaserDesc::Param_STEREO_MIX });
    link (_flag_phase_set, { PhaserDesc::Param_PHASE_SET });
    link (_flag_all_pass, { PhaserDesc::Param_AP_DELAY, PhaserDesc::Param_AP_COEF });

    // Once is enough: the design depends on the coefficient count and the transition width, not on
    // the sample rate.
    for (auto& v : _voice_arr)
        v.design_filters ();
    // The output and input buffers are the caller's and carry no alignment promise, so every
    // kernel here is a plain one.
    dsp::mix::Generic::setup ();
}

double Phaser::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    // Reports the normalised target, so the host reads back the value asked for and not a point of
    // a running ramp.
    return _state_set.get_val_tgt_nrm (index);
}

int Phaser::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _state_set.change_sample_rate (double (_sample_freq));
    // Forces every group through update_param at the next sub-block. Values such as the rotation
    // step were computed for the old rate and would otherwise stay in use.
    for (auto* f : { &_flag_rotation, &_flag_feedback, &_flag_bpf, &_flag_mix, &_flag_phase_set, &_flag_all_pass })
        f->set ();
    // Rounds up to a multiple of 4, so 65 becomes 68 and 64 stays 64. Lanes placed len_4 floats
    // apart thus all keep the 16-byte alignment of the buffer start.
    _len_4 = (max_block_size + 3) & ~3;
    // Lanes of len_4 floats. do_process_block puts the mono sum in lane 0, A and B of the first
    // voice in 1 and 2, and those of the second voice in 3 and 4.
    _buf_proc.assign (size_t (_len_4) * 6, 0.0f);
    _buf_voice.assign (size_t (_len_4) * 4 * _nbr_voices, 0.0f);
    // Comes after the assign calls, which may move the storage the voices are about to point into.
    // With len_4 = 64, voice 1 starts at float 256.
    for (int v = 0; v < _nbr_voices; ++v)
        _voice_arr[size_t (v)].reset (_sample_freq, _buf_voice.data () + size_t (v * 4 * _len_4), max_block_size, _len_4);
    _mix_cur = _mix_tgt;
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

// Hands the groups whose flag is raised to both voices. It expects _state_set.process_block to
// have run for the sub-block, since the continuous values are read at its end.
void Phaser::update_param ()
{
    // Reads and clears in one go, so each change is handled once.
    auto due = [] (fstb::util::NotificationFlagCascadeSingle& flag) {
        const bool raised = flag.get_state ();
        flag.reset ();
        return raised;
    };
    // Continuous parameters use the value reached at the end of the sub-block, which the voices
    // then glide to. Switches and lists use the target, so they change at once without passing
    // through values in between.
    auto val = [this] (int index) { return float (_state_set.block_end_nat (index)); };
    auto tgt = [this] (int index) { return float (_state_set.target_nat (index)); };

    if (due (_flag_rotation))
    {
        const float speed = val (PhaserDesc::Param_SPEED);
        const bool up_flag = (tgt (PhaserDesc::Param_DIRECTION) >= 0.5f);
        const bool hold_flag = (tgt (PhaserDesc::Param_HOLD) >= 0.5f);
        // A list index: 0 to 3 select 4, 8, 16 or 32 coefficients.
        const int depth = int (std::lrint (tgt (PhaserDesc::Param_DEPTH)));
        const float ofs = val (PhaserDesc::Param_PHASE_OFS);
        for (auto& v : _voice_arr)
        {
            v.set_speed (speed, up_flag, hold_flag);
            v.set_filter (depth);
            v.set_phase_offset (ofs);
        }
    }
    if (due (_flag_feedback))
    {
        for (auto& v : _voice_arr)
            v.set_feedback (val (PhaserDesc::Param_FDBK_LEVEL), val (PhaserDesc::Param_FDBK_COLOR));
    }
    if (due (_flag_bpf))
    {
        for (auto& v : _voice_arr)
            v.set_bpf (val (PhaserDesc::Param_BPF_FREQ), val (PhaserDesc::Param_BPF_Q));
    }
    if (due (_flag_mix))
    {
        // _mix_cur is left alone, so the current sub-block ramps from the old mix to this one.
        _mix_tgt = val (PhaserDesc::Param_MIX);
        _mono_mixed_flag = (tgt (PhaserDesc::Param_MONO_MIX) >= 0.5f);
        _stereo_mode = std::clamp (int (std::lrint (tgt (PhaserDesc::Param_STEREO_MIX))), 0,
                                   int (PhaserDesc::StereoMode_NBR_ELT) - 1);
    }
    if (due (_flag_phase_set))
    {
        for (auto& v : _voice_arr)
            v.set_phase_set (val (PhaserDesc::Param_PHASE_SET));
    }
    if (due (_flag_all_pass))
    {
        for (auto& v : _voice_arr)
            v.set_all_pass (val (PhaserDesc::Param_AP_DELAY), val (PhaserDesc::Param_AP_COEF));
    }
}

// Does not advance _mix_cur, so several calls in one sub-block share the same ramp. The caller
// commits it after the last one.
void Phaser::add_wet (float* dst, const float* buf, int nbr_spl) noexcept
{
    dsp::mix::Generic::mix_1_1_vlrauto (dst, buf, nbr_spl, _mix_cur, _mix_tgt);
}

void Phaser::do_process_block (piapi::ProcInfo& proc)
{
    _param_proc.handle_msg (proc);
    if (_param_proc.is_req_steady_state ())
        _mix_cur = _mix_tgt;
    // Kept for the loop, because the clearing has to wait until update_param has delivered the new
    // targets.
    bool clear_flag = _param_proc.is_full_reset ();

    const int nbr_in = std::min (proc.nbr_chn_in, 2);
    const int nbr_out = std::min (proc.nbr_chn_out, 2);
    float* buf_mono = _buf_proc.data ();
    float* buf_a = buf_mono + _len_4;
    float* buf_b = buf_mono + 2 * _len_4;
    float* const dst_ab[2] = { buf_a, buf_b };

    for (int pos = 0; pos < proc.nbr_spl; )
    {
        // A block of 150 samples runs as 64, 64 and 22. This sets how often parameters are
        // refreshed and how long each glide lasts. The host must stay within max_block_size, or n
        // could exceed the lanes.
        const int n = std::min (proc.nbr_spl - pos, 64);
        _state_set.process_block (n);
        if (_flag_master.get_state ())
        {
            _flag_master.reset ();
            update_param ();
        }
        if (clear_flag)
        {
            // clear_buffers adopts the colour target, and the mix jumps to its own target below,
            // so a full reset starts on the new settings without a fade.
            for (auto& v : _voice_arr)
                v.clear_buffers ();
            _mix_cur = _mix_tgt;
            clear_flag = false;
        }
        // Parameters keep moving without audio channels, but the voices do not run and their
        // rotation stands still.
        if (nbr_in < 1 || nbr_out < 1)
        {
            pos += n;
            continue;
        }

        // The dry copy writes the outputs before the voices read the inputs, so source and
        // destination must be separate memory.
        const float* in0 = proc.src_arr[0] + pos;
        const float* in1 = (nbr_in > 1) ? proc.src_arr[1] + pos : in0;
        float* out0 = proc.dst_arr[0] + pos;
        float* out1 = (nbr_out > 1) ? proc.dst_arr[1] + pos : nullptr;

        // Dry part: the input channels themselves.
        dsp::mix::Generic::copy_1_1_vlrauto (out0, in0, n, 1 - _mix_cur, 1 - _mix_tgt);
        // The dry gain is one minus the wet gain at both ends of the ramp, so a single product and
        // the dry signal have gains that add up to 1 throughout.
        if (out1 != nullptr)
            dsp::mix::Generic::copy_1_1_vlrauto (out1, in1, n, 1 - _mix_cur, 1 - _mix_tgt);

        const bool spat_mix = (_stereo_mode == PhaserDesc::StereoMode_SPAT_MIX);
        const bool bi_mono = (_stereo_mode == PhaserDesc::StereoMode_BI_MONO);
        if (nbr_in == 2 && (nbr_out == 1 || spat_mix))
        {
            // Mono sum into one voice (two inputs and one output: always this way).
            for (int i = 0; i < n; ++i)
                buf_mono[i] = (in0[i] + in1[i]) * 0.5f;
            // A single voice gives both sides: A for the first output, B for the second. With one
            // output, B is added to A if the mono mix asks for it.
            _voice_arr[0].process_block (dst_ab, buf_mono, n);
            add_wet (out0, buf_a, n);
            if (out1 != nullptr)
                add_wet (out1, buf_b, n);
            else if (_mono_mixed_flag)
                add_wet (out0, buf_b, n);
        }
        else if (nbr_in == 1)
        {
            // The input is read directly, as no sum is needed. The second output gets B, except in
            // bi-mono without the mono mix, where it repeats A.
            _voice_arr[0].process_block (dst_ab, in0, n);
            add_wet (out0, buf_a, n);
            if (out1 == nullptr)
            {
                if (_mono_mixed_flag)
                    add_wet (out0, buf_b, n);
            }
            else
                add_wet (out1, (bi_mono && ! _mono_mixed_flag) ? buf_a : buf_b, n);
        }
        else
        {
            // Two inputs, two outputs, one voice per channel, both voices run side by side.
            float* const dst_second[2] = { buf_mono + 3 * _len_4, buf_mono + 4 * _len_4 };
            // Both voices are in flight at once, so the second needs output lanes of its own.
            PhasedVoice::process_pair (_voice_arr[0], _voice_arr[1], dst_ab, dst_second, in0, in1, n);
            for (int c = 0; c < 2; ++c)
            {
                float* out = (c == 0) ? out0 : out1;
                const float* a = (c == 0) ? buf_a : dst_second[0];
                const float* b = (c == 0) ? buf_b : dst_second[1];
                if (! bi_mono)
                    add_wet (out, (c == 0) ? a : b, n); // spatial separate: A0, B1
                else if (_mono_mixed_flag)
                {
                    add_wet (out, a, n);
                    add_wet (out, b, n);
                }
                else
                {
                    add_wet (out, a, n);
                    add_wet (out, a, n);
                }
            }
        }
        // Must follow the last add_wet and dry copy, which all start their ramps from the old
        // value.
        _mix_cur = _mix_tgt;
        pos += n;
    }
}

} // namespace ziv::pi::phase1
