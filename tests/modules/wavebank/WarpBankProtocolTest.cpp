// The audio side of the warp wave bank: which blocks it serves, refused copies, and the swap
// crossfade that fades a first bank in from the reader's fallback.
#include "WarpBankTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wavebank_test;

namespace
{
struct CopySource
{
    std::vector<ShapeDraft> shapes;
    bool accept = true;
    int copies = 0;
};

bool copy_source (void const* source, SORBEL_WarpSnapshot& snap)
{
    auto& s = *static_cast<CopySource*> (const_cast<void*> (source));
    ++s.copies;
    fill_snapshot (snap, s.shapes);
    return s.accept;
}

struct Player
{
    std::atomic<bool> notify { false };
    Bank bank { plain_sampler(), &notify };

    // wait: as an offline render, for the builder between the request and the adoption.
    void block (uint64_t revision, CopySource& src, double rate, int n = 64, bool wait = false)
    {
        bank.begin_block (Bank::kMorphLinear, n, true);
        bank.request_build ({ 1, revision }, copy_source, &src);
        if (wait)
            bank.wait_for_builder();
        bank.adopt_published (rate);
        bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
    }

    // Runs offline blocks until the bank of `revision` is adopted (at the first block with no swap
    // running); the last block is left open.
    bool adopt (uint64_t revision, CopySource& src, double rate)
    {
        for (int blocks = 0; blocks < 64; ++blocks)
        {
            block (revision, src, rate, 64, true);
            if (bank.current_key().revision == revision)
                return true;
            bank.end_block();
        }
        return false;
    }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}

TEST (WarpBankProtocol, SwapCrossfadeLastsTenMillisecondsOr441Samples)
{
    const struct
    {
        double rate;
        int length;
    } cases[] = { { 44100.0, 441 }, { 48000.0, 480 }, { 96000.0, 960 }, { 50.0, 1 },
                  { 0.0, 441 },     { -48000.0, 441 }, { kInf, 441 },   { kNaN, 441 } };
    Player p;
    CopySource src { { ramp_up() } };
    uint64_t revision = 0;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (p.adopt (++revision, src, c.rate)) << c.rate;
        EXPECT_EQ (p.bank.fade_length(), c.length) << c.rate;
        EXPECT_EQ (p.bank.fade_position(), 0);
        EXPECT_TRUE (p.notify.exchange (false));
        p.bank.end_block();
        // Let the swap finish and the previous bank retire before the next one.
        for (int b = 0; b < 20; ++b)
        {
            p.block (revision, src, c.rate);
            p.bank.end_block();
        }
        EXPECT_FALSE (p.bank.has_previous());
        EXPECT_TRUE (p.bank.is_ready());
    }
}

TEST (WarpBankProtocol, FirstBankFadesInFromTheFallback)
{
    Player p;
    CopySource src { { ramp_up() } };
    ASSERT_TRUE (p.adopt (1, src, 44100.0));
    ASSERT_FALSE (p.bank.has_previous());
    EXPECT_FALSE (p.bank.is_ready()) << "no previous bank and the fade not done";

    const float fallback = 0.9f, x = 0.25f; // the rising diagonal reads 0.25 there
    for (int i : { 0, 10, 63 })
    {
        const float w = float (i + 1) / 441.0f;
        EXPECT_NEAR (p.bank.crossfade_weight (i), w, 1e-7f);
        EXPECT_NEAR (p.bank.read_curve ({}, x, i, fallback, Bank::CurveKind::Plain, false, 1.0f),
                     fallback * (1.0f - w) + x * w, 1e-6f);
    }
    p.bank.end_block();
    for (int b = 0; b < 7; ++b) // 441 samples in blocks of 64
    {
        p.block (1, src, 44100.0);
        p.bank.end_block();
    }
    EXPECT_EQ (p.bank.fade_position(), 441);
    p.block (1, src, 44100.0);
    EXPECT_TRUE (p.bank.is_ready());
    EXPECT_FLOAT_EQ (p.bank.read_curve ({}, x, 0, fallback, Bank::CurveKind::Plain, false, 1.0f), x);
}

TEST (WarpBankProtocol, BlocksOutsideOneTo32768SamplesAreNotServed)
{
    Player p;
    CopySource src { { ramp_up() } };
    ASSERT_TRUE (p.adopt (1, src, 48000.0));
    p.bank.end_block();

    for (const int n : { 0, -5, 32769, 100000 })
    {
        p.bank.begin_block (Bank::kMorphLinear, n, true);
        EXPECT_FALSE (p.bank.is_enabled()) << n;
        EXPECT_EQ (p.bank.read_curve ({}, 0.5f, 0, -2.0f, Bank::CurveKind::Plain, false, 1.0f), -2.0f) << n;
        EXPECT_EQ (p.bank.read_table ({}, 0, 0.5, -3.0f), -3.0f) << n;
        EXPECT_TRUE (std::isnan (p.bank.read_bank (Bank::Which::current, {}, 0, 0.5)));
        EXPECT_FALSE (p.bank.prepare_voice_morph (0.5f));
        p.bank.end_block();
    }
    p.bank.begin_block (Bank::kMorphLinear, 32768, false);
    EXPECT_FALSE (p.bank.is_enabled()) << "the caller's switch";
    p.bank.end_block();
    p.bank.begin_block (Bank::kMorphLinear, 32768, true);
    EXPECT_TRUE (p.bank.is_enabled());
    p.bank.end_block();
}

