// One channel's engine of the Vuzera DI.
#include "dsp/processors/phase1/PhasedVoice.h"
#include "dsp/processors/phase1/AllPassChainRun.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/hiir/PolyphaseIir2Designer.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::phase1
{

namespace
{
// Runs one channel of a phase-rotation effect block by block. The input plus the fed-back sample
// goes through an optional all-pass chain and a 90-degree splitter, and a rotating angle turns the
// two split signals into products A and B. begin_block prepares the block's tables and ramps,
// after_chain computes each sample, and finish_block filters and saturates the outputs, then
// commits the ramps. Setters mostly store targets that the next block glides to. design_filters
// and reset must come before processing, and set_speed must follow each reset because the step
// depends on the rate.
constexpr double pi = 3.14159265358979323846;
constexpr double two_pi = 2 * pi;
}

PhasedVoice::PhasedVoice ()
{
    // These point into the object itself, so a copied voice would still drive the filters of its
    // source; that is why copying is deleted. The order gives the meaning of the filter index.
    _flt_arr = { &_flt_4, &_flt_8, &_flt_16, &_flt_32 };
}

void PhasedVoice::design_filters ()
{
    static constexpr double tbw_arr[_nbr_filters] = { 0.01, 0.001, 0.00005, 0.00005 };
    // Sized for the largest splitter; compute_coefs_spec_order_tbw gets the real count from each
    // filter.
    double coef_arr[32];
    for (int f = 0; f < _nbr_filters; ++f)
    {
        Phase90Interface& flt = *_flt_arr[size_t (f)];
        hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coef_arr, flt.get_nbr_coefs (), tbw_arr[f]);
        flt.set_coefs (coef_arr);
    }
}

void PhasedVoice::reset (float sample_freq, float* work_ptr, int max_blk, int len_4)
{
    _sample_freq = sample_freq;
    _inv_fs = 1.0f / sample_freq;
    // The voice does not own this memory. The caller keeps it alive, and calls reset again if it
    // moves.
    _work_ptr = work_ptr;
    _max_blk = max_blk;
    _len_4 = len_4;
    // Room for the longest delay, 0.001 s. At 44100 Hz that is 44.1 samples, so 45 + 1 = 46 stages
    // are reserved while configure_chain asks for at most 45.
    _ap_chain.reserve (int (std::ceil (0.001f * sample_freq)) + 1);
    _bpf_stale_flag = true;
    clear_buffers ();
}

void PhasedVoice::set_speed (float hz, bool up_flag, bool hold_flag) noexcept
{
    _speed = hz;
    _up_flag = up_flag;
    _hold_flag = hold_flag;
    const float s = float (two_pi) * hz * _inv_fs;
    // Going up is a negative step. As out_0 leads out_1, A behaves as cos (wt - theta) and B as
    // cos (wt + theta), so a falling theta raises A and lowers B.
    _step = up_flag ? -s : s;
}

void PhasedVoice::set_filter (int index) noexcept
{
    _filter_idx = std::clamp (index, 0, _nbr_filters - 1);
}

void PhasedVoice::set_phase_offset (float turns) noexcept
{
    _ph_ofs = float (two_pi) * turns;
    // The sum is not wrapped, so the glide covers the whole numeric distance: going from 0.9 to
    // 0.1 turn runs back through 0.8 turn.
    _psi_t = _ph_ofs + _ph_set;
}

void PhasedVoice::set_phase_set (float turns) noexcept
{
    _ph_set = float (two_pi) * turns;
    _psi_t = _ph_ofs + _ph_set;
}

void PhasedVoice::set_feedback (float level, float color) noexcept
{
    _fdbk_lvl_tgt = level;
    _col_tgt = color;
    const double g = two_pi * double (color);
    // Used as the constant colour once the glide is over; during a glide begin_block computes its
    // own values per sample.
    _col_cos = float (std::cos (g));
    _col_sin = float (std::sin (g));
}

void PhasedVoice::set_bpf (float freq, float q) noexcept
{
    _bpf_freq = freq;
    _bpf_q = q;
    // The lowest Q, 0.1, means off. The threshold sits slightly higher so that a rounding error on
    // 0.1 does not switch the filter on.
    _bpf_active_flag = (q >= 0.101f);
    // The coefficients are computed in finish_block, and not before the filter is active, so
    // changes made while it is off cost nothing.
    _bpf_stale_flag = true;
}

void PhasedVoice::set_all_pass (float dly, float coef) noexcept
{
    _ap_dly = dly;
    _ap_coef = coef;
}

void PhasedVoice::clear_buffers () noexcept
{
    for (auto* f : _flt_arr)
        f->clear_buffers ();
    _bpf_a.clear_buffers ();
    _bpf_b.clear_buffers ();
    _ap_chain.clear_buffers ();
    _fdbk_state = 0;
    // Ends any colour glide at its target. The feedback level and the phase shift still ramp from
    // where they were.
    _col_cur = _col_tgt;
    const double g = two_pi * double (_col_tgt);
    _col_cos = float (std::cos (g));
    _col_sin = float (std::sin (g));
}

