// Vowel filter: per channel a cascade of up to three peaking state-variable filters tuned to the
// formants of a vowel, morphing through up to four vowels.
#include "dsp/processors/colorme/ColorMe.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/Vf32.h"
#include "dsp/foundation/fstb/fnc.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>

namespace ziv::pi::colorme
{

// Shapes the input with peaking filters in series, placed at formant frequencies interpolated
// between two neighbouring vowel slots. Parameter changes raise cascaded flags; update_param ()
// reads them once per block and turns the values into coefficients common to all channels plus one
// output gain. Each channel keeps only its own filter states, and runs its stages as a four-lane
// pipeline that is filled and emptied within the block, so no delay is added. The table below
// holds frequencies in Hz, indexed by set, vowel type and formant.
const float ColorMe::_voice_tone_arr [ColorMeDesc::_nbr_sets] [ColorMeDesc::_nbr_vow_types] [_max_nbr_formants] = {
    { // "Call"
        { 306, 2456, 3389 }, { 417, 2351, 3128 }, { 660, 2080, 2954 }, { 788, 1503, 2737 }, { 305, 2046, 2535 },
        { 469, 1605, 2581 }, { 647, 1690, 2753 }, { 311, 804, 2485 }, { 461, 855, 2756 }, { 634, 1180, 2690 } },
    { // "GD"
        { 275, 2585, 3815 }, { 405, 2553, 3346 }, { 614, 2306, 3137 }, { 830, 1438, 2900 }, { 276, 2091, 2579 },
        { 409, 1599, 2703 }, { 599, 1678, 2843 }, { 291, 779, 2648 }, { 415, 842, 2862 }, { 595, 1144, 2907 } },
    { // "G&A"
        { 348, 2365, 3130 }, { 423, 2176, 2860 }, { 526, 2016, 2800 }, { 685, 1677, 2735 }, { 371, 2063, 2745 },
        { 420, 1693, 2687 }, { 436, 1643, 2715 }, { 404, 1153, 2742 }, { 438, 1140, 2790 }, { 528, 1347, 2743 } }
};

// With _v1m at 0 a stage returns its input unchanged, and with the other gains at 0 its states
// stay frozen as well. The states are not emptied here; clear_buffers () does that.
void ColorMe::ChnFilter::set_bypass () noexcept
{
    _g0.fill (0);
    _g1.fill (0);
    _g2.fill (0);
    _v1m.fill (0);
}

void ColorMe::ChnFilter::clear_buffers () noexcept
{
    _ic1eq.fill (0);
    _ic2eq.fill (0);
}

// One sample through a trapezoidal state-variable filter. The output is the input plus _v1m times
// the band-pass signal t1 + _ic1eq. t1, t2 and y all need the old states, so the two state updates
// come last.
float ColorMe::ChnFilter::process_stage (size_t s, float x) noexcept
{
    const float t0 = x - _ic2eq[s];
    const float t1 = _g0[s] * t0 + _g1[s] * _ic1eq[s];
    const float t2 = _g2[s] * t0 + _g0[s] * _ic1eq[s];
    const float y = x + _v1m[s] * (t1 + _ic1eq[s]);
    _ic1eq[s] = 2 * t1 + _ic1eq[s];
    _ic2eq[s] = 2 * t2 + _ic2eq[s];
    return y;
}

void ColorMe::ChnFilter::process_block (float dst[], const float src[], int nbr_spl) noexcept
{
    constexpr int ns = _nbr_stages;
    // The pipeline needs at least one full vector step, so blocks of 1 to 3 samples go through the
    // stages one after the other. Both paths share the same states, so block sizes can be mixed
    // freely.
    if (nbr_spl < ns)
    {
        for (int i = 0; i < nbr_spl; ++i)
        {
            float x = src[i];
            for (size_t s = 0; s < size_t (ns); ++s)
                x = process_stage (s, x);
            dst[i] = x;
        }
        return;
    }

    // Pipeline: at step k, stage s works on sample k - s, so the four stages run as one vector.
    // The first steps fill it stage by stage, the last ones empty it.
    alignas (16) std::array<float, ns> y {};
    // Stages run from last to first, so that y[s - 1] still holds the previous step's output.
    // After step 2, stage 2 has done sample 0, stage 1 sample 1 and stage 0 sample 2.
    for (int k = 0; k < ns - 1; ++k)
        for (int s = k; s >= 0; --s)
            y[size_t (s)] = process_stage (size_t (s), (s == 0) ? src[k] : y[size_t (s - 1)]);

    using V = fstb::Vf32Reg;
    const V g0 = V::load (_g0.data ());
    const V g1 = V::load (_g1.data ());
    const V g2 = V::load (_g2.data ());
    const V v1m = V::load (_v1m.data ());
    const V two = V::set1 (2);
    V ic1 = V::load (_ic1eq.data ());
    V ic2 = V::load (_ic2eq.data ());
    V out = V::load (y.data ());
    for (int k = ns - 1; k < nbr_spl; ++k)
    {
        // The new sample enters lane 0 and each stage's last output moves on to the next stage.
        const V x = V::shift_in (src[k], out);
        const V t0 = x - ic2;
        const V t1 = g0 * t0 + g1 * ic1;
        const V t2 = g2 * t0 + g0 * ic1;
        out = x + v1m * (t1 + ic1);
        ic1 = two * t1 + ic1;
        ic2 = two * t2 + ic2;
        // Writes trail reads by three samples, so dst may be the same buffer as src.
        dst[k - (ns - 1)] = out.lane3 ();
    }
    // The states must be back in the arrays before the emptying loop, because process_stage ()
    // works on those.
    ic1.store (_ic1eq.data ());
    ic2.store (_ic2eq.data ());
    out.store (y.data ());

    for (int k = 0; k < ns - 1; ++k)
    {
        // Again last stage first, with one stage fewer at each step. For 8 samples, the three
        // steps write dst[5], dst[6] and dst[7].
        for (int s = ns - 1; s > k; --s)
            y[size_t (s)] = process_stage (size_t (s), y[size_t (s - 1)]);
        dst[nbr_spl - (ns - 1) + k] = y[size_t (ns - 1)];
    }
}

ColorMe::ColorMe (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    _state_set.set_val_nat (ds, Param_MORPH, 0);
    _state_set.set_val_nat (ds, Param_RESO, 10);
    _state_set.set_val_nat (ds, Param_Q, 10);
    _state_set.set_val_nat (ds, Param_TRANSP, 0);
    _state_set.set_val_nat (ds, Param_NBR_FORMANTS, 3);
    _state_set.set_val_nat (ds, Param_NBR_VOWELS, 2);
    for (int s = 0; s < ColorMeDesc::_max_nbr_vowels; ++s)
    {
        // Slot s starts on vowel type s of set 0, so the default morph goes from type 0 to type 1.
        _state_set.set_val_nat (ds, Param_VOW_BASE + 2 * s, s);
        _state_set.set_val_nat (ds, Param_VOW_BASE + 2 * s + 1, 0);
    }
    for (int p = Param_MORPH; p <= Param_TRANSP; ++p)
        _state_set.set_glide_time (p, 0.01);

    // A change climbs from the parameter to its group flag, then to the "all" flag and the top
    // flag. update_param () tests them in the opposite order, so an unchanged block costs a single
    // test.
    _param_change_flag_all.add_observer (_param_change_flag);
    _param_change_flag_formant.add_observer (_param_change_flag_all);
    _param_change_flag_vowel.add_observer (_param_change_flag_all);
    for (int p = Param_MORPH; p <= Param_NBR_FORMANTS; ++p)
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_formant);
    for (int p = Param_NBR_VOWELS; p < Param_NBR_ELT; ++p)
        _state_set.state_at (p).change_flag.add_observer (_param_change_flag_vowel);

