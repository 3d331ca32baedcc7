// The LFO's two builds of its steps (the 256-bit one with its kernels inlined, and the one for every
// processor): the same node played by each, side by side, must give the same stream, clock bits,
// carried values and phases to the bit, on every road its loop takes.
#include "dsp/foundation/rsplold/KernelPath.h"
#include "shapes/support/NodeChainHarness.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <bit>
#include <cstdint>
#include <string>

using namespace node_test;

namespace
{
struct LfoCase
{
    const char* name;
    std::initializer_list<NIRD_SHAPE_SEGMENT_Store> shape;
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
    set_shape (lfo, k.shape, k.st, k.sp);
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
        set_role (other, SG_ROLE_RATE, k.retime == 1 ? 0.8f : 0.05f);
        NodeChainHarness::link (lfo, SG_ROLE_OTHER, other);
        set_role (lfo, SG_ROLE_PROC, proc_value (SG_PROC_RETIME));
    }
    lfo->rec->force_processing = true;
    h.one_shot = k.one_shot;
    h.readahead = k.read_ahead;
    c.lfo = lfo;
    c.p = h.root (lfo);
    h.wire();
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
}

TEST (SGLfoBuilds, BothBuildsOfTheStepsPlayEveryRoadToTheBit)
{
    if (! rsplold::avx_path_runs())
        GTEST_SKIP() << "one build runs on this processor";
    const LfoCase cases[] = {
        { "free curve", { kCurve[0], kCurve[1] }, 0.3f, 1.0f, 0.0f, 0.55f },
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
    {
        Played vector_steps, plain_steps;
        make (vector_steps, k);
        make (plain_steps, k);
        juce::Random random (0x5eed);
        for (int block = 0; block < 90; ++block)
        {
            // Whole sub-blocks, then every length (the short ones below the one-pass road's four),
            // with the host stopping (the kept road) and starting again, and a note let go.
            const int n = block < 10 ? 64 : (block < 30 ? 1 + (block - 10) % 8 : 1 + random.nextInt (64));
            for (Played* c : { &vector_steps, &plain_steps })
            {
                c->h.playing = block < 50 || block >= 70;
                if (block == 60)
                    c->h.note_off();
                if (block == 75)
                    c->h.note_on();
            }
            vector_steps.h.block (n);
            SG_Processor::set_vector_lfo_steps (false);
            plain_steps.h.block (n);
            SG_Processor::set_vector_lfo_steps (true);

            const std::string where = std::string (k.name) + ", block " + std::to_string (block) + ", n " + std::to_string (n);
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
    }
}
