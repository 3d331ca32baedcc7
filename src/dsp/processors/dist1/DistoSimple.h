// Simple distortion: input high-pass, level-dependent bias, drive and a 4x-oversampled saturator.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/util/NotificationFlag.h"
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Downsampler4xSimd.h"
#include "dsp/foundation/iir/OnePole.h"
#include "dsp/foundation/iir/Upsampler4xSimd.h"
#include "dsp/foundation/pi/ParamProcSimple.h"
#include "dsp/foundation/pi/ParamStateSet.h"
#include "dsp/foundation/piapi/HostInterface.h"
#include "dsp/foundation/piapi/PluginInterface.h"
#include "dsp/processors/dist1/DistoSimpleDesc.h"

#include <vector>

namespace ziv::pi::dist1
{

// Holds the state of an envelope-biased saturator: per-channel filters, resamplers and work
// buffers, plus cached parameter values that let a block without changes skip the coefficient
// work. The waveshaper is a stateless inline function, applied sample by sample between the
// upsampler and the downsampler.
class DistoSimple final : public piapi::PluginInterface
{
public:
    explicit DistoSimple (piapi::HostInterface& host);

    const DistoSimpleDesc& get_desc () const noexcept { return _desc; }

    // The fixed asymmetric saturator, at the oversampled rate.
    static inline float shape (float x) noexcept;

protected:
    int do_get_state () const override { return _state; }
    double do_get_param_val (piapi::ParamCateg categ, int index, int note_id) const override;
    int do_reset (double sample_freq, int max_block_size, int& latency) override;
    void do_process_block (piapi::ProcInfo& proc) override;

private:
    using Buf = std::vector<float, fstb::AllocAlign<float, 16>>;

    // Filter memories and base-rate buffers are per channel because the signal and its envelope
    // are prepared for both channels before either is oversampled.
    struct Channel
    {
        dsp::iir::OnePole _hpf; // input high-pass
        dsp::iir::Biquad _env_lpf;
        dsp::iir::Upsampler4xSimd<3, 8>   _us;
        dsp::iir::Downsampler4xSimd<3, 8> _ds;
        Buf _buf_sig;
        Buf _buf_env;
    };

    void design_hpf () noexcept;
    void clear_buffers () noexcept;

    piapi::HostInterface& _host;
    int _state = State_CREATED;
    DistoSimpleDesc _desc;
    ParamStateSet _state_set;
    ParamProcSimple _param_proc;
    fstb::util::NotificationFlag _param_change_flag;
    float _inv_fs = 1.0f / 44100;
    float _gain   = 0.1f;
    float _hpf_freq = 1.0f;
    // Twice the bias parameter, as reached at the end of the last block.
    float _bias2  = 0;
    Buf _buf_ovr;
    std::vector<Channel, fstb::AllocAlign<Channel, 16>> _chn_arr;
};

inline float DistoSimple::shape (float x) noexcept
{
    // Parabolic below zero, ninth-order above; the slope is 0 at both clipping ends.
    float c = x + 0.025f;
    // Clamping comes first because the polynomials fold back outside this range. The lower end
    // gives -0.125 + 4 * 0.015625 - 0.025 = -0.0875.
    c = (c < -0.125f) ? -0.125f : ((c > 0.125f) ? 0.125f : c);
    if (c < 0)
        return c + 4 * c * c - 0.025f;
    const float c2 = c * c;
    const float c4 = c2 * c2;
    // The factor is 8^8 / 9, which makes the slope zero at c = 0.125, where the output is about
    // 0.0861. Subtracting the 0.025 offset again brings silence back to practically zero.
    return c - 1864135.12f * c4 * c4 * c - 0.025f;
}

} // namespace ziv::pi::dist1
