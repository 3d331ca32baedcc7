// The node kinds: transfer ("FLW") with slides, inertia and the continuity ramp; "LFO" with tempo
// sync, trigger sync and clock bits; "ENV" with its gate and stage times.
#include "dsp/foundation/ctrl/env/AdsrRc.h"
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <algorithm>
#include <functional>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

using namespace node_test;
using ziv::dsp::ctrl::env::AdsrRc;

// ---------------------------------------------------------------------------------------------
// Transfer

TEST (SGProcessorTransfer, WithoutSlidesTheFollowedValueIsTheShapeValueEverySample)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 1, SG_KIND_LFO);
    set_role (lfo, SG_ROLE_RATE, 0.2f);
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    set_shape (n, { { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } }); // a curve: the general evaluation
    NodeChainHarness::link (n, SG_ROLE_IN, lfo);
    SG_Processor* p = h.root (n);
    h.wire();
    h.note_on();
    h.blocks (3);
    SG_Processor* src = p->inputs[SG_ROLE_IN];
    ASSERT_EQ (src->stride, 1);
    ASSERT_EQ (p->stride, 1);
    EXPECT_EQ (p->rise_step, 1.0f);
    EXPECT_EQ (p->fall_step, 1.0f);
    EXPECT_EQ (p->inertia_step, 1.0f);
    NIRD_SHAPE_Store copy (n->shapes.front().get());
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (p->out[i], copy.get_value_at_X_Position (src->out[i], &h.tables)) << i;
}

TEST (SGProcessorTransfer, UpAtOneRisesOverEightSeconds)
{
    NodeChainHarness h;
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    set_role (n, SG_ROLE_UP, 1.0f);
    SG_Processor* p = h.root (n);
    h.wire();
    h.block (64);
    SG_set_position (*n->rec, 1.0f);
    const int blocks = static_cast<int> (8.0 * h.sample_rate / 64.0);
    h.blocks (blocks / 2);
    EXPECT_FLOAT_EQ (p->rise_step, static_cast<float> (1.0 / (8.0 * h.sample_rate)));
    EXPECT_NEAR (p->follow_out, 0.5f, 0.001f);
    EXPECT_EQ (p->stride, 1);
    h.blocks (blocks / 2 + 1);
    EXPECT_EQ (p->follow_out, 1.0f);
    h.block (64);
    EXPECT_EQ (p->stride, 0); // reached: a one-value stream again
}

TEST (SGProcessorTransfer, DownAndInertiaShapeTheMotion)
{
    NodeChainHarness h;
    SG* down = h.add_node (1, 0, SG_KIND_FLW);
    set_role (down, SG_ROLE_DOWN, 0.5f); // 0.5 s
    SG_set_position (*down->rec, 1.0f);
    SG* heavy = h.add_node (1, 1, SG_KIND_FLW);
    set_role (heavy, SG_ROLE_INERTIA, 0.6f); // about one second
    SG_Processor* pd = h.root (down);
    SG_Processor* ph = h.root (heavy);
    h.wire();
    h.blocks (2);
    EXPECT_EQ (pd->follow_out, 1.0f); // rising is not limited
    SG_set_position (*down->rec, 0.0f);
    h.blocks (75); // 4800 samples of 24000
    EXPECT_NEAR (pd->follow_out, 0.8f, 0.002f);

    // Inertia accelerates: the first steps are smaller than the later ones.
    EXPECT_EQ (ph->follow_out, 0.0f);
    SG_set_position (*heavy->rec, 1.0f);
    float prev = ph->follow_out;
    float first_step = -1.0f, later_step = -1.0f;
    for (int k = 0; k < 40; ++k)
    {
        h.block (64);
        const float step = ph->follow_out - prev;
        prev = ph->follow_out;
        if (k == 0)
            first_step = step;
        if (k == 1)
            later_step = step;
        EXPECT_LE (ph->follow_out, 1.0f);
    }
    EXPECT_GT (later_step, first_step);
}

struct TransferCase
{
    const char* name;
    bool general; // force the shape evaluation instead of the fast path
    float x;
    float y;
};

