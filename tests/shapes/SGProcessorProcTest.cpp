// The Proc stage: operators without memory (tables of cases), the closing of the stream, the
// operators with memory, transport and routing, and "CHAOS".
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace node_test;

namespace
{
// A node whose kind path leaves the stream alone ("SEQ"), so each test sets A itself; B, M and
// the parent link are node-less processors whose streams the test sets.
struct StageFixture
{
    NodeChainHarness h;
    SG* n = nullptr;
    SG_Processor* p = nullptr;
    SG_Processor b { nullptr, nullptr };
    SG_Processor m { nullptr, nullptr };
    SG_Processor parent { nullptr, nullptr };

    // The node is wired and one block is run before proc_index is set, so the first evaluation of
    // op is the one a test starts with run(), after it has set its streams and links.
    explicit StageFixture (int op)
    {
        n = h.add_node (1, 0, SG_KIND_SEQ);
        p = h.root (n);
        h.wire();
        h.block (64);
        p->proc_index = op;
    }
    // The link is a raw pointer to a member of this fixture, so the fixture has to stay in place
    // and alive while p is evaluated. The same holds for the mixer and the parent.
    void with_b() { p->inputs[SG_ROLE_OTHER] = &b; }
    void with_m() { p->inputs[SG_ROLE_MIXER] = &m; }
    void with_parent() { p->parent_link = &parent; }

    static void set (SG_Processor& s, const std::function<float (int)>& f)
    {
        // Fills 65 values: 64 samples and the closing element at index 64, which the tests check
        // as well.
        for (int i = 0; i <= 64; ++i)
            s.out[i] = f (i);
        s.stride = 1;
    }
    // The -7 fill lies outside the 0..1 range of the streams, so an operator that steps through a
    // one-value input sample by sample misses its expected result. The scalar fields get the same
    // value, so the processor gives one answer whichever of them is consulted.
    static void set (SG_Processor& s, float v)
    {
        std::fill (std::begin (s.out), std::end (s.out), -7.0f); // only out[0] may be read
        s.out[0] = v;
        s.stride = 0;
        s.current_in = s.current_out = s.follow_out = v;
    }
    void run (int count = 64) { h.block (count); }
};

// Dividing by 64 is exact in float, so tests can compare ramp values with EXPECT_EQ. The ramp
// gives 0.5 at 32 and reaches 1 only at the closing index 64.
float ramp (int i) { return static_cast<float> (i) / 64.0f; }
// Clamps to 0..1. The comparison is false for a NaN, which therefore gives 0.
float c01 (float x) { return x > 0.0f ? std::min (1.0f, x) : 0.0f; }
}

// ---------------------------------------------------------------------------------------------
// Operators without memory

struct TwoInputCase
{
    int op;
    const char* what;
    std::optional<float> a_const; // else A is the rising ramp i / 64
    std::optional<float> b_const; // else B is 1 - i / 64; missing when b_missing
    // Needs a flag of its own because an empty b_const already means the falling ramp.
    bool b_missing;
    std::function<float (float, float)> f;
    int stride; // expected stride after the closing
};

