// Multi-mode resonant ladder filter run at four times the host rate, with side-chain and self
// frequency modulation of the cutoff and a DC blocker on the oversampled output.
#include "dsp/processors/moog1/MoogLpf.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"
#include "dsp/foundation/iir/Resampler4xPair.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/processors/cdsp/ProcBlock.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"
#include "dsp/processors/moog1/LadderPairSimd.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace ziv::pi::moog1
{

// Columns: shaped ladder input, shaped outputs of stages 1 to 3, ladder output.
const float MoogLpf::_weight_table [Mode_NBR_ELT] [5] = {
    { 0, 0, 0, 0, 1 },              // LP4
    { 0, 0, 1, 0, 0 },              // LP2
    { 0, 0, 4, -8, 4 },             // BP4
    { 0, 2, -2, 0, 0 },             // BP2
    { 1, -4, 6, -4, 1 },            // HP4
    { 1, -2, 1, 0, 0 },             // HP2
    { 1, -4, 8, -8, 4 },            // N4
    { 1, -2, 2, 0, 0 },             // N2
    { 1, -4, 10.25f, -12.5f, 6.25f }, // N2X
    { 1, 0, 0, 0, 0 }               // PK
};

// These tables start as zeros and are shared by all instances. They must be filled before a
// Channel is built, because its constructor hands them to the resamplers.
std::array<double, 3> MoogLpf::_coef_42 {};
std::array<double, 8> MoogLpf::_coef_21 {};

void MoogLpf::init_coefs ()
{
    // Transition widths are fractions of each stage's higher rate, centred on a quarter of it.
    // Upper stage: 0.25 - 0.255 / 2 = 0.1225 of 4x the host rate; lower stage: 0.25 - 0.01 / 2 =
    // 0.245 of 2x. Both passbands thus end at 0.49 of the host rate, and the upper stage gets
    // there with 3 coefficients where the steep lower one takes 8.
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (_coef_42.data (), 3, 0.255);
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (_coef_21.data (), 8, 0.01);
}

MoogLpf::Channel::Channel ()
{
    _us.set_coefs (_coef_42.data (), _coef_21.data ());
    _us_sc.set_coefs (_coef_42.data (), _coef_21.data ());
    _ds.set_coefs (_coef_42.data (), _coef_21.data ());
}

void MoogLpf::Channel::clear_buffers () noexcept
{
    _us.clear_buffers ();
    _us_sc.clear_buffers ();
    _ds.clear_buffers ();
    _y_prev = 0;
    // Just the active variant's ladder is cleared. The other variants may keep old state, which
    // does no harm since a switch overwrites their whole data block with the active one's.
    _flt_ptr->clear_buffers ();
    _dc_blocker.clear_buffers ();
    for (auto& bq : _self_lpf)
        bq.clear_buffers ();
}

// Starts a fresh ramp of _len samples from wherever the value stands now, so a target that changes
// in mid-ramp causes no jump. From 0 to 8 over 64 samples the step is 0.125.
void MoogLpf::Ramp::set_target (float tgt) noexcept
{
    _tgt = tgt;
    _step = (_tgt - _cur) * _len_inv;
    _left = _len;
}

// Called once per block after the parameter update, so a ramp that set_target has just sized with
// the previous block's length is re-spread over the current one. With 0 to 8 planned over 64
// samples and a block of 32, the step goes from 0.125 to 0.25 and the ramp still ends with the
// block. A finished ramp just takes the new length for next time.
void MoogLpf::Ramp::set_len (int len) noexcept
{
    if (len == _len)
        return;
    _len = len;
    _len_inv = 1.0f / float (len);
    if (_left > 0 && _step != 0)
    {
        _step = (_tgt - _cur) * _len_inv;
        _left = len;
    }
}

// Moves the ramp over one sub-block and leaves its two ends in _beg and _cur, from which the
// callers interpolate. When no ramp is running the two are equal, which gives a constant gain.
void MoogLpf::Ramp::advance (int nbr_spl) noexcept
{
    _beg = _cur;
    if (_left > 0)
    {
        _cur += float (nbr_spl) * _step;
        _left -= nbr_spl;
        // Landing on the target exactly removes the rounding gathered by the repeated additions,
        // and any overshoot when fewer samples were left than nbr_spl.
        if (_left <= 0)
        {
            _left = 0;
            _step = 0;
            _cur = _tgt;
        }
    }
}

// Drops the rest of the ramp. _beg is set as well as _cur, so that nothing interpolates from the
// old value.
void MoogLpf::Ramp::jump () noexcept
{
    _left = 0;
    _step = 0;
    _cur = _tgt;
    _beg = _tgt;
}

// First-order high-pass s / (s + 1) by the bilinear transform.
void MoogLpf::DcBlocker::design (float fs, float f) noexcept
{
    _sample_freq = fs;
    _inv_fs = 1.0f / fs;
    _freq = f;
    // Substituting s = k (1 - z^-1) / (1 + z^-1), with k the prewarped cotangent, gives k (1 -
    // z^-1) / ((k + 1) + (1 - k) z^-1); dividing by k + 1 yields the three coefficients. For 5 Hz
    // at 192 kHz, k is about 12223, b0 about 0.99992 and a1 about -0.99984.
    const float k = fstb::Approx::prewarp_cot (f * _inv_fs);
    const float inv = fstb::Approx::rcp_nr1 (k + 1.0f);
    _b0 = k * inv;
    // Exactly the opposite of _b0, so a constant input cancels in the numerator whatever the error
    // of the approximated reciprocal.
    _b1 = -k * inv;
    _a1 = (1.0f - k) * inv;
}

MoogLpf::MoogLpf (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    // Must come before _chn_arr is filled below, since each Channel reads the half-band
    // coefficients as it is constructed.
    design_coefs_once ();

    dsp::mix::Align::setup ();

    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_MODE, Mode_LP4);
    _state_set.set_val_nat (ds, Param_VARIANT, Variant_STD);
    _state_set.set_val_nat (ds, Param_CUTOFF, 20480);
    _state_set.set_val_nat (ds, Param_RESO, 0);
    _state_set.set_val_nat (ds, Param_GCOMP, 0.5);
    _state_set.set_val_nat (ds, Param_SC_ON, 0);
    _state_set.set_val_nat (ds, Param_SC_AMP, 0);
    _state_set.set_val_nat (ds, Param_SELF_ON, 0);
    _state_set.set_val_nat (ds, Param_SELF_AMP, 0);
    _state_set.set_val_nat (ds, Param_SELF_LPF, 20480);
    _state_set.set_glide_time (Param_SC_AMP, 0.01);
    _state_set.set_glide_time (Param_SELF_AMP, 0.01);

    // Each parameter raises the flag of its group, and each group raises the common flag.
    // update_param can then leave after one test when nothing moved, and otherwise redo just the
    // groups concerned.
    _param_change_flag_mode.add_observer (_param_change_flag);
    _param_change_flag_flt.add_observer (_param_change_flag);
    _param_change_flag_mod.add_observer (_param_change_flag);
    for (int p : { Param_MODE, Param_VARIANT })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_mode);
    for (int p : { Param_CUTOFF, Param_RESO, Param_GCOMP })
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_flt);
    // Relies on the side-chain and self-modulation parameters being consecutive in the
    // enumeration; one inserted between them joins this group.
    for (int p = Param_SC_ON; p <= Param_SELF_LPF; ++p)
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_mod);

    // The channels are built here and not in the initialiser list, so that the coefficient tables
    // are ready for them.
    _chn_arr = decltype (_chn_arr) (_nbr_chn);
    _one_pass_kernel = choose_one_pass_kernel ();
}