// N = ceil (d - 0.001) stages for a delay of d samples; the last one is fractional.
void PhasedVoice::configure_chain () noexcept
{
    const float d = _ap_dly * _sample_freq;
    const int nbr = std::max (int (std::ceil (d - 0.001f)), 0);
    const int old = _ap_chain.get_length ();
    if (nbr != old)
    {
        // Read before set_length. Added stages start from the memory of the old last stage instead
        // of from zero; an empty chain has none, so they start at 0.
        const float mem = (old > 0) ? _ap_chain.stage (old - 1)._mem : 0.0f;
        _ap_chain.set_length (nbr);
        for (int s = old; s < nbr; ++s)
            _ap_chain.stage (s)._mem = mem;
    }
    if (nbr == 0)
        return;
    const float a = _ap_coef;
    _ap_chain.set_coef_all (a);
    // The last stage covers what is left of d. With d = 22.05 there are 23 stages and a remainder
    // of 0.05: for a = -0.5 the last coefficient is -1 + 0.5 * 0.05 = -0.975. A remainder of 1
    // would give a itself. When d is whole, or above nbr by less than the 0.001 tolerance, the
    // last stage keeps a.
    if (float (nbr) > d)
    {
        const float sigma = (a < 0) ? -1.0f : 1.0f;
        _ap_chain.set_coef (nbr - 1, sigma + (a - sigma) * (d - float (nbr - 1)));
    }
}

void PhasedVoice::update_bpf () noexcept
{
    // Unity-peak band-pass (s / q) / (s^2 + s / q + 1) through the bilinear transform.
    const float g = 1.0f / fstb::Approx::prewarp_cot (_bpf_freq * _inv_fs);
    // The division is sound because finish_block gets here with the filter active, hence Q at
    // 0.101 or more.
    _bpf_a.set (g, 1.0f / _bpf_q);
    _bpf_b.set (g, 1.0f / _bpf_q);
}

void PhasedVoice::saturate_output (float* buf, int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The limits are the points where each parabola goes flat: 2 gives 2 - 1 = 1 and -5 gives
        // -5 + 2.5 = -2.5. Beyond them the curves would fold back. Both have slope 1 at zero, so
        // small signals pass nearly unchanged.
        const float v = std::clamp (buf[i], -5.0f, 2.0f);
        buf[i] = (v >= 0) ? v - 0.25f * v * v : v + 0.1f * v * v;
    }
}

void PhasedVoice::begin_block (Run& run, float* const dst_arr[2], int nbr_spl) noexcept
{
    const int n = nbr_spl;
    // Must precede the stage pointer and count stored in run below, since it can change the
    // chain's length. nbr_spl must be above 0, as the ramps divide by it.
    configure_chain ();

    // Rotation: theta_j = theta_0 + j omega, the phase-shift change gliding over the block.
    const double theta_0 = _phi + double (_psi);
    // theta_0 has already taken the old phase. fmod keeps the sign, so an upward rotation holds
    // _phi between minus one turn and 0.
    if (! _hold_flag)
        _phi = std::fmod (_phi + double (n) * double (_step), two_pi);
    double omega = _hold_flag ? 0.0 : double (_step);
    // Spreads the shift over the block, even while the rotation is held. A change of 1.6 rad over
    // 64 samples adds 0.025 rad per sample, and the next block starts exactly at _psi_t.
    if (_psi != _psi_t)
        omega += double (_psi_t - _psi) / n;
    float* rot_cos = _work_ptr;
    float* rot_sin = _work_ptr + _len_4;
    float* col_cos = _work_ptr + 2 * _len_4;
    float* col_sin = _work_ptr + 3 * _len_4;
    {
        const double cw = std::cos (omega);
        const double sw = std::sin (omega);
        double c = std::cos (theta_0);
        double s = std::sin (theta_0);
        // Each step turns the (c, s) pair by omega without calling cos or sin. Starting afresh
        // from theta_0 in every block keeps rounding errors from building up. c2 is needed because
        // s must be computed from the old c.
        for (int j = 0; j < n; ++j)
        {
            rot_cos[j] = float (c);
            rot_sin[j] = float (s);
            const double c2 = c * cw - s * sw;
            s = s * cw + c * sw;
            c = c2;
        }
    }
    if (_col_tgt != _col_cur)
    {
        for (int j = 0; j < n; ++j)
        {
            // Starts at the current colour and stops one step short of the target, where the next
            // block begins. From 0 to 0.5 turn over 64 samples, j = 32 gives 0.25 turn.
            const double g = two_pi * (double (_col_cur) + double (_col_tgt - _col_cur) * j / n);
            col_cos[j] = float (std::cos (g));
            col_sin[j] = float (std::sin (g));
        }
    }
    else
    {
        std::fill (col_cos, col_cos + n, _col_cos);
        std::fill (col_sin, col_sin + n, _col_sin);
    }

    run.rot_cos = rot_cos;
    run.rot_sin = rot_sin;
    run.col_cos = col_cos;
    run.col_sin = col_sin;
    run.flt = _flt_arr[size_t (_filter_idx)];
    run.stages = _ap_chain.get_length () > 0 ? &_ap_chain.stage (0) : nullptr;
    run.nbr_stages = _ap_chain.get_length ();
    run.out_a = dst_arr[0];
    run.out_b = dst_arr[1];
    run.lvl_step = (_fdbk_lvl_tgt - _fdbk_lvl_cur) / float (n);
    run.f = _fdbk_state;
}