TEST (SGProcessorProc, TwoInputOperators)
{
    const auto mult = [] (float a, float b) { return c01 (a * b); };
    // Several operators have a row for each special value of B. The expected stride is that of the
    // result, not of the inputs: "Mult by 0" and "Invert by 0.5" flatten a moving A, so they must
    // close to one value. Traced for "+05" at sample 32: 0.5 + 0.9 - 0.5 = 0.9. For "MultTop" at
    // the same sample: (0.5 - 1) * 0.5 + 1 = 0.75.
    const TwoInputCase cases[] = {
        { SG_PROC_ADD, "+ without Other uses the stored value", 0.7f, 0.2f, true, [] (float a, float b) { return c01 (a + b); }, 0 },
        { SG_PROC_ADD05, "+05", std::nullopt, 0.9f, false, [] (float a, float b) { return c01 (a + b - 0.5f); }, 1 },
        { SG_PROC_SUB, "-", 0.5f, std::nullopt, false, [] (float a, float b) { return c01 (a - b); }, 1 },
        { SG_PROC_SUB05, "-05", std::nullopt, std::nullopt, false, [] (float a, float b) { return c01 (a - b + 0.5f); }, 1 },
        { SG_PROC_MULT, "Mult by 0", std::nullopt, 0.0f, false, [] (float, float) { return 0.0f; }, 0 },
        { SG_PROC_MULT, "Mult by 1 untouched", std::nullopt, 1.0f, false, [] (float a, float) { return a; }, 1 },
        { SG_PROC_MULT, "Mult by 0.5 unclamped", std::nullopt, 0.5f, false, [] (float a, float) { return a * 0.5f; }, 1 },
        { SG_PROC_MULT, "Mult one values", 0.5f, 0.5f, false, mult, 0 },
        { SG_PROC_MULTBI, "MultBi by 0", std::nullopt, 0.0f, false, [] (float, float) { return 0.5f; }, 0 },
        { SG_PROC_MULTTOP, "MultTop by 0", std::nullopt, 0.0f, false, [] (float, float) { return 1.0f; }, 0 },
        { SG_PROC_MULTTOP, "MultTop", std::nullopt, 0.5f, false, [] (float a, float b) { return c01 ((a - 1) * b + 1); }, 1 },
        { SG_PROC_MIN, "Min", std::nullopt, std::nullopt, false, [] (float a, float b) { return std::min (a, b); }, 1 },
        { SG_PROC_MAX, "Max", std::nullopt, std::nullopt, false, [] (float a, float b) { return std::max (a, b); }, 1 },
        { SG_PROC_MULT100, "Mult100", std::nullopt, 0.01f, false, [] (float a, float b) { return c01 (a * (1 + 99 * b)); }, 1 },
        { SG_PROC_MULT10, "Mult10", std::nullopt, 0.05f, false, [] (float a, float b) { return c01 (10 * a * b); }, 1 },
        { SG_PROC_INVERT, "Invert by 0 unchanged", std::nullopt, 0.0f, false, [] (float a, float) { return a; }, 1 },
        { SG_PROC_INVERT, "Invert by 1", std::nullopt, 1.0f, false, [] (float a, float) { return 1.0f - a; }, 1 },
        { SG_PROC_INVERT, "Invert by 0.5 flat", std::nullopt, 0.5f, false, [] (float, float) { return 0.5f; }, 0 },
        { SG_PROC_INVERT, "Invert of a one value by a stream", 0.8f, std::nullopt, false,
          [] (float a, float b) { return c01 ((a - 0.5f) * (0.5f - b) * 2.0f + 0.5f); }, 1 },
        { SG_PROC_DIV16, "Div16", std::nullopt, 1.0f, false, [] (float a, float) { return a / 16.0f; }, 1 },
        { SG_PROC_MULTBI2, "MultBi2", std::nullopt, 0.75f, false, [] (float a, float b) { return c01 (2 * (a - 0.5f) * (b - 0.5f) + 0.5f); }, 1 },
        { SG_PROC_SUB_INV, "- INV", std::nullopt, 0.6f, false, [] (float a, float b) { return c01 (b - a); }, 1 },
        { SG_PROC_PLUS_MINUS_1, "+/- 1", std::nullopt, 0.25f, false, [] (float a, float b) { return c01 (a + (b - 0.5f) * 2); }, 1 },
    };
    for (const auto& c : cases)
    {
        StageFixture s (c.op);
        // The stored value is set in every case, but only the row without a link may use it: 0.7 +
        // 0.2 = 0.9. In the other rows the linked stream must win over it.
        s.n->rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_OTHER] = 0.2f;
        if (c.a_const)
            StageFixture::set (*s.p, *c.a_const);
        else
            StageFixture::set (*s.p, ramp);
        if (! c.b_missing)
        {
            s.with_b();
            if (c.b_const)
                StageFixture::set (s.b, *c.b_const);
            else
                StageFixture::set (s.b, [] (int i) { return 1.0f - ramp (i); });
        }
        s.run();
        EXPECT_EQ (s.p->stride, c.stride) << c.what;
        // With stride 0 only out[0] carries meaning. With stride 1 the closing element is checked
        // too, since both inputs are defined there: for "-" it is 0.5 - 0 = 0.5.
        const int last = c.stride == 1 ? 64 : 0;
        for (int i = 0; i <= last; ++i)
        {
            // A is worked out again from the case because the operator writes its result over A in
            // p->out.
            const float a = c.a_const ? *c.a_const : ramp (i);
            const float b = c.b_missing ? 0.2f : (c.b_const ? *c.b_const : 1.0f - ramp (i));
            EXPECT_NEAR (s.p->out[i], c.f (a, b), 1.0e-6f) << c.what << " at " << i;
        }
    }
}