// The one-pass form needs AVX's three-operand 128-bit operations, and a system that saves the AVX
// state; with FMA too, its fused build (the path every vector kernel of the process takes), and
// with AVX-512 as well, the same build with 32 registers (the same samples). None on a processor
// without AVX: the plain low-pass then runs its paired kernels.
LadderLinearBlock::Kernel MoogLpf::choose_one_pass_kernel () noexcept
{
    const rsplold::KernelPath path = rsplold::kernel_path ();
    if (path == rsplold::KernelPath::sse2)
        return nullptr;
    // The template arguments 3 and 8 match the sizes of _coef_42 and _coef_21, and have to change
    // together with them.
    if (path == rsplold::KernelPath::fma)
        return oversampled_avx512_runs () ? &process_lowpass_pair_oversampled_fused_avx512_kept<3, 8>
                                          : &process_lowpass_pair_oversampled_fused_kept<3, 8>;
    return &process_lowpass_pair_oversampled_kept<3, 8>;
}

int MoogLpf::do_get_state () const
{
    return _state;
}

double MoogLpf::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    // Reports the target, not the gliding value, so the host reads back what was set even during a
    // glide.
    return _state_set.get_val_tgt_nrm (index);
}

int MoogLpf::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // Needed by design_self_lpf, which the forced update_param below calls, so the rates have to
    // be set first.
    _inv_fs_ovr = 1.0f / (_sample_freq * _ovrspl);

    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();

    // Each buffer holds one sub-block at the oversampled rate; do_process_block never passes a
    // longer piece.
    _buf_ovr.assign (_sub_len * _ovrspl, 0.0f);
    _buf_ovr_r.assign (_sub_len * _ovrspl, 0.0f);
    _buf_sc.assign (_sub_len * _ovrspl, 0.0f);

    const float fs_ovr = _sample_freq * _ovrspl;
    for (auto& chn : _chn_arr)
    {
        chn._flt_ptr->init (fs_ovr, 0.6f * _sample_freq, 0.125f);
        chn._dc_blocker.design (fs_ovr, 5.0f);
    }

    latency = compute_latency ();

    _param_change_flag_mode.set ();
    _param_change_flag_flt.set ();
    _param_change_flag_mod.set ();
    update_param (true);
    _param_proc.steady_pending = true;
    // Clearing and jumping follow the forced update: the ramps need their new targets before they
    // can jump to them, and a variant switch in that update copies old ladder state that must then
    // be wiped.
    clear_buffers ();
    _ramp_sc.jump ();
    _ramp_self.jump ();
    _state = State_ACTIVE;

    return 0;
}