TEST (SGProcessorTransfer, TwoStraightSegmentsOnBothPaths)
{
    const TransferCase cases[] = {
        { "fast peak", false, 0.5f, 1.0f },  { "fast fall", false, 0.75f, 0.5f },
        { "shape peak", true, 0.5f, 1.0f },  { "shape fall", true, 0.75f, 0.5f },
        { "shape rise", true, 0.25f, 0.5f },
    };
    for (const auto& c : cases)
    {
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_shape (n, { { 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f }, { 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
        if (c.general)
        {
            n->rec->SG_IS_MASTER = true;
            n->rec->SG_GUI_SHOWS_AS = 4;
        }
        SG_set_position (*n->rec, c.x);
        SG_Processor* p = h.root (n);
        h.wire();
        h.blocks (2);
        EXPECT_EQ (n->rec->fast_code, c.general ? 0 : 8) << c.name;
        EXPECT_FLOAT_EQ (p->follow_out, c.y) << c.name;
        EXPECT_EQ (p->stride, 0) << c.name;
    }
}

TEST (SGProcessorTransfer, ContinuityRampLiftsALowerRestartOnce)
{
    for (const float before : { 0.8f, 0.2f })
    {
        NodeChainHarness h;
        SG* flat = h.add_node (1, 1, SG_KIND_LFO);
        set_shape (flat, { { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f } });
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        NodeChainHarness::link (n, SG_ROLE_IN, flat);
        SG_Processor* p = h.root (n);
        p->follow_out = p->current_out = before;
        h.wire();
        h.note_on();
        h.block (64);
        if (before > 0.5f)
        {
            ASSERT_EQ (p->stride, 1);
            EXPECT_NEAR (p->out[0], 0.8f, 1.0e-6f);
            EXPECT_NEAR (p->out[32], 0.5f + 0.3f * (1.0f - 32.0f / 64.0f), 1.0e-6f);
            EXPECT_NEAR (p->out[63], 0.5f + 0.3f / 64.0f, 1.0e-6f);
            h.block (64); // the next sub-block starts where the stream ended: no lift
            EXPECT_EQ (p->stride, 0);
            EXPECT_EQ (p->out[0], 0.5f);
        }
        else
            EXPECT_EQ (p->out[0], 0.5f); // a higher restart is not changed
    }
}

TEST (SGProcessorTransfer, TwoPieceFastPathFollowsAPerSampleInput)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 1, SG_KIND_LFO);
    set_role (lfo, SG_ROLE_RATE, 0.1f); // fast: many values per sub-block
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    set_shape (n, { { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.75f }, { 0.25f, 0.75f, 0.5f, 0.5f, 1.0f, 1.0f } });
    NodeChainHarness::link (n, SG_ROLE_IN, lfo);
    SG_Processor* p = h.root (n);
    h.wire();
    h.note_on();
    h.blocks (20);
    ASSERT_EQ (n->rec->fast_code, 8);
    EXPECT_FLOAT_EQ (n->rec->fast_k, 0.25f);
    const SG_Processor* src = p->inputs[SG_ROLE_IN];
    for (int i = 0; i < 64; ++i)
    {
        const float x = src->out[i];
        const float y = x < 0.25f ? 3.0f * x : 0.75f + (x - 0.25f) / 3.0f;
        EXPECT_NEAR (p->out[i], y, 1.0e-5f) << i;
    }
}

TEST (SGProcessorTransfer, APerSampleStreamIsFollowedWithinTheLimitsWhetherItHoldsOrLeavesTheValue)
{
    // A curved shape (no fast class) with Up and Down limits, read from a per-sample source that
    // holds the value the node follows, or leaves it for one sample at each place, upward,
    // downward or to NaN (which the rule neither rises nor falls toward): every output value is
    // the limited step of the sample-by-sample rule.
    NodeChainHarness h;
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    set_shape (n, { { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
    set_role (n, SG_ROLE_UP, 0.05f);
    set_role (n, SG_ROLE_DOWN, 0.07f);
    SG_Processor* p = h.root (n);
    h.wire();
    SG_Processor source { nullptr, nullptr };
    p->parent_link = &source;
    n->rec->force_processing = true; // evaluated every sub-block, whatever its set-up finds
    NIRD_SHAPE_Store copy (n->shapes.front().get());
    const float held = copy.get_value_at_X_Position (0.4f, &h.tables);
    for (int at = -1; at <= 64; ++at)
        for (float away : { 0.9f, 0.05f, std::numeric_limits<float>::quiet_NaN() })
        {
            if (at == 0 && away < 0.4f)
                continue; // a fall at the first sample is lifted by the continuity ramp (tested above)
            std::fill (std::begin (source.out), std::end (source.out), 0.4f);
            if (at >= 0)
                source.out[at] = away;
            source.stride = 1;
            p->follow_out = p->last_follow_out = held;
            h.block (64);
            ASSERT_LT (p->rise_step, 1.0f);
            ASSERT_LT (p->fall_step, 1.0f);
            float follow = held;
            bool moves = false;
            for (int i = 0; i <= 64; ++i)
            {
                const float target = copy.get_value_at_X_Position (source.out[i], &h.tables);
                if (target > follow)
                    follow = std::min (follow + p->rise_step, target);
                else if (target < follow)
                    follow = std::max (follow - p->fall_step, target);
                const float got = p->out[p->stride != 0 ? i : 0];
                ASSERT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (follow)) << "at " << at << " away " << away << " i " << i;
                moves = moves || follow != held;
            }
            EXPECT_EQ (p->stride, moves ? 1 : 0) << "at " << at << " away " << away;
            if (! std::isnan (away))
            {
                EXPECT_EQ (moves, at >= 0) << "at " << at;
            }
        }
}

TEST (SGProcessorTransfer, AFlatShapeReadFromAStreamIsFollowedAndCarriesItsLastReadsAsTheSampleBySampleRule)
{
    // A transfer node on a flat line (no fast class: its tangents differ a little, or it is
    // shifted) read from a per-sample source with values outside 0..1, both zeros, infinities and
    // NaNs planted: the output is the limited step of the sample-by-sample rule toward the line's
    // value at each held position, whether the node starts at that value or away from it, and the
    // values it carries are those of the rule's last two samples. A line at zero and a sloped one
    // run beside them.
    struct Case
    {
        const char* name;
        NIRD_SHAPE_SEGMENT_Store segment;
        float st, sp;
        float up, down; // 0: no limit
        float start;    // the followed value before each sub-block
    };
    const Case cases[] = {
        { "flat, held", { 0.0f, 0.5f, 0.5f, 0.505f, 1.0f, 0.5f }, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f },
        { "flat, limits, held", { 0.0f, 0.5f, 0.5f, 0.505f, 1.0f, 0.5f }, 0.0f, 1.0f, 0.05f, 0.07f, 0.5f },
        { "flat, rising to it", { 0.0f, 0.5f, 0.5f, 0.505f, 1.0f, 0.5f }, 0.0f, 1.0f, 0.05f, 0.07f, 0.1f },
        { "flat, unlimited, from below", { 0.0f, 0.5f, 0.5f, 0.505f, 1.0f, 0.5f }, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f },
        { "flat shifted, held", { 0.0f, 0.25f, 0.5f, 0.5f, 1.0f, 0.25f }, 0.3f, 2.0f, 0.0f, 0.0f, 0.25f },
        { "flat at one, held", { 0.0f, 1.0f, 0.5f, 0.505f, 1.0f, 1.0f }, 0.0f, 1.0f, 0.05f, 0.0f, 1.0f },
        { "flat at zero, held", { 0.0f, 0.0f, 0.5f, 0.505f, 1.0f, 0.0f }, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { "sloped, limits", { 0.0f, 0.2f, 0.5f, 0.505f, 1.0f, 0.7f }, 0.0f, 1.0f, 0.05f, 0.07f, 0.1f },
        { "sloped, from its first value", { 0.0f, 0.2f, 0.5f, 0.505f, 1.0f, 0.7f }, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f },
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = { -0.0f, 0.0f, 1.0f, 1.5f, -0.3f, inf, -inf, std::numeric_limits<float>::quiet_NaN() };
    const auto hold = [] (float v) { return _mm_cvtss_f32 (_mm_max_ss (_mm_setzero_ps(), _mm_min_ss (_mm_set_ss (1.0f), _mm_set_ss (v)))); };
    juce::Random random (361);
    for (const auto& c : cases)
    {
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_shape (n, { c.segment }, c.st, c.sp);
        set_role (n, SG_ROLE_UP, c.up);
        set_role (n, SG_ROLE_DOWN, c.down);
        SG_Processor* p = h.root (n);
        h.wire();
        SG_Processor source { nullptr, nullptr };
        p->parent_link = &source;
        n->rec->force_processing = true; // evaluated every sub-block, whatever its set-up finds
        const NIRD_SHAPE_SEGMENT_Store g = c.segment;
        const auto target_at = [&] (float x)
        {
            if (c.st != 0.0f || c.sp != 1.0f)
            {
                const float v = x * c.sp + c.st;
                const float w = v - std::floor (v);
                x = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
            }
            return g.y1 + x * (g.y2 - g.y1);
        };
        for (int round = 0; round < 60; ++round)
        {
            const int length = round < 30 ? 64 : 1 + random.nextInt (64);
            for (int i = 0; i <= 64; ++i)
                source.out[i] = random.nextInt (6) == 0 ? odd[random.nextInt (static_cast<int> (std::size (odd)))]
                                                         : random.nextFloat();
            source.stride = 1;
            p->follow_out = p->last_follow_out = c.start;
            h.block (length);
            float follow = c.start;
            for (int i = 0; i <= length; ++i)
            {
                const float target = target_at (hold (source.out[i]));
                if (target > follow)
                    follow = std::min (follow + p->rise_step, target);
                else if (target < follow)
                    follow = std::max (follow - p->fall_step, target);
                const float got = p->out[p->stride != 0 ? i : 0];
                ASSERT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (follow))
                    << c.name << " round " << round << " i " << i;
                if (i == length - 1)
                {
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->current_in), std::bit_cast<uint32_t> (hold (source.out[i]))) << c.name;
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->current_out), std::bit_cast<uint32_t> (target)) << c.name;
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->follow_out), std::bit_cast<uint32_t> (follow)) << c.name;
                }
                if (i == length)
                {
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->last_current_in), std::bit_cast<uint32_t> (hold (source.out[i]))) << c.name;
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->last_current_out), std::bit_cast<uint32_t> (target)) << c.name;
                    ASSERT_EQ (std::bit_cast<uint32_t> (p->last_follow_out), std::bit_cast<uint32_t> (follow)) << c.name;
                }
            }
        }
    }
}