// The rows give no expected stride: results are read through value_at(), so a row holds whether
// the operator ends with one value or a stream.
struct ThreeInputCase
{
    int op;
    const char* what;
    bool a_ramp;       // else A = 0.6
    float b;           // one value
    std::optional<float> m_const; // else M is the ramp; no mixer when m_missing
    bool m_missing;
    std::function<float (float, float, float)> f;
};

TEST (SGProcessorProc, ThreeInputOperators)
{
    // Traced at sample 32, where the scaled ramp is 0.6: "CF MULT" gives (0.3 * 0.7 + 0.7 * 0.6) *
    // 0.6 = 0.378, and "LFO BI" gives 0.6 + 0.2 * 4 * -0.2 = 0.44. "LFO BI % ramp" turns at M =
    // 0.5: at M 0.75 it blends A with B, (0.6 + 0.3) / 2 = 0.45, and at M 0.25 with 1 - B, (0.6 +
    // 0.7) / 2 = 0.65.
    const ThreeInputCase cases[] = {
        { SG_PROC_DRYWET, "DryWet M 0", true, 0.7f, 0.0f, false, [] (float a, float, float) { return c01 (a); } },
        { SG_PROC_DRYWET, "DryWet M 1", true, 0.7f, 1.0f, false, [] (float, float b, float) { return c01 (b); } },
        { SG_PROC_DRYWET, "DryWet without mixer", true, 0.7f, std::nullopt, true, [] (float a, float b, float) { return c01 (a + b); } },
        { SG_PROC_CF_MULT, "CF MULT M 0", true, 0.7f, 0.0f, false, [] (float a, float, float) { return a; } },
        { SG_PROC_CF_MULT, "CF MULT M 1", true, 0.7f, 1.0f, false, [] (float a, float b, float) { return a * b; } },
        { SG_PROC_CF_MULT, "CF MULT", true, 0.7f, 0.3f, false, [] (float a, float b, float m) { return (m * b + (1 - m) * a) * a; } },
        { SG_PROC_CROSSFADE, "CrossFade one-value A", false, 0.2f, std::nullopt, false, [] (float a, float b, float m) { return m * b + (1 - m) * a; } },
        { SG_PROC_CRFDSQR, "CrFdSqr", false, 0.2f, std::nullopt, false, [] (float a, float b, float m) { return std::sqrt (m) * b + (1 - std::sqrt (m)) * a; } },
        { SG_PROC_LFO_BI, "LFO BI M 0.5 clamps only", true, 0.9f, 0.5f, false, [] (float a, float, float) { return c01 (a); } },
        { SG_PROC_LFO_BI, "LFO BI M 1 B 1 adds one", true, 1.0f, 1.0f, false, [] (float, float, float) { return 1.0f; } },
        { SG_PROC_LFO_BI, "LFO BI", true, 0.3f, 0.7f, false, [] (float a, float b, float m) { return c01 (a + (m - 0.5f) * 4 * (b - 0.5f)); } },
        { SG_PROC_LFO_BI_PCT, "LFO BI % M 1", true, 0.3f, 1.0f, false, [] (float, float b, float) { return b; } },
        { SG_PROC_LFO_BI_PCT, "LFO BI % M 0", true, 0.3f, 0.0f, false, [] (float, float b, float) { return 1.0f - b; } },
        { SG_PROC_LFO_BI_PCT, "LFO BI % ramp", false, 0.3f, std::nullopt, false, [] (float a, float b, float m)
          { return m > 0.5f ? c01 (a * (1 - (m - 0.5f) * 2) + b * (m - 0.5f) * 2)
                            : (m < 0.5f ? c01 (a * (1 - (0.5f - m) * 2) + (1 - b) * (0.5f - m) * 2) : a); } },
    };
    for (const auto& c : cases)
    {
        StageFixture s (c.op);
        // The factor 1.2 takes A above 1 from sample 54 on, which separates operators that clamp
        // from those that don't. At sample 60 A is 1.125: "DryWet M 0" must give 1, while "CF MULT
        // M 0" must pass 1.125 on.
        if (c.a_ramp)
            StageFixture::set (*s.p, [] (int i) { return ramp (i) * 1.2f; });
        else
            StageFixture::set (*s.p, 0.6f);
        s.with_b();
        StageFixture::set (s.b, c.b);
        if (! c.m_missing)
        {
            s.with_m();
            if (c.m_const)
                StageFixture::set (s.m, *c.m_const);
            else
                StageFixture::set (s.m, ramp);
        }
        s.run();
        for (int i = 0; i < 64; ++i)
        {
            const float a = c.a_ramp ? ramp (i) * 1.2f : 0.6f;
            // The 0.5 for a missing mixer is only a filler: the one row without a mixer has a
            // function that ignores M.
            const float m = c.m_missing ? 0.5f : (c.m_const ? *c.m_const : ramp (i));
            EXPECT_NEAR (s.p->value_at (i), c.f (a, c.b, m), 1.0e-5f) << c.what << " at " << i;
        }
        // The closing element must repeat sample 63 and not follow the inputs further. In "CF MULT
        // M 0" it stays at 1.18125, although A was 1.2 at index 64.
        EXPECT_EQ (s.p->value_at (64), s.p->value_at (63)) << c.what;
    }
}