// Group delays of the two polyphase stages at 1 kHz: twice covers the up- and down-sampler.
int MoogLpf::compute_latency () const noexcept
{
    const double f = 1000.0 / double (_sample_freq);
    const double two_pi = 2.0 * 3.14159265358979323846;
    const double c4 = std::cos (2.0 * two_pi * 0.25 * f);
    const double c2 = std::cos (2.0 * two_pi * 0.5 * f);
    // Group delay, in samples of the stage's own rate, of the all-pass section (x + z^-2) / (1 + x
    // z^-2), where c is the cosine of twice the normalised frequency. Near zero frequency it tends
    // to 2 (1 - x) / (1 + x): for x = 0.5, about 0.67 sample.
    const auto gd = [] (double x, double c) { return 2.0 * (1.0 - x * x) / (x * x + 2.0 * x * c + 1.0); };
    // The even-indexed coefficients form one of the half-band filter's two all-pass branches. In
    // the passband both branches are nearly in phase, so the delay of one stands for the whole
    // filter.
    const double d4 = gd (_coef_42[0], c4) + gd (_coef_42[2], c4);
    const double d2 = gd (_coef_21[0], c2) + gd (_coef_21[2], c2) + gd (_coef_21[4], c2) + gd (_coef_21[6], c2);
    // The factors 0.25 and 0.5 turn delays at 4x and 2x into host samples before the two stages
    // are added.
    const float lat = float (2.0 * (0.25 * d4 + 0.5 * d2));
    return int (std::lrint (lat));
}