    _chn_arr = decltype (_chn_arr) (_nbr_chn);
    for (auto& chn : _chn_arr)
    {
        chn.set_bypass ();
        chn.clear_buffers ();
    }

    dsp::mix::Align::setup ();
}

int ColorMe::do_get_state () const
{
    return _state;
}

double ColorMe::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int ColorMe::do_reset (double sample_freq, int /*max_block_size*/, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // The rate and the settled values must be in place before the forced update_param () below,
    // which reads both. Otherwise the first coefficients would belong to the old rate or to a
    // glide under way.
    _state_set.change_sample_rate (sample_freq);
    _state_set.settle_all ();
    for (auto& chn : _chn_arr)
        chn.set_bypass ();
    _param_change_flag_formant.set ();
    _param_change_flag_vowel.set ();
    update_param (true);
    _param_proc.steady_pending = true;
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

void ColorMe::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_chn = std::min ({ proc.nbr_chn_in, proc.nbr_chn_out, _nbr_chn });
    const int nbr_spl = proc.nbr_spl;

    // Messages first, then the parameter ramps, then the coefficients, so that a change received
    // with this block is already heard in it. Coefficients and gain stay constant over the block.
    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.clear_req)
        clear_buffers ();

    for (int c = 0; c < nbr_chn; ++c)
    {
        _chn_arr[size_t (c)].process_block (proc.dst_arr[c], proc.src_arr[c], nbr_spl);
        // The caller's buffers carry no alignment promise: plain kernels.
        dsp::mix::Fpu::scale_1_v (proc.dst_arr[c], nbr_spl, _out_gain);
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
}