TEST (SGProcessorProc, AudioInputOperators)
{
    {
        StageFixture s (SG_PROC_INPUT);
        // A is set to 0.9 so that the expected 0.5 can only come from the audio input.
        StageFixture::set (*s.p, 0.9f);
        s.run();
        EXPECT_EQ (s.p->stride, 0); // silence: 0.5 everywhere, closed to one value
        EXPECT_EQ (s.p->out[0], 0.5f);
    }
    {
        StageFixture s (SG_PROC_INLVL);
        for (int i = 0; i < 64; ++i)
        {
            // The level is the mean of the two magnitudes: (0.5 + 0.25) / 2 = 0.375 on even
            // samples and (1.5 + 0.25) / 2 = 0.875 on odd ones. Limiting the left channel to 1
            // first would give 0.625.
            s.h.left[i] = (i % 2 == 0) ? 0.5f : -1.5f;
            s.h.right[i] = 0.25f;
        }
        s.run();
        EXPECT_EQ (s.p->stride, 1);
        EXPECT_FLOAT_EQ (s.p->out[0], 0.375f);
        EXPECT_FLOAT_EQ (s.p->out[1], 0.875f);
        EXPECT_EQ (s.p->out[64], s.p->out[63]);
    }
    {
        StageFixture s (SG_PROC_SUBLVL); // no "Mixer" link: A unchanged
        StageFixture::set (*s.p, 0.3f);
        // A loud input makes it visible if a level were subtracted in spite of the missing link.
        std::fill (std::begin (s.h.left), std::end (s.h.left), 1.0f);
        s.run();
        EXPECT_EQ (s.p->out[0], 0.3f);
        EXPECT_EQ (s.p->stride, 0);
    }
}

TEST (SGProcessorProc, ClosingKeepsMotionThatReturnsToItsStart)
{
    StageFixture s (SG_PROC_THRU);
    // One full cycle: 0 -> 1 -> 0 within the sub-block, equal ends.
    StageFixture::set (*s.p, [] (int i) { return 0.5f - 0.5f * std::cos (static_cast<float> (i) / 64.0f * 6.2831853f); });
    // The float cosine need not return exactly to its start, so the end is copied. A closing that
    // compared only the two ends would then collapse the cycle to one value.
    s.p->out[64] = s.p->out[0];
    // A value outside the stream's range serves as a marker: any publishing would overwrite it.
    s.n->rec->SG_GUI_POS_FOLLOW_OUT = -1.0f;
    s.run();
    EXPECT_EQ (s.p->stride, 1);
    EXPECT_NEAR (s.p->out[32], 1.0f, 1.0e-6f);
    EXPECT_EQ (s.n->rec->SG_GUI_POS_FOLLOW_OUT, -1.0f); // "Thru" publishes nothing

    StageFixture::set (*s.p, [] (int) { return 0.25f; }); // a per-sample stream that does not move
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 0.25f);

    // Values that are not finite are mended to 0 before the stream is judged: a still stream of
    // zeros with a NaN or an infinity becomes one value, a still stream of 0.25 with one moves.
    const float bad[] = { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    // The positions are the first sample, an inner one and the closing element. With at = 64 only
    // out[64] differs from 0.25 after mending, and the stride must still be 1, so the closing
    // element counts when the stream is judged.
    for (float v : bad)
        for (int at : { 0, 7, 64 })
        {
            StageFixture::set (*s.p, [&] (int i) { return i == at ? v : 0.0f; });
            s.run();
            EXPECT_EQ (s.p->stride, 0) << v << " at " << at;
            EXPECT_EQ (s.p->out[0], 0.0f) << v << " at " << at;

            // The stream is written anew because the run before left one value and stride 0 in the
            // same processor.
            StageFixture::set (*s.p, [&] (int i) { return i == at ? v : 0.25f; });
            s.run();
            EXPECT_EQ (s.p->stride, 1) << v << " at " << at;
            EXPECT_EQ (s.p->out[at], 0.0f) << v << " at " << at;
            EXPECT_EQ (s.p->out[at == 0 ? 1 : 0], 0.25f) << v << " at " << at;
        }
}