void MoogLpf::do_process_block (piapi::ProcInfo& proc)
{
    _param_proc.handle_msg (proc);
    _state_set.process_block (proc.nbr_spl);
    update_param (false);

    // Handled after update_param so that the ramps jump to this block's targets, not to the
    // previous ones.
    if (_param_proc.clear_req)
    {
        clear_buffers ();
        _ramp_sc.jump ();
        _ramp_self.jump ();
    }

    // The block form's build, when one is under way, spends at most its share in this call.
    _linear.new_call ();

    const int nbr_spl = proc.nbr_spl;
    // Has to follow update_param, which may have set a target using the last block's length.
    _ramp_sc.set_len (nbr_spl);
    _ramp_self.set_len (nbr_spl);

    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    for (int pos = 0; pos < nbr_spl; pos += _sub_len)
    {
        const int len = std::min (nbr_spl - pos, int (_sub_len));
        _ramp_sc.advance (len);
        _ramp_self.advance (len);
        process_sub_block (proc, pos, len, nbr_chn);
    }

    // The caller's buffers carry no alignment promise: plain kernels.
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

template <class Fb, class L>
void MoogLpf::process_pair_block (const piapi::ProcInfo& proc, int pos, int len, FltWrap<L>& (*ladder) (Channel&)) noexcept
{
    const int len_ovr = len * _ovrspl;
    Channel& cl = _chn_arr[0];
    Channel& cr = _chn_arr[1];
    float* const bl = _buf_ovr.data ();
    float* const br = _buf_ovr_r.data ();
    FltWrap<L>& fl = ladder (cl);
    FltWrap<L>& fr = ladder (cr);
    auto& dl = *static_cast<typename L::Data*> (fl.use_data ());
    auto& dr = *static_cast<typename L::Data*> (fr.use_data ());
    _linear_current = false;
    // The pair kernels read coefficients straight from the data blocks, so a pending change must
    // be worked out before the resonance test and the kernels below use them.
    fl.use_filter ().update_coef_if_needed ();
    fr.use_filter ().update_coef_if_needed ();
    // The reordered sums only where the loop gain stays well below self-oscillation: there a
    // rounding difference dies away, while near it (resonance above 0.95, quiet input) it rings on
    // long enough to come within 80-100 dB of the output.
    bool short_chain = false;
    if constexpr (std::is_same_v<Fb, ladder_pair::Bypass>)
        short_chain = dl._k <= MoogLpf::kShortChainResonance * dl._kmax && dr._k <= MoogLpf::kShortChainResonance * dr._kmax;
    if constexpr (std::is_same_v<L, LadderStd>)
    {
        if (short_chain && _one_pass_kernel != nullptr)
        {
            // Its state stays in its own layout from call to call; only the constants are
            // checked against the coefficients.
            if (! _one_pass_live)
            {
                // From here the newest state of resamplers, ladders and blockers lives in
                // _one_pass, and the channel objects are stale until store_one_pass writes it
                // back. Code that touches those objects must call that first.
                _one_pass.load (cl._us, cr._us, dl, dr, cl._dc_blocker, cr._dc_blocker, cl._ds, cr._ds);
                _one_pass_live = true;
            }
            else
                _one_pass.update_consts (dl, dr, cl._dc_blocker, cr._dc_blocker);
            const auto one_pass = _one_pass_kernel;
            float* const dst_l = proc.dst_arr[0] + pos;
            float* const dst_r = proc.dst_arr[1] + pos;
            const float* const src_l = proc.src_arr[0] + pos;
            const float* const src_r = proc.src_arr[1] + pos;
            // When prepare accepts the coefficients, the block form runs and _linear_current lets
            // later sub-blocks skip all these checks. Otherwise whatever state the block form
            // holds is flushed into _one_pass before the plain kernel continues from it.
            if (_linear.prepare (dl, dr, cl._dc_blocker, cr._dc_blocker, cl._us, cl._ds))
            {
                _linear_current = true;
                _linear.run (_one_pass, one_pass, dst_l, dst_r, src_l, src_r, len);
            }
            else
            {
                _linear.flush (_one_pass);
                one_pass (_one_pass, dst_l, dst_r, src_l, src_r, len);
            }
            return;
        }
    }
    // The paired path works on the channel objects, so it needs the state back from the one-pass
    // layout.
    store_one_pass ();
    dsp::iir::upsample_4x_pair (cl._us, cr._us, bl, br, proc.src_arr[0] + pos, proc.src_arr[1] + pos, len);
    if (short_chain)
        process_ladder_pair_short_chain (dl, dr, cl._dc_blocker, cr._dc_blocker, bl, br, len_ovr);
    else
        process_ladder_pair<Fb> (dl, dr, cl._dc_blocker, cr._dc_blocker, bl, br, len_ovr);
    dsp::iir::downsample_4x_pair (cl._ds, cr._ds, proc.dst_arr[0] + pos, proc.dst_arr[1] + pos, bl, br, len);
}

void MoogLpf::process_sub_block (const piapi::ProcInfo& proc, int pos, int len, int nbr_chn) noexcept
{
    // The block form took the coefficients as they are at the last sub-block, and nothing has
    // run since that may change them (a parameter, a reset or clear, another path): the plain
    // low-pass of two channels, its short chain and the one-pass constants all hold still, and
    // the block form's comparison of the coefficients would find them its own.
    if (_linear_current && nbr_chn == 2 && ! _check_every_call) [[likely]]
    {
        // _linear_current is raised after a successful prepare, inside the branch that has a
        // kernel and a loaded _one_pass, and is dropped whenever that state is stored or cleared.
        // Neither needs testing again here.
        _linear.run (_one_pass, _one_pass_kernel, proc.dst_arr[0] + pos, proc.dst_arr[1] + pos, proc.src_arr[0] + pos,
                     proc.src_arr[1] + pos, len);
        return;
    }
    // Two channels through the plain low-pass: both ladders in one vector pass.
    if (nbr_chn == 2 && ! _self_flag && ! _sc_flag && _mode == Mode_LP4)
    {
        if (_variant == Variant_STD)
        {
            // The unary plus turns the lambda into a plain function pointer; without it the
            // compiler could not deduce L from the ladder parameter.
            process_pair_block<ladder_pair::Bypass> (proc, pos, len, +[] (Channel& c) -> FltWrap<LadderStd>& { return c._flt_std; });
            return;
        }
        if (_variant == Variant_FLIP)
        {
            // Feedback with a magnitude from 0.25 up to but not including 0.5 changes sign: 0.3
            // becomes -0.3, while 0.5 passes unchanged. The quantizing variant has no vector
            // shaper here and falls through to the general path.
            process_pair_block<ladder_pair::NegCond<std::ratio<1, 4>, std::ratio<1, 2>>> (
                proc, pos, len, +[] (Channel& c) -> FltWrap<LadderFlip>& { return c._flt_flip; });
            return;
        }
    }

    // Everything below runs on the channel objects, so they must hold the current state.
    store_one_pass ();
    const int len_ovr = len * _ovrspl;
    float* const buf_sc = _buf_sc.data ();
    const float step_div = 1.0f / float (len_ovr);
    // Two channels share the vector passes of their rate changers; each has its own buffer.
    float* const bufs[_nbr_chn] = { _buf_ovr.data (), _buf_ovr_r.data () };
    const bool paired = (nbr_chn == 2);
    if (paired)
        dsp::iir::upsample_4x_pair (_chn_arr[0]._us, _chn_arr[1]._us, bufs[0], bufs[1], proc.src_arr[0] + pos,
                                    proc.src_arr[1] + pos, len);

    for (int c = 0; c < nbr_chn; ++c)
    {
        Channel& chn = _chn_arr[size_t (c)];
        float* const buf = bufs[c];
        if (! paired)
            chn._us.process_block (buf, proc.src_arr[c] + pos, len);

        if (_sc_flag)
        {
            // Side-chain channels follow the main inputs in src_arr: with two main inputs, channel
            // 0 reads entry 2 and channel 1 entry 3. Without a side-chain the modulation is filled
            // with zeros.
            const float* sc_ptr = _sc_present_flag ? proc.src_arr[proc.nbr_chn_in + c] : nullptr;
            if (sc_ptr != nullptr)
            {
                chn._us_sc.process_block (buf_sc, sc_ptr + pos, len);
                dsp::mix::Align::scale_1_vlrauto (buf_sc, len_ovr, _ramp_sc._beg, _ramp_sc._cur);
            }
            else
                std::fill (buf_sc, buf_sc + len_ovr, 0.0f);
        }

        float amount = 0;
        float amount_step = 0;
        if (_self_flag)
        {
            // Spread the sub-block's change evenly, including the sub-block where the ramp ends.
            amount = _ramp_self._beg;
            // Computed from the two ends because the ramp's own _step is already zero once it has
            // reached its target. From 0 to 0.5 over 16 host samples, that is 64 oversampled ones,
            // the step is 0.0078125.
            amount_step = (_ramp_self._cur - _ramp_self._beg) * step_div;
        }

        FltInterface& flt = *chn._flt_ptr;
        // The four-pole low-pass weights pick the ladder output alone, so without self modulation
        // whole blocks can be filtered. Other modes need the stage taps, and self modulation needs
        // the previous output, so both go sample by sample.
        if (! _self_flag && _mode == Mode_LP4)
        {
            if (_sc_flag)
                flt.process_block_pitch_mod (buf, buf, buf_sc, len_ovr);
            else
                flt.process_block (buf, buf, len_ovr);
            for (int i = 0; i < len_ovr; ++i)
                buf[i] = chn._dc_blocker.process_sample (buf[i]);
        }
        else
        {
            const float w0 = _weight[0];
            const float w1 = _weight[1];
            const float w2 = _weight[2];
            const float w3 = _weight[3];
            const float w4 = _weight[4];
            float y_prev = chn._y_prev;
            for (int i = 0; i < len_ovr; ++i)
            {
                // The modulator is the channel's previous oversampled output, after the DC
                // blocker; the one-sample delay is what makes the loop computable. _y_prev carries
                // it across sub-blocks.
                float v = y_prev * amount;
                v = chn._self_lpf[0].process_sample (v);
                v = chn._self_lpf[1].process_sample (v);
                // The limit covers the self modulation alone, since the side-chain is added
                // afterwards: v = 3 with a side-chain value of 0.5 gives 1.5.
                float p = fstb::limit (v, -1.0f, 1.0f);
                if (_sc_flag)
                    p += buf_sc[i];
                float taps[4];
                const float out = flt.process_sample_pitch_mod (buf[i], p, taps);
                // taps holds the shaped input and the outputs of stages 1 to 3, in the order of
                // the table's first four columns. For HP4, five equal values cancel: 1 - 4 + 6 - 4
                // + 1 = 0.
                const float mixed = w4 * out + w0 * taps[0] + w1 * taps[1] + w2 * taps[2] + w3 * taps[3];
                const float y = chn._dc_blocker.process_sample (mixed);
                buf[i] = y;
                y_prev = y;
                amount += amount_step;
            }
            chn._y_prev = y_prev;
        }

        if (! paired)
            chn._ds.process_block (proc.dst_arr[c] + pos, buf, len);
    }
    // Waits until the loop has finished both channels, as the paired downsampler consumes the two
    // buffers together.
    if (paired)
        dsp::iir::downsample_4x_pair (_chn_arr[0]._ds, _chn_arr[1]._ds, proc.dst_arr[0] + pos, proc.dst_arr[1] + pos,
                                      bufs[0], bufs[1], len);
}

FltInterface& MoogLpf::use_flt (Channel& chn, int variant) noexcept
{
    switch (variant)
    {
    case Variant_QUANTIZE:
        return chn._flt_quant;
    case Variant_FLIP:
        return chn._flt_flip;
    default:
        return chn._flt_std;
    }
}

void MoogLpf::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();
    // Any parameter may have moved the coefficients: the next sub-block compares them again.
    _linear_current = false;

    if (_param_change_flag_mode.get_state () || force)
    {
        _param_change_flag_mode.reset ();
        _mode = fstb::round_index_s (_state_set.target_nat (Param_MODE), Mode_NBR_ELT);
        std::copy (std::begin (_weight_table[_mode]), std::end (_weight_table[_mode]), _weight.begin ());
        const int variant = fstb::round_index_s (_state_set.target_nat (Param_VARIANT), Variant_NBR_ELT);
        if (variant != _variant)
        {
            // The one-pass layout may hold newer state than the standard ladder, and it has to be
            // written back before that ladder's block is copied.
            store_one_pass ();
            static_assert (sizeof (LadderStd::Data) == sizeof (LadderQuant::Data));
            static_assert (sizeof (LadderStd::Data) == sizeof (LadderFlip::Data));
            for (auto& chn : _chn_arr)
            {
                FltInterface& flt_new = use_flt (chn, variant);
                // The variants share one data layout, so coefficients and state carry over and the
                // sound continues through the switch. The asserts above check the sizes, not the
                // order of the fields, so a field added to one variant must be added to all at the
                // same place.
                std::memcpy (flt_new.use_data (), chn._flt_ptr->use_data (), sizeof (LadderStd::Data));
                chn._flt_ptr = &flt_new;
            }
            _variant = variant;
        }
    }

    if (_param_change_flag_flt.get_state () || force)
    {
        _param_change_flag_flt.reset ();
        // Cutoff, resonance and gain compensation are read once per process call, at the value
        // they reach at the block's end, and are then held for the whole block.
        const float f = float (_state_set.block_end_nat (Param_CUTOFF));
        const float reso = float (_state_set.block_end_nat (Param_RESO));
        const float gcomp = float (_state_set.block_end_nat (Param_GCOMP));
        for (auto& chn : _chn_arr)
            chn._flt_ptr->set_param (f, reso, gcomp);
    }

    if (_param_change_flag_mod.get_state () || force)
    {
        _param_change_flag_mod.reset ();
        _sc_flag = (_state_set.block_end_nat (Param_SC_ON) >= 0.5);
        _ramp_sc.set_target (8.0f * float (_state_set.block_end_nat (Param_SC_AMP)));
        _self_flag = (_state_set.block_end_nat (Param_SELF_ON) >= 0.5);
        // The block path for the plain low-pass does not refresh _y_prev, so a sample left from
        // earlier would otherwise enter the loop when self modulation is switched on again.
        if (! _self_flag)
        {
            for (auto& chn : _chn_arr)
                chn._y_prev = 0;
        }
        _ramp_self.set_target (8.0f * float (_state_set.block_end_nat (Param_SELF_AMP)));
        design_self_lpf (float (_state_set.block_end_nat (Param_SELF_LPF)));
    }
}

