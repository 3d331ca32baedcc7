// State-variable, ladder and formant filters behind one "Type" control, with the all-pass
// distortion before or after them.
#include "modules/classic/Vorlo_FX_Filter.h"

#include "dsp/processors/colorme/ColorMe.h"
#include "wrappers/KQ_DistApf.h"
#include "wrappers/KQ_MoogLpf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using sorbel::classic::clamp_safe;

namespace
{
// Sends a stereo block through one of three filter engines, with a distortion stage before or
// after it, then blends in the dry signal and applies the on/off fade. filter cuts the call into
// pieces that fit the member buffers, and filter_block picks run_svf, run_ladder or run_formant by
// type. Filter memories, the last settings and the fade level carry over between pieces, so a
// split call continues smoothly. Setting last_cutoff to -1 is how a changed setting or sample rate
// makes run_svf renew its coefficients.
constexpr int kUpdateInterval = 17; // samples between coefficient updates of a swept cutoff
constexpr double kPi = 3.14159265358979323846;

// The cutoff range shift: below 0.5 the cutoff is scaled down, above it lifted.
float shape_cutoff (float x, float t) noexcept
{
    // Example: a cutoff of 0.8 becomes 0.4 at t = 0.25, and 1.3, clamped to 1, at t = 0.75. At t =
    // 0.5 it passes unchanged.
    if (t < 0.5f)
        x = 2.0f * t * x;
    else if (t > 0.5f)
        x = x + 2.0f * (t - 0.5f);
    return clamp_safe (x, 0.0f, 1.0f);
}
}

// Members are built in declaration order, so host has to stay declared before formant, which is
// constructed with it.
Vorlo_FX_Filter::Vorlo_FX_Filter (double sampleRate)
    : sample_rate (sampleRate),
      formant (std::make_unique<ziv::pi::colorme::ColorMe> (host)),
      allpass_distortion (std::make_unique<KQ_DistApf> (sampleRate, sorbel::classic::kMaxBlock)),
      ladder (std::make_unique<KQ_MoogLpf> (sampleRate, sorbel::classic::kMaxBlock))
{
    // No parameter value is ever -1, so the first run_formant call sends all of them.
    formant_cache.fill (-1.0f);
    // The pointers are set once and stay valid because the object cannot be copied; later calls
    // rewrite just the events they point to.
    for (size_t i = 0; i < formant_event_ptrs.size(); ++i)
        formant_event_ptrs[i] = &formant_events[i];
    int latency = 0;
    formant->reset (sample_rate, sorbel::classic::kMaxBlock, latency);
}

// Defined here, where the wrapped processors are complete types, because the unique_ptr members
// need that to delete them.
Vorlo_FX_Filter::~Vorlo_FX_Filter() = default;

void Vorlo_FX_Filter::set_Samplerate (double sampleRate)
{
    if (sampleRate == sample_rate)
        return;
    sample_rate = sampleRate;
    svf_l = svf_r = {};
    last_cutoff = -1.0f; // the coefficients follow the new rate at the next block
    int latency = 0;
    formant->reset (sample_rate, sorbel::classic::kMaxBlock, latency);
    // Forgetting the sent values makes the next formant block pass every parameter to the freshly
    // reset processor.
    formant_cache.fill (-1.0f);
    allpass_distortion->set_Samplerate (sample_rate);
    ladder->set_Samplerate (sample_rate);
}

void Vorlo_FX_Filter::update_coefficients (float shapedCutoff) noexcept
{
    // 20 Hz x 1024^x, kept below the Nyquist frequency at low rates, where tan() would turn over.
    const double fc = std::min (20.0 * std::pow (1024.0, (double) shapedCutoff), 0.49 * sample_rate);
    // Example: a shaped cutoff of 0.5 is 20 x 32 = 640 Hz, and g is about 0.0456 at 44100 Hz. k
    // enters a1 as well, so it must be set before this runs.
    const double g = std::tan (kPi * fc / sample_rate);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    ++updates;
}

void Vorlo_FX_Filter::filter (float* left, float* right, int n, const Controls& c)
{
    // The audio pointers are advanced here, while the streams are advanced by offset inside
    // filter_block. For n of 0 or less the loop does nothing.
    for (int pos = 0; pos < n; pos += sorbel::classic::kMaxBlock)
        filter_block (left + pos, right + pos, std::min (sorbel::classic::kMaxBlock, n - pos), c, pos);
}