TEST (SGProcessorProc, OperatorsWithoutWorkStillPublish)
{
    // The casts give the braced list a single element type; enumerators mixed with plain integers
    // would not deduce one.
    for (int op : { int (SG_PROC_RETIME), int (SG_PROC_RANGE_OFS), int (SG_PROC_RESYNC_TRIG), 41, 47 })
    {
        StageFixture s (op);
        StageFixture::set (*s.p, ramp);
        s.run();
        EXPECT_EQ (s.p->stride, 1) << op;
        EXPECT_EQ (s.p->out[10], ramp (10)) << op;
        // What is published is the last sample of the block, 63 / 64 = 0.984375, not the closing
        // element, which is 1.
        EXPECT_EQ (s.n->rec->SG_GUI_POS_FOLLOW_OUT, ramp (63)) << op;
    }
}

// ---------------------------------------------------------------------------------------------
// Operators with memory, transport and routing

TEST (SGProcessorProc, NoiseUsesAGeneratorOfItsOwn)
{
    // B sets the depth around the centre: at 0 no noise is left and each sample is exactly 0.5.
    StageFixture quiet (SG_PROC_NOISE);
    quiet.with_b();
    StageFixture::set (quiet.b, 0.0f);
    quiet.run();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (quiet.p->out[i], 0.5f);

    StageFixture one (SG_PROC_NOISE), two (SG_PROC_NOISE);
    for (auto* s : { &one, &two })
    {
        s->with_b();
        StageFixture::set (s->b, 1.0f);
        s->run();
        EXPECT_EQ (s->p->stride, 1);
    }
    // The generator is seeded afresh for every processor, so the bounds leave room for any seed:
    // 64 uniform values all above 0.25 (or all below 0.75) come once in about 10^8 runs.
    const auto [lo, hi] = std::minmax_element (one.p->out, one.p->out + 64);
    EXPECT_LT (*lo, 0.25f);
    EXPECT_GT (*hi, 0.75f);
    // Both processors have the same settings, so equal streams would mean that they share a seed.
    EXPECT_FALSE (std::equal (one.p->out, one.p->out + 64, two.p->out));
}

TEST (SGProcessorProc, Derive)
{
    {
        StageFixture s (SG_PROC_DERIVE); // a slope of 0.001 per sample, fully blended
        s.with_b();
        StageFixture::set (s.b, 1.0f);
        // derive_prev is the sample before the block. Taking it from the same line gives sample 0
        // the slope 0 - (-0.001) = 0.001, the same as the rest; another value would make the first
        // result differ.
        s.p->derive_prev = -0.001f;
        StageFixture::set (*s.p, [] (int i) { return 0.001f * static_cast<float> (i); });
        s.run();
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (s.p->out[i], 1.0f, 1.0e-4f) << i;
    }
    {
        StageFixture s (SG_PROC_DERIVE); // flat: 0.5 B + (1 - B) A
        s.with_b();
        StageFixture::set (s.b, 0.25f);
        s.p->derive_prev = 0.4f;
        StageFixture::set (*s.p, 0.4f);
        // Stride 1 is forced on a one-value stream to reach the per-sample path. Only out[0] holds
        // 0.4 and the rest is still -7, which is why only the first result is checked: 0.125 + 0.3
        // = 0.425.
        s.p->stride = 1;
        s.run();
        EXPECT_NEAR (s.p->out[0], 0.25f * 0.5f + 0.75f * 0.4f, 1.0e-6f);
    }
    {
        StageFixture s (SG_PROC_DERIVE); // one value each: no slope
        s.with_b();
        StageFixture::set (s.b, 0.5f);
        StageFixture::set (*s.p, 0.8f);
        s.run();
        EXPECT_EQ (s.p->stride, 0);
        // With one value on each side the slope part counts as 0 and not as its centre 0.5: 0.5 *
        // 0 + 0.5 * 0.8 = 0.4. The per-sample blend above would give 0.65.
        EXPECT_FLOAT_EQ (s.p->out[0], 0.4f);
    }
}