// Second-order Butterworth low-pass at f, twice in series.
void MoogLpf::design_self_lpf (float f) noexcept
{
    const float k = fstb::Approx::prewarp_cot (f * _inv_fs_ovr);
    const float k2 = k * k;
    // Bilinear transform of 1 / (s^2 + sqrt(2) s + 1), normalised so that a[0] is 1. With f at a
    // quarter of the oversampled rate, k = 1: b is about 0.293, 0.586, 0.293, a[1] is 0 and a[2]
    // about 0.172, so the gain at DC is 1.172 / 1.172 = 1. Two in series are 6 dB down at f.
    const float inv = fstb::Approx::rcp_nr1 (k2 + 1.4142135f * k + 1.0f);
    const float b [3] = { inv, 2.0f * inv, inv };
    const float a [3] = { 1.0f, 2.0f * (1.0f - k2) * inv, (k2 - 1.4142135f * k + 1.0f) * inv };
    for (auto& chn : _chn_arr)
        for (auto& bq : chn._self_lpf)
        {
            // Just the coefficients are replaced; the filters' memories stay, so moving the
            // frequency does not restart them. a[0] is not copied because it is 1 by the
            // normalisation.
            bq._b[0] = b[0];
            bq._b[1] = b[1];
            bq._b[2] = b[2];
            bq._a[1] = a[1];
            bq._a[2] = a[2];
        }
}