TEST (WarpBankProtocol, RefusedCopyIsNotRetriedUntilTheKeyChanges)
{
    Player p;
    CopySource refused { { ramp_up() } };
    refused.accept = false;
    for (int b = 0; b < 10; ++b)
    {
        p.block (1, refused, 48000.0);
        p.bank.end_block();
    }
    EXPECT_EQ (refused.copies, 1);
    EXPECT_EQ (p.bank.impl_for_tests().request_state.load(), 0);

    CopySource empty { {} }; // a node without shapes
    p.block (2, empty, 48000.0);
    p.bank.end_block();
    EXPECT_EQ (p.bank.impl_for_tests().request_state.load(), 0);

    CopySource good { { ramp_down() } };
    EXPECT_TRUE (p.adopt (3, good, 48000.0));
    EXPECT_EQ (good.copies, 1);
}

TEST (WarpBankProtocol, BankBuiltBeforeTheBlocksIsAdoptedByTheFirstServedBlock)
{
    // Built while the blocks are not served (the warp is off), it is taken by the first block
    // that is, with no waiting there; the same key asks for no second build, a new key for one.
    Player p;
    CopySource src { { ramp_up() } };
    p.bank.begin_block (Bank::kMorphLinear, 64, false);
    p.bank.end_block();
    p.bank.build_before_blocks ({ 1, 1 }, copy_source, &src);
    EXPECT_EQ (src.copies, 1);
    EXPECT_TRUE (p.bank.builder_settled());
    EXPECT_TRUE (p.notify.exchange (false)) << "published";
    p.bank.build_before_blocks ({ 1, 1 }, copy_source, &src);
    EXPECT_EQ (src.copies, 1);

    p.block (1, src, 48000.0);
    EXPECT_EQ (p.bank.current_key().revision, 1u);
    EXPECT_EQ (p.bank.fade_position(), 0) << "the fade from the fallback starts at this block";
    EXPECT_EQ (src.copies, 1);
    p.bank.end_block();

    // After the fade, a bank built again before the blocks (a new key) is the next block's swap.
    for (int b = 0; b < 10; ++b)
    {
        p.block (1, src, 48000.0);
        p.bank.end_block();
    }
    ASSERT_FALSE (p.bank.has_previous());
    p.bank.build_before_blocks ({ 1, 2 }, copy_source, &src);
    EXPECT_EQ (src.copies, 2);
    p.block (2, src, 48000.0);
    EXPECT_EQ (p.bank.current_key().revision, 2u);
    EXPECT_TRUE (p.bank.has_previous());
    p.bank.end_block();
}

TEST (WarpBankProtocol, ServeStateAnswersAsItsThreeQueries)
{
    // The render core's one call for three state queries, through a bank's life: none yet, the
    // first fading in, ready, a bank of processed curves swapping in, then fading out under a
    // plain one, and a block the bank does not serve.
    Player p;
    CopySource plain { { ramp_up() } };
    ShapeDraft operated { { line (0, 0.2f, 1, 0.2f) } };
    operated.operation = 272;
    CopySource processed { { ramp_up(), operated } };
    const auto settle = [&p] (uint64_t revision, CopySource& src) {
        p.bank.end_block();
        for (int b = 0; b < 20; ++b)
        {
            p.block (revision, src, 48000.0);
            p.bank.end_block();
        }
        p.block (revision, src, 48000.0);
    };
    const auto expect = [&p] (const char* stage, bool ready, bool serving, bool curves) {
        const auto s = p.bank.serve_state();
        EXPECT_EQ (s.ready, p.bank.is_ready()) << stage;
        EXPECT_EQ (s.serving, p.bank.is_enabled() && p.bank.has_current()) << stage;
        EXPECT_EQ (s.processed, p.bank.holds_processed_curves()) << stage;
        EXPECT_EQ (s.ready, ready) << stage;
        EXPECT_EQ (s.serving, serving) << stage;
        EXPECT_EQ (s.processed, curves) << stage;
    };

    p.bank.begin_block (Bank::kMorphLinear, 64, true);
    expect ("no bank yet", false, false, false);
    p.bank.end_block();
    ASSERT_TRUE (p.adopt (1, plain, 48000.0));
    expect ("first bank fading in", false, true, false);
    settle (1, plain);
    expect ("first bank ready", true, true, false);
    p.bank.end_block();
    ASSERT_TRUE (p.adopt (2, processed, 48000.0));
    ASSERT_TRUE (p.bank.has_previous());
    expect ("processed bank swapping in", true, true, true);
    settle (2, processed);
    expect ("processed bank alone", true, true, true);
    p.bank.end_block();
    ASSERT_TRUE (p.adopt (3, plain, 48000.0));
    ASSERT_TRUE (p.bank.has_previous());
    expect ("processed bank fading out", true, true, true);
    settle (3, plain);
    expect ("plain bank alone", true, true, false);
    p.bank.end_block();
    p.bank.begin_block (Bank::kMorphLinear, 64, false);
    expect ("block not served", false, false, false);
    p.bank.end_block();
}