TEST (SGProcessorProc, PlayStopFollowsTheTransport)
{
    StageFixture s (SG_PROC_PLAYSTOP);
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 1.0f);
    s.h.playing = false;
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 0.0f);
}

TEST (SGProcessorProc, DelayTwoSeconds)
{
    StageFixture s (SG_PROC_DELAY2S);
    s.with_b();
    StageFixture::set (s.b, 0.5f); // 48000 samples at 48 kHz
    // An impulse at sample 5 of the first sub-block.
    StageFixture::set (*s.p, [] (int i) { return i == 5 ? 0.5f : 0.0f; });
    s.run();
    EXPECT_EQ (s.p->out[5], 0.5f); // dry; "Mixer" missing: wet and dry both full
    EXPECT_EQ (s.p->delay_length, 48000);
    // 48000 / 64 = 750, so the impulse of block 0 comes back in block 750 at the same offset 5.
    // The 749 blocks between must be silent and close to one value. A is set again each time
    // because the run writes its output over it.
    for (int k = 1; k < 750; ++k)
    {
        StageFixture::set (*s.p, 0.0f);
        s.run();
        EXPECT_EQ (s.p->stride, 0);
    }
    StageFixture::set (*s.p, 0.0f);
    s.run(); // samples 48000 .. 48063
    EXPECT_EQ (s.p->stride, 1);
    EXPECT_EQ (s.p->out[5], 0.5f);
    EXPECT_EQ (s.p->out[4], 0.0f);

    StageFixture dry (SG_PROC_DELAY2S); // no "Other": the plain node value
    StageFixture::set (*dry.p, 0.3f);
    dry.run();
    EXPECT_EQ (dry.p->stride, 0);
    EXPECT_EQ (dry.p->out[0], 0.3f);
}

TEST (SGProcessorProc, LfoSwitchTakesTheParentAtLowPositions)
{
    StageFixture s (SG_PROC_LFOSWITCH);
    s.with_b();
    s.with_parent();
    StageFixture::set (s.b, [] (int i) { return (i % 2 == 0) ? 0.2f : 0.8f; });
    StageFixture::set (s.parent, 0.9f);
    StageFixture::set (*s.p, ramp);
    s.run();
    EXPECT_EQ (s.p->stride, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (s.p->out[i], i % 2 == 0 ? 0.9f : ramp (i)) << i;
    // B is 0.2 at index 64 too, yet the closing element keeps A: the switch covers the 64 samples
    // only.
    EXPECT_EQ (s.p->out[64], ramp (64));
}

TEST (SGProcessorProc, PreRangeWithAParentIsZero)
{
    StageFixture s (SG_PROC_PRE_RNG);
    // The parent is linked but its stream is left unset: the link is what the test relies on to
    // turn a moving A into zero.
    s.with_parent();
    StageFixture::set (*s.p, ramp);
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 0.0f);
}