void MoogLpf::clear_buffers () noexcept
{
    // The channels' objects hold the state from here on.
    _one_pass_live = false;
    _linear_current = false;
    // Dropped, not flushed, and the one-pass state is not stored either: all of it would be erased
    // by the loop below.
    _linear.drop ();
    for (auto& chn : _chn_arr)
        chn.clear_buffers ();
}

// Hands the state back to the channel objects before other code uses them. Further calls do
// nothing more until the one-pass form is loaded again, so callers need not check first.
void MoogLpf::store_one_pass () noexcept
{
    _linear_current = false;
    if (! _one_pass_live)
        return;
    _one_pass_live = false;
    // The block form may still hold state of its own, which must reach _one_pass before that is
    // written out.
    _linear.flush (_one_pass);
    Channel& cl = _chn_arr[0];
    Channel& cr = _chn_arr[1];
    // The standard ladder is named directly instead of going through _flt_ptr, because the
    // one-pass form is loaded from that variant alone.
    auto& dl = *static_cast<LadderStd::Data*> (cl._flt_std.use_data ());
    auto& dr = *static_cast<LadderStd::Data*> (cr._flt_std.use_data ());
    _one_pass.store (cl._us, cr._us, dl, dr, cl._dc_blocker, cr._dc_blocker, cl._ds, cr._ds);
}

} // namespace ziv::pi::moog1
