// The direct output road: a processor that says it writes exactly the block's samples, reading
// none of them, is handed the caller's block as its output. Every processor that says so is held
// to it with guard bytes around an unaligned output; one that says its outputs may be its inputs is
// held to giving, in place, what it gave from an input of its own; and the wrappers that take the
// shorter roads give, bit for bit, what the copies gave.
#include "wrappers/KQ_Cpx.h"
#include "wrappers/KQ_Plain.h"
#include "wrappers/support/WrapperHarness.h"

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/processors/support/ProcessorKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// A named namespace: the unity build puts this file beside others with names of their own.
namespace kq_direct_output
{
using namespace sorbel_test;

constexpr double kDirectRate = 48000.0;
constexpr int kDirectMaxBlock = 64;
// Block lengths in the order the runs take them: whole, single, odd, one short, a vector's tail.
constexpr int kDirectLengths[] = { 64, 1, 17, 63, 64, 3, 32, 5, 64, 64, 8, 61 };

using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

// One channel's output room: guards on both sides of the most a call may write, the first
// sample one float off a 16-byte boundary.
struct Room
{
    static constexpr size_t kGuard = 16;
    static constexpr size_t kOffset = 1;
    Buffer b = Buffer (kOffset + kGuard + kDirectMaxBlock + kGuard);

    float* out() noexcept { return b.data() + kOffset + kGuard; }
    // Guards and block filled with `fill` (the block's n samples are then set by the caller).
    void fill_all (float fill) { std::fill (b.begin(), b.end(), fill); }
    bool guards_hold (int n, float fill) const
    {
        const float* o = b.data() + kOffset + kGuard;
        for (const float* p = b.data() + kOffset; p < o; ++p)
            if (std::memcmp (p, &fill, sizeof fill) != 0)
                return false;
        for (const float* p = o + n; p < b.data() + b.size(); ++p)
            if (std::memcmp (p, &fill, sizeof fill) != 0)
                return false;
        return true;
    }
};

float bits_as_float (uint32_t u)
{
    float f;
    std::memcpy (&f, &u, sizeof f);
    return f;
}

// Two fresh processors of kind P, every parameter at `nrm`, run over the same blocks: one
// handed output rooms full of a pattern that is no number, the other rooms that hold the
// block's input (what a caller's block holds when it is handed as the output). Fails where the
// two outputs differ in a bit, a guard was written or the input changed.
template <class P>
void check_exact_output (const char* name, int nbrParams, float nrm)
{
    ziv::PluginPoolHostMini hostA, hostB;
    P a (hostA), b (hostB);
    int latency = 0;
    a.reset (kDirectRate, kDirectMaxBlock, latency);
    b.reset (kDirectRate, kDirectMaxBlock, latency);

    std::vector<ziv::piapi::EventTs> events;
    for (int k = 0; k < nbrParams; ++k)
        events.push_back (ziv::piapi::EventTs::make_param (k, nrm));
    std::vector<const ziv::piapi::EventTs*> pointers;
    for (const auto& e : events)
        pointers.push_back (&e);

    Signal inLeft, inRight;
    make_music (inLeft, inRight, 64 * 64, kDirectRate);
    const float pattern = bits_as_float (0x7FA5A5A5u);
    Room roomA[2], roomB[2];
    Buffer srcLeft (kDirectMaxBlock + 1), srcRight (kDirectMaxBlock + 1);
    size_t pos = 0;
    for (int call = 0; call < 3 * (int) std::size (kDirectLengths); ++call)
    {
        const int n = kDirectLengths[(size_t) call % std::size (kDirectLengths)];
        float* in[2] = { srcLeft.data() + 1, srcRight.data() + 1 };
        std::copy_n (inLeft.data() + pos, n, in[0]);
        std::copy_n (inRight.data() + pos, n, in[1]);
        const std::vector<float> in0 (in[0], in[0] + n), in1 (in[1], in[1] + n);
        for (int c = 0; c < 2; ++c)
        {
            roomA[c].fill_all (pattern);
            roomB[c].fill_all (pattern);
            std::copy_n (in[c], n, roomB[c].out());
        }

        const float* src[2] = { in[0], in[1] };
        float* dstA[2] = { roomA[0].out(), roomA[1].out() };
        float* dstB[2] = { roomB[0].out(), roomB[1].out() };
        for (auto* dst : { dstA, dstB })
        {
            ziv::piapi::ProcInfo info;
            info.src_arr = src;
            info.dst_arr = dst;
            info.nbr_chn_in = 2;
            info.nbr_chn_out = 2;
            info.nbr_spl = n;
            info.evt_arr = call == 0 ? pointers.data() : nullptr;
            info.nbr_evt = call == 0 ? (int) pointers.size() : 0;
            (dst == dstA ? static_cast<ziv::piapi::PluginInterface&> (a) : b).process_block (info);
        }

        for (int c = 0; c < 2; ++c)
        {
            ASSERT_EQ (std::memcmp (roomA[c].out(), roomB[c].out(), sizeof (float) * (size_t) n), 0)
                << name << " at " << nrm << ": channel " << c << " of call " << call << " (" << n
                << " samples) depends on what its output held";
            ASSERT_TRUE (roomA[c].guards_hold (n, pattern)) << name << ": written outside call " << call << "'s block";
            ASSERT_TRUE (roomB[c].guards_hold (n, pattern)) << name << ": written outside call " << call << "'s block";
        }
        ASSERT_EQ (std::memcmp (in[0], in0.data(), sizeof (float) * (size_t) n), 0) << name << ": input written";
        ASSERT_EQ (std::memcmp (in[1], in1.data(), sizeof (float) * (size_t) n), 0) << name << ": input written";
        pos += (size_t) n;
    }
}

struct Kind
{
    const char* name;
    int nbrParams;
    bool claims;
    std::function<void (const char*, int, float)> check;
};

template <class P>
Kind kind (const char* name, int nbrParams)
{
    return { name, nbrParams, kq_writes_exact_output<P>(), check_exact_output<P> };
}
}