TEST (SGProcessorTransfer, TheStepsFollowEveryChangeOfTheirStoredValuesAndOfTheirSources)
{
    // The Up, Down and Inertia values of a node following a stream, from sub-block to
    // sub-block: held, moved one at a time, to the other zero, to NaN and back, and the Up role
    // read from a linked source that moves while the stored value stays the one before: each step
    // is the one its value makes, every sub-block.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Values { float up, down, inertia; };
    const Values run[] = { { 0.1f, 0.2f, 0.0f }, { 0.1f, 0.2f, 0.0f }, { 0.3f, 0.2f, 0.0f }, { 0.3f, 0.2f, 0.0f },
                           { 0.3f, -0.0f, 0.0f }, { 0.3f, 0.0f, 0.0f }, { nan, 0.0f, 0.0f }, { nan, 0.0f, 0.0f },
                           { 0.1f, 0.0f, 0.0f }, { 0.1f, 0.0f, 0.2f }, { 0.1f, 0.0f, 0.2f }, { 0.1f, 0.4f, 0.0f },
                           { 0.1f, 0.4f, 0.0f } };
    const auto step_of = [] (float v, double rate)
    {
        const double samples = 8.0 * static_cast<double> (v) * v * v * v * rate;
        if (samples <= 0.0)
            return 1.0f;
        const float s = static_cast<float> (1.0 / samples);
        return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    };
    for (const bool linked : { false, true })
    {
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_shape (n, { { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
        SG* up_source = linked ? add_constant (h, 1, 1, 0.25f) : nullptr;
        if (linked)
        {
            NodeChainHarness::link (n, SG_ROLE_UP, up_source);
            up_source->rec->force_processing = true;
        }
        SG_Processor* p = h.root (n);
        h.wire();
        SG_Processor source { nullptr, nullptr };
        p->parent_link = &source;
        for (int i = 0; i <= 64; ++i)
            source.out[i] = 0.3f + 0.005f * static_cast<float> (i);
        source.stride = 1;
        n->rec->force_processing = true; // evaluated every sub-block, whatever its set-up finds
        for (size_t k = 0; k < std::size (run); ++k)
        {
            // A linked Up role reads its source, which moves, while the stored value keeps the
            // source's value of the sub-block before: the one the step was made from.
            // (A source's value is made finite, so a linked source gives another value for NaN.)
            const auto source_value = [&] (size_t at) { return std::isnan (run[at].up) ? 0.6f : run[at].up; };
            const Values& v = run[k];
            set_role (n, SG_ROLE_UP, linked ? (k > 0 ? source_value (k - 1) : 0.25f) : v.up);
            set_role (n, SG_ROLE_DOWN, v.down);
            set_role (n, SG_ROLE_INERTIA, v.inertia);
            if (linked)
                SG_set_position (*up_source->rec, source_value (k));
            h.block (64);
            const float up = linked ? source_value (k) : v.up;
            const std::string where = std::string (linked ? "linked" : "stored") + " step " + std::to_string (k);
            ASSERT_EQ (std::bit_cast<uint32_t> (p->rise_step), std::bit_cast<uint32_t> (step_of (up, h.sample_rate))) << where;
            ASSERT_EQ (std::bit_cast<uint32_t> (p->fall_step), std::bit_cast<uint32_t> (step_of (v.down, h.sample_rate))) << where;
            ASSERT_EQ (std::bit_cast<uint32_t> (p->inertia_step), std::bit_cast<uint32_t> (step_of (v.inertia, h.sample_rate)))
                << where;
        }
    }
}

TEST (SGProcessorTransfer, AStepReadFromASourceFollowsItsValueWhereTheValueItTookInStaysTheStepsLast)
{
    // The walk stores a linked role's source's input value in the reader's record, and the step
    // reads the source's followed value. A source whose shape turns its input over (y = 1 - x),
    // handed each sub-block the value it followed the sub-block before, stores exactly the value the
    // step was last made from while its followed value moves: the stored values match, and only the
    // role having a source has the step made again. Each of Up, Down and Inertia read that way.
    const auto step_of = [] (float v, double rate)
    {
        const double samples = 8.0 * static_cast<double> (v) * v * v * v * rate;
        if (samples <= 0.0)
            return 1.0f;
        const float s = static_cast<float> (1.0 / samples);
        return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    };
    const struct { const char* name; int role; } cases[] = {
        { "Up", SG_ROLE_UP }, { "Down", SG_ROLE_DOWN }, { "Inertia", SG_ROLE_INERTIA } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_shape (n, { { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } });
        SG* linked = add_constant (h, 1, 1, 0.7f);
        set_shape (linked, { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f } });
        linked->rec->force_processing = true;
        NodeChainHarness::link (n, c.role, linked);
        SG_Processor* p = h.root (n);
        h.wire();
        const SG_Processor* source_of_role = p->inputs[c.role];
        ASSERT_NE (source_of_role, nullptr);
        SG_Processor stream { nullptr, nullptr };
        p->parent_link = &stream;
        for (int i = 0; i <= 64; ++i)
            stream.out[i] = 0.3f + 0.005f * static_cast<float> (i);
        stream.stride = 1;
        n->rec->force_processing = true;
        const float stored[] = { 0.0f, 0.1f, 0.2f, 0.0f }; // by role: In unused, Up, Down, Inertia
        for (int role = SG_ROLE_UP; role <= SG_ROLE_INERTIA; ++role)
            if (role != c.role)
                set_role (n, role, stored[role]);
        float taken = 0.0f;
        for (int k = 0; k < 6; ++k)
        {
            h.block (64);
            const float value = source_of_role->follow_out;
            if (k > 0)
            {
                // The fixture holds: the source took in the step's last value and left it.
                ASSERT_EQ (std::bit_cast<uint32_t> (source_of_role->current_in), std::bit_cast<uint32_t> (taken)) << k;
                ASSERT_NE (value, taken) << k;
            }
            const auto role_value = [&] (int role) { return role == c.role ? value : stored[role]; };
            ASSERT_EQ (std::bit_cast<uint32_t> (p->rise_step), std::bit_cast<uint32_t> (step_of (role_value (SG_ROLE_UP), h.sample_rate))) << k;
            ASSERT_EQ (std::bit_cast<uint32_t> (p->fall_step), std::bit_cast<uint32_t> (step_of (role_value (SG_ROLE_DOWN), h.sample_rate))) << k;
            ASSERT_EQ (std::bit_cast<uint32_t> (p->inertia_step), std::bit_cast<uint32_t> (step_of (role_value (SG_ROLE_INERTIA), h.sample_rate)))
                << k;
            taken = value;
            SG_set_position (*linked->rec, value);
        }
    }
}

TEST (SGProcessorTransfer, TheShapeAStreamIsReadThroughIsChosenAgainEachWayTheShapesChange)
{
    // A node following a stream through its own shapes keeps the shape's reading from sub-block to
    // sub-block. After each way its shapes change (the morph moved, a line edited into a curve, the
    // shapes swapped, a node of lines loaded over it, and the morph result made twice between two
    // sub-blocks, which brings back the store read before under another stamp) the reading kept
    // reads as one chosen afresh from the current morph result, at every position, and differs from
    // the one before. Lines are read from the values the choice took, a curve from its store.
    const auto put_shapes = [] (SG& n, const NIRD_SHAPE_SEGMENT_Store& a, const NIRD_SHAPE_SEGMENT_Store& b)
    {
        n.shapes.clear();
        for (const auto& g : { a, b })
        {
            auto s = std::make_unique<NIRD_SHAPE_Store>();
            s->push_segment (g);
            n.shapes.push_back (std::move (s));
        }
        n.Update_Morph();
        n.rec->fast_code = -1;
    };
    NodeChainHarness h;
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    put_shapes (*n, { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.9f }, { 0.0f, 0.8f, 0.5f, 0.5f, 1.0f, 0.2f });
    set_role (n, SG_ROLE_MORPH, 0.25f);
    SG_Processor* p = h.root (n);
    h.wire();
    SG_Processor stream { nullptr, nullptr };
    p->parent_link = &stream;
    for (int i = 0; i <= 64; ++i)
        stream.out[i] = 0.2f + 0.01f * static_cast<float> (i);
    stream.stride = 1;
    n->rec->force_processing = true;

    SG loaded;
    std::memcpy (loaded.rec.get(), n->rec.get(), sizeof (SG_RECORD));
    put_shapes (loaded, { 0.0f, 0.6f, 0.5f, 0.5f, 1.0f, 0.0f }, { 0.0f, 0.3f, 0.5f, 0.5f, 1.0f, 1.0f });
    SG_SHAPE_LIST spares;
    const struct { const char* name; std::function<void()> change; } changes[] = {
        { "the morph moved", [&] { set_role (n, SG_ROLE_MORPH, 0.75f); } },
        { "a shape edited", [&] {
              n->shapes[0]->reset_in_place();
              n->shapes[0]->push_segment ({ 0.0f, 0.4f, 0.6f, 0.05f, 1.0f, 0.5f });
              n->Update_Morph();
              n->rec->fast_code = -1;
          } },
        { "the shapes swapped", [&] {
              std::swap (n->shapes[0], n->shapes[1]);
              n->Update_Morph();
              n->rec->fast_code = -1;
          } },
        { "a node loaded over it", [&] {
              n->copy_in_place (loaded, spares);
              n->rec->force_processing = true;
          } },
        { "the morph result made twice", [&] {
              set_role (n, SG_ROLE_MORPH, 0.5f);
              bool ignored = false;
              n->Update_SG_LFO_SHAPE_MORPHED (&ignored, false);
              set_role (n, SG_ROLE_MORPH, 0.1f);
          } },
    };
    float xs[33];
    for (int i = 0; i < 33; ++i)
        xs[i] = static_cast<float> (i) / 32.0f;
    const auto reading = [&] (const sorbel::shapes::ShapeTransfer& t)
    {
        std::array<uint32_t, 33> bits {};
        float ys[33];
        t.read (xs, ys, 33);
        for (int i = 0; i < 33; ++i)
            bits[static_cast<size_t> (i)] = std::bit_cast<uint32_t> (ys[i]);
        return bits;
    };
    h.blocks (2);
    ASSERT_EQ (n->rec->fast_code, 0);
    auto before = reading (sorbel::shapes::ShapeTransfer (n->morphed.get(), &h.tables, true));
    ASSERT_EQ (reading (p->kept_stream_transfer()), before);
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        c.change();
        h.blocks (2);
        ASSERT_EQ (n->rec->fast_code, 0);
        const auto fresh = reading (sorbel::shapes::ShapeTransfer (n->morphed.get(), &h.tables, true));
        ASSERT_NE (fresh, before);
        EXPECT_EQ (reading (p->kept_stream_transfer()), fresh);
        before = fresh;
    }
}

TEST (SGProcessorTransfer, AHeldValueIsFollowedWithinTheLimitsSampleBySampleWhereverItLands)
{
    // A node with no source and one following a parent that holds one value, with Up and Down
    // limits (from steps far below a sample's worth of motion to steps that land in one sample):
    // each sub-block the value it follows jumps to a random place, stays, or moves by less than a
    // step, so the stream reaches it at any sample or not at all. Every output value, the shown
    // values and the followed value left for the next sub-block are those of the per-sample rule
    // (each step from the value shown at the sub-block's last sample, then the continuity ramp).
    struct Case
    {
        const char* name;
        bool parent;
        float up, down;
    };
    const Case cases[] = {
        { "slow", false, 0.3f, 0.35f },        { "fast", false, 0.08f, 0.09f },       { "rise only", false, 0.1f, 0.0f },
        { "fall only", false, 0.0f, 0.12f },   { "one sample", false, 0.02f, 0.03f }, { "parent slow", true, 0.25f, 0.3f },
        { "parent fast", true, 0.09f, 0.08f }, { "parent one sample", true, 0.03f, 0.02f },
    };
    juce::Random random (67);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NodeChainHarness h;
        SG* n = h.add_node (1, 0, SG_KIND_FLW);
        set_role (n, SG_ROLE_UP, c.up);
        set_role (n, SG_ROLE_DOWN, c.down);
        SG_Processor* p = h.root (n);
        h.wire();
        SG_Processor source { nullptr, nullptr };
        if (c.parent)
        {
            p->parent_link = &source;
            source.stride = 0;
        }
        n->rec->force_processing = true;
        h.block (64);
        float position = 0.5f;
        int reached_inside = 0;
        for (int k = 0; k < 200; ++k)
        {
            const int kind = random.nextInt (4);
            if (kind == 0)
                position = random.nextFloat();
            else if (kind == 1)
                position = std::clamp (p->follow_out + (random.nextFloat() - 0.5f) * 4.0f * std::max (p->rise_step, p->fall_step), 0.0f, 1.0f);
            if (c.parent)
                source.out[0] = position;
            else
                SG_set_position (*n->rec, position);
            const float start = p->follow_out, previous = p->last_follow_out;
            h.block (64);
            if (p->stride == 0)
            {
                // Reached: one value, the one followed.
                ASSERT_EQ (p->out[0], position) << k;
                ASSERT_EQ (std::bit_cast<uint32_t> (p->out[0]), std::bit_cast<uint32_t> (p->follow_out)) << k;
                continue;
            }
            const float target = p->current_out;
            ASSERT_EQ (target, position) << k; // a plain line passes the value on
            float expect[65];
            float follow = start;
            for (int i = 0; i <= 64; ++i)
            {
                if (target > follow)
                    follow = std::min (follow + p->rise_step, target);
                else if (target < follow)
                    follow = std::max (follow - p->fall_step, target);
                expect[i] = follow;
                reached_inside += (i > 0 && i < 64 && follow == target && expect[i - 1] != target) ? 1 : 0;
            }
            const double d = static_cast<double> (previous) - static_cast<double> (expect[0]);
            if (d > 0.0001)
            {
                expect[0] = std::clamp (static_cast<float> (expect[0] + d), 0.0f, 1.0f);
                for (int i = 1; i < 64; ++i)
                    expect[i] = std::clamp (static_cast<float> (expect[i] + d * (1.0 - i / 64.0)), 0.0f, 1.0f);
            }
            for (int i = 0; i <= 64; ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (p->out[i]), std::bit_cast<uint32_t> (expect[i])) << k << " sample " << i;
            ASSERT_EQ (std::bit_cast<uint32_t> (p->last_follow_out), std::bit_cast<uint32_t> (follow)) << k;
            ASSERT_EQ (p->current_in, position) << k;
        }
        // Steps of a sample's worth or more land at the first sample.
        if (p->rise_step < 1.0f || p->fall_step < 1.0f)
        {
            EXPECT_GT (reached_inside, 0) << "no stream reached its value inside a sub-block";
        }
    }
}

