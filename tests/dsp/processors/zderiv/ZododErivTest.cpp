// Tuned comb bank: descriptor, comb values from note and duration, the ringing pitch and decay,
// polarity, the voice gain ramp, silence when every voice is off, note glides, the RMS limit of a
// self-oscillating comb and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/support/ProcDriver.h"
#include "dsp/processors/zderiv/ZododEriv.h"

#include <gtest/gtest.h>

using namespace ziv::pi::zderiv;
using ziv::test::Sig;

namespace
{

// Checks a bank of eight tuned combs, first through the values each voice derives from note,
// tuning, duration and polarity, then through the sound itself. The fixture adds voice-relative
// parameter access, a click response and a steady sine gain to the common host fixture. New
// settings take effect when a block is processed, so tests run audio before they read a voice.
// Comparisons use two fixtures with the same history, or a new fixture per case, so that glides
// from earlier settings do not mix in.
constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<ZododEriv, ZododErivDesc>
{
    Fixture () : ProcFixture (2, 2, fs) {}
    // Turns a voice number and a per-voice parameter into the index in the single global list.
    void set_v (int v, int p, double nat) { set (ZododErivDesc::voice_param (v, p), nat); }
    Sig impulse_response (int len)
    {
        Sig x (size_t (len), 0.0f);
        x[0] = 1;
        // The clear removes what earlier runs left ringing, so the response belongs to this click
        // alone.
        _run.request_clear ();
        return _run.run_mono_first (x);
    }
    // The default amplitude is small against the limiter level of about 0.125 tested below, so the
    // gain is that of the comb itself.
    double gain_at (double f, double amp = 0.01)
    {
        return ziv::test::steady_gain (_run, f, fs, amp, 44100);
    }
};

} // namespace

TEST (ZododEriv, Descriptor)
{
    ZododErivDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "zododeriv");
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 46);
    const auto& note = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, ZododErivDesc::voice_param (0, ParamVoice_NOTE));
    // The argument is the room in characters: 3 yields the short form, while 100 further down
    // yields the full name.
    EXPECT_EQ (note.get_name (3), "V0N");
    EXPECT_NE (note.conv_nat_to_str (48, 0).find ("C4"), std::string::npos);
    const auto& pol7 = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, ZododErivDesc::voice_param (7, ParamVoice_POLARITY));
    EXPECT_EQ (pol7.get_name (100), "Voice 7 polarity");
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_DURATION).get_categ (), 1);
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_FLT_FREQ).get_categ (), 3);
    const auto& dur = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_DURATION);
    EXPECT_NEAR (dur.conv_nrm_to_nat (0), 0.01, 1e-9);
    EXPECT_NEAR (dur.conv_nrm_to_nat (1), 100, 1e-6);
}

TEST (ZododEriv, CombValues)
{
    // A value of -1 in fdbk or in_gain means that it is not checked. The negative feedback in the
    // table is about -0.974, so it does not clash with this marker.
    struct Case
    {
        double note, tune, duration;
        int polarity;
        float freq, fdbk, in_gain, tol;
    };
    // The loop goes round 130.625 times in one second and must lose a factor of 2^10, about 60 dB,
    // in that time. This gives 0.948 per turn.
    const float g0 = std::exp2 (-10 / 130.625f);
    // Exact tuning would put note 48 at 130.81 Hz, but the approximation gives 130.625. The
    // clamped cases ask for notes 104 and 0, about 3322 and 8.2 Hz. At 20 Hz and 0.01 s the comb
    // makes 0.2 turns, which would need 2^-50, so the floor of 2^-10 applies.
    const Case cases[] = {
        // Default: note 48 through the quadratic 2^x, 1 s decay.
        { 48, 0, 1, Polarity_POS, 130.625f, g0, (1 - std::sqrt (1 - g0 * g0)) * 0.09375f + std::sqrt (1 - g0 * g0), 0.01f },
        // Negative feedback doubles the frequency.
        { 48, 0, 1, Polarity_NEG, 261.25f, -std::exp2 (-10 / 261.25f), -1, 0.01f },
        // Clamped at 2000 Hz and at 20 Hz.
        { 92, 12, 1, Polarity_POS, 2000, -1, -1, 0 },
        { 12, -12, 1, Polarity_POS, 20, -1, -1, 0 },
        // Duration x frequency below 1: the smallest feedback 2^-10, input gain near 1.
        { 12, -12, 0.01, Polarity_POS, 20, 1.0f / 1024, 1.0f, 1e-4f },
        // Very long decay: feedback close to 1, input gain close to 0.09375.
        { 92, 12, 100, Polarity_POS, 2000, 1, 0.094f, 0.01f },
    };
    for (const Case& c : cases)
    {
        // A new fixture per case starts without a previous note, and one silent block is enough to
        // apply the settings.
        Fixture f;
        f.set (Param_TUNE, c.tune);
        f.set (Param_DURATION, c.duration);
        f.set_v (0, ParamVoice_NOTE, c.note);
        f.set_v (0, ParamVoice_POLARITY, c.polarity);
        f._run.run_mono_first (Sig (64, 0.0f));
        const Voice& v = f._plug.get_voice (0);
        EXPECT_NEAR (v.get_comb_freq (), c.freq, c.freq * 1e-5) << c.note;
        if (c.fdbk != -1)
        {
            // The feedback tolerance is relative to the expected value while the one for the input
            // gain is absolute. The small floors keep a zero tolerance from demanding exact
            // equality.
            EXPECT_NEAR (v.get_fdbk (), c.fdbk, std::max (c.tol * std::fabs (c.fdbk), 1e-7f)) << c.note;
        }
        if (c.in_gain != -1)
        {
            EXPECT_NEAR (v.get_in_gain (), c.in_gain, std::max (c.tol, 1e-5f)) << c.note;
        }
    }
}