TEST (SGProcessorProc, QuantTrigHoldsTheParentAtSelectedEvents)
{
    StageFixture s (SG_PROC_QUANT_TRIG);
    s.with_b();
    s.with_parent();
    StageFixture::set (s.b, 1.0f); // new segments
    StageFixture::set (s.parent, [] (int i) { return 0.01f * static_cast<float> (i); });
    StageFixture::set (*s.p, 0.0f);
    s.run(); // no event yet: follows the parent
    EXPECT_EQ (s.p->stride, 1);
    EXPECT_FLOAT_EQ (s.p->out[20], 0.2f);

    // Events are written by clock-generating nodes; here they are set by hand and the node is
    // evaluated directly with them.
    uint32_t flags[SG_SAMPLE_FLAGS_SIZE] = {};
    // The parent is 0.01 * i, so the held value shows which sample was taken: 0.09 at sample 9
    // still follows, and 0.1 from sample 10 on is held. If the event at 40 were selected, out[50]
    // would be 0.4.
    flags[10] = SG_CLOCK_NEW_SEGMENT;
    flags[40] = 256; // not selected by index 13
    // With -1 stored nothing is held yet, so the samples before the event follow the parent.
    s.p->trig_hold = -1.0f;
    StageFixture::set (*s.p, 0.0f);
    juce::AudioPlayHead::CurrentPositionInfo pos = s.h.position();
    std::vector<SG_Processor*> run;
    // Init and then Process are called directly, in place of a harness block, so that the flags
    // written above reach the operator.
    s.p->SG_Process_node_Pre_Process_Init (run, 48000.0, false, true, 2.0, false, false, s.h.active_effects, false);
    s.p->SG_Process_node_Process (&pos, &s.h.nodes, s.h.left, s.h.right, flags, 64, &s.h.gui, false, true, 2.0,
                                  false, nullptr, false, false, 1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ (s.p->out[9], 0.09f);
    EXPECT_FLOAT_EQ (s.p->out[10], 0.1f);
    EXPECT_FLOAT_EQ (s.p->out[50], 0.1f);
    // Shows that the flag at sample 40 belongs to another position of B: 0.5 selects entry 7,
    // whose mask is 256, while the test runs with B at 1.
    EXPECT_EQ (SG_quantise (0.5f, 13), 7);
    EXPECT_EQ (NIRD_TRIG_RESULT[7], 256u);
}

TEST (SGProcessorProc, VelocitySwitchesAtTheNotesSample)
{
    StageFixture s (SG_PROC_VELOCITY);
    auto& r = *s.n->rec;
    r.trigger_level_now = 0.3f;
    r.sync_trigger_level = 0.9f;
    // The index is a sample offset in the next block: the old level holds for samples 0 to 9 and
    // the new one starts at 10. The block must then use the event up, setting the index to -1 and
    // moving the new level into trigger_level_now, or the following block would switch again.
    r.sync_trigger_index = 10;
    StageFixture::set (*s.p, ramp); // a per-sample node
    s.run();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (s.p->out[i], i < 10 ? 0.3f : 0.9f) << i;
    EXPECT_EQ (r.sync_trigger_index, -1);
    EXPECT_EQ (r.trigger_level_now, 0.9f);
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 0.9f);
}

TEST (SGProcessorProc, NoteNumberFollowsTheLastNote)
{
    StageFixture s (SG_PROC_NOTE_NO);
    s.run();
    EXPECT_EQ (s.p->out[0], 0.5f); // before any note
    s.h.note_on (1.0f, 64);
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    // 64 / 127 is about 0.504, close to the 0.5 from before any note, so the exact comparison is
    // needed to tell them apart.
    EXPECT_EQ (s.p->out[0], 64.0f / 127.0f);
    s.h.note_on (1.0f, 72);
    s.run();
    EXPECT_EQ (s.p->out[0], 72.0f / 127.0f);
}

// ---------------------------------------------------------------------------------------------
// CHAOS

namespace
{
struct ChaosFixture : StageFixture
{
    ChaosFixture() : StageFixture (SG_PROC_CHAOS)
    {
        // One cycle is 44100 samples, the figure behind the segment bounds tested below.
        n->rec->phase_step = 1.0 / 44100.0;
        with_b();
        // B at 0 gives seed index 0, so the seed after a start is the beat alone.
        set (b, 0.0f);
    }
    // Sets the beat once, before the first block, and collects 64 samples per block without the
    // closing element. The returned values are meaningful for blocks that end with stride 1; some
    // callers use the method only to start playback and drop the result.
    std::vector<float> play_from (double beat, int blocks)
    {
        h.playing = true;
        h.ppq = beat;
        std::vector<float> values;
        for (int k = 0; k < blocks; ++k)
        {
            run();
            values.insert (values.end(), p->out, p->out + 64);
        }
        return values;
    }
};
}