void ColorMe::update_param (bool force)
{
    if (! (_param_change_flag.get_state () || force))
        return;
    _param_change_flag.reset ();
    if (! (_param_change_flag_all.get_state () || force))
        return;
    _param_change_flag_all.reset ();

    if (_param_change_flag_formant.get_state () || force)
    {
        _param_change_flag_formant.reset ();
        _morph = float (_state_set.block_end_nat (Param_MORPH));
        _reso = float (_state_set.block_end_nat (Param_RESO));
        _q = float (_state_set.block_end_nat (Param_Q));
        _nbr_formants = int (std::lrint (_state_set.block_end_nat (Param_NBR_FORMANTS)));
        _nbr_formants = fstb::limit (_nbr_formants, 2, _max_nbr_formants);
        const float t = float (_state_set.block_end_nat (Param_TRANSP));
        // Semitones to a frequency ratio: 12 gives about 2, -12 about 0.5.
        _transp = fstb::Approx::exp2a (t * (1.0f / 12));
    }

    if (_param_change_flag_vowel.get_state () || force)
    {
        _param_change_flag_vowel.reset ();
        _nbr_vowels = int (std::lrint (_state_set.block_end_nat (Param_NBR_VOWELS)));
        _nbr_vowels = fstb::limit (_nbr_vowels, 2, ColorMeDesc::_max_nbr_vowels);
        for (int s = 0; s < ColorMeDesc::_max_nbr_vowels; ++s)
        {
            auto& slot = _vowel_arr[size_t (s)];
            slot._type = fstb::round_index_s (_state_set.block_end_nat (Param_VOW_BASE + 2 * s),
                                              ColorMeDesc::_nbr_vow_types);
            slot._set = fstb::round_index_s (_state_set.block_end_nat (Param_VOW_BASE + 2 * s + 1),
                                             ColorMeDesc::_nbr_sets);
        }
    }

    // Morph position between two neighbouring vowel slots.
    const float p = float (_nbr_vowels - 1) * _morph;
    // With 3 vowels and a morph of 0.75, p = 1.5, so a = 1, b = 2 and x = 0.5. At full morph x is
    // 0 and slot b has no weight, even when it lies beyond the chosen number of vowels; the clamp
    // on b keeps the index valid when a is the last slot.
    const int a = fstb::limit (fstb::Approx::floor_s (p), 0, ColorMeDesc::_max_nbr_vowels - 1);
    const int b = std::min (a + 1, ColorMeDesc::_max_nbr_vowels - 1);
    const float x = p - float (a);
    const VowelSlot& va = _vowel_arr[size_t (a)];
    const VowelSlot& vb = _vowel_arr[size_t (b)];

    // The band-pass peaks at 1 / k, so scaling it by (_reso - 1) k makes the stage's gain at its
    // centre exactly _reso. With both at 10, k = 0.1 and v1m = 0.9. _q must not be 0.
    const float k = 1.0f / _q;
    const float v1m = (_reso - 1) * k;
    for (int i = 0; i < _nbr_formants; ++i)
    {
        const float fa = _voice_tone_arr[va._set][va._type][i];
        const float fb = _voice_tone_arr[vb._set][vb._type][i];
        // Interpolates linearly in Hz, then transposes and divides by the rate. Halfway between
        // 306 and 417 Hz gives 361.5 Hz before transposition.
        const float f = ((fb - fa) * x + fa) * _transp * _inv_fs;
        const double theta = 3.14159265358979323846 * double (f);
        const float s1 = float (std::sin (theta));
        const float s2 = float (std::sin (2 * theta));
        // Sine form of the usual tan (theta) coefficients: it stays finite as the frequency nears
        // half the sample rate, where the tangent diverges.
        const float nrm = 1.0f / (k * s2 + 2);
        const float g0 = s2 * nrm;
        const float g1 = (-2 * s1 * s1 - k * s2) * nrm;
        const float g2 = 2 * s1 * s1 * nrm;
        for (auto& chn : _chn_arr)
        {
            chn._g0[size_t (i)] = g0;
            chn._g1[size_t (i)] = g1;
            chn._g2[size_t (i)] = g2;
            chn._v1m[size_t (i)] = v1m;
        }
    }
    // Silences the peak of a formant stage that is not in use. The last stage is left out because
    // it is never given coefficients: it keeps the bypass set in do_reset () and only fills the
    // fourth lane.
    for (int i = _nbr_formants; i < _nbr_stages - 1; ++i)
        for (auto& chn : _chn_arr)
            chn._v1m[size_t (i)] = 0;

    const float A = _reso;
    // Level compensation for the peaks. At _reso = 1 the stages are transparent and the gain is 1;
    // with _reso and _q at 10 it is 910 / 2881, about 0.316.
    _out_gain = ((A * _q - _q + 1) * A) / ((3 * A + 2) * (A - 1) * A + 1);
}

void ColorMe::clear_buffers () noexcept
{
    // Only the states are emptied; coefficients and output gain stay valid, so no update_param ()
    // is needed afterwards.
    for (auto& chn : _chn_arr)
        chn.clear_buffers ();
}

} // namespace ziv::pi::colorme