void Vorlo_FX_Filter::filter_block (float* left, float* right, int n, const Controls& c, int offset)
{
    const FxStream dry_wet = c.dry_wet.from (offset);
    if (n < 1 || dry_wet.constant_zero())
        return; // a constant dry mix: nothing to do, the fade does not move
    if (! fade.begin (c.on))
        return;

    // The engines work in place, so the dry signal is saved before any stage runs. The fade keeps
    // a copy of its own.
    std::memcpy (dry_l.data(), left, sizeof (float) * (size_t) n);
    std::memcpy (dry_r.data(), right, sizeof (float) * (size_t) n);
    const bool copies = fade.needs_copy (c.on);
    if (copies)
        fade.keep_input (left, right, n);

    const FxStream cutoff = c.cutoff.from (offset);
    const FxStream transpose = c.transpose.from (offset);
    const float reso = clamp_safe (c.reso, 0.0f, 1.0f);
    // The square root spreads the lower range: a reso of 0.25 already gives Q 11.125, and 1 gives
    // 22.
    const float q = std::clamp (0.25f + kQScale * std::sqrt (reso), 0.25f, 22.0f);
    const int type = std::clamp (c.type, 0, kTypes - 1);
    const float t = clamp_safe (transpose.first(), 0.0f, 1.0f);
    if (q != last_q || type != last_type || c.pole3 != last_pole3 || t != last_transpose
        || transpose.per_sample())
    {
        // Without this a constant cutoff would keep coefficients computed for the old Q or
        // transpose. A per-sample transpose lands here for every piece and contributes the piece's
        // first value.
        last_cutoff = -1.0f;
        last_q = q;
        last_type = type;
        last_pole3 = c.pole3;
        last_transpose = t;
    }

    if (c.apf_pre)
        run_allpass_distortion (left, right, n, c, offset);

    if (type <= 2)
    {
        // Set ahead of run_svf because both update_coefficients and the high-pass weight use it.
        // Other types leave it alone, so get_q then reports the last state-variable setting.
        k = 1.0 / (double) q;
        switch (type)
        {
            case 0: m0 = 0.0; m1 = 0.0; m2 = 1.0; break;   // low-pass
            case 1: m0 = 0.0; m1 = 1.0; m2 = 0.0; break;   // band-pass
            default: m0 = 1.0; m1 = -k; m2 = -1.0; break;  // high-pass
        }
        run_svf (left, right, n, cutoff, t);
    }
    else if (type <= 12)
        run_ladder (left, right, n, cutoff, t, reso, type - 3);
    else
        run_formant (left, right, n, c, cutoff, transpose);

    if (! c.apf_pre)
        run_allpass_distortion (left, right, n, c, offset);

    if (dry_wet.per_sample() || dry_wet.first() != 1.0f)
    {
        sorbel::classic::mix_dry_wet (left, dry_l.data(), dry_wet, n);
        sorbel::classic::mix_dry_wet (right, dry_r.data(), dry_wet, n);
    }
    // The fade comes last, so it blends the finished output, dry/wet mix included, with the
    // untouched input.
    if (copies)
        fade.apply (left, right, n, c.on);
}

void Vorlo_FX_Filter::run_svf (float* left, float* right, int n, FxStream cutoff, float transpose) noexcept
{
    const float first = cutoff.first();
    const bool swept = cutoff.per_sample();
    if (first != last_cutoff)
    {
        // A swept cutoff is taken up by the loop below at its first sample.
        if (! swept)
            update_coefficients (shape_cutoff (first, transpose));
        last_cutoff = first;
        // Restarting the count makes a swept cutoff update at samples 0, 17, 34 and 51 of a
        // 64-sample piece. If the next piece starts on the same cutoff value, the count carries on
        // from 13 and the next update falls on its sample 4.
        update_counter = 0;
    }
    const auto step = [this] (Svf& s, double x) {
        // bp and lp both need the old s1 and s2, so they are computed before either state is
        // overwritten. With a constant input the filter settles at s2 = x and d = 0, and the
        // low-pass output equals the input.
        const double d = x - s.s2;
        const double bp = a1 * s.s1 + a2 * d;
        const double lp = s.s2 + a2 * s.s1 + a3 * d;
        s.s1 = 2.0 * bp - s.s1;
        s.s2 = 2.0 * lp - s.s2;
        return m0 * x + m1 * bp + m2 * lp;
    };
    for (int i = 0; i < n; ++i)
    {
        if (swept)
        {
            if (update_counter == 0)
                update_coefficients (shape_cutoff (cutoff.at (i), transpose));
            update_counter = (update_counter + 1) % kUpdateInterval;
        }
        left[i] = (float) step (svf_l, (double) left[i]);
        right[i] = (float) step (svf_r, (double) right[i]);
    }
}

