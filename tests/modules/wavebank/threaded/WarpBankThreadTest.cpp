// The warp wave bank's two threads together: requests made while a build runs, failed builds,
// banks never adopted, destruction during a build, and rapid key changes and swaps with no heap
// traffic on the audio thread. Built into the thread-test runner (ThreadSanitizer in CI).
#include "../WarpBankTestSupport.h"
#include "AllocationHook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>
#include <thread>

using namespace wavebank_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
// Sampler user data: counts calls and releases; a shut gate holds the builder inside a build,
// letting through only as many calls as its allowance holds.
struct Gate
{
    // While `open` is false, a sampler call waits until the gate opens or it can take one unit of
    // `allowance`.
    std::atomic<bool> open { true };
    // Spent one unit per call, and only while the gate is shut. At 0 a shut gate stops the builder
    // at its next sampler call.
    std::atomic<long> allowance { 0 };
    std::atomic<long> calls { 0 };
    std::atomic<int> releases { 0 };
};

// The call is counted before it waits, so a rise in `calls` shows that the builder has reached the
// gate. Once let through, it returns the plain curve value, so gating changes the timing of a
// build but not its result.
float gated_sample (void* user, float x, const Segment& s)
{
    auto& gate = *static_cast<Gate*> (user);
    gate.calls.fetch_add (1);
    for (;;)
    {
        if (gate.open.load (std::memory_order_acquire))
            break;
        long left = gate.allowance.load();
        // The weak exchange may fail even when the value has not changed. The loop then sleeps and
        // tries again, so no unit is spent without a call passing.
        if (left > 0 && gate.allowance.compare_exchange_weak (left, left - 1))
            break;
        std::this_thread::sleep_for (100us);
    }
    return curve_sample (nullptr, x, s);
}

void count_release (void* user) { static_cast<Gate*> (user)->releases.fetch_add (1); }

// A node as the copy operation sees it: its shapes, optionally its own aligned pairs, and the
// revisions it was copied for (fixed storage: the copy runs on the audio thread).
struct Node
{
    explicit Node (std::vector<ShapeDraft> s = {}) : shapes (std::move (s)) {}

    std::vector<ShapeDraft> shapes;
    // When empty, `copy_node` hands `fill_snapshot` a null pointer instead of a list.
    std::vector<std::pair<ShapeDraft, ShapeDraft>> pairs;
    int copies = 0;
    uint64_t copied_revisions[64] {};
};

// Reads `warp_revision` from the snapshot as the bank passed it in, so a test can tell which key a
// copy was made for. The cast drops const to update the node's counters, so the nodes handed to
// `request_build` must not be const objects. Copies past 64 are still counted, but their revisions
// are not recorded.
bool copy_node (void const* source, SORBEL_WarpSnapshot& snap)
{
    auto& node = *static_cast<Node*> (const_cast<void*> (source));
    if (node.copies < 64)
        node.copied_revisions[node.copies] = snap.warp_revision;
    ++node.copies;
    fill_snapshot (snap, node.shapes, node.pairs.empty() ? nullptr : &node.pairs);
    return true;
}

// Polls about every millisecond and gives up after 120 s, returning false. The condition may have
// side effects: `run_until` runs a whole audio block in each test of it.
template <typename F>
bool wait_for (F condition)
{
    const auto limit = Clock::now() + 120s;
    while (Clock::now() < limit)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (1ms);
    }
    return false;
}

// The test's own thread plays the audio thread here, while the bank's builder calls the sampler
// from another.
class BankThreads : public ::testing::Test
{
protected:
    Gate gate;
    std::atomic<bool> notify { false };
    // Declared last so that it is destroyed first: the builder uses `gate` through the sampler,
    // and the release callback writes to it.
    std::unique_ptr<Bank> bank = std::make_unique<Bank> (Bank::Sampler { &gate, gated_sample, count_release }, &notify);

    Impl& impl() { return bank->impl_for_tests(); }
    uint64_t playing() const { return bank->current_key().revision; }

    // One audio block for the key { 7, revision }. With `adopt` false, a finished bank is left in
    // `published`, as if the audio thread had not come for it.
    void block (uint64_t revision, Node& node, bool adopt = true)
    {
        bank->begin_block (Bank::kMorphLinear, 64, true);
        bank->request_build ({ 7, revision }, copy_node, &node);
        if (adopt)
            bank->adopt_published (48000.0);
        bank->fill_block_locations (0.5f, nullptr, 0, 0.0f);
        bank->end_block();
    }

    // Runs blocks 1 ms apart until `done` holds.
    template <typename F>
    bool run_until (uint64_t revision, Node& node, F done, bool adopt = true)
    {
        return wait_for ([&] {
            block (revision, node, adopt);
            return done();
        });
    }
};

