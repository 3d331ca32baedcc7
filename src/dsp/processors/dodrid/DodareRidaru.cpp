// Time-domain freeze: four capture slots per channel each take a Hann-windowed grain of the input
// and play it convolved with velvet noise, held at the grain's RMS level; crossfade gain and a
// dry path that mixes, cuts while a slot plays, or mutes.
#include "dsp/processors/dodrid/DodareRidaru.h"

#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/processors/cdsp/ProcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ziv::pi::dodrid
{

namespace
{

using Mix = dsp::mix::Fpu;

// Step in samples for the ring read-out, the level follower's gain update and the dry ramp. The +
// 62 in both ring size computations is derived from this value (chunk_len - 2), so they have to
// change together.
constexpr int chunk_len = 64;

// Maps the linear dry ramp to a gain with a soft landing at full level: 0 gives 0, 0.4 gives 0.75,
// and from 0.8 upwards the gain is 1. A falling ramp thus holds full level for its first fifth.
inline float dry_curve (float h) noexcept
{
    const float u = std::max (0.0f, 1 - 1.25f * h);
    return 1 - u * u;
}

} // namespace

// Stateless bit mixer that turns a sample counter into noise. Xor-shifts and odd multiplications
// are both reversible, so distinct counters give distinct results. hash (0) is 0, which passes any
// threshold: a counter restarted at 0 yields a positive impulse on its first sample.
uint32_t DodareRidaru::hash (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Expects d >= 0. The correction is built on q, which vanishes at both ends, so the curve keeps
// exactly 1 at d = 0 and reaches 0 at d = 1. Halfway, q = 0.25 and the result is about 0.838, or
// about 0.70 once the caller has squared it.
float DodareRidaru::xfade_shape (float d) noexcept
{
    if (d >= 1)
        return 0;
    const float q = d * (1 - d);
    return (1 - d) + q * (0.975f + 1.51f * q);
}

DodareRidaru::DodareRidaru (piapi::HostInterface& host)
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
    _state_set.set_val_nat (ds, Param_GRAIN_SIZE, 0.25);
    _state_set.set_val_nat (ds, Param_DENSITY, 32);

    // Changes climb from a parameter to _flag_misc and on to _flag_top. The loop relies on the
    // enum values from Param_XFADE to Param_DENSITY being contiguous; a parameter placed outside
    // that range would not trigger the second half of update_param.
    _flag_misc.add_observer (_flag_top);
    for (int p = Param_XFADE; p <= Param_DENSITY; ++p)
        _state_set.state_at (p).change_flag.add_observer (_flag_misc);

    dsp::mix::Align::setup ();
    dsp::mix::Generic::setup_fpu ();
}

double DodareRidaru::do_get_param_val (piapi::ParamCateg /*categ*/, int index, int /*note_id*/) const
{
    return _state_set.get_val_tgt_nrm (index);
}

int DodareRidaru::do_reset (double sample_freq, int max_block_size, int& latency)
{
    latency = 0;
    _sample_freq = float (sample_freq);
    _inv_fs = 1.0f / _sample_freq;
    _state_set.change_sample_rate (sample_freq);
    // Longest grain, matching the 0.5 s upper bound of Param_GRAIN_SIZE. The history length is
    // rounded up to a power of two so that positions wrap with a mask: 44100 Hz gives 22050
    // samples and a history of 32768.
    const int g_len = int (std::ceil (0.5 * sample_freq));
    int h_len = 1;
    while (h_len < g_len)
        h_len <<= 1;
    // An impulse may sit up to 63 samples into a chunk, so its grain ends at most g_len + 62
    // samples after the read position. The ring must be longer than that, or the tail would wrap
    // onto samples about to be read.
    int r_len = 1;
    while (r_len <= g_len + 62)
        r_len <<= 1;
    // Shared scratch: capture_slot builds a grain in it and synthesise_slot renders a block in it,
    // so it takes the larger of the two sizes. Neither may expect its content to survive a call of
    // the other.
    _buf_work.resize (size_t (std::max (g_len, (max_block_size + 3) & ~3)), 0.0f);
    const float coef = std::min (1.0f, 1.0f / (0.03f * _sample_freq + 0.501f));
    for (auto& chn : _chn_arr)
    {
        chn._hist.resize (size_t (h_len), 0.0f);
        chn._hist_mask = h_len - 1;
        chn._hist_pos_w = 0;
        for (auto& slot : chn._slot_arr)
        {
            slot.state = 0;
            slot.grain_rms = 0;
            // Just reserved here: capture_slot later sets the real sizes from the audio path, and
            // this capacity lets it do so without allocating.
            slot.ring.reserve (size_t (r_len));
            slot.grain.reserve (size_t (g_len));
            slot.flw_fs = _sample_freq;
            slot.flw_t_atk = 0.03f;
            slot.flw_t_rls = 0.03f;
            slot.flw_c_atk = coef;
            slot.flw_c_rls = coef;
        }
    }
    // Marks the slot parameters as changed before the forced update, so that freeze switches
    // already on are replayed into the slots whose state was just set to idle.
    _slot_param.mark_all ();
    update_param (true);
    _param_proc.steady_pending = true;
    clear_buffers ();
    _state = State_ACTIVE;
    return 0;
}

// Turns the density into a per-sample impulse probability scaled to 32 bits. A density of 32 with
// a grain of 11025 samples gives 12466118, or 32 impulses per grain length on average. An empty
// grain leaves the threshold untouched; capture_slot calls this again once the grain exists.
void DodareRidaru::update_threshold (Slot& slot) noexcept
{
    const int l = int (slot.grain.size ());
    if (l <= 0)
        return;
    // The cap at 2^32 - 1 keeps the cast in range when the density reaches the grain length. The
    // low bit is cleared because synthesise_slot uses the low bit of the hash as the sign.
    const double t = std::floor (std::min (4294967296.0, double (slot.density) / l * 4294967296.0 + 0.5));
    slot.imp_thr = uint32_t (std::min (t, 4294967295.0)) & ~uint32_t (1);
}

// Works in two halves: slot switches and gains go through _slot_param, the other parameters are
// recomputed together when one of them has changed. With force, both halves run whatever the flags
// say.
void DodareRidaru::update_param (bool force)
{
    _slot_param.update (_state_set, force, [this] (int s, bool freeze, float gain) {
        for (auto& chn : _chn_arr)
        {
            auto& slot = chn._slot_arr[size_t (s)];
            // This merely moves the state on; the capture itself waits for do_process_block, which
            // first needs the current block in the history.
            slot.state = SlotParams::next_state (slot.state, freeze);
            slot.gain = gain;
        }
    });
    if (force || _flag_misc.get_state ())
    {
        _flag_misc.reset ();
        _xfade_pos = float (_state_set.block_end_nat (Param_XFADE));
        _xfade_gain = float (_state_set.block_end_nat (Param_XFADE_GAIN));
        _dry_mode = int (std::lrint (_state_set.target_nat (Param_DRY_MODE)));
        _grain_len = std::max (1, int (std::lrint (_state_set.block_end_nat (Param_GRAIN_SIZE) * _sample_freq)));
        const float dens = float (_state_set.block_end_nat (Param_DENSITY));
        _win_len = _grain_len;
        // Constants of the sine recurrence in capture_slot, with a = pi / _win_len: _win_k is 4
        // sin^2 (a / 2), equal to 2 - 2 cos (a), and _win_c0 is the first increment, sin (a).
        const double sh = std::sin (std::numbers::pi / (2 * _win_len));
        _win_k = float (4 * sh * sh);
        _win_c0 = float (std::sin (std::numbers::pi / _win_len));
        // The dry path fades over half a grain, rounded up: 11025 samples give 5513.
        const int ramp_len = (_grain_len + 1) / 2;
        for (auto& chn : _chn_arr)
        {
            for (auto& slot : chn._slot_arr)
            {
                slot.density = dens;
                // Uses the length of the grain the slot already holds, not _grain_len: a new grain
                // size affects later captures, while a playing slot keeps its grain and just
                // follows the density.
                update_threshold (slot);
            }
            chn._dry.set_len (ramp_len);
        }
    }
    _flag_top.reset ();
}

// Drops the sounding tails but keeps each slot's state, grain and threshold, so a frozen slot goes
// on playing. Its noise sequence restarts from counter 0 and its gain ramps up from 0 over the
// first chunk.
void DodareRidaru::clear_buffers ()
{
    for (auto& chn : _chn_arr)
    {
        for (auto& slot : chn._slot_arr)
        {
            slot.flw_pow = 0;
            slot.imp_cnt = 0;
            slot.ring_pos_r = 0;
            std::fill (slot.ring.begin (), slot.ring.end (), 0.0f);
            slot.gain_prev = 0;
        }
        chn._dry.settle (chn._dry.get_target ());
    }
}

void DodareRidaru::capture_slot (Slot& slot, int c, int n) noexcept
{
    auto& chn = _chn_arr[size_t (c)];
    const int len = _grain_len;
    float* w = _buf_work.data ();
    // The write position moves on after all channels are done, so here it still points at the
    // start of the current block.
    const int end = chn._hist_pos_w + n; // one past the block's last sample
    double acc = 0;
    for (int i = 0; i < len; ++i)
    {
        // The mask also wraps negative indices: with a history of 32768, index -10925 becomes
        // 21843.
        const float x = chn._hist[size_t ((end - len + i) & chn._hist_mask)];
        w[i] = x;
        acc += double (x) * x;
    }
    // Measured before the window is applied, so the target level is that of the raw input.
    slot.grain_rms = float (std::sqrt (acc / len));
    float s = 0;
    float co = _win_c0;
    // Here s runs through sin (pi i / len) without a sine call per sample, and its square is the
    // Hann window. For len = 4 the weights are 0, 0.5, 1, 0.5.
    for (int i = 0; i < len; ++i)
    {
        w[i] *= s * s;
        s += co;
        co -= _win_k * s;
    }
    // An unchanged length means the ring is already big enough. Otherwise it can grow but does not
    // shrink, since it may still hold tails of the previous, longer grain.
    if (len != int (slot.grain.size ()))
    {
        int need = 1;
        while (need <= len + 62)
            need <<= 1;
        if (slot.ring_len < need)
        {
            // Pending content keeps its order from the read position on; the new room is zero.
            std::rotate (slot.ring.begin (), slot.ring.begin () + slot.ring_pos_r, slot.ring.end ());
            slot.ring.resize (size_t (need), 0.0f);
            slot.ring_len = need;
            slot.ring_mask = need - 1;
            slot.ring_pos_r = 0;
        }
    }
    slot.grain.assign (w, w + len);
    update_threshold (slot);
}

void DodareRidaru::synthesise_slot (Slot& slot, float* out, bool add, float gain, int n) noexcept
{
    float* w = _buf_work.data ();
    const int glen = int (slot.grain.size ());
    const float* grain = slot.grain.data ();
    float* ring = slot.ring.data ();
    const int rlen = slot.ring_len;
    const int rmask = slot.ring_mask;

    // Velvet-noise convolution: the impulses of a chunk are placed before the chunk is taken out,
    // so every grain starts at its impulse.
    int pos = 0;
    while (pos < n)
    {
        // Also bounded by the distance to the end of the ring, so the copy and the clearing below
        // work on one contiguous run.
        const int m = std::min ({ n - pos, chunk_len, rlen - slot.ring_pos_r });
        const int beg = slot.ring_pos_r;
        for (int o = 0; o < m; ++o)
        {
            const uint32_t h = hash (slot.imp_cnt);
            ++slot.imp_cnt;
            if (h <= slot.imp_thr)
            {
                const int p0 = beg + o;
                // The grain is added in two runs, up to the end of the ring and then wrapped, so
                // that the main loop needs no mask.
                const int first = std::min (glen, rlen - p0);
                float* dst = ring + p0;
                if ((h & 1) == 0)
                {
                    for (int i = 0; i < first; ++i)
                        dst[i] += grain[i];
                    for (int i = first; i < glen; ++i)
                        ring[(p0 + i) & rmask] += grain[i];
                }
                else
                {
                    for (int i = 0; i < first; ++i)
                        dst[i] -= grain[i];
                    for (int i = first; i < glen; ++i)
                        ring[(p0 + i) & rmask] -= grain[i];
                }
            }
        }
        std::copy_n (ring + beg, m, w + pos);
        // Samples are zeroed once read, because the same cells come round again as room for future
        // grains.
        std::fill_n (ring + beg, m, 0.0f);
        slot.ring_pos_r = (beg + m) & rmask;
        pos += m;
    }

    // Level follower: the output is held at the grain's RMS.
    for (pos = 0; pos < n; pos += chunk_len)
    {
        const int m = std::min (chunk_len, n - pos);
        float e = slot.flw_pow;
        for (int i = 0; i < m; ++i)
        {
            const float x = w[pos + i];
            // One-pole follower of the power (the squared signal), with separate coefficients for
            // rising and falling.
            const float d = x * x - e;
            e += d * ((d >= 0) ? slot.flw_c_atk : slot.flw_c_rls);
        }
        slot.flw_pow = e;
        // Ratio of wanted to measured level. The small constant avoids a division by zero on
        // silence, and the limit of 16 keeps the gain bounded while the follower is still near 0.
        // A grain of RMS 0 gives a gain of 0.
        const float tgt = std::min (16.0f, slot.grain_rms / (std::sqrt (e) + 1e-9f)) * gain;
        if (add)
            Mix::mix_1_1_vlrauto (out + pos, w + pos, m, slot.gain_prev, tgt);
        else
            Mix::copy_1_1_vlrauto (out + pos, w + pos, m, slot.gain_prev, tgt);
        slot.gain_prev = tgt;
    }
}

// The order matters: messages, then parameter states, then update_param, then a possible clear. In
// each channel the input enters the history before any capture, so a grain ends with the newest
// sample of this block.
void DodareRidaru::do_process_block (piapi::ProcInfo& proc)
{
    const int n = proc.nbr_spl;
    _param_proc.handle_msg (proc);
    _state_set.process_block (n);
    update_param (false);
    if (_param_proc.is_full_reset ())
        clear_buffers ();

    const int nbr_chn = std::min ({ int (proc.nbr_chn_in), int (proc.nbr_chn_out), 2 });
    for (int c = 0; c < nbr_chn; ++c)
    {
        auto& chn = _chn_arr[size_t (c)];
        const float* src = proc.src_arr[c];
        float* dst = proc.dst_arr[c];
        for (int i = 0; i < n; ++i)
            chn._hist[size_t ((chn._hist_pos_w + i) & chn._hist_mask)] = src[i];

        for (auto& slot : chn._slot_arr)
            if (slot.state == 1)
            {
                capture_slot (slot, c, n);
                // Set right after the capture, so the slot already plays in the same block.
                slot.state = 2;
            }

        bool first = true;
        for (int s = 0; s < _nbr_slots; ++s)
        {
            auto& slot = chn._slot_arr[size_t (s)];
            if (slot.state != 2)
                continue;
            // The crossfade is circular: positions 0 and 4 both fall on slot 0. At 3.75, slot 0 is
            // at distance 0.25 and slot 3 at 0.75.
            const float d = std::min (std::fabs (_xfade_pos - float (s)), std::fabs (_xfade_pos - float (s + 4)));
            const float k = xfade_shape (d);
            // The crossfade adds to the slot's own gain; with a crossfade gain of 0 the position
            // has no effect.
            const float g = slot.gain + k * k * _xfade_gain;
            synthesise_slot (slot, dst, ! first, g, n);
            first = false;
        }
        // The first playing slot overwrites the output and the others add to it. With none
        // playing, the output has to be cleared before the dry signal is mixed in.
        if (first)
            std::fill_n (dst, n, 0.0f);

        const float tgt = (_dry_mode == 2 || (_dry_mode == 1 && ! first)) ? 0.0f : 1.0f;
        chn._dry.change_target (tgt);
        for (int pos = 0; pos < n; pos += chunk_len)
        {
            const int m = std::min (chunk_len, n - pos);
            chn._dry.advance (m);
            Mix::mix_1_1_vlrauto (dst + pos, src + pos, m, dry_curve (chn._dry.get_beg ()), dry_curve (chn._dry.get_cur ()));
        }
    }
    cdsp::copy_to_extra_outputs (proc, nbr_chn, n);
    // Moved once per block for both channels, after the loop, because capture_slot counts from the
    // old position.
    for (auto& chn : _chn_arr)
        chn._hist_pos_w = (chn._hist_pos_w + n) & chn._hist_mask;
}

} // namespace ziv::pi::dodrid
