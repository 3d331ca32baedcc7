// The LFO's two builds of its steps (the 256-bit one with its kernels inlined and its short roads,
// and the one for every processor, which takes the general steps): the same node played by each,
// side by side, must give the same stream, clock bits, carried values and phases to the bit, on
// every road its loop takes.
#include "dsp/foundation/rsplold/KernelPath.h"
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using namespace node_test;

namespace
{
struct LfoCase
{
    std::string name;
    std::vector<NIRD_SHAPE_SEGMENT_Store> shape;
    float st, sp;
    float sync; // the Sync role's value: 0 free, 2/9 bar synced, 3/9 note synced
    float rate;
    bool knob = false;      // a slot knob of kind LFO: its stream is its position
    bool clocks = false;    // emits clock bits
    bool lfe = false;       // the label's LFE form
    bool one_shot = false;  // a one-shot trigger sync
    int retime = 0;         // 0 none, 1 a faster "Other" (ratio >= 1), 2 a slower one read per sample (on a
                            // flat line, its values read no position)
    bool read_ahead = false;
    float ahead_time = 0.03f; // with read_ahead: the time a follower has the LFO run ahead by (at most 0.05 s)
    float other_rate = 0.0f; // the "Other" node's rate (0: 0.05 for a faster one, 0.8 for a slower)
    bool part_phases = false; // the shape's position jumps a way off the host's a quarter of the way in
    bool join_phases = false; // the host's position is put on the shape's a quarter of the way in
};

const NIRD_SHAPE_SEGMENT_Store kCurve[] = { { 0.0f, 0.1f, 0.8f, 0.3f, 0.6f, 0.9f }, { 0.6f, 0.9f, 0.2f, 0.7f, 1.0f, 0.2f } };

struct Played
{
    NodeChainHarness h;
    SG* lfo = nullptr;
    SG_Processor* p = nullptr;
};

void make (Played& c, const LfoCase& k)
{
    NodeChainHarness& h = c.h;
    SG* lfo = k.knob ? h.add_param (0, 0) : h.add_node (1, 0, SG_KIND_LFO);
    lfo->rec->SG_MODE = SG_KIND_LFO;
    auto shape = std::make_unique<NIRD_SHAPE_Store>();
    for (const auto& g : k.shape)
        shape->push_segment (g);
    shape->ST = k.st;
    shape->SP = k.sp;
    lfo->shapes.clear();
    lfo->shapes.push_back (std::move (shape));
    lfo->Update_Morph();
    lfo->rec->fast_code = -1;
    bool ignored = false;
    lfo->Update_SG_LFO_SHAPE_MORPHED (&ignored, true);
    set_role (lfo, SG_ROLE_SYNC, k.sync);
    set_role (lfo, SG_ROLE_RATE, k.rate);
    lfo->rec->SG_GENERATES_NIRD_TRIGS = k.clocks;
    if (k.lfe)
        lfo->rec->is_lfe = 1;
    if (k.retime != 0)
    {
        SG* other = h.add_node (1, 1, SG_KIND_LFO);
        set_shape (other, { { 0.0f, 0.1f, 0.2f, 0.8f, 1.0f, 0.9f } });
        set_role (other, SG_ROLE_SYNC, 0.0f);
        // A free node's rate value is its cycle's length: the low one makes the faster "Other".
        set_role (other, SG_ROLE_RATE, k.other_rate != 0.0f ? k.other_rate : (k.retime == 1 ? 0.05f : 0.8f));
        NodeChainHarness::link (lfo, SG_ROLE_OTHER, other);
        set_role (lfo, SG_ROLE_PROC, proc_value (SG_PROC_RETIME));
    }
    lfo->rec->force_processing = true;
    h.one_shot = k.one_shot;
    h.readahead = k.read_ahead;
    c.lfo = lfo;
    c.p = h.root (lfo);
    h.wire();
    if (k.read_ahead)
        c.p->readahead = k.ahead_time; // as a follower's rise time sets it
    h.note_on();
}

template <typename T>
auto bits (T v)
{
    if constexpr (sizeof (T) == 8)
        return std::bit_cast<uint64_t> (v);
    else
        return std::bit_cast<uint32_t> (v);
}

// The node of k played by both builds, side by side, over `blocks` sub-blocks: whole ones, then
// every length (the short ones below the one-pass road's four), then lengths drawn from `seed`,
// with the host stopping (the kept road) and starting again, and a note let go and struck again.
// Adds the sub-blocks each short road took to `roads` (when given).
void play_both_builds (const LfoCase& k, int seed, int blocks, uint64_t* roads)
{
    Played vector_steps, plain_steps;
    make (vector_steps, k);
    make (plain_steps, k);
    juce::Random random (seed);
    const int stop = blocks * 5 / 9, start = blocks * 7 / 9, release = blocks * 2 / 3, strike = blocks * 5 / 6;
    for (int block = 0; block < blocks; ++block)
    {
        const int n = block < 10 ? 64 : (block < 30 ? 1 + (block - 10) % 8 : 1 + random.nextInt (64));
        for (Played* c : { &vector_steps, &plain_steps })
        {
            c->h.playing = block < stop || block >= start;
            if (block == release)
                c->h.note_off();
            if (block == strike)
                c->h.note_on();
        }
        if (k.part_phases && block == blocks / 4)
            for (Played* c : { &vector_steps, &plain_steps })
                c->lfo->rec->sync_phase += 0.375;
        if (k.join_phases && block == blocks / 4)
            for (Played* c : { &vector_steps, &plain_steps })
                c->lfo->rec->host_phase = c->lfo->rec->sync_phase;
        vector_steps.h.block (n);
        SG_Processor::set_vector_lfo_steps (false);
        plain_steps.h.block (n);
        SG_Processor::set_vector_lfo_steps (true);

        const std::string where = k.name + ", block " + std::to_string (block) + ", n " + std::to_string (n);
        const SG_Processor& a = *vector_steps.p;
        const SG_Processor& b = *plain_steps.p;
        ASSERT_EQ (a.stride, b.stride) << where;
        for (int i = 0; i <= (a.stride != 0 ? n : 0); ++i)
            ASSERT_EQ (bits (a.out[i]), bits (b.out[i])) << where << ", sample " << i;
        for (int i = 0; i < SG_SAMPLE_FLAGS_SIZE; ++i)
            ASSERT_EQ (vector_steps.h.sample_flags[i], plain_steps.h.sample_flags[i]) << where << ", flags " << i;
        ASSERT_EQ (bits (a.current_in), bits (b.current_in)) << where;
        ASSERT_EQ (bits (a.current_out), bits (b.current_out)) << where;
        ASSERT_EQ (bits (a.follow_out), bits (b.follow_out)) << where;
        ASSERT_EQ (bits (a.last_current_in), bits (b.last_current_in)) << where;
        ASSERT_EQ (bits (a.last_current_out), bits (b.last_current_out)) << where;
        ASSERT_EQ (a.stream_held, b.stream_held) << where;
        const SG_RECORD& ra = *vector_steps.lfo->rec;
        const SG_RECORD& rb = *plain_steps.lfo->rec;
        ASSERT_EQ (bits (ra.sync_phase), bits (rb.sync_phase)) << where;
        ASSERT_EQ (bits (ra.host_phase), bits (rb.host_phase)) << where;
        ASSERT_EQ (bits (ra.phase_step), bits (rb.phase_step)) << where;
    }
    // The stream moved: the comparison is not one of two nodes at rest.
    EXPECT_NE (bits (vector_steps.p->current_in), bits (0.0f)) << k.name;
    // The other build never takes a short road.
    for (int road = 0; road < SG_Processor::lfo_road_count; ++road)
    {
        EXPECT_EQ (plain_steps.p->lfo_road_runs (road), 0u) << k.name;
        if (roads != nullptr)
            roads[road] += vector_steps.p->lfo_road_runs (road);
    }
}
}