TEST (SGProcessorTransfer, AShiftedShapeIsReadAtTheShiftedPositionOfEverySample)
{
    // Each kind of shape the stream read knows (0 a curve, 1 one line, 2 two lines), shifted and not,
    // read from a per-sample source of random positions: every output value is the shape at the
    // position moved by its period and shift and wrapped into 0..1.
    const auto set_kind = [] (SG* n, int kind, float shift, float period)
    {
        if (kind == 0)
            set_shape (n, { { 0.0f, 0.0f, 0.9f, 0.1f, 1.0f, 1.0f } }, shift, period);
        else if (kind == 1)
            set_shape (n, { { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.9f } }, shift, period);
        else
            set_shape (n, { { 0.0f, 0.0f, 0.5f, 0.5f, 0.4f, 1.0f }, { 0.4f, 1.0f, 0.5f, 0.5f, 1.0f, 0.3f } }, shift, period);
    };
    juce::Random random (41);
    for (int kind = 0; kind < 3; ++kind)
        for (const auto& [period, shift] : { std::pair { 1.0f, 0.0f }, std::pair { 2.0f, 0.3f }, std::pair { 3.0f, 0.85f } })
        {
            SCOPED_TRACE (testing::Message() << "kind " << kind << ", period " << period << ", shift " << shift);
            NodeChainHarness h;
            SG* n = h.add_node (1, 0, SG_KIND_FLW);
            set_kind (n, kind, shift, period);
            SG_Processor* p = h.root (n);
            h.wire();
            SG_Processor source { nullptr, nullptr };
            p->parent_link = &source;
            n->rec->force_processing = true;
            NIRD_SHAPE_Store copy (n->shapes.front().get());
            copy.ST = 0.0f;
            copy.SP = 1.0f;
            for (int length : { 1, 17, 64 })
            {
                for (float& x : source.out)
                    x = random.nextFloat();
                source.stride = 1;
                p->follow_out = p->last_follow_out = 0.0f; // nothing for the continuity ramp to lift
                h.block (length);
                ASSERT_EQ (p->stride, 1);
                for (int i = 0; i < length; ++i)
                {
                    const float v = source.out[i] * period + shift;
                    const float at = std::clamp (v - std::floor (v), 0.0f, 1.0f);
                    EXPECT_NEAR (p->out[i], copy.get_value_at_X_Position (at, &h.tables), 2.0e-6f)
                        << "length " << length << ", sample " << i << " at " << at;
                }
            }
        }
}

