// Speaker emulator: a cascade of biquads from analog speaker-cabinet prototypes, then a short comb.
#include "dsp/processors/spkem/SpeakerEmu.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ziv::pi::spkem
{

namespace
{

// f0, b0, b1, b2, a0, a1, a2 of each stage.
constexpr float model_0[8][7] = {
    { 320, 1, 0.31108478f, 1, 1, 0.3571731f, 1 },
    { 1050, 1, 0.64784336f, 1, 1, 0.38589576f, 1 },
    { 1500, 1, 0.26477608f, 1, 1, 0.41964176f, 1 },
    { 1700, 1, 0.8154714f, 1.4962356f, 1, 0.5450154f, 0.66834396f },
    { 10000, 1, 0.18744712f, 1, 1, 0.5927598f, 1 },
    { 6500, 1, 0.9714909f, 0.53088444f, 1, 1.829948f, 1.8836491f },
    { 6500, 1, 0.9714909f, 0.53088444f, 1, 1.829948f, 1.8836491f },
    { 6500, 1, 0.9714909f, 0.53088444f, 1, 1.829948f, 1.8836491f },
};

constexpr float model_1a[16][7] = {
    { 73, 0.34f, 0.4485348f, 1, 1, 0.7692308f, 1 },
    { 73, 0, 0, 1, 1, 0.8f, 1 },
    { 144, 1, 0.35355338f, 1, 1, 0.70710677f, 1 },
    { 180, 1, 0.61237246f, 1, 1, 0.40824828f, 1 },
    { 300, 1, 0.18439089f, 1, 1, 0.21693046f, 1 },
    { 620, 1, 0.11517511f, 1, 1, 0.17719248f, 1 },
    { 760, 1, 0.049497478f, 0.98f, 1, 0.05f, 1 },
    { 920, 1, 0.1264911f, 1, 1, 0.07905694f, 1 },
    { 1100, 1, 0.06733003f, 1.02f, 1, 0.06666667f, 1 },
    { 1580, 1, 0.1457738f, 1, 1, 0.42874646f, 1 },
    { 2200, 1, 0.3125f, 0.25f, 1, 0.625f, 1 },
    { 3300, 1, 1.3162727f, 0.8660254f, 1, 1.5199008f, 1.1547005f },
    { 3600, 1, 0, 0, 1, 0.11764706f, 1 },
    { 5000, 1, 0.21428572f, 1, 1, 0.0952381f, 1 },
    { 7000, 1, 0.056237347f, 1.024695f, 1, 0.054882035f, 0.9759001f },
    { 9700, 1, 0.4506939f, 1, 1, 0.13867505f, 1 },
};

constexpr float model_1b[12][7] = {
    { 73, 0.34f, 0.4485348f, 1, 1, 0.7692308f, 1 },
    { 73, 0, 0, 1, 1, 0.8f, 1 },
    { 130, 1, 0.35355338f, 1, 1, 0.70710677f, 1 },
    { 170, 1, 0.5237828f, 1, 1, 0.2618914f, 1 },
    { 300, 0.8f, 1.6917939f, 0.8944272f, 1, 1.8914832f, 0.8944272f },
    { 870, 1, 0.1706856f, 1.0488088f, 1, 0.16274235f, 0.9534626f },
    { 1780, 1, 0.23143774f, 1.183216f, 1, 0.19560058f, 0.8451542f },
    { 3750, 1, 0, 0, 1, 1.25f, 1 },
    { 3720, 1, 0.048476797f, 0.94f, 1, 0.05f, 1 },
    { 6000, 1, 0, 0, 1, 1.25f, 1 },
    { 8500, 1, 0.2795085f, 1.25f, 1, 0.25f, 1 },
    { 10000, 1, 0.1f, 0.01f, 1, 1, 1 },
};

template <std::size_t N>
void load_model (std::array<SpeakerEmu::Stage, std::size_t (SpeakerEmu::_max_stages)>& dst, const float (&src)[N][7])
{
    for (std::size_t i = 0; i < N; ++i)
    {
        const auto& r = src[i];
        dst[i] = { { r[1], r[2], r[3] }, { r[4], r[5], r[6] }, r[0] };
    }
}

} // namespace

SpeakerEmu::SpeakerEmu (piapi::HostInterface& host)
: _host (host)
, _param_proc (_state_set)
{
    dsp::mix::Align::setup ();
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    const double def[Param_NBR_ELT] = { 0, std::pow (10.0, 7.0 / 20), 1700, std::pow (10.0, -33.0 / 20), 6500, 0.125, 0 };
    for (int p = 0; p < Param_NBR_ELT; ++p)
    {
        _state_set.set_val_nat (ds, p, def[p]);
        _state_set.state_at (p).change_flag.add_observer (p == Param_COMB_LVL ? _param_change_flag_comb : _param_change_flag);
    }
    load_model (_proto[0], model_0);
    load_model (_proto[1], model_1a);
    load_model (_proto[2], model_1b);
    _cascade.reserve (_max_stages, 2);
}

double SpeakerEmu::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int SpeakerEmu::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency      = 0;
    _sample_freq = float (sample_freq);
    _inv_fs      = float (1.0 / sample_freq);
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    _nbr_chn_cfg = 0;

    int len = 1;
    while (len < int (std::ceil (0.005 * sample_freq)) + max_block_size + 1)
        len *= 2;
    for (auto& l : _comb_line)
        l.assign (size_t (len), 0.0f);
    for (auto& c : _pass_copy)
        c.assign (size_t (std::max (max_block_size, 1)), 0.0f);
    _comb_mask = len - 1;
    _comb_dly  = int (std::nearbyint (float (24.0 * sample_freq / 44100.0)));

    update_param (true);
    clear_buffers ();
    _param_proc.steady_pending = true;
    _state = State_ACTIVE;
    return 0;
}