// One sample after the all-pass chain: the splitter, the rotation into the two products and the
// feedback with its colour and saturation.
inline void PhasedVoice::after_chain (Run& run, int j, float s, float u) noexcept
{
    float o0 = 0;
    float o1 = 0;
    run.flt->process_sample (o0, o1, u);
    const float ct = run.rot_cos[j];
    const float stt = run.rot_sin[j];
    run.out_a[j] = o0 * ct + o1 * stt;
    run.out_b[j] = o0 * ct - o1 * stt;
    const float cos_tg = ct * run.col_cos[j] - stt * run.col_sin[j];
    const float lvl = _fdbk_lvl_cur + run.lvl_step * float (j);
    float v = lvl * (s + o0 * ct + o1 * stt * cos_tg);
    // At the limit 1.5 the cubic gives 1.5 - 0.5 = 1 with zero slope, so the sample fed back stays
    // within -1 .. 1 whatever the level.
    v = std::clamp (v, -1.5f, 1.5f);
    run.f = v - 0.14814815f * v * v * v;
}

void PhasedVoice::finish_block (const Run& run, float* const dst_arr[2], int n) noexcept
{
    _fdbk_state = run.f;
    for (int o = 0; o < 2; ++o)
    {
        float* buf = dst_arr[o];
        // The feedback was taken before this point, so neither the band-pass nor the output
        // saturation is part of the loop.
        if (_bpf_active_flag)
        {
            if (_bpf_stale_flag)
            {
                // Done on the first output; it sets both filters, so the second one finds them up
                // to date.
                update_bpf ();
                _bpf_stale_flag = false;
            }
            ((o == 0) ? _bpf_a : _bpf_b).process_block (buf, buf, n);
        }
        if (_sat_flag)
            saturate_output (buf, n);
    }

    // Committed after the sample loop, because after_chain still reads _fdbk_lvl_cur as the start
    // of its level ramp.
    _psi = _psi_t;
    _col_cur = _col_tgt;
    _fdbk_lvl_cur = _fdbk_lvl_tgt;
}

void PhasedVoice::process_block (float* const dst_arr[2], const float* src, int nbr_spl) noexcept
{
    Run run;
    begin_block (run, dst_arr, nbr_spl);
    run_block (run, dst_arr, src, nbr_spl);
}

void PhasedVoice::process_pair (PhasedVoice& a, PhasedVoice& b, float* const dst_a[2], float* const dst_b[2],
                                const float* src_a, const float* src_b, int nbr_spl) noexcept
{
    // The two voices' all-pass chains are the long serial part of every sample: run side by
    // side, each keeps its own arithmetic while the other's fills the wait.
    Run ra, rb;
    a.begin_block (ra, dst_a, nbr_spl);
    b.begin_block (rb, dst_b, nbr_spl);
    // The paired kernel takes a single stage count. begin_block has already advanced both phases,
    // so the fallback enters at run_block; process_block would advance them twice.
    if (ra.nbr_stages != rb.nbr_stages)
    {
        a.run_block (ra, dst_a, src_a, nbr_spl);
        b.run_block (rb, dst_b, src_b, nbr_spl);
        return;
    }
    auto* sa = ra.stages;
    auto* sb = rb.stages;
    const int nbr = ra.nbr_stages;
    for (int j = 0; j < nbr_spl; ++j)
    {
        const float xa = src_a[j];
        const float xb = src_b[j];
        float ua = xa + ra.f;
        float ub = xb + rb.f;
        if (nbr > 0)
            all_pass_chain_pair (sa, sb, nbr, a._ap_chain._mem_in, b._ap_chain._mem_in, ua, ub);
        a.after_chain (ra, j, xa, ua);
        b.after_chain (rb, j, xb, ub);
    }
    a.finish_block (ra, dst_a, nbr_spl);
    b.finish_block (rb, dst_b, nbr_spl);
}

void PhasedVoice::run_block (Run& run, float* const dst_arr[2], const float* src, int nbr_spl) noexcept
{
    auto* st = run.stages;
    for (int j = 0; j < nbr_spl; ++j)
    {
        const float s = src[j];
        // The loop closes ahead of the chain with one sample of delay. The plain input s is kept
        // apart, as after_chain also mixes it into the next feedback.
        float u = s + run.f;
        if (run.nbr_stages > 0)
            u = all_pass_chain (st, run.nbr_stages, _ap_chain._mem_in, u);
        after_chain (run, j, s, u);
    }
    finish_block (run, dst_arr, nbr_spl);
}

} // namespace ziv::pi::phase1