TEST (ZododEriv, DefaultRingsAtTheNoteAndDecaysInItsDuration)
{
    Fixture f;
    EXPECT_TRUE (f._plug.is_voice_active (0));
    EXPECT_FALSE (f._plug.is_voice_active (1));
    // Long enough for the last window, which ends at one second.
    const Sig y = f.impulse_response (int (fs * 1.2));
    // Period: the strongest autocorrelation lag between 250 and 450 samples.
    int best_lag = 0;
    double best = -1;
    // The range holds one period of about 338 samples and excludes two periods, about 675, which
    // would correlate almost as well.
    for (int lag = 250; lag < 450; ++lag)
    {
        double acc = 0;
        for (int i = 1000; i < 20000; ++i)
            acc += double (y[size_t (i)]) * y[size_t (i + lag)];
        if (acc > best)
        {
            best = acc;
            best_lag = lag;
        }
    }
    // 44100 / 130.625 is 337.6, so with whole lags either 337 or 338 passes.
    EXPECT_NEAR (best_lag, fs / 130.625, 1.0);
    // The fundamental loses 60 dB per second: -54 dB between windows centred at 0.05 s and
    // 0.95 s (the damping shelf takes the upper harmonics down faster).
    const double a0 = ziv::test::sine_amp (y, 130.625, fs, 400, 4410);
    const double a1 = ziv::test::sine_amp (y, 130.625, fs, 39690, 44100);
    // About -54 dB; the quadratic 2^x makes each period's feedback a little larger.
    const double want = ziv::test::db (f._plug.get_voice (0).get_fdbk ()) * 0.9 * 130.625;
    EXPECT_NEAR (want, -54, 2);
    EXPECT_NEAR (ziv::test::db (a1 / a0), want, 0.5);
}

TEST (ZododEriv, NegativePolarityKeepsOddHarmonics)
{
    Fixture pos;
    Fixture neg;
    // The negative comb loops at 261.25 Hz. A 130.625 Hz wave returns half a period late and the
    // sign change puts it back in phase, so it builds up, as does its third harmonic at 391.875
    // Hz. A 261.25 Hz wave returns inverted and cancels.
    neg.set_v (0, ParamVoice_POLARITY, Polarity_NEG);
    // Positive: resonances at every multiple of 130.6 Hz; negative: only the odd ones.
    EXPECT_GT (pos.gain_at (261.25) / neg.gain_at (261.25), 10);
    EXPECT_GT (neg.gain_at (130.625), 5);
    EXPECT_GT (neg.gain_at (391.875), 5);
}

TEST (ZododEriv, GainRampAndSilence)
{
    Fixture a;
    Fixture b;
    const Sig x = ziv::test::make_noise (4096, 5, 0.1f);
    Sig head (x.begin (), x.begin () + 2048);
    Sig tail (x.begin () + 2048, x.end ());
    a._run.run_mono_first (head);
    b._run.run_mono_first (head);
    // The twins have rung identically up to here, so the ratio of their outputs is the gain curve
    // itself.
    a.set_v (0, ParamVoice_GAIN, 2);
    const Sig ya = a._run.run_mono_first (tail);
    const Sig yb = b._run.run_mono_first (tail);
    for (size_t i = 0; i < 128; ++i)
    {
        // The gain rises linearly over one block: 1 at sample 0, 1.5 at sample 32, and 2 from
        // sample 64 on.
        const double want = (i < 64) ? 1 + double (i) / 64 : 2;
        // Near a zero crossing the ratio would be dominated by rounding, so those samples are
        // skipped.
        if (std::fabs (yb[i]) > 1e-4)
        {
            ASSERT_NEAR (ya[i] / yb[i], want, 1e-3) << i;
        }
    }

    Fixture off;
    // Turning off voice 0 is enough because the other voices add nothing by default. The output
    // must then be exactly zero, not just quiet.
    off.set_v (0, ParamVoice_POLARITY, Polarity_OFF);
    EXPECT_EQ (ziv::test::rms (off._run.run_mono_first (x)), 0.0);
}