TEST (SGLfoBuilds, BothBuildsOfTheStepsPlayEveryRoadToTheBit)
{
    if (! rsplold::avx_path_runs())
        GTEST_SKIP() << "one build runs on this processor";
    const LfoCase cases[] = {
        { "free curve", { kCurve[0], kCurve[1] }, 0.3f, 1.0f, 0.0f, 0.55f },
        // The positions of a shape and the host apart at one step, and at one place with two steps.
        { "free curve, its position off the host's", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 0.0f, 0.55f, false, false,
          false, false, 0, false, 0.03f, 0.0f, true },
        { "free curve repeated, the host's position on its own", { kCurve[0], kCurve[1] }, 0.0f, 2.0f, 0.0f, 0.55f, false,
          false, false, false, 0, false, 0.03f, 0.0f, false, true },
        { "free line", { { 0.0f, 0.2f, 0.5f, 0.5f, 1.0f, 0.9f } }, 0.0f, 2.0f, 0.0f, 0.55f },
        { "free flat line", { { 0.0f, 0.6f, 0.5f, 0.5f, 1.0f, 0.6f } }, 0.1f, 1.0f, 0.0f, 0.4f },
        { "bar-synced curve", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 2.0f / 9.0f, 0.6f },
        { "bar-synced curve read ahead", { kCurve[0], kCurve[1] }, 0.2f, 1.0f, 2.0f / 9.0f, 0.6f, false, false, false,
          false, 0, true },
        { "note-synced line", { { 0.0f, 0.9f, 0.5f, 0.5f, 1.0f, 0.1f } }, 0.65f, 1.0f, 3.0f / 9.0f, 0.8f },
        { "note-synced curve", { kCurve[0], kCurve[1] }, 0.3f, 1.0f, 3.0f / 9.0f, 0.8f },
        { "note-synced curve repeated", { kCurve[0], kCurve[1] }, 0.0f, 3.0f, 3.0f / 9.0f, 0.5f },
        { "note-synced, the label's LFE form", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 3.0f / 9.0f, 0.9f, false, false, true },
        { "one-shot note sync", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 3.0f / 9.0f, 0.7f, false, false, false, true },
        { "knob", { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }, 0.0f, 1.0f, 0.0f, 0.55f, true },
        { "note-synced knob", { { 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f } }, 0.0f, 1.0f, 3.0f / 9.0f, 0.8f, true },
        { "clock bits", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 0.0f, 0.7f, false, true },
        { "retimed by a faster other", { kCurve[0], kCurve[1] }, 0.0f, 1.0f, 2.0f / 9.0f, 0.4f, false, false, false,
          false, 1 },
        { "retimed by a slower other", { { 0.0f, 0.2f, 0.4f, 0.4f, 1.0f, 0.8f } }, 0.0f, 1.0f, 2.0f / 9.0f, 0.6f, false,
          false, false, false, 2 },
        { "retimed flat line", { { 0.0f, 0.7f, 0.4f, 0.4f, 1.0f, 0.7f } }, 0.0f, 1.0f, 2.0f / 9.0f, 0.6f, false, false,
          false, false, 2 },
        { "note-synced retimed flat line", { { 0.0f, 0.7f, 0.4f, 0.4f, 1.0f, 0.7f } }, 0.0f, 1.0f, 3.0f / 9.0f, 0.6f,
          false, false, false, false, 2 },
    };
    for (const LfoCase& k : cases)
        play_both_builds (k, 0x5eed, 90, nullptr);
}