TEST (KQDirectOutput, EveryProcessorThatClaimsItWritesExactlyTheBlockAndReadsNoneOfIt)
{
    using namespace kq_direct_output;
    using namespace ziv::pi;
    std::vector<Kind> kinds;
    for_every_processor_kind ([&kinds]<class P> (const char* name, int nbrParams) { kinds.push_back (kind<P> (name, nbrParams)); });
    bool anyClaims = false;
    for (const auto& k : kinds)
    {
        if (! k.claims)
            continue;
        anyClaims = true;
        // Low and high settings: for the speaker emulator these reach every model and the
        // one-channel modes, whose outputs are copies of one another.
        for (float nrm : { 0.0f, 0.3f, 0.7f, 1.0f })
            k.check (k.name, k.nbrParams, nrm);
    }
    EXPECT_TRUE (anyClaims) << "no processor takes the direct road: the test checks nothing";
}

namespace kq_direct_output
{
// Two fresh processors of kind P over the same random blocks (lengths 1..64, levels from near
// silence to well over full scale, parameters moved now and then): one reads its input from
// buffers of their own, the other is handed the same block as input and output, one float off
// a 16-byte boundary. Fails where the two outputs differ in a bit or the room around the block
// was written.
template <class P>
void check_in_place (const char* name, int nbrParams, unsigned seed)
{
    ziv::PluginPoolHostMini hostA, hostB;
    P a (hostA), b (hostB);
    int latency = 0;
    a.reset (kDirectRate, kDirectMaxBlock, latency);
    b.reset (kDirectRate, kDirectMaxBlock, latency);

    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Signal music0, music1;
    make_music (music0, music1, 64 * 64, kDirectRate, seed);
    const float pattern = bits_as_float (0x7FA5A5A5u);
    Room shared[2];
    Buffer inA[2] = { Buffer (kDirectMaxBlock + 1), Buffer (kDirectMaxBlock + 1) };
    Room outA[2];
    size_t pos = 0;
    for (int call = 0; call < 120; ++call)
    {
        const int n = 1 + (int) (rng() % kDirectMaxBlock);
        if (pos + (size_t) n > music0.size())
            pos = 0;
        const float level = call % 9 == 4 ? 1e-6f : 4.0f * unit (rng);
        std::vector<ziv::piapi::EventTs> events;
        if (call == 0)
            for (int k = 0; k < nbrParams; ++k)
                events.push_back (ziv::piapi::EventTs::make_param (k, unit (rng)));
        else if (call % 7 == 0)
            events.push_back (ziv::piapi::EventTs::make_param ((int) (rng() % (unsigned) nbrParams), unit (rng),
                                                               (int) (rng() % (unsigned) n)));
        std::vector<const ziv::piapi::EventTs*> pointers;
        for (const auto& e : events)
            pointers.push_back (&e);

        for (int c = 0; c < 2; ++c)
        {
            const Signal& music = c == 0 ? music0 : music1;
            float* const own = inA[c].data() + 1;
            for (int i = 0; i < n; ++i)
                own[i] = level * music[pos + (size_t) i];
            shared[c].fill_all (pattern);
            outA[c].fill_all (pattern);
            std::copy_n (own, n, shared[c].out());
        }
        const float* srcA[2] = { inA[0].data() + 1, inA[1].data() + 1 };
        float* dstA[2] = { outA[0].out(), outA[1].out() };
        const float* srcB[2] = { shared[0].out(), shared[1].out() };
        float* dstB[2] = { shared[0].out(), shared[1].out() };
        for (int road = 0; road < 2; ++road)
        {
            ziv::piapi::ProcInfo info;
            info.src_arr = road == 0 ? srcA : srcB;
            info.dst_arr = road == 0 ? dstA : dstB;
            info.nbr_chn_in = 2;
            info.nbr_chn_out = 2;
            info.nbr_spl = n;
            info.evt_arr = pointers.empty() ? nullptr : pointers.data();
            info.nbr_evt = (int) pointers.size();
            (road == 0 ? static_cast<ziv::piapi::PluginInterface&> (a) : b).process_block (info);
        }
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_EQ (std::memcmp (outA[c].out(), shared[c].out(), sizeof (float) * (size_t) n), 0)
                << name << ": channel " << c << " of call " << call << " (" << n << " samples) differs in place";
            ASSERT_TRUE (shared[c].guards_hold (n, pattern)) << name << ": written outside call " << call << "'s block";
        }
        pos += (size_t) n;
    }
}
}