void SpeakerEmu::clear_buffers () noexcept
{
    _comb_pos = 0;
    _cascade.clear_buffers ();
    for (auto& l : _comb_line)
        std::fill (l.begin (), l.end (), 0.0f);
    _comb_twins = true;
}

void SpeakerEmu::update_param (bool force)
{
    auto tgt = [this] (int p) { return float (_state_set.target_nat (p)); };
    // A target changes only with a notice, so a parameter without one keeps the value read last.
    if (_param_change_flag_comb.get_state () || force)
    {
        _param_change_flag_comb.reset ();
        _comb_lvl = tgt (Param_COMB_LVL);
    }
    if (_param_change_flag.get_state ())
        _param_change_flag.reset ();
    else if (! force)
        return;

    const int m = std::clamp (int (std::lrint (tgt (Param_TYPE))), 0, _nbr_models - 1);
    if (m != _model)
    {
        // The cascade takes the new model at the start of the next block.
        _model       = m;
        _nbr_chn_cfg = 0;
    }
    _mid_lvl     = tgt (Param_MID_LVL);
    _mid_freq    = tgt (Param_MID_FREQ);
    _treble_lvl  = tgt (Param_TREBLE_LVL);
    _treble_freq = tgt (Param_TREBLE_FREQ);

    // The shelves' inputs arrive with every parameter message, changed or not; the same inputs
    // give the same coefficients, so the cascade keeps those it holds. A new rate or model
    // reconfigures the cascade, which computes every stage again.
    const std::array<float, 4> shelf_in { _mid_lvl, _mid_freq, _treble_lvl, _treble_freq };
    if (m == 0 && shelf_in != _shelf_in)
    {
        _shelf_in = shelf_in;
        auto& p = _proto[0];
        // Mid: high shelf of gain Lm, Q 1.5.
        const float a = std::sqrt (_mid_lvl);
        const float v = std::sqrt (a) / 1.5f;
        p[3] = { { 1, v, a }, { 1, v / a, 1 / a }, _mid_freq };
        // Treble: three equal high shelves, Q 0.75, together Lt.
        const float w = std::sqrt (std::cbrt (_treble_lvl));
        const float b = std::sqrt (w) / 0.75f;
        for (int s = 5; s <= 7; ++s)
            p[size_t (s)] = { { 1, b, w }, { 1, b / w, 1 / w }, _treble_freq };
        update_filter ();
    }
    const int ch = int (std::lrint (tgt (Param_CHANNELS)));
    _chn_mask = (ch == 1 || ch == 2) ? ch : -1;
}

void SpeakerEmu::update_filter () noexcept
{
    if (_nbr_chn_cfg <= 0)
        return;
    const auto& p = _proto[size_t (_model)];
    for (int i = 0; i < _nbr_stages[size_t (_model)]; ++i)
    {
        const Stage& st = p[size_t (i)];
        const float d  = st._f0 * _inv_fs;
        const float k  = fstb::Approx::rcp_est (d) * (0.31830987f - 1.0471976f * d * d - 0.86128545f * d * d * d * d);
        const float k2 = k * k;
        const float n0 = st._b[0] + st._b[1] * k + st._b[2] * k2;
        const float n1 = 2 * (st._b[0] - st._b[2] * k2);
        const float n2 = st._b[0] - st._b[1] * k + st._b[2] * k2;
        const float d0 = st._a[0] + st._a[1] * k + st._a[2] * k2;
        const float d1 = 2 * (st._a[0] - st._a[2] * k2);
        const float d2 = st._a[0] - st._a[1] * k + st._a[2] * k2;
        const float g  = fstb::Approx::rcp_nr1 (d0);
        const float bz[3] = { n0 * g, n1 * g, n2 * g };
        const float az[3] = { 1, d1 * g, d2 * g };
        for (int c = 0; c < _nbr_chn_cfg; ++c)
            _cascade.set_biquad (i, c, bz, az);
    }
}

