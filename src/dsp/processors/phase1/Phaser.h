// Vuzera DI: a phaser built on frequency shifting. Each voice turns its input into the two
// single-sideband products of a slowly rotating phase; mixed with the dry signal they make notches
// that move steadily through the spectrum.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/phase1/PhaserDesc.h"
#include "dsp/processors/phase1/PhasedVoice.h"

#include <array>
#include <vector>

namespace ziv::pi::phase1
{

class Phaser final : public piapi::PluginInterface
{
public:
    static constexpr int _nbr_voices = 2;

    explicit Phaser (piapi::HostInterface& host);

    const PhasedVoice& use_voice (int i) const noexcept { return _voice_arr[size_t (i)]; }

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fstb::AllocAlign<float, 16>>;

    void update_param ();
    // Adds buf to dst with the mix gain ramp of the current sub-block.
    void add_wet (float* dst, const float* buf, int nbr_spl) noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    PhaserDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    float _sample_freq = 44100;
    fstb::util::NotificationFlag _flag_master;
    fstb::util::NotificationFlagCascadeSingle _flag_rotation;
    fstb::util::NotificationFlagCascadeSingle _flag_feedback;
    fstb::util::NotificationFlagCascadeSingle _flag_bpf;
    fstb::util::NotificationFlagCascadeSingle _flag_mix;
    fstb::util::NotificationFlagCascadeSingle _flag_phase_set;
    fstb::util::NotificationFlagCascadeSingle _flag_all_pass;
    std::array<PhasedVoice, _nbr_voices> _voice_arr;
    BufAlign _buf_proc;  // mono sum, A, B, discard, A and B of the second voice
    BufAlign _buf_voice; // per voice: rotation and colour cosines and sines
    int _len_4 = 0;
    float _mix_tgt = 0.5f;
    float _mix_cur = 0.5f;
    bool _mono_mixed_flag = false;
    int _stereo_mode = PhaserDesc::StereoMode_SPAT_MIX;
};

} // namespace ziv::pi::phase1