TEST (ZododEriv, NoteChangeGlidesContinuously)
{
    Fixture f;
    // A long decay keeps the ring loud until the note changes, so a jump would stand out.
    f.set (Param_DURATION, 5);
    const Sig x = ziv::test::make_noise (4410, 6, 0.2f);
    Sig y = f._run.run_mono_first (x);
    const Sig ring = f._run.run_mono_first (Sig (4096, 0.0f));
    double step_before = 0;
    // The last 1096 samples cover more than three periods of the old note, so this is the steepest
    // step of its normal waveform.
    for (size_t i = 3000; i < 4096; ++i)
        step_before = std::max (step_before, double (std::fabs (ring[i] - ring[i - 1])));
    f.set_v (0, ParamVoice_NOTE, 60);
    const Sig after = f._run.run_mono_first (Sig (256, 0.0f));
    // Includes the step from the last sample of the old note to the first of the new one, where a
    // sudden change of delay would click.
    double step_after = std::fabs (after[0] - ring.back ());
    for (size_t i = 1; i < after.size (); ++i)
        step_after = std::max (step_after, double (std::fabs (after[i] - after[i - 1])));
    EXPECT_LT (step_after, 2 * step_before);
    // An octave up doubles 130.625 Hz, and the comb must have reached the new value within these
    // 256 samples.
    EXPECT_NEAR (f._plug.get_voice (0).get_comb_freq (), 261.25f, 0.01);
}

TEST (ZododEriv, SelfOscillationSettlesAtTheLimiterLevel)
{
    Fixture f;
    f.set (Param_DURATION, 100);
    f.set (Param_FLT_RESO, 1);
    f.set (Param_FLT_DAMP, 0);
    f._run.run_mono_first (ziv::test::make_noise (22050, 7, 2.0f));
    // With silent input, whatever sounds here is kept up by the loop. The level is taken from the
    // second half, once it has settled, and may lie between 0.085 and 0.165.
    const Sig y = f._run.run_mono_first (Sig (44100, 0.0f));
    EXPECT_TRUE (ziv::test::all_finite (y));
    EXPECT_NEAR (ziv::test::rms (y, 22050), 0.125, 0.04);
}

TEST (ZododEriv, InPlaceAndStress)
{
    Fixture f;
    for (int v = 0; v < 8; ++v)
    {
        f.set_v (v, ParamVoice_POLARITY, (v & 1) ? Polarity_NEG : Polarity_POS);
        f.set_v (v, ParamVoice_GAIN, 10);
        f.set_v (v, ParamVoice_DUR_MULT, 10);
        // Spreads the voices from note 12 to note 89, eleven semitones apart. With the tuning of
        // 12 set below, the top one asks for about 2793 Hz and runs into the 2000 Hz clamp.
        f.set_v (v, ParamVoice_NOTE, 12 + v * 11);
    }
    f.set (Param_DURATION, 100);
    f.set (Param_FLT_FREQ, 20480);
    f.set (Param_FLT_RESO, 1);
    f.set (Param_TUNE, 12);
    const Sig x = ziv::test::make_noise (8192, 9, 10.0f);
    const Sig y = f._run.run_mono_first (x, 64);
    ASSERT_TRUE (ziv::test::all_finite (y));
    for (int b = 0; b < 4; ++b)
    {
        // Swings the tuning by two octaves while the combs still ring at their longest decay, so
        // the delay glides under the heaviest load.
        f.set (Param_TUNE, (b & 1) ? -12 : 12);
        ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 64)));
    }

    // In place: the same output as with separate buffers.
    Fixture a;
    Fixture b;
    const Sig in = ziv::test::make_noise (640, 10, 0.5f);
    const Sig ya = a._run.run_mono_first (in);
    Sig buf0 = in;
    Sig buf1 = in;
    // Source and destination point to the same memory, so each block overwrites its own input. A
    // processor that wrote a sample before it was done reading it would give a different result.
    float* dst[2] = { buf0.data (), buf1.data () };
    const float* src[2] = { buf0.data (), buf1.data () };
    for (int pos = 0; pos < 640; pos += 64)
    {
        // The processor is called directly here and expects pointers to the start of the block, so
        // they move on by 64 each time.
        float* d[2] = { dst[0] + pos, dst[1] + pos };
        const float* s[2] = { src[0] + pos, src[1] + pos };
        ziv::piapi::ProcInfo info;
        info.dst_arr = d;
        info.src_arr = s;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = 64;
        b._plug.process_block (info);
    }
    for (size_t i = 0; i < in.size (); ++i)
        ASSERT_EQ (buf0[i], ya[i]) << i;
}