// ---------------------------------------------------------------------------------------------
// LFO

TEST (SGProcessorLfo, BarSyncedPhaseAfterSubBlocks)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    set_role (lfo, SG_ROLE_SYNC, 2.0f / 9.0f);
    set_role (lfo, SG_ROLE_RATE, 1.0f); // 16 cycles per bar
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.note_on();
    h.blocks (10);
    auto& r = *lfo->rec;
    EXPECT_EQ (r.SG_SYNC, 2);
    EXPECT_DOUBLE_EQ (r.phase_step, 16.0 / (2.0 * h.sample_rate));
    EXPECT_NEAR (r.sync_phase, 640.0 * 16.0 / (2.0 * h.sample_rate), 1.0e-9);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (p->out[i], 576.0 * r.phase_step + i * r.phase_step, 1.0e-6) << i;

    // A tempo change re-syncs to the host position: 120 -> 60 BPM halves the step.
    h.bpm = 60.0;
    h.block (64);
    EXPECT_DOUBLE_EQ (r.phase_step, 16.0 / (4.0 * h.sample_rate));
}

TEST (SGProcessorLfo, NothingMovesBeforeTheFirstNote)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    SG_Processor* p = h.root (lfo);
    h.wire();
    p->stride = 1;
    std::fill (std::begin (p->out), std::end (p->out), 0.2f);
    p->last_follow_out = p->follow_out = 0.6f;
    lfo->rec->sync_phase = 0.25;
    h.block (64);
    EXPECT_EQ (lfo->rec->sync_phase, 0.25);
    EXPECT_NEAR (p->out[0], 0.6f, 1.0e-6f); // lifted once by the ramp
    const float lifted = p->out[10];
    h.block (64);
    EXPECT_EQ (p->out[10], lifted);
    EXPECT_EQ (lfo->rec->sync_phase, 0.25);
}

TEST (SGProcessorLfo, TriggerSyncWithoutANoteIsSilentAndAtPhaseZero)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    set_role (lfo, SG_ROLE_SYNC, 3.0f / 9.0f);
    set_shape (lfo, { { 0.0f, 0.7f, 0.5f, 0.5f, 1.0f, 0.7f } });
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.velocity = 1.0f; // a note was played before, none is held now
    h.blocks (3);
    EXPECT_EQ (p->stride, 0);
    EXPECT_EQ (p->out[0], 0.0f);
    // Held at 0 on every sample; the stored phase is that of the next sample.
    EXPECT_NEAR (lfo->rec->sync_phase, 0.0, lfo->rec->phase_step * 1.0001);
    EXPECT_NEAR (lfo->rec->host_phase, 0.0, lfo->rec->phase_step * 1.0001);

    h.note_on();
    h.block (64);
    EXPECT_NEAR (p->out[5], 0.7f, 1.0e-6f);
}

TEST (SGProcessorLfo, SlotKnobOfKindLfoOutputsItsPhase)
{
    NodeChainHarness h;
    SG* knob = h.add_param (0, 0);
    knob->rec->SG_MODE = SG_KIND_LFO;
    set_shape (knob, { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }); // flat at 1: not what is output
    SG_Processor* p = h.root (knob);
    h.wire();
    h.note_on();
    h.blocks (2);
    ASSERT_EQ (p->stride, 1);
    for (int i = 1; i < 64; ++i)
        EXPECT_GT (p->out[i], p->out[i - 1]);
}

TEST (SGProcessorLfo, ClockBitsMarkTheHalfCycle)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    lfo->rec->SG_GENERATES_NIRD_TRIGS = true;
    set_role (lfo, SG_ROLE_RATE, 0.3f);
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.note_on();
    h.block (64);
    lfo->rec->sync_phase = 0.49;
    h.block (64);
    const double inc = lfo->rec->phase_step;
    const int expected = static_cast<int> (std::ceil ((0.5 - 0.49) / inc));
    ASSERT_LT (expected, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ ((h.sample_flags[i] & 0x0004u) != 0, i == expected) << i;
    EXPECT_NE (h.sample_flags[SG_SAMPLE_FLAGS_UNION] & 0x0004u, 0u);
    // Multiples of 96 are multiples of 48, 32, ... 3 too, but not of 64.
    EXPECT_EQ (h.sample_flags[expected] & 0x0008u, 0u);
    EXPECT_NE (h.sample_flags[expected] & 0x1000u, 0u);
    EXPECT_EQ (p->last_clock_step, static_cast<int> (std::floor ((0.49 + 64 * inc) * 192.0)));
}

// A bar-synced node's clock counts the bar, not the cycle: 192 steps a bar at every rate, so a
// node at 16 cycles a bar marks its half cycles' step (a multiple of 96) once a cycle, where a
// free node's clock marks it twice.
TEST (SGProcessorLfo, ABarSyncedNodesClockStepsCountTheBar)
{
    for (const float rate : { 1.0f, 0.0f })
    {
        NodeChainHarness h;
        SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
        lfo->rec->SG_GENERATES_NIRD_TRIGS = true;
        set_shape (lfo, { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } });
        set_role (lfo, SG_ROLE_SYNC, 2.0f / 9.0f);
        set_role (lfo, SG_ROLE_RATE, rate);
        h.root (lfo);
        h.wire();
        h.note_on();
        // One bar at 120 BPM in 4/4: two seconds.
        const int blocks = static_cast<int> (2.0 * h.sample_rate) / 64;
        int marks = 0;
        for (int b = 0; b < blocks; ++b)
        {
            h.block (64);
            for (int i = 0; i < 64; ++i)
                marks += (h.sample_flags[i] & 0x0004u) != 0 ? 1 : 0;
        }
        ASSERT_EQ (lfo->rec->SG_SYNC, 2);
        // 16 cycles a bar at rate 1; a quarter cycle at rate 0, whose 192 steps a bar still pass
        // two multiples of 96.
        if (rate == 1.0f)
            EXPECT_NEAR (marks, 16, 1) << rate;
        else
            EXPECT_NEAR (marks, 2, 1) << rate;
    }
}

TEST (SGProcessorLfo, FreeRunningPhaseRestartsWhileTheHostIsStopped)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    SG_Processor* p = h.root (lfo);
    h.wire();
    h.note_on();
    h.blocks (3);
    EXPECT_GT (lfo->rec->sync_phase, 0.0);
    h.playing = false;
    h.block (64);
    EXPECT_EQ (lfo->rec->sync_phase, 0.0);
    for (int k = 0; k < 3; ++k)
    {
        h.block (64);
        EXPECT_EQ (lfo->rec->sync_phase, 0.0);
        EXPECT_EQ (p->out[0], 0.0f);
        EXPECT_GT (p->out[63], 0.0f);
    }
}