TEST (SGProcessorChaos, StoppedHostAndLiveEdit)
{
    ChaosFixture s;
    s.h.playing = false;
    s.run();
    EXPECT_EQ (s.p->stride, 0);
    EXPECT_EQ (s.p->out[0], 0.0f);
    // Live edit overrides the transport: the output must be 1 whether the host plays or not.
    s.h.gui.live_edit = true;
    for (bool playing : { false, true })
    {
        s.h.playing = playing;
        s.run();
        EXPECT_EQ (s.p->stride, 0);
        EXPECT_EQ (s.p->out[0], 1.0f);
    }
}

TEST (SGProcessorChaos, StartOnABeatReseedsAtOnceAndRepeats)
{
    ChaosFixture first, second;
    // Each fixture first runs a stopped block, so that play_from is a real start from standstill.
    first.h.playing = second.h.playing = false;
    first.run();
    second.run();
    const auto a = first.play_from (4.0, 40);
    EXPECT_EQ (first.n->rec->chaos_seed, 4);
    EXPECT_FLOAT_EQ (a[0], 0.5f); // a new segment from level 0
    // A separate processor must give the same 2560 values from the same beat: the sequence depends
    // on the position and not on the instance, unlike the noise operator.
    const auto b = second.play_from (4.0, 40);
    EXPECT_EQ (a, b);
    for (float v : a)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f);
    EXPECT_NE (*std::max_element (a.begin(), a.end()), *std::min_element (a.begin(), a.end()));
}

TEST (SGProcessorChaos, SeedIndexFromOther)
{
    ChaosFixture s;
    s.play_from (0.0, 1);
    auto& r = *s.n->rec;
    StageFixture::set (s.b, 0.30f);
    s.run();
    EXPECT_EQ (r.chaos_seed_index, 30);
    const int64_t seed = r.chaos_seed;
    StageFixture::set (s.b, 0.308f);
    // The position moves while the index stays at 30, which shows that this jump alone does not
    // reseed. It also gives the next restart a beat that can be recognised in the seed.
    s.h.ppq = 7.0;
    s.run();
    EXPECT_EQ (r.chaos_seed, seed); // same index: no restart
    StageFixture::set (s.b, 0.31f);
    s.run();
    EXPECT_EQ (r.chaos_seed_index, 31);
    // The seed is the whole beat plus the index, here 38.
    EXPECT_EQ (r.chaos_seed, 7 + 31);
    StageFixture::set (s.b, 0.5f);
    s.run();
    // The expected indices fit B * 99 taken to the nearest integer: 29.7 to 30, 30.49 to 30 and
    // 30.69 to 31. The half, 49.5, must go down to 49.
    EXPECT_EQ (r.chaos_seed_index, 49);
}

TEST (SGProcessorChaos, LoopJumpRestartsOnlyWhenTheHostLoops)
{
    for (bool looping : { false, true })
    {
        ChaosFixture s;
        s.play_from (8.0, 1);
        auto& r = *s.n->rec;
        const int64_t seed = r.chaos_seed;
        s.h.looping = looping;
        s.h.ppq = 0.0;
        s.run();
        // Both passes jump back from beat 8 to 0 and differ only in the loop flag, so the seed
        // must change exactly when looping is true.
        EXPECT_EQ (r.chaos_seed != seed, looping);
    }
}

TEST (SGProcessorChaos, SegmentsLastBetweenAQuarterAndThreeQuartersOfTheCycle)
{
    ChaosFixture s;
    s.play_from (0.0, 1);
    auto& r = *s.n->rec;
    float last_length = r.chaos_length;
    int segments = 0;
    // 4000 blocks are 256000 samples, more than seven of the longest segments, so more than five
    // changes are certain to fit. Looking once per block misses none, as even the shortest segment
    // is far longer than 64 samples.
    for (int k = 0; k < 4000; ++k)
    {
        s.run();
        if (r.chaos_length != last_length)
        {
            last_length = r.chaos_length;
            ++segments;
            // t grows by two per sample: a segment lasts half its length.
            EXPECT_GE (r.chaos_length / 2.0f, 11025.0f);
            // The bounds are 0.25 and 0.75 of the 44100-sample cycle, so chaos_length itself runs
            // from 22050 to 66150.
            EXPECT_LE (r.chaos_length / 2.0f, 33075.0f);
        }
    }
    EXPECT_GT (segments, 5);
}