TEST (WarpBankProtocol, ServeStateFollowsEveryProtocolStep)
{
    // serve_state is kept by the steps that change it: after every call of the block protocol it
    // must answer as the three live queries, through a fade-in that ends at an end_block (ready
    // turns true there, with no previous bank to mark it), a swap from a plain bank to one of
    // processed curves and back, and blocks the bank does not serve or that are too long.
    Player p;
    CopySource plain { { ramp_up() } };
    ShapeDraft operated { { line (0, 0.2f, 1, 0.2f) } };
    operated.operation = 272;
    CopySource processed { { ramp_up(), operated } };
    int checked = 0, changes = 0;
    Bank::ServeState last;
    const auto agree = [&] (const char* step, int block) {
        const auto s = p.bank.serve_state();
        ++checked;
        changes += (s.ready != last.ready || s.serving != last.serving || s.processed != last.processed) ? 1 : 0;
        last = s;
        EXPECT_EQ (s.ready, p.bank.is_ready()) << step << " of block " << block;
        EXPECT_EQ (s.serving, p.bank.is_enabled() && p.bank.has_current()) << step << " of block " << block;
        EXPECT_EQ (s.processed, p.bank.holds_processed_curves()) << step << " of block " << block;
    };
    struct Stage
    {
        CopySource* source;
        uint64_t revision;
        int blocks;
        int length;
        bool enabled;
    };
    // 10 ms at 48 kHz is 480 samples: blocks of 100 end the fade inside an end_block.
    const Stage stages[] = { { &plain, 1, 8, 100, true },     { &processed, 2, 9, 100, true }, { &processed, 2, 2, 64, false },
                             { &plain, 3, 9, 100, true },     { &plain, 3, 1, Bank::kMaxBlock + 1, true },
                             { &processed, 4, 3, 480, true }, { &processed, 4, 2, 0, true } };
    int block = 0;
    for (const Stage& stage : stages)
        for (int b = 0; b < stage.blocks; ++b, ++block)
        {
            p.bank.begin_block (Bank::kMorphLinear, stage.length, stage.enabled);
            agree ("begin_block", block);
            p.bank.request_build ({ 1, stage.revision }, copy_source, stage.source);
            p.bank.wait_for_builder();
            agree ("request_build", block);
            p.bank.adopt_published (48000.0);
            agree ("adopt_published", block);
            p.bank.fill_block_locations (0.25f, nullptr, 0, 0.0f);
            agree ("fill_block_locations", block);
            p.bank.end_block();
            agree ("end_block", block);
        }
    EXPECT_EQ (p.bank.current_key().revision, 4u);
    // The walk went through the states it means to: each of the three turned on and off again.
    EXPECT_GE (changes, 6) << "over " << checked << " steps";
}

TEST (WarpBankProtocol, RepeatedVoiceMorphReadsAsOnePreparedAlone)
{
    // A voice morph asked again is answered without preparing: a ramp prepared in between must
    // make the next ask prepare again, and a new block must forget what the last one held.
    Player p, q;
    CopySource src { { ramp_up(), ramp_down() } };
    ASSERT_TRUE (p.adopt (1, src, 48000.0));
    ASSERT_TRUE (q.adopt (1, src, 48000.0));
    const float x = 0.3f;
    ASSERT_TRUE (p.bank.prepare_voice_morph (x));
    ASSERT_TRUE (p.bank.prepare_voice_morph (x));
    ASSERT_TRUE (p.bank.prepare_voice_morph_ramp (0.8f, 0.0f, 0.2f));
    ASSERT_TRUE (p.bank.prepare_voice_morph (x));
    ASSERT_TRUE (q.bank.prepare_voice_morph (x));
    Bank::ReadContext ctx;
    ctx.morph = true;
    for (const int i : { 0, 31, 63 })
        for (const float position : { 0.1f, 0.6f })
            EXPECT_EQ (p.bank.read_curve (ctx, position, i, 0.5f, Bank::CurveKind::Plain, false, 1.0f),
                       q.bank.read_curve (ctx, position, i, 0.5f, Bank::CurveKind::Plain, false, 1.0f))
                << i << " at " << position;
    p.bank.end_block();
    p.bank.begin_block (Bank::kMorphLinear, 64, false);
    EXPECT_FALSE (p.bank.prepare_voice_morph (x)) << "a block the bank does not serve";
    p.bank.end_block();
}