// While the host is stopped a free node starts every sub-block at phase 0 and repeats its stream,
// which is then taken from the last run. Each change of what the loop reads must give the stream a
// node configured that way from the start computes, to the bit.
TEST (SGProcessorLfo, AStoppedHostsRepeatedStreamFollowsEveryChangeOfWhatTheLoopReads)
{
    const std::initializer_list<NIRD_SHAPE_SEGMENT_Store> curve { { 0.0f, 0.1f, 0.8f, 0.3f, 0.6f, 0.9f },
                                                                  { 0.6f, 0.9f, 0.2f, 0.7f, 1.0f, 0.2f } };
    const std::initializer_list<NIRD_SHAPE_SEGMENT_Store> other { { 0.0f, 0.9f, 0.3f, 0.6f, 1.0f, 0.1f } };
    struct Setting
    {
        float rate = 0.6f, st = 0.0f, sp = 1.0f, sync = 0.0f;
        bool other_shape = false, readahead = false;
    };
    struct Change
    {
        const char* name;
        Setting to;
    };
    const Change changes[] = {
        { "rate", { .rate = 0.7f } },
        { "start point", { .st = 0.25f } },
        { "repeat", { .sp = 2.0f } },
        { "shape", { .other_shape = true } },
        { "note-synced rate", { .sync = 4.0f / 9.0f } },
        { "trigger sync", { .sync = 3.0f / 9.0f } },
        { "read-ahead", { .readahead = true } },
    };
    const auto make = [&] (NodeChainHarness& h, const Setting& s) -> SG*
    {
        SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
        set_shape (lfo, s.other_shape ? other : curve, s.st, s.sp);
        set_role (lfo, SG_ROLE_RATE, s.rate);
        set_role (lfo, SG_ROLE_SYNC, s.sync);
        h.root (lfo);
        h.wire();
        h.playing = false;
        h.velocity = 1.0f; // a note was played before, none is held now
        h.readahead = s.readahead;
        return lfo;
    };
    const auto same = [] (const SG_Processor& a, const SG_Processor& b)
    {
        return a.stride == b.stride && std::memcmp (a.out, b.out, sizeof (a.out)) == 0
               && std::bit_cast<uint32_t> (a.current_in) == std::bit_cast<uint32_t> (b.current_in)
               && std::bit_cast<uint32_t> (a.follow_out) == std::bit_cast<uint32_t> (b.follow_out)
               && a.node->rec->sync_phase == b.node->rec->sync_phase;
    };
    for (const auto& c : changes)
    {
        NodeChainHarness h;
        SG* lfo = make (h, {});
        SG_Processor* p = h.root (lfo);
        if (c.to.readahead)
            p->readahead = 0.01f;
        h.blocks (3);
        NodeChainHarness still;
        SG_Processor* q = still.root (make (still, {}));
        if (c.to.readahead)
            q->readahead = 0.01f;
        still.blocks (3);
        ASSERT_TRUE (same (*p, *q)) << c.name << ": repeated";
        ASSERT_EQ (p->stride, 1) << c.name;

        set_shape (lfo, c.to.other_shape ? other : curve, c.to.st, c.to.sp);
        set_role (lfo, SG_ROLE_RATE, c.to.rate);
        set_role (lfo, SG_ROLE_SYNC, c.to.sync);
        h.readahead = c.to.readahead;
        h.blocks (2);
        NodeChainHarness fresh;
        SG_Processor* f = fresh.root (make (fresh, c.to));
        if (c.to.readahead)
            f->readahead = 0.01f;
        fresh.blocks (2);
        EXPECT_TRUE (same (*p, *f)) << c.name;
        EXPECT_FALSE (same (*p, *q)) << c.name << ": the change shows";
    }

    // The host starts: the stream moves on from one sub-block to the next.
    NodeChainHarness h;
    SG_Processor* p = h.root (make (h, {}));
    h.blocks (3);
    h.playing = true;
    h.block (64);
    const float first = p->out[0];
    h.block (64);
    EXPECT_GT (p->out[0], first);
}

