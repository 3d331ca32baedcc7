// Spectral freeze: four capture slots per channel snapshot the short-time spectrum (magnitude
// and phase advance per hop) and resynthesise it indefinitely, with crystalise, thinning and a
// level stage between resynthesis and the inverse transform.
#include "dsp/processors/sfreeze/SFreeze.h"

#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::sfreeze
{

namespace
{

using Mix = dsp::mix::Fpu;

// Gain of the dry path for a ramp position h in [0, 1].
inline float dry_curve (float h) noexcept
{
    // The clamp matters at the top of the ramp: h = 1 gives 1 - 1 - 1 = -1, whose fourth power
    // would bring the gain back to 0. With it the gain stays at 1 from h of about 0.72 upward. At
    // h = 0.5, u is 0.4375 and the gain about 0.96.
    const float u = std::max (0.0f, 1 - h - h * h * h * h);
    const float u2 = u * u;
    return 1 - u2 * u2;
}

} // namespace

SpectralFreeze::SpectralFreeze (piapi::HostInterface& host)
    : _host (host)
    , _param_proc (_state_set)
{
    auto& ds = _desc.use_desc_set ();
    _state_set.init (piapi::ParamCateg_GLOBAL, ds);
    static_assert (Param_SLOT_FREEZE == 0 && Param_SLOT_GAIN == 1, "slot parameters: switch at 2 s, gain at 2 s + 1");
    _slot_param.init (_state_set, ds, _flag_top);
    _state_set.set_val_nat (ds, Param_XFADE, 0);
    _state_set.set_val_nat (ds, Param_XFADE_GAIN, 0);
    _state_set.set_val_nat (ds, Param_DRY_MODE, 0);
    _state_set.set_val_nat (ds, Param_PHASING, 0);
    _state_set.set_val_nat (ds, Param_CRYST_AMT, 0);
    _state_set.set_val_nat (ds, Param_CRYST_RADIUS, 16);

    // Notifications climb in two steps, from a parameter to its group flag and from there to
    // _flag_top. update_param tests the group flags to redo only the group that changed, and
    // resets _flag_top last.
    _flag_misc.add_observer (_flag_top);
    _flag_cryst.add_observer (_flag_top);
    // Relies on the enum keeping this range contiguous: update_param reads Param_XFADE,
    // Param_XFADE_GAIN, Param_DRY_MODE and Param_PHASING under _flag_misc.
    for (int p = Param_XFADE; p <= Param_PHASING; ++p)
        _state_set.state_at (p).change_flag.add_observer (_flag_misc);
    _state_set.state_at (Param_CRYST_AMT).change_flag.add_observer (_flag_cryst);
    _state_set.state_at (Param_CRYST_RADIUS).change_flag.add_observer (_flag_cryst);

    dsp::mix::Align::setup ();
    dsp::mix::Generic::setup_fpu ();
}

double SpectralFreeze::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int SpectralFreeze::get_thin_period () const noexcept
{
    const float p = _thin_spacing;
    if (p >= 1)
        return 15;
    if (p <= 0)
        return 0;
    // 0.0333333 is half of 1/15, so the floor rounds to the nearest step: 0.45 gives 7.25, hence
    // 7. Small positive spacings below half a step still give 0, which turns thinning off.
    return std::min (15, int (std::floor ((p + 0.0333333f) * 15)));
}

int SpectralFreeze::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    // do_process_block subtracts this once per sample, so a held peak of 1 takes one second to
    // reach 0 at any rate.
    _peak_decay = _inv_fs;
    _len_l2 = _fft_len_l2;
    _len = 1 << _len_l2;
    _nbr_bins = _len / 2;
    _hop_l2_cur = _hop_l2;
    _hop = 1 << _hop_l2;
    _overlap = _len / _hop;
    // A frame is windowed by sin^2 at analysis and again at synthesis. Four overlapping sin^4
    // windows, a quarter frame apart, sum to 1.5. For 4096 points the scale is 1 / 6144.
    _ola_scale = 1.0f / (1.5f * float (_len));
    // Capture and playback stop below this bin. At 44100 Hz, 20000 x 4096 / 44100 = 1857.6 gives
    // 1858; at 32000 Hz the result of 2560 is clamped to 2048.
    _bin_end = std::min (int (std::ceil (20000.0 * _len / sample_freq)), _nbr_bins);

    _fft = std::make_unique<dsp::fft::FFTReal> (_len_l2);
    _fft_len_l2_cur = _len_l2;

    _buf_a.resize (size_t (_len), 0.0f);
    _buf_s.resize (size_t (_len), 0.0f);
    _nbr_cnt.resize (size_t (_nbr_bins), 0);
    _pow_buf.resize (size_t (_nbr_bins + 32), 0.0f);

    _state_set.change_sample_rate (sample_freq);

    for (int c = 0; c < 2; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        const int h = _hop;
        // With blocks shorter than a hop, the counters start apart so that the transforms spread
        // over several blocks. For blocks of 256, channel 0 synthesises after 256 samples and
        // analyses after 1024, while channel 1 analyses after 512 and synthesises after 768. With
        // longer blocks the offsets are all 0.
        const int e = (max_block_size < h) ? c * h / 2 : 0;
        const int m = (max_block_size < h) ? max_block_size : 0;
        chn._ana_hop_start = (h - e % h) % h;
        chn._syn_hop_start = (h - (e + m) % h) % h;
        chn._ana_len = _len;
        chn._ana_buf.resize (size_t (_len), 0.0f);
        chn._ana_mask = _len - 1;
        chn._ana_pos_w &= chn._ana_mask;
        // The ring length must be a power of two because positions wrap with a mask: 4096 + 1023 =
        // 5119 gives 8192.
        int e_len = 1;
        while (e_len < _len + _hop - 1)
            e_len <<= 1;
        chn._syn_len = e_len;
        chn._syn_buf.resize (size_t (e_len), 0.0f);
        chn._syn_mask = e_len - 1;
        chn._syn_pos_r &= chn._syn_mask;
        for (auto& slot : chn._slot_arr)
        {
            slot.bins.resize (size_t (_len), 0.0f);
            // Back to idle before update_param (true) below, which derives the next state from
            // this one and the freeze switch.
            slot.state = 0;
            slot.frame_cnt = 0;
        }
        chn._dry.set_len (_nbr_bins);
    }

    // Window oscillator for sin^2 (pi i / N).
    const double pi = std::numbers::pi;
    // The oscillator turns by pi / N per sample. _win_k equals 2 - 2 cos (pi / N), written with a
    // squared sine so that no digits are lost subtracting nearly equal numbers.
    const double sh = std::sin (pi / (2 * _len));
    _win_k = float (4 * sh * sh);
    _win_c0 = float (std::sin (pi / _len));

    _slot_param.mark_all ();
    update_param (true);
    _param_proc.steady_pending = true;
    // Has to follow the channel loop, since reset_rings copies the hop starts computed there into
    // the running counters.
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

void SpectralFreeze::update_param (bool force)
{
    _slot_param.update (_state_set, force, [this] (int s, bool freeze, float gain) {
        // The normalised gain goes into the make-up sum of do_process_block, while the natural
        // gain below scales playback.
        _slot_gain_nrm[size_t (s)] = float (_state_set.get_val_end_nrm (s * 2 + Param_SLOT_GAIN));
        for (auto& chn : _chn_arr)
        {
            auto& slot = chn._slot_arr[size_t (s)];
            slot.state = SlotParams::next_state (slot.state, freeze);
            slot.gain = gain;
        }
    });
    if (force || _flag_misc.get_state ())
    {
        _flag_misc.reset ();
        // Member and parameter names differ here: Param_XFADE_GAIN drives the thinning spacing,
        // Param_XFADE its amount, Param_PHASING the level target (squared, so 0.5 becomes 0.25)
        // and Param_DRY_MODE the automatic level, which is on for choice 2 only.
        _thin_spacing = float (_state_set.get_val_end_nrm (Param_XFADE_GAIN));
        const float v = float (_state_set.get_val_end_nrm (Param_PHASING));
        _lvl_target = v * v;
        _thin_amount = float (_state_set.get_val_end_nrm (Param_XFADE));
        _auto_lvl_flag = (std::lrint (_state_set.target_nat (Param_DRY_MODE)) == 2);
    }
    if (force || _flag_cryst.get_state ())
    {
        _flag_cryst.reset ();
        _cryst_amt = float (_state_set.block_end_nat (Param_CRYST_AMT));
        _cryst_radius = int (std::lrint (_state_set.target_nat (Param_CRYST_RADIUS)));
        _cryst_nrm = float (_state_set.get_val_end_nrm (Param_CRYST_AMT));
    }
    _flag_top.reset ();
}

void SpectralFreeze::reset_rings (Channel& chn) noexcept
{
    std::fill (chn._ana_buf.begin (), chn._ana_buf.end (), 0.0f);
    std::fill (chn._syn_buf.begin (), chn._syn_buf.end (), 0.0f);
    chn._ana_pos_w = 0;
    chn._syn_pos_r = 0;
    // The counters return to their staggered starts and not to 0, which keeps the transforms of
    // the two channels spread out.
    chn._ana_hop_cnt = chn._ana_hop_start;
    chn._syn_hop_cnt = chn._syn_hop_start;
    chn._ana_frame_beg = 0;
}

// Slots keep their state, bins and frame count, so a playing freeze carries on from its current
// phase once the rings are emptied.
void SpectralFreeze::clear_buffers ()
{
    for (auto& chn : _chn_arr)
    {
        reset_rings (chn);
        chn._dry.settle (chn._dry.get_target ());
    }
}

void SpectralFreeze::clear_captures () noexcept
{
    for (auto& chn : _chn_arr)
    {
        reset_rings (chn);
        chn._dry.settle (chn._dry.get_target ());
        for (auto& slot : chn._slot_arr)
        {
            slot.state = 0;
            slot.frame_cnt = 0;
            std::fill (slot.bins.begin (), slot.bins.end (), 0.0f);
        }
    }
    std::fill (_buf_a.begin (), _buf_a.end (), 0.0f);
    std::fill (_buf_s.begin (), _buf_s.end (), 0.0f);
    std::fill (_pow_buf.begin (), _pow_buf.end (), 0.0f);
    _peak = 0;
}

void SpectralFreeze::set_all_bins_from_master (const std::vector<float>* /*unused*/, const SpectralFreeze* master,
                                               int s) noexcept
{
    std::fill (_buf_s.begin (), _buf_s.end (), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        reset_rings (chn);
        auto& dst = chn._slot_arr[size_t (s)];
        const auto& src = master->_chn_arr[size_t (c)]._slot_arr[size_t (s)];
        dst.state = src.state;
        // The frame count travels with the bins because synthesise_playback multiplies the phase
        // advance by it; without it the copy would play at another phase.
        dst.frame_cnt = src.frame_cnt;
        dst.gain = src.gain;
        const size_t n = std::min (dst.bins.size (), src.bins.size ());
        std::copy_n (src.bins.begin (), n, dst.bins.begin ());
    }
}

// Multiplies buf by sin^2 (pi i / N) from the recursive sine oscillator.
void SpectralFreeze::compute_window (float* buf) noexcept
{
    float s = 0;
    float c = _win_c0;
    for (int i = 0; i < _len; ++i)
    {
        buf[i] *= s * s;
        // s must be updated before c, and c from the new s. Using the old s would make the
        // amplitude grow along the frame. The recurrence restarts at 0 for each frame, so rounding
        // errors don't carry over.
        s += c;
        c -= _win_k * s;
    }
}

void SpectralFreeze::analyse_frame (Channel& chn) noexcept
{
    // The spectrum of a frame only serves slots that are capturing.
    if (std::none_of (chn._slot_arr.begin (), chn._slot_arr.end (), [] (const Slot& s) { return s.state == 1 || s.state == 2; }))
        return;
    const int n = _len;
    const int h = _nbr_bins;
    for (int i = 0; i < n; ++i)
        _buf_a[size_t (i)] = chn._ana_buf[size_t ((chn._ana_frame_beg + i) & chn._ana_mask)];
    compute_window (_buf_a.data ());
    _fft->do_fft (_buf_s.data (), _buf_a.data ());
    const float* sp = _buf_s.data ();

    for (auto& slot : chn._slot_arr)
    {
        // The else-if chain lets a slot take one step per frame. If a slot went through states 1
        // and 2 on the same spectrum, every phase advance would come out as 0.
        if (slot.state == 2)
        {
            // One hop after the first frame: magnitudes and phase advances.
            for (int k = 1; k < _bin_end; ++k)
            {
                const float xr = sp[k];
                const float xi = sp[h + k];
                const float pr = slot.bins[size_t (k)];
                const float pi = slot.bins[size_t (h + k)];
                // d and q are the real and imaginary parts of the new bin times the conjugate of
                // the stored one, so their angle is the phase gained over one hop.
                const float d = xr * pr + xi * pi;
                const float q = xi * pr - xr * pi;
                // The small offset keeps the divisions below away from 0 / 0 when both d and q are
                // 0.
                const float y = std::fabs (q) + 1e-10f;
                float r;
                float base;
                if (d >= 0)
                {
                    r = (d - y) / (d + y);
                    base = 0.7853982f;
                }
                else
                {
                    r = (d + y) / (y - d);
                    base = 2.3561945f;
                }
                float angle = (0.18208f * r * r - 0.96747816f) * r + base;
                if (q < 0)
                    angle = -angle;
                // The bins change meaning here: the unit vector stored in state 1 gives way to a
                // magnitude in the lower half and a phase advance in turns in the upper half. A
                // quarter turn, 1.5708, is stored as 0.25.
                slot.bins[size_t (k)] = std::sqrt (xr * xr + xi * xi);
                slot.bins[size_t (h + k)] = angle * 0.15915494f;
            }
            slot.state = 3;
            slot.frame_cnt = 1;
        }
        else if (slot.state == 1)
        {
            for (int k = 1; k < _bin_end; ++k)
            {
                const float xr = sp[k];
                const float xi = sp[h + k];
                const float m2 = xr * xr + xi * xi;
                // Only the phase of the first frame is needed, hence the unit length. A nearly
                // silent bin gets phase 0 instead of a division by almost nothing.
                if (m2 > 1e-9f)
                {
                    const float inv = 1.0f / std::sqrt (m2);
                    slot.bins[size_t (k)] = xr * inv;
                    slot.bins[size_t (h + k)] = xi * inv;
                }
                else
                {
                    slot.bins[size_t (k)] = 1;
                    slot.bins[size_t (h + k)] = 0;
                }
            }
            slot.state = 2;
        }
    }
}

void SpectralFreeze::synthesise_playback (Slot& slot, float gain) noexcept
{
    // Counted before the gain test, so a slot turned down to silence keeps its phase moving and
    // comes back where it would have been.
    ++slot.frame_cnt;
    if (gain < 1e-6f)
        return;
    const int h = _nbr_bins;
    const float g = gain * _ola_scale;
    const float n = float (slot.frame_cnt);
    float* sp = _buf_s.data ();
    for (int k = 1; k < _bin_end; ++k)
    {
        // Phase in turns. The half turn per bin shifts the frame by half its length, which puts
        // the energy of bins in phase at the middle, where the window peaks.
        float o = 0.5f * float (k) + n * slot.bins[size_t (h + k)];
        o -= std::nearbyint (o);
        // Cosine taken as a sine a quarter turn ahead, wrapped to stay within half a turn: o = 0.4
        // gives r = -0.35, and both yield about -0.809.
        const float r = (o <= 0.25f) ? o + 0.25f : o - 0.75f;
        const float m = slot.bins[size_t (k)] * g;
        sp[k] += m * fstb::Approx::sin_2pi (r);
        sp[h + k] += m * fstb::Approx::sin_2pi (o);
    }
}

void SpectralFreeze::crystalise () noexcept
{
    const int h = _nbr_bins;
    const int pad = 16;
    float* sp = _buf_s.data ();
    float* pw = _pow_buf.data ();
    std::fill (_pow_buf.begin (), _pow_buf.end (), 0.0f);
    // pw[pad + k - 1] holds bin k; 16 zeros below bin 1 and above bin_end - 1.
    for (int k = 1; k < _bin_end; ++k)
        pw[pad + k - 1] = sp[k] * sp[k] + sp[h + k] * sp[h + k];
    const int rad = _cryst_radius;
    for (int k = 1; k < _bin_end; ++k)
    {
        const float p = pw[pad + k - 1];
        int up = 0;
        // Counts neighbours that are no louder, up to the first louder one or the radius. A peak
        // that dominates its surroundings reaches 2 x rad in total; the zero padding lets the edge
        // bins count beyond the spectrum.
        while (up < rad && pw[pad + k - 1 + up + 1] <= p)
            ++up;
        int down = 0;
        while (down < rad && pw[pad + k - 1 - down - 1] <= p)
            ++down;
        _nbr_cnt[size_t (k)] = up + down;
    }
    const float a = _cryst_amt;
    // Number of quieter neighbours a bin needs to pass untouched. Amount 0.5 and radius 16 give
    // 0.34375 x 33 = 11.34: a count of 12 passes and a count of 9 is removed. At amount 1 the
    // threshold is 33, so even a full peak with 32 is halved.
    const float t = a * (0.625f * a + 0.375f) * float (2 * rad + 1);
    for (int k = 1; k < _bin_end; ++k)
    {
        const float cnt = float (_nbr_cnt[size_t (k)]);
        if (cnt < t)
        {
            const float u = (t - cnt) * 0.5f;
            // Smooth step over two counts, which avoids a hard switch between kept and removed
            // bins.
            const float f = (u < 1) ? 1 - (3 - 2 * u) * u * u : 0.0f;
            sp[k] *= f;
            sp[h + k] *= f;
        }
    }
}

void SpectralFreeze::synthesise_frame (Channel& chn) noexcept
{
    if (_output_unused)
    {
        // Nobody listens: only the playing slots' frame counts move on, as playback moves them.
        for (auto& slot : chn._slot_arr)
            if (slot.state == 3)
                ++slot.frame_cnt;
        chn._dry.change_target (0);
        return;
    }
    const int h = _nbr_bins;
    float* sp = _buf_s.data ();
    std::fill (_buf_s.begin (), _buf_s.end (), 0.0f);
    for (auto& slot : chn._slot_arr)
        if (slot.state == 3)
            synthesise_playback (slot, slot.gain);

    if (_cryst_amt >= 0.001f)
        crystalise ();

    float sum = 0;
    for (int k = 1; k < h; ++k)
        sum += sp[k];
    // An empty spectrum sums to 0, and thinning and levelling are then skipped as long as the
    // input peak has not decayed to 0.
    if (! (_peak != 0 && sum == 0))
    {
        const int per = get_thin_period ();
        if (_thin_amount > 0 && per >= 1)
        {
            const float att = (1 - _thin_amount) * (1 - _thin_amount);
            // Keeps one bin in per + 2 and attenuates the others: a period of 6 keeps bins 1, 9,
            // 17 and so on. An amount of 0.5 scales the rest by 0.25.
            for (int k = 1; k <= h - 2; ++k)
                if ((k - 1) % (per + 2) != 0)
                {
                    sp[k] *= att;
                    sp[h + k] *= att;
                }
        }
        float g = 1;
        bool apply = false;
        if (_auto_lvl_flag)
        {
            double acc = 0;
            for (int k = 1; k < h; ++k)
                acc += double (sp[k]) * sp[k] + double (sp[h + k]) * sp[h + k];
            const float rms = float (std::sqrt (acc / (h - 1)));
            // An empty spectrum can get here once _peak is 0, hence the test before dividing. With
            // a target of 1 and an rms of 0.0035 the gain is 2; the cap below stops near silence
            // from being blown up.
            g = (rms != 0) ? 0.007f * _lvl_target / rms : 1.0f;
            g = std::min (g, 160.0f);
            apply = true;
        }
        else if (_makeup > 1)
        {
            g = _makeup;
            apply = true;
        }
        if (apply)
            for (int k = 1; k < h; ++k)
            {
                sp[k] *= g;
                sp[h + k] *= g;
            }
    }

    _fft->do_ifft (sp, _buf_a.data ());
    compute_window (_buf_a.data ());
    // Overlap-add starts at the read position, so the first sample of this frame is the next one
    // sent out.
    for (int i = 0; i < _len; ++i)
        chn._syn_buf[size_t ((chn._syn_pos_r + i) & chn._syn_mask)] += _buf_a[size_t (i)];

    chn._dry.change_target (0);
}

void SpectralFreeze::do_process_block (piapi::ProcInfo& proc)
{
    const int nbr_spl = proc.nbr_spl;
    const float* in0 = proc.src_arr[0];
    // Looks at two samples of channel 0 only, and needs a block of at least one sample.
    // synthesise_frame merely tests _peak against 0.
    _peak = std::max ({ _peak, std::fabs (in0[0]), std::fabs (in0[nbr_spl - 1]) });

    _param_proc.handle_msg (proc);
    _state_set.process_block (nbr_spl);
    update_param (false);
    if (_param_proc.is_full_reset ())
        clear_buffers ();

    float gsum = 0;
    for (float g : _slot_gain_nrm)
        gsum += g;
    // Used when the automatic level is off. A crystalise amount of 0.75 and a gain sum of 1 give
    // 1.5 x 2 / 1 = 3. The clamp on the sum bounds the division when all gains are 0.
    _makeup = std::clamp (2 * _cryst_nrm, 1.0f, 2.0f) * 2 / std::clamp (gsum, 0.5f, 2.0f);
    const int per = get_thin_period ();
    if (_thin_amount > 0 && per >= 1)
        _makeup *= 1 + 0.15f * _thin_amount * float (per);

    const int nbr_chn = std::min ({ int (proc.nbr_chn_in), int (proc.nbr_chn_out), 2 });
    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        const float* src = proc.src_arr[c];
        float* dst = proc.dst_arr[c];
        int pos = 0;
        while (pos < nbr_spl)
        {
            // Each chunk ends at the nearest hop boundary or at the block end, so frames start on
            // the exact sample whatever the block size. Both counters stay below _hop, which makes
            // len at least 1 and the loop finish.
            const int len = std::min ({ nbr_spl - pos, _hop - chn._ana_hop_cnt, _hop - chn._syn_hop_cnt });

            for (int i = 0; i < len; ++i)
                chn._ana_buf[size_t ((chn._ana_pos_w + i) & chn._ana_mask)] = src[pos + i];
            chn._ana_pos_w = (chn._ana_pos_w + len) & chn._ana_mask;
            chn._ana_hop_cnt += len;
            const bool ana_flag = (chn._ana_hop_cnt >= _hop);
            if (ana_flag)
            {
                chn._ana_hop_cnt = 0;
                // The ring is exactly one frame long, so the masked result is the write position
                // itself, where the oldest sample lies.
                chn._ana_frame_beg = (chn._ana_pos_w - _len) & chn._ana_mask;
            }

            for (int i = 0; i < len; ++i)
            {
                float& cell = chn._syn_buf[size_t ((chn._syn_pos_r + i) & chn._syn_mask)];
                dst[pos + i] = cell;
                // Zeroed once read, because synthesise_frame adds into the ring and would
                // otherwise pile up on old output.
                cell = 0;
            }
            chn._syn_pos_r = (chn._syn_pos_r + len) & chn._syn_mask;
            const bool syn_flag = (chn._syn_hop_cnt + len >= _hop);
            chn._syn_hop_cnt = syn_flag ? 0 : chn._syn_hop_cnt + len;

            // Analysis goes first, so a slot that completes its capture on this sample is already
            // heard in a synthesis frame due at the same time. Both calls reuse _buf_a and _buf_s,
            // so neither may rely on what the other left.
            if (ana_flag)
                analyse_frame (chn);
            if (syn_flag)
                synthesise_frame (chn);

            chn._dry.advance (len);
            Mix::mix_1_1_vlrauto (dst + pos, src + pos, len, dry_curve (chn._dry.get_beg ()), dry_curve (chn._dry.get_cur ()));
            pos += len;
        }
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, nbr_spl);
    _peak = std::max (0.0f, _peak - float (nbr_spl) * _peak_decay);
}

} // namespace ziv::pi::sfreeze