// Feed-forward comb y[n] = x[n] - c x[n - D] on one line, from the write position of both lines.
// mirror (or null): a line that takes the same writes.
void SpeakerEmu::run_comb (float* y, float* ring, float* mirror, int n) const noexcept
{
    const int len = _comb_mask + 1;
    if (n + _comb_dly > len)
    {
        // A block longer than the line allows: sample by sample, each read after its write.
        for (int i = 0, p = _comb_pos; i < n; ++i, p = (p + 1) & _comb_mask)
        {
            ring[p] = y[i];
            if (mirror != nullptr)
                mirror[p] = y[i];
            y[i] -= _comb_lvl * ring[(p - _comb_dly) & _comb_mask];
        }
        return;
    }
    // The whole block goes in first: every delayed read then finds the sample the one-by-one
    // order would (one written this block, or one of earlier blocks the writes do not reach),
    // and the reads run over contiguous stretches of the line.
    const int head = std::min (n, len - _comb_pos);
    std::copy_n (y, head, ring + _comb_pos);
    std::copy_n (y + head, n - head, ring);
    if (mirror != nullptr)
    {
        std::copy_n (y, head, mirror + _comb_pos);
        std::copy_n (y + head, n - head, mirror);
    }
    for (int i = 0, r = (_comb_pos - _comb_dly) & _comb_mask; i < n; r = 0)
    {
        const int    run = std::min (n - i, len - r);
        const float* d   = ring + r;
        float*       out = y + i;
        for (int k = 0; k < run; ++k)
            out[k] -= _comb_lvl * d[k];
        i += run;
    }
}

void SpeakerEmu::keep_pass_inputs (const piapi::ProcInfo& proc, int c_cnt, int n) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        const float* src = proc.src_arr[std::min (k, proc.nbr_chn_in - 1)];
        _pass_src[size_t (k)] = src;
        for (int ch = 0; ch < c_cnt; ++ch)
            if (proc.dst_arr[ch] == src)
            {
                std::copy_n (src, n, _pass_copy[size_t (k)].data ());
                _pass_src[size_t (k)] = _pass_copy[size_t (k)].data ();
                break;
            }
    }
}

void SpeakerEmu::do_process_block (piapi::ProcInfo& proc)
{
    using dsp::mix::Fpu;
    const int n = proc.nbr_spl;
    const int c_cnt = std::min (std::min (proc.nbr_chn_in, proc.nbr_chn_out), 2);
    if (c_cnt != _nbr_chn_cfg)
    {
        // A new model (or channel count) changes the stages under the cascade's states; kept,
        // the old filters' states read through the new coefficients grow stage by stage until
        // they overflow, so the switch starts the cascade from rest.
        _cascade.configure (_nbr_stages[size_t (_model)], c_cnt);
        _cascade.clear_buffers ();
        _nbr_chn_cfg = c_cnt;
        update_filter ();
    }

    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    // Two channels with the same input and states give the same cascade output (the cascade
    // says so); with comb lines of the same content too, both channels' combs give the same
    // samples: one runs, writing both lines, and its samples are copied.
    // A channel passed through (only with "Left" or "Right") reads input 0 or 1 after the
    // cascade: where that input is also a filtered output (in place), from a copy taken now.
    if (_chn_mask != -1 && proc.nbr_chn_in > 0)
        keep_pass_inputs (proc, c_cnt, n);

    const bool twin_cascade = c_cnt > 0 && _cascade.process_block (proc.dst_arr, proc.src_arr, n);
    if (twin_cascade && ! _comb_twins)
        _comb_twins = std::memcmp (_comb_line[0].data (), _comb_line[1].data (), sizeof (float) * _comb_line[0].size ()) == 0;
    if (twin_cascade && _comb_twins)
    {
        run_comb (proc.dst_arr[0], _comb_line[0].data (), _comb_line[1].data (), n);
        Fpu::copy_1_1 (proc.dst_arr[1], proc.dst_arr[0], n);
    }
    else
    {
        for (int ch = 0; ch < c_cnt; ++ch)
            run_comb (proc.dst_arr[ch], _comb_line[size_t (ch)].data (), nullptr, n);
        if (c_cnt > 0)
            _comb_twins = false;
    }
    _comb_pos = (_comb_pos + n) & _comb_mask;

    for (int w = 0; w < proc.nbr_chn_out; ++w)
    {
        const bool on = ((_chn_mask >> std::min (w, 30)) & 1) != 0;
        if (on && w < proc.nbr_chn_in && w < c_cnt)
            continue;
        if (on && w > 0)
            Fpu::copy_1_1 (proc.dst_arr[w], proc.dst_arr[0], n);
        else
        {
            const int k = w < proc.nbr_chn_in ? w : 0;
            Fpu::copy_1_1 (proc.dst_arr[w], _chn_mask != -1 && k < 2 ? _pass_src[size_t (k)] : proc.src_arr[k], n);
        }
    }
}

} // namespace ziv::pi::spkem