TEST (KQDirectOutput, EveryProcessorThatClaimsItRunsInPlaceGivesWhatItsOwnInputGaveToTheBit)
{
    using namespace kq_direct_output;
    int claims = 0;
    for_every_processor_kind ([&claims]<class P> (const char* name, int nbrParams) {
        if (! kq_runs_in_place<P>())
            return;
        ++claims;
        for (unsigned seed : { 3u, 17u, 41u })
            check_in_place<P> (name, nbrParams, seed);
    });
    EXPECT_GT (claims, 0) << "no processor runs in place: the test checks nothing";
}

namespace kq_direct_output
{
// A wrapper that takes the shorter roads (its processor's input as the dry block, and the
// block as the output where the processor says so) and how a slot calls it.
struct Road
{
    std::string name;
    std::function<std::unique_ptr<KQ_Wrapper>()> make;
    std::function<void (KQ_Wrapper&, float*, float*, const KQ_Stream*, KQ_Stream, bool, long, int)> run;
    std::vector<float> values;
};

std::vector<Road> roads()
{
    std::vector<Road> roads;
    for (const auto& row : kq_plain_rows)
    {
        const int type = row.type;
        std::vector<float> values ((size_t) row.fed_count);
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = 0.15f + 0.7f * (float) ((k * 5) % 7) / 6.0f;
        roads.push_back ({ "plain " + std::to_string (type),
                           [type] { return std::make_unique<KQ_PlainWrapper> (type, kDirectRate, kDirectMaxBlock); },
                           [] (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n, int) {
                               static_cast<KQ_PlainWrapper&> (w).filter (l, r, p, m, e, n);
                           },
                           values });
    }
    // The compressor in its processor's mode, and every fourth block in its own demask mode,
    // which makes dry copies of its own between the blocks that read the processor's input.
    roads.push_back ({ "cpx", [] { return std::make_unique<KQ_Cpx> (kDirectRate, kDirectMaxBlock); },
                       [] (KQ_Wrapper& w, float* l, float* r, const KQ_Stream* p, KQ_Stream m, bool e, long n, int call) {
                           auto& cpx = static_cast<KQ_Cpx&> (w);
                           if (call % 4 == 3)
                               cpx.filter_DemaskGain (l, r, p[5], 1.0f, m, e, n);
                           else
                               cpx.filter_Zadoro (l, r, p, m, e, n);
                       },
                       { 0.6f, 0.2f, 0.7f, 0.3f, 0.5f, 0.55f, 0.4f } });
    return roads;
}

// How the mix and the enable run over a stretch of blocks.
struct Scene
{
    const char* name;
    std::function<float (int call, int i)> mix; // value at sample i of a call
    bool per_sample;
    std::function<bool (int call)> enable;
};
}