// Revisions 2, 3 and 4 arrive while build 1 is held at the gate. None is copied then, and when the
// builder is free only 4 is, giving two copies in all, for revisions 1 and 4.
TEST_F (BankThreads, KeyChangesDuringABuildGiveExactlyOneFurtherBuildForTheLatestKey)
{
    Node node ({ ramp_up(), ramp_down() });
    // Shut before the first request, so that build 1 cannot get past its first sampler call.
    gate.open = false;
    block (1, node);
    ASSERT_TRUE (wait_for ([&] { return gate.calls.load() > 0; })); // the builder is inside build 1
    block (2, node);
    block (3, node);
    block (4, node);
    EXPECT_EQ (node.copies, 1);

    gate.open = true;
    bool played_stale = false;
    ASSERT_TRUE (run_until (4, node, [&] {
        // Noted before the end condition is tested, so every block's key is looked at, including
        // any block that played bank 1 on the way to bank 4.
        played_stale = played_stale || playing() == 1;
        return playing() == 4;
    }));
    EXPECT_FALSE (played_stale) << "the bank of a key no longer wanted is retired unplayed";
    EXPECT_EQ (node.copies, 2);
    EXPECT_EQ (node.copied_revisions[1], 4u);
    EXPECT_TRUE (notify.exchange (false));

    for (int b = 0; b < 20; ++b)
        block (4, node);
    EXPECT_EQ (node.copies, 2) << "an unchanged key requests nothing";
}

// A failed build publishes nothing, so bank 1 plays on. The 50 further blocks with key 2 leave
// `copies` at 1, which shows that the failed key is remembered; key 3 then builds normally.
TEST_F (BankThreads, FailedBuildKeepsTheOldBankAndIsNotRetriedUntilTheKeyChanges)
{
    Node good ({ ramp_up(), ramp_down() });
    ASSERT_TRUE (run_until (1, good, [&] { return playing() == 1 && bank->is_ready(); }));

    Node unequal ({ ramp_up(), ramp_down() });
    unequal.pairs = { { ramp_up(), drawn (sine01, 4) } }; // aligned pair of 1 and 4 segments
    block (2, unequal);
    // State 0 means the builder has finished with the request, here without a bank to show for it.
    ASSERT_TRUE (wait_for ([&] { return impl().request_state.load() == 0; }));
    for (int b = 0; b < 50; ++b)
    {
        block (2, unequal);
        std::this_thread::sleep_for (1ms);
    }
    EXPECT_EQ (unequal.copies, 1);
    EXPECT_EQ (playing(), 1u);
    EXPECT_EQ (impl().published.load(), nullptr);

    // This block neither requests nor adopts, so what it reads can only come from the bank already
    // playing.
    bank->begin_block (Bank::kMorphLinear, 64, true);
    bank->fill_block_locations (0.5f, nullptr, 0, 0.0f);
    // Halfway between the rising and the falling diagonal: flat at 0.5.
    EXPECT_NEAR (bank->read_curve ({}, 0.25f, 0, -1.0f, Bank::CurveKind::Plain, false, 1.0f), 0.5f, 1e-6f);
    bank->end_block();

    Node next ({ ramp_down(), ramp_up() });
    EXPECT_TRUE (run_until (3, next, [&] { return playing() == 3; })) << "the builder still serves requests";
}

// Bank 1 is published but left lying. Build 2 has to clear it before its first sampler call,
// because the checks run while the builder is held at that call.
TEST_F (BankThreads, PublishedBankNeverAdoptedIsFreedWhenTheNextBuildStarts)
{
    Node node ({ ramp_up(), ramp_down() });
    ASSERT_TRUE (run_until (1, node, [&] { return impl().published.load() != nullptr; }, false));
    const int alive_with_one = Impl::Bank::live_count().load();

    // Taken while the builder is idle, so any higher count must come from build 2.
    const long calls = gate.calls.load();
    gate.open = false;
    block (2, node, false);
    ASSERT_TRUE (wait_for ([&] { return gate.calls.load() > calls; }));
    EXPECT_EQ (impl().published.load(), nullptr);
    // One bank freed and one begun leave the count where it was.
    EXPECT_EQ (Impl::Bank::live_count().load(), alive_with_one) << "the stale bank gave way to the one being built";

    gate.open = true;
    bool played_stale = false;
    ASSERT_TRUE (run_until (2, node, [&] {
        played_stale = played_stale || playing() == 1;
        return playing() == 2;
    }));
    EXPECT_FALSE (played_stale);
}