// A free node's sample loop against the phase arithmetic written out: the value at each sample is
// the shape at frac(phase + start + 1) (a straight line taken as its line), the phase advancing by
// rate times repeat, to the bit, for a curve, a line and a knob that outputs its phase.
TEST (SGProcessorLfo, FreeRunningStreamIsTheShapeAtEachSamplesPhaseToTheBit)
{
    struct Case
    {
        const char* name;
        std::initializer_list<NIRD_SHAPE_SEGMENT_Store> shape;
        float st, sp;
        bool knob;
    };
    const Case cases[] = {
        { "curve", { { 0.0f, 0.1f, 0.8f, 0.3f, 0.6f, 0.9f }, { 0.6f, 0.9f, 0.2f, 0.7f, 1.0f, 0.2f } }, 0.3f, 1.0f, false },
        { "line", { { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.9f } }, 0.0f, 2.0f, false },
        { "knob", { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }, 0.0f, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        NodeChainHarness h;
        SG* lfo = c.knob ? h.add_param (0, 0) : h.add_node (1, 0, SG_KIND_LFO);
        lfo->rec->SG_MODE = SG_KIND_LFO;
        set_shape (lfo, c.shape, c.st, c.sp);
        set_role (lfo, SG_ROLE_RATE, 0.55f);
        SG_Processor* p = h.root (lfo);
        h.wire();
        h.note_on();
        h.blocks (2);
        NIRD_SHAPE_Store copy (lfo->morphed.get());
        auto& r = *lfo->rec;
        for (int b = 0; b < 40; ++b)
        {
            double phase = r.sync_phase;
            h.block (64);
            const double increment = r.phase_step * c.sp;
            for (int i = 0; i <= 64; ++i)
            {
                double x = phase + c.st + 1.0;
                const float xf = static_cast<float> (x - std::floor (x));
                const auto& line = copy.segments().front();
                const float y = c.knob                         ? xf
                                : copy.segments().size() == 1 ? line.y1 + xf * (line.y2 - line.y1)
                                                               : copy.get_value_at_X_Position (xf, &h.tables);
                ASSERT_EQ (std::bit_cast<uint32_t> (p->out[i]), std::bit_cast<uint32_t> (y)) << c.name << " " << b << " " << i;
                phase += increment;
            }
            phase -= increment;
            ASSERT_EQ (r.sync_phase, phase > 1000.0 ? phase - 1000.0 : phase) << c.name;
        }
    }
}

TEST (SGProcessorLfo, AHeldNotesStreamIsTheShapeAtEachSamplesNotePhaseToTheBit)
{
    // A note-synced LFO while its note is held: the first value at the phase the sub-block starts
    // from, each other at the note's age in steps plus a step, shifted and wrapped, then read
    // from a curve, a line or (a slot knob) given as the position; and sub-blocks of every length.
    struct Case
    {
        const char* name;
        std::initializer_list<NIRD_SHAPE_SEGMENT_Store> shape;
        float st;
        bool knob;
    };
    const Case cases[] = {
        { "curve", { { 0.0f, 0.1f, 0.8f, 0.3f, 0.6f, 0.9f }, { 0.6f, 0.9f, 0.2f, 0.7f, 1.0f, 0.2f } }, 0.3f, false },
        { "line", { { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.9f } }, 0.0f, false },
        { "shifted line", { { 0.0f, 0.9f, 0.5f, 0.5f, 1.0f, 0.1f } }, 0.65f, false },
        { "knob", { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        NodeChainHarness h;
        SG* lfo = c.knob ? h.add_param (0, 0) : h.add_node (1, 0, SG_KIND_LFO);
        lfo->rec->SG_MODE = SG_KIND_LFO;
        set_shape (lfo, c.shape, c.st, 1.0f);
        set_role (lfo, SG_ROLE_SYNC, 3.0f / 9.0f);
        set_role (lfo, SG_ROLE_RATE, 0.8f);
        SG_Processor* p = h.root (lfo);
        h.wire();
        h.note_on();
        h.blocks (2);
        NIRD_SHAPE_Store copy (lfo->morphed.get());
        auto& r = *lfo->rec;
        ASSERT_EQ (r.SG_SYNC, 3) << c.name;
        for (int b = 0; b < 80; ++b)
        {
            const int n = b < 40 ? 64 : 1 + (b * 7) % 64;
            const double start = r.sync_phase;
            h.block (n);
            const double increment = r.phase_step;
            for (int i = 0; i <= n; ++i)
            {
                const double phase = i == 0 ? start : static_cast<double> (h.triggers[i - 1]) * increment + increment;
                const double x = phase + c.st + 1.0;
                const float xf = static_cast<float> (x - std::floor (x));
                const auto& line = copy.segments().front();
                const float y = c.knob                         ? xf
                                : copy.segments().size() == 1 ? line.y1 + xf * (line.y2 - line.y1)
                                                               : copy.get_value_at_X_Position (xf, &h.tables);
                ASSERT_EQ (std::bit_cast<uint32_t> (p->out[i]), std::bit_cast<uint32_t> (y))
                    << c.name << " block " << b << " n " << n << " index " << i;
            }
            const double last = static_cast<double> (h.triggers[n - 1]) * increment + increment;
            const double after = (last + increment) - increment;
            ASSERT_EQ (r.sync_phase, after > 1000.0 ? after - 1000.0 : after) << c.name << " block " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Envelope

TEST (SGProcessorEnvelope, StageTimesFromTheInputs)
{
    struct Case { float v; float seconds; };
    for (const Case c : { Case { 0.0f, 0.001f }, Case { 1.0f, 32.001f }, Case { 0.5f, 2.001f } })
    {
        NodeChainHarness h;
        SG* env = h.add_node (1, 0, SG_KIND_ENV);
        SG* a = add_constant (h, 1, 1, c.v);
        SG* d = add_constant (h, 1, 2, c.v);
        SG* r = add_constant (h, 1, 3, c.v);
        NodeChainHarness::link (env, SG_ROLE_A, a);
        NodeChainHarness::link (env, SG_ROLE_D, d);
        NodeChainHarness::link (env, SG_ROLE_R, r);
        SG_Processor* p = h.root (env);
        h.wire();
        h.blocks (2);
        EXPECT_FLOAT_EQ (p->adsr->get_attack_time(), c.seconds);
        EXPECT_FLOAT_EQ (p->adsr->get_decay_time(), c.seconds);
        EXPECT_FLOAT_EQ (p->adsr->get_release_time(), c.seconds);
    }
}

TEST (SGProcessorEnvelope, PerSampleTrigInputStartsAndNeverReleases)
{
    NodeChainHarness h;
    SG* env = h.add_node (1, 0, SG_KIND_ENV);
    SG* lfo = h.add_node (1, 1, SG_KIND_LFO);
    NodeChainHarness::link (env, SG_ROLE_TRIG, lfo);
    SG_Processor* p = h.root (env);
    h.pass_triggers = false;
    h.wire();
    h.note_on();
    h.block (64);
    EXPECT_TRUE (p->gate);
    EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_ATTACK);
    h.blocks (200);
    EXPECT_TRUE (p->gate);
    EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_SUSTAIN);
}

TEST (SGProcessorEnvelope, HeldNotesDoNotRestartNewNotesDoUnlessNoRetrigger)
{
    for (const bool no_retrigger : { false, true })
    {
        NodeChainHarness h;
        SG* env = h.add_node (1, 0, SG_KIND_ENV);
        SG_Processor* p = h.root (env);
        h.no_retrigger = no_retrigger;
        h.wire();
        h.block (64);
        EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_OFF);
        EXPECT_EQ (p->stride, 0);
        EXPECT_EQ (p->out[0], 0.0f);
        h.note_on();
        h.blocks (40);
        EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_SUSTAIN);
        h.note_on(); // a new note: the count starts again
        h.block (64);
        EXPECT_EQ (p->adsr->get_stage(), no_retrigger ? AdsrRc::Stage_SUSTAIN : AdsrRc::Stage_ATTACK);
        h.note_off();
        h.block (64);
        EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_RELEASE);
        EXPECT_TRUE (p->gate);
        h.blocks (200);
        EXPECT_EQ (p->adsr->get_stage(), AdsrRc::Stage_OFF);
        EXPECT_FALSE (p->gate);
    }
}

TEST (SGProcessorEnvelope, FullSustainIsOneValue)
{
    NodeChainHarness h;
    SG* env = h.add_node (1, 0, SG_KIND_ENV);
    SG* s = add_constant (h, 1, 1, 1.0f);
    NodeChainHarness::link (env, SG_ROLE_S, s);
    SG_Processor* p = h.root (env);
    h.wire();
    h.note_on();
    h.blocks (100);
    EXPECT_EQ (p->stride, 0);
    EXPECT_EQ (p->out[0], 1.0f);
}

TEST (SGProcessorTransfer, ReadAheadMovesAMarkedLfoSourceByTheRiseTime)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 1, SG_KIND_LFO);
    lfo->rec->SG_GUI_SHOWS_AS = 5;
    std::snprintf (lfo->rec->SG_FINAL_LABEL, sizeof (lfo->rec->SG_FINAL_LABEL), "A:READAHEAD:B");
    SG* n = h.add_node (1, 0, SG_KIND_FLW);
    NodeChainHarness::link (n, SG_ROLE_IN, lfo);
    set_role (n, SG_ROLE_UP, 0.1f); // 8 * 0.1^4 = 0.0008 s
    SG_Processor* p = h.root (n);
    h.readahead = true;
    h.wire();
    h.note_on();
    h.blocks (2);
    EXPECT_EQ (lfo->rec->is_readahead, 1);
    EXPECT_NEAR (p->inputs[SG_ROLE_IN]->readahead, 0.0008f, 1.0e-7f);
}

TEST (SGProcessorLfo, RetimeWarpsThePhaseThroughOthersShape)
{
    NodeChainHarness h;
    SG* warp = h.add_node (1, 1, SG_KIND_LFO);
    set_shape (warp, { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } }); // W(x) = 0: only whole cycles count
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    set_shape (lfo, { { 0.0f, 0.2f, 0.5f, 0.5f, 0.5f, 0.8f }, { 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.2f } });
    NodeChainHarness::link (lfo, SG_ROLE_OTHER, warp);
    set_role (lfo, SG_ROLE_PROC, proc_value (SG_PROC_RETIME));
    SG_Processor* p = h.root (lfo);
    h.root (warp);
    h.wire();
    h.note_on();
    h.blocks (5);
    ASSERT_EQ (p->proc_index, SG_PROC_RETIME);
    // Same rate, ratio 1: the warped phase is floor(x) = 0, so the value stays at the start.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (p->value_at (i), 0.2f, 1.0e-6f) << i;
}