void Vorlo_FX_Filter::run_ladder (float* left, float* right, int n, FxStream cutoff, float transpose,
                                  float reso, int mode)
{
    // A constant cutoff needs a single element, which the ladder reads with stride 0; a swept one
    // fills n elements, at most 64.
    for (int i = 0; i < (cutoff.per_sample() ? n : 1); ++i)
        cutoff_buffer[(size_t) i] = shape_cutoff (cutoff.at (i), transpose);

    // The streams hold pointers to these locals, so they must outlive the filter_MoogLpf call.
    // Resonance is halved: a reso of 0.8 is passed as 0.4.
    const float zero = 0.0f, one = 1.0f, resonance = 0.5f * reso, gain_comp = 0.3f;
    KQ_Stream streams[KQ_MoogLpf::StreamCount];
    streams[KQ_MoogLpf::Variant] = { &zero, 0 };
    streams[KQ_MoogLpf::Cutoff] = { cutoff_buffer.data(), cutoff.per_sample() ? 1L : 0L };
    streams[KQ_MoogLpf::Reso] = { &resonance, 0 };
    streams[KQ_MoogLpf::GainComp] = { &gain_comp, 0 };
    streams[KQ_MoogLpf::SideChainOn] = { &zero, 0 };
    streams[KQ_MoogLpf::SideChainAmp] = { &zero, 0 };
    streams[KQ_MoogLpf::SelfOn] = { &zero, 0 };
    streams[KQ_MoogLpf::SelfAmp] = { &zero, 0 };
    streams[KQ_MoogLpf::SelfLpf] = { &zero, 0 };
    streams[KQ_MoogLpf::EnvTable] = { &one, 0 };
    ladder->filter_MoogLpf (left, right, mode, streams, true, { &one, 0 }, true, n);
}

void Vorlo_FX_Filter::run_formant (float* left, float* right, int n, const Controls& c,
                                   FxStream cutoff, FxStream transpose)
{
    const float r = clamp_safe (c.reso, 0.0f, 1.0f);
    const float resonance = 0.2f + 0.8f * r;
    // Parameters in the processor's order: morph, resonance, selectivity, transpose, formant
    // count, vowel count, then type and set of the four vowels; the cutoff picks vowel 1.
    std::array<float, kFormantParams> values {};
    values[1] = resonance;
    // A reso of 0.5 gives resonance 0.6 and selectivity 0.36. Entries not assigned here stay 0.
    values[2] = resonance * resonance;
    values[3] = clamp_safe (transpose.first(), 0.0f, 1.0f);
    values[4] = c.pole3 ? 1.0f : 0.0f;
    // The cutoff goes in without shape_cutoff, since transpose is a parameter of its own here.
    values[6] = clamp_safe (cutoff.first(), 0.0f, 1.0f);
    int count = 0;
    for (int p = 0; p < kFormantParams; ++p)
    {
        // Swept parameters are sent for every piece even when unchanged, with the first value of
        // the piece; the others only when they differ from the cache. At most one event per
        // parameter fits the array exactly.
        const bool streamed = (p == 3 && transpose.per_sample()) || (p == 6 && cutoff.per_sample());
        if (values[(size_t) p] != formant_cache[(size_t) p] || streamed)
        {
            formant_cache[(size_t) p] = values[(size_t) p];
            formant_events[(size_t) count++] = ziv::piapi::EventTs::make_param (p, values[(size_t) p]);
        }
    }

    // The input is copied because left and right serve as the destination, which keeps source and
    // destination apart.
    std::memcpy (formant_in_l.data(), left, sizeof (float) * (size_t) n);
    std::memcpy (formant_in_r.data(), right, sizeof (float) * (size_t) n);
    const float* src[2] = { formant_in_l.data(), formant_in_r.data() };
    float* dst[2] = { left, right };
    ziv::piapi::ProcInfo info;
    info.dst_arr = dst;
    info.src_arr = src;
    info.nbr_chn_in = 2;
    info.nbr_chn_out = 2;
    info.nbr_spl = n;
    info.evt_arr = formant_event_ptrs.data();
    info.nbr_evt = count;
    formant->process_block (info);
}

void Vorlo_FX_Filter::run_allpass_distortion (float* left, float* right, int n, const Controls& c,
                                              int offset)
{
    const FxStream mix = c.apf_mix.from (offset);
    // A mix stream that was never set has a null pointer, reads as 0 and is skipped here too.
    if (mix.constant_zero())
        return;
    const FxStream gain = c.apf_gain.from (offset);
    const FxStream slew = c.apf_slew.from (offset);
    const float no_oversampling = 0.0f;
    allpass_distortion->filter_DistApf (left, right, gain.data, gain.stride, slew.data, slew.stride,
                                        &no_oversampling, 0, mix.data, mix.stride, true, n);
}