// The audio thread hands a faded bank over through `retired`, and the builder frees it. The test
// shows that this happens between the waves of a running build, so an old bank does not have to
// wait for a long build to end.
TEST_F (BankThreads, BankThatFadesOutDuringABuildIsFreedBeforeThatBuildEnds)
{
    Node first ({ ramp_up(), ramp_down() });
    ASSERT_TRUE (run_until (1, first, [&] { return playing() == 1 && bank->is_ready(); }));
    Node second ({ ramp_down(), ramp_up() });
    ASSERT_TRUE (run_until (2, second, [&] { return playing() == 2; }));
    ASSERT_TRUE (bank->has_previous()) << "bank 1 fades out";

    // Build 3 starts and is held at its first wave while bank 1's fade ends and it is retired.
    Node third ({ drawn (sine01, 4), drawn ([] (float x) { return 1.0f - sine01 (x); }, 4) });
    gate.open = false;
    const long calls = gate.calls.load();
    block (3, third);
    ASSERT_TRUE (wait_for ([&] { return gate.calls.load() > calls; }));
    // These blocks keep asking for key 3 while build 3 is held, and run bank 1's fade to its end.
    ASSERT_TRUE (run_until (3, third, [&] { return impl().retired.load() != nullptr; }));
    const int alive = Impl::Bank::live_count().load();

    // Enough sampler calls for the held wave and into the next one, where the build frees it.
    gate.allowance = 3 * 2049;
    // The gate is still shut, so the builder moves on only as far as the allowance takes it.
    ASSERT_TRUE (wait_for ([&] { return impl().retired.load() == nullptr; }));
    EXPECT_EQ (Impl::Bank::live_count().load(), alive - 1);
    EXPECT_EQ (impl().request_state.load(), 2) << "bank 3 is still being built";

    gate.open = true;
    EXPECT_TRUE (run_until (3, third, [&] { return playing() == 3; }));
}

// Each round has a snapshot that may or may not give a bank. Reads go on throughout, and every
// value must be finite whichever bank is playing.
TEST_F (BankThreads, HostileSnapshotsNeitherStopTheBuilderNorReachAReadUnclean)
{
    std::mt19937 rng (2024);
    int bad_reads = 0, played = 0;
    uint64_t revision = 0;
    for (int round = 0; round < 20; ++round)
    {
        Node hostile (hostile_shapes (rng, 2));
        ++revision;
        int settled = 0;
        // Until the builder is done with it and a bank it made has played a while (reading
        // whatever plays all along).
        ASSERT_TRUE (run_until (revision, hostile, [&] {
            // A second block inside the end condition, without request or adoption, reads whatever
            // bank the block before it left in place.
            bank->begin_block (Bank::kMorphSmooth, 64, true);
            bank->fill_block_locations (0.3f, nullptr, 0, 0.0f);
            Bank::ReadContext ctx;
            ctx.flags = round & 3;
            for (int i = 0; i < 64; ++i)
            {
                const float c = bank->read_curve (ctx, float (i) / 20.0f - 1.0f, i, 0.5f, Bank::CurveKind (i % 5), (i & 1) != 0, 1.0f);
                const float t = bank->read_table (ctx, i, float (i) / 64.0f, 0.5f);
                bad_reads += std::isfinite (c) && std::isfinite (t) ? 0 : 1;
            }
            bank->end_block();
            // The order matters: `settled` rises only once the copy is made, the builder is idle
            // and nothing waits to be adopted. The round therefore ends at the eleventh such
            // block.
            return hostile.copies == 1 && impl().request_state.load() == 0 && impl().published.load() == nullptr
                && ++settled > 10;
        })) << "round " << round;
        // After a failed build an older revision is still playing, so such a round is not counted.
        played += playing() == revision ? 1 : 0;
    }
    EXPECT_EQ (bad_reads, 0);
    EXPECT_GT (played, 0) << "some hostile snapshots make banks that play";
    Node good ({ ramp_up(), ramp_down() });
    EXPECT_TRUE (run_until (++revision, good, [&] { return playing() == revision; })) << "the builder still serves requests";
}

// With 64 shapes the build is long enough to be caught in the middle. The live count must return
// to its starting value and the sampler's user data be released exactly once.
TEST (BankThreadLifecycle, DestructionDuringABuildStopsItFreesEverythingAndReleasesOnce)
{
    const int alive = Impl::Bank::live_count().load();
    Gate gate;
    Node big;
    for (int k = 0; k < 64; ++k)
        big.shapes.push_back (drawn ([k] (float x) { return 0.5f + 0.4f * std::sin (6.2831853f * x * float (1 + k % 3)); }, 8));
    {
        auto bank = std::make_unique<Bank> (Bank::Sampler { &gate, gated_sample, count_release }, nullptr);
        gate.open = false;
        bank->begin_block (Bank::kMorphLinear, 64, true);
        bank->request_build ({ 9, 1 }, copy_node, &big);
        ASSERT_TRUE (wait_for ([&] { return gate.calls.load() > 0; }));
        // Opened before the bank goes, since a shut gate would keep the builder looping inside the
        // sampler.
        gate.open = true;
        bank.reset();
    }
    EXPECT_EQ (gate.releases.load(), 1);
    EXPECT_EQ (Impl::Bank::live_count().load(), alive);
    EXPECT_LT (gate.calls.load(), 64L * 2048) << "the build stopped at its next stop test, not at its end";
}