// A faster "Other" warps each of its own cycles through its shape, and the whole cycles it has
// run count as they are: through a shape that gives back its position, the retimed LFO plays
// the positions (and the values) of the same LFO without the warp, cycle after cycle.
TEST (SGProcessorLfo, AFasterOthersWarpKeepsItsWholeCycles)
{
    struct Chain
    {
        NodeChainHarness h;
        SG* lfo = nullptr;
        SG* other = nullptr;
        SG_Processor* p = nullptr;
    };
    const auto make = [] (Chain& chain, bool retimed)
    {
        NodeChainHarness& h = chain.h;
        SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
        set_shape (lfo, { { 0.0f, 0.1f, 0.5f, 0.5f, 1.0f, 0.9f } }, 0.3f, 1.0f); // from well into the Other's cycles
        set_role (lfo, SG_ROLE_SYNC, 0.0f);
        set_role (lfo, SG_ROLE_RATE, 0.8f);
        lfo->rec->force_processing = true;
        if (retimed)
        {
            SG* other = h.add_node (1, 1, SG_KIND_LFO);
            set_shape (other, { { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }); // W(x) = x
            set_role (other, SG_ROLE_SYNC, 0.0f);
            set_role (other, SG_ROLE_RATE, 0.4f);
            NodeChainHarness::link (lfo, SG_ROLE_OTHER, other);
            set_role (lfo, SG_ROLE_PROC, proc_value (SG_PROC_RETIME));
            chain.other = other;
        }
        chain.lfo = lfo;
        chain.p = h.root (lfo);
        h.wire();
        h.note_on();
    };
    Chain warped, plain;
    make (warped, true);
    make (plain, false);
    int first_cycle = -1; // the whole cycles of the Other at the first block; they must move on
    bool crossed = false;
    for (int block = 0; block < 60; ++block)
    {
        warped.h.block (64);
        plain.h.block (64);
        const double ratio = warped.other->rec->phase_step / warped.lfo->rec->phase_step;
        ASSERT_GT (ratio, 1.5) << "the Other must run faster";
        ASSERT_EQ (warped.p->stride, plain.p->stride);
        for (int i = 0; i <= (plain.p->stride != 0 ? 64 : 0); ++i)
            ASSERT_NEAR (warped.p->out[i], plain.p->out[i], 1.0e-5f) << "block " << block << ", sample " << i;
        ASSERT_NEAR (warped.p->current_in, plain.p->current_in, 1.0e-5f) << "block " << block;
        ASSERT_NEAR (warped.p->last_current_in, plain.p->last_current_in, 1.0e-5f) << "block " << block;
        const int cycle = static_cast<int> (plain.p->current_in * ratio);
        ASSERT_GE (cycle, 1) << "past the Other's first cycle";
        if (first_cycle < 0)
            first_cycle = cycle;
        crossed |= cycle != first_cycle;
    }
    EXPECT_TRUE (crossed);
}

// A retimed LFO whose warp reads a slower node's stream: on a flat straight line its values read
// no position, and it makes only the two it carries. Beside the same LFO on a sloped line (every
// position made and read), block by block at random lengths, with the host playing and stopped
// and note synced or bar synced: the positions it carries and the phases it leaves are the sloped
// one's to the bit, and every value of its stream is the line's.
TEST (SGProcessorLfo, ARetimedLfoOnAFlatLineCarriesThePositionsOfTheSameLfoOnASlopedLine)
{
    struct Case
    {
        const char* what;
        float sync, other_sync, other_rate;
        float flat;
    };
    const Case cases[] = {
        { "bar synced", 2.0f / 9.0f, 2.0f / 9.0f, 0.1f, 0.7f },
        { "note synced", 3.0f / 9.0f, 2.0f / 9.0f, 0.15f, 0.35f },
        { "bar synced, a slower other free", 2.0f / 9.0f, 0.0f, 0.05f, 1.0f },
    };
    for (const Case& c : cases)
    {
        struct Chain
        {
            NodeChainHarness h;
            SG* lfo = nullptr;
            SG_Processor* p = nullptr;
        };
        const auto make = [&c] (Chain& chain, float end)
        {
            NodeChainHarness& h = chain.h;
            SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
            set_shape (lfo, { { 0.0f, c.flat, 0.4f, 0.4f, 1.0f, end } });
            set_role (lfo, SG_ROLE_SYNC, c.sync);
            set_role (lfo, SG_ROLE_RATE, 0.6f);
            set_role (lfo, SG_ROLE_PROC, proc_value (SG_PROC_RETIME));
            SG* other = h.add_node (1, 1, SG_KIND_LFO);
            set_shape (other, { { 0.0f, 0.1f, 0.2f, 0.8f, 1.0f, 0.9f } });
            set_role (other, SG_ROLE_SYNC, c.other_sync);
            set_role (other, SG_ROLE_RATE, c.other_rate);
            NodeChainHarness::link (lfo, SG_ROLE_OTHER, other);
            lfo->rec->force_processing = true;
            chain.lfo = lfo;
            chain.p = h.root (lfo);
            h.wire();
            h.note_on();
        };
        Chain flat, sloped;
        make (flat, c.flat);
        make (sloped, 0.2f);
        juce::Random random (4711);
        for (int block = 0; block < 40; ++block)
        {
            const int n = block % 5 == 0 ? 64 : 1 + random.nextInt (64);
            for (Chain* chain : { &flat, &sloped })
            {
                chain->h.playing = block < 25; // then the host stops
                chain->h.block (n);
            }
            const std::string where = std::string (c.what) + ", block " + std::to_string (block) + ", n " + std::to_string (n);
            const SG_Processor& a = *flat.p;
            const SG_Processor& b = *sloped.p;
            ASSERT_EQ (std::bit_cast<uint32_t> (a.current_in), std::bit_cast<uint32_t> (b.current_in)) << where;
            ASSERT_EQ (std::bit_cast<uint32_t> (a.last_current_in), std::bit_cast<uint32_t> (b.last_current_in)) << where;
            ASSERT_EQ (std::bit_cast<uint64_t> (flat.lfo->rec->sync_phase), std::bit_cast<uint64_t> (sloped.lfo->rec->sync_phase)) << where;
            ASSERT_EQ (std::bit_cast<uint64_t> (flat.lfo->rec->host_phase), std::bit_cast<uint64_t> (sloped.lfo->rec->host_phase)) << where;
            ASSERT_EQ (std::bit_cast<uint32_t> (a.current_out), std::bit_cast<uint32_t> (c.flat)) << where;
            ASSERT_EQ (std::bit_cast<uint32_t> (a.last_current_out), std::bit_cast<uint32_t> (c.flat)) << where;
            for (int i = 0; i <= (a.stride != 0 ? n : 0); ++i)
                ASSERT_EQ (std::bit_cast<uint32_t> (a.out[i]), std::bit_cast<uint32_t> (c.flat)) << where << ", sample " << i;
            // The carried positions move (the comparison is not one of two resting nodes).
            if (block == 20)
            {
                EXPECT_NE (a.current_in, 0.0f) << c.what;
            }
        }
    }
}

TEST (SGProcessorLfo, DisplayTrailAlternatesItsTwoPoints)
{
    NodeChainHarness h;
    SG* lfo = h.add_node (1, 0, SG_KIND_LFO);
    lfo->rec->SG_IS_CONNECTED_TO_MASTER = true;
    h.root (lfo);
    h.wire();
    h.note_on();
    h.block (64);
    auto& r = *lfo->rec;
    EXPECT_TRUE (r.display_changed);
    const int first = r.trail_slot;
    h.block (64);
    EXPECT_NE (r.trail_slot, first);
    EXPECT_FLOAT_EQ (r.trail_value[r.trail_slot], r.SG_GUI_POS_FOLLOW_OUT);
    EXPECT_GT (r.trail_brightness[r.trail_slot], 0.0f);
    EXPECT_LE (r.trail_brightness[r.trail_slot], 2.0f * 0.97f * 2.0f * 0.97f);
}