// The short roads of the 256-bit build against the general steps of the other, over set-ups drawn
// for each road (shapes, start, repeat, rate, sync, read-ahead, the "Other" node's rate) and
// lengths: each set-up must be one its road takes, so every road is played, and the lengths, the
// host's stop and the note let go take each set-up on and off its road. After them, set-ups one
// condition away from each road (a near miss), which must take none.
TEST (SGLfoBuilds, TheShortRoadsPlayAsTheGeneralStepsOverDrawnSetUps)
{
    if (! rsplold::avx_path_runs())
        GTEST_SKIP() << "one build runs on this processor";
    juce::Random random (0x10ad);
    const auto draw = [&] (float low, float high) { return low + (high - low) * random.nextFloat(); };
    const auto line = [&] (float y1, float y2) { return NIRD_SHAPE_SEGMENT_Store { 0.0f, y1, 0.5f, 0.5f, 1.0f, y2 }; };
    const auto curve = [&]
    {
        // Two or three segments of drawn corners and bends, over the whole cycle.
        const int count = 2 + random.nextInt (2);
        std::vector<NIRD_SHAPE_SEGMENT_Store> segments;
        float x = 0.0f, y = draw (0.0f, 1.0f);
        for (int i = 0; i < count; ++i)
        {
            const float x2 = i + 1 == count ? 1.0f : x + draw (0.2f, 0.45f);
            const float y2 = draw (0.0f, 1.0f);
            const float c1 = draw (0.0f, 1.0f);
            segments.push_back ({ x, y, c1, c1 < 0.5f ? c1 + 0.3f : c1 - 0.3f, x2, y2 });
            x = x2;
            y = y2;
        }
        return segments;
    };
    constexpr float kNoteSync = 3.0f / 9.0f, kBarSync = 2.0f / 9.0f;
    uint64_t taken[SG_Processor::lfo_road_count][SG_Processor::lfo_road_count] = {};
    for (int road = 0; road < SG_Processor::lfo_road_count; ++road)
    {
        for (int d = 0; d < 14; ++d)
        {
            const int miss = d - 10; // from 0: the near misses
            LfoCase k;
            k.name = "road " + std::to_string (road) + (miss < 0 ? ", set-up " : ", near miss ") + std::to_string (d);
            k.st = random.nextBool() ? 0.0f : draw (0.0f, 1.0f);
            k.rate = draw (0.35f, 0.9f);
            k.read_ahead = random.nextBool();
            k.ahead_time = draw (0.001f, 0.05f);
            if (road == SG_Processor::lfo_held_note_road)
            {
                // A line (flat one time in three) followed from a held note, at a repeat of at most one.
                const float y1 = draw (0.0f, 1.0f);
                k.shape = { line (y1, d % 3 == 0 ? y1 : draw (0.0f, 1.0f)) };
                k.sync = kNoteSync;
                k.sp = d % 4 == 1 ? 0.5f : 1.0f;
            }
            else if (road == SG_Processor::lfo_retimed_flat_road)
            {
                // A flat line away from zero retimed by a slower "Other", free or bar-synced.
                const float y = draw (0.05f, 1.0f);
                k.shape = { line (y, y) };
                k.sync = d % 2 == 0 ? kBarSync : 0.0f;
                k.sp = d % 3 == 2 ? 2.0f : 1.0f;
                k.rate = draw (0.3f, 0.55f);
                k.retime = 2;
                k.other_rate = draw (0.7f, 0.95f);
                // Positions that start apart step apart, whatever the repeat.
                k.part_phases = d % 4 == 0;
            }
            else
            {
                // A shape of curves, free or bar-synced, repeated up to three times.
                k.shape = curve();
                k.sync = d % 2 == 0 ? kBarSync : 0.0f;
                k.sp = static_cast<float> (1 + random.nextInt (3));
            }
            if (road == SG_Processor::lfo_held_note_road)
            {
                // Repeated, a one-shot, the label's LFE form, a curve.
                k.sp = miss == 0 ? 2.0f : k.sp;
                k.one_shot = miss == 1;
                k.lfe = miss == 2;
                if (miss == 3)
                    k.shape = curve();
            }
            else if (road == SG_Processor::lfo_retimed_flat_road)
            {
                // A flat line at zero, a sloped line, a faster "Other", a note-synced node.
                if (miss == 0 || miss == 1)
                    k.shape = { line (0.0f, miss == 0 ? 0.0f : 0.7f) };
                if (miss == 2)
                    k.other_rate = draw (0.02f, 0.1f);
                if (miss == 3)
                    k.sync = kNoteSync;
            }
            else
            {
                // A line, clock bits, a slot knob, a retime by a faster "Other".
                if (miss == 0)
                    k.shape = { line (draw (0.0f, 1.0f), draw (0.0f, 1.0f)) };
                k.clocks = miss == 1;
                k.knob = miss == 2;
                if (miss == 3)
                {
                    k.retime = 1;
                    k.sync = kBarSync;
                }
            }
            uint64_t runs[SG_Processor::lfo_road_count] = {};
            play_both_builds (k, 0x5eed + d, 90, runs);
            if (HasFatalFailure())
                return;
            if (miss >= 0)
            {
                for (int any = 0; any < SG_Processor::lfo_road_count; ++any)
                {
                    EXPECT_EQ (runs[any], 0u) << k.name << " took road " << any;
                }
                continue;
            }
            EXPECT_GT (runs[road], 0u) << k.name << ": the set-up never took its road";
            for (int other = 0; other < SG_Processor::lfo_road_count; ++other)
                taken[road][other] += runs[other];
        }
        // A set-up is never taken down another road than its own.
        for (int other = 0; other < SG_Processor::lfo_road_count; ++other)
            EXPECT_TRUE (other == road || taken[road][other] == 0u) << "road " << road << " set-ups on road " << other;
    }
}