// A constructor that throws gets no destructor call, so the refusal itself must release the user
// data. The second case has both functions but null user data, hence a release that does not touch
// it.
TEST (BankThreadLifecycle, IncompleteSamplerIsRefusedAndReleased)
{
    Gate gate;
    EXPECT_THROW (Bank (Bank::Sampler { &gate, nullptr, count_release }, nullptr), std::invalid_argument);
    EXPECT_EQ (gate.releases.load(), 1);
    EXPECT_THROW (Bank (Bank::Sampler { nullptr, gated_sample, release_nothing }, nullptr), std::invalid_argument);
}

TEST_F (BankThreads, RapidKeyChangesAndSwapsTouchNoHeapOnTheAudioThread)
{
    Node one ({ drawn (sine01, 8) });
    Node two ({ ramp_down() });
    Node three ({ ramp_up(), ramp_down() });

    const long hook_start = alloc_hook::counted();
    {
        alloc_hook::Guard guard;
        // The volatile pointer keeps the compiler from removing the pair. One allocation and one
        // free make the expected 2.
        int* volatile probe = new int (3);
        delete probe;
    }
    ASSERT_EQ (alloc_hook::counted() - hook_start, 2) << "the hook sees this thread's heap calls";

    float stream[64];
    int bad_reads = 0, block_index = 0;
    Bank::ReadContext curve_ctx;
    curve_ctx.morph = true;
    Bank::ReadContext table_ctx;

    // One block with every audio-side call, inside the allocation guard.
    auto run_block = [&] (uint64_t revision) {
        const int b = block_index++;
        // Revision 5 takes `three`, 7 takes `one` and 8 takes `two`, so swaps go between banks of
        // one and two shapes.
        Node& node = revision % 5 == 0 ? three : (revision % 2 ? one : two);
        // Sample 17 is NaN, and odd blocks pass this stream as the morph, so the reads must stay
        // finite with a bad input among good ones.
        for (int i = 0; i < 64; ++i)
            stream[i] = i == 17 ? std::numeric_limits<float>::quiet_NaN() : 0.5f + 0.5f * std::sin (0.1f * float (b + i));
        table_ctx.flags = b & 3;
        table_ctx.mip_level = b % 12;
        table_ctx.next_level = (b + 1) % 12;
        table_ctx.fraction = 0.3f;
        {
            alloc_hook::Guard guard;
            bank->begin_block (b % 3, 64, b % 97 != 0);
            bank->request_build ({ 3, revision }, copy_node, &node);
            // Every fifth block passes a NaN sample rate to the adoption.
            bank->adopt_published (b % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : 48000.0);
            bank->fill_block_locations (float (b % 17) / 16.0f, b % 2 ? stream : nullptr, 1, 0.5f);
            bank->prepare_voice_morph_ramp (0.3f, 0.0f, 0.2f);
            for (int i = 0; i < 64; ++i)
            {
                const float phase = float (i) / 64.0f;
                const auto kind = static_cast<Bank::CurveKind> (i % 5);
                const float c = bank->read_curve (curve_ctx, phase * 2.0f - 0.5f, i, 0.25f, kind, (i & 1) != 0, 0.7f);
                const float t = bank->read_table (table_ctx, i, phase, 0.5f);
                bad_reads += std::isfinite (c) && std::isfinite (t) ? 0 : 1;
            }
            bank->end_block();
        }
        // Outside the guard; it gives the builder time between blocks.
        std::this_thread::sleep_for (500us);
    };

    const long before = alloc_hook::counted();
    uint64_t revision = 0;
    for (int swap = 0; swap < 12; ++swap)
    {
        // A burst of key changes, then the last key held until its bank plays.
        for (int burst = 0; burst < 3; ++burst)
            run_block (++revision);
        ASSERT_TRUE (wait_for ([&] {
            run_block (revision);
            return playing() == revision;
        })) << "swap " << swap;
    }
    EXPECT_EQ (alloc_hook::counted() - before, 0);
    EXPECT_EQ (bad_reads, 0);
}
}