TEST (KQDirectOutput, WrappersOnTheShortRoadsGiveWhatTheCopiesGaveToTheBit)
{
    using namespace kq_direct_output;
    const Scene scenes[] = {
        { "wet, on", [] (int, int) { return 1.0f; }, false, [] (int) { return true; } },
        { "half mix, on", [] (int, int) { return 0.5f; }, false, [] (int) { return true; } },
        { "mix per sample", [] (int call, int i) { return (float) ((call * 7 + i) % 23) / 22.0f; }, true,
          [] (int) { return true; } },
        { "switched on, off and on", [] (int, int) { return 0.8f; }, false,
          [] (int call) { return call < 8 || (call >= 14 && call < 30) || call >= 33; } },
        { "wet, fading in and out", [] (int, int) { return 1.0f; }, false, [] (int call) { return call < 12 || call >= 20; } },
    };
    // Every plain wrapper and the compressor read their processor's input copy as the dry
    // block; those whose processor says so also write the block directly.
    int direct = 0, inPlace = 0;
    for (const auto& road : roads())
    {
        auto a = road.make();
        auto b = road.make();
        b->keep_copies (true);
        direct += a->writes_block_directly() ? 1 : 0;
        inPlace += a->runs_in_place() ? 1 : 0;
        EXPECT_FALSE (b->runs_in_place()) << road.name;
        EXPECT_TRUE (a->dry_from_input()) << road.name;
        EXPECT_FALSE (b->writes_block_directly() || b->dry_from_input()) << road.name;
        ConstantStreams streams (road.values);
        for (const auto& scene : scenes)
        {
            Signal left, right;
            make_music (left, right, 64 * 64, kDirectRate, 11);
            Signal la = left, ra = right, lb = left, rb = right;
            std::vector<float> mix (kDirectMaxBlock);
            size_t pos = 0;
            for (int call = 0; call < 40 && pos + kDirectMaxBlock <= left.size(); ++call)
            {
                const int n = kDirectLengths[(size_t) call % std::size (kDirectLengths)];
                for (int i = 0; i < n; ++i)
                    mix[(size_t) i] = scene.mix (call, i);
                const KQ_Stream m { mix.data(), scene.per_sample ? 1L : 0L };
                const bool on = scene.enable (call);
                road.run (*a, la.data() + pos, ra.data() + pos, streams.data(), m, on, n, call);
                road.run (*b, lb.data() + pos, rb.data() + pos, streams.data(), m, on, n, call);
                ASSERT_EQ (std::memcmp (la.data() + pos, lb.data() + pos, sizeof (float) * (size_t) n), 0)
                    << road.name << ", " << scene.name << ": left of call " << call;
                ASSERT_EQ (std::memcmp (ra.data() + pos, rb.data() + pos, sizeof (float) * (size_t) n), 0)
                    << road.name << ", " << scene.name << ": right of call " << call;
                pos += (size_t) n;
            }
        }
    }
    EXPECT_GT (direct, 0) << "no wrapper takes the direct road: the test checks nothing";
    EXPECT_GT (inPlace, 0) << "no wrapper runs its processor in place: the test checks nothing";
}
