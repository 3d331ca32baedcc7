// The oscillator engine with its warp wave bank: only the warp variant given curve tables owns a
// bank; the renderer's block protocol gets a node's shapes built and published, which raises the
// refresh request; an edit of the node's shapes is heard soon after, without a click; destruction
// joins the builder.
#include "RingModDriver.h"
#include "modules/ringmod/CurveModes.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/ShapeTestSupport.h"

#include <gtest/gtest.h>

using namespace ringmod_test;

namespace
{
const fast_Bezier& tables()
{
    static const fast_Bezier t;
    return t;
}
}

TEST (WarpBankLink, OnlyTheWarpVariantWithTablesOwnsABank)
{
    auto* t = const_cast<fast_Bezier*> (&tables());
    struct Case { int variant; fast_Bezier* tables; bool bank; };
    for (const auto& c : { Case { 1, t, true }, Case { 1, nullptr, false }, Case { 2, t, false }, Case { 3, t, false } })
    {
        Vorlo_FX_RingMod m (48000.0, 64, c.tables, c.variant);
        EXPECT_EQ (m.bank.exists(), c.bank) << c.variant;
    }
}

TEST (WarpBankLink, NodeShapesAreBuiltPublishedAndAdopted)
{
    Vorlo_FX_RingMod m (48000.0, 64, const_cast<fast_Bezier*> (&tables()), 1);
    m.set_Samplerate (48000.0);
    SG node;
    auto shape = std::make_unique<NIRD_SHAPE_Store>();
    shape->segments_for_edit().push_back ({ 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f });
    shape->segments_for_edit().push_back ({ 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    node.shapes.clear(); // a new node holds a default shape
    node.shapes.push_back (std::move (shape));

    float l[64] = {}, r[64] = {};
    sorbel::ringmod::UnisonArgs a;
    a.left = l;
    a.right = r;
    a.n = 64;
    a.shaper_node = &node;
    a.curve_on = true;
    a.non_realtime = true; // an offline render waits for the build: the first call plays the bank

    delete m.UNISON_filter (a);
    ASSERT_NE (m.bank.usable(), nullptr);
    EXPECT_NE (m.refresh_request.load(), 0); // the publication asked for a display refresh
    EXPECT_EQ (m.bank.get()->current_shape_count(), 1);
    EXPECT_EQ (m.bank.get()->current_key().source_id, node.warp_source_id);

    // Without a node the bank does not serve: nothing to read.
    a.shaper_node = nullptr;
    m.UNISON_filter (a);
    EXPECT_EQ (m.bank.usable(), nullptr);
}

TEST (WarpBankLink, EditingTheNodesShapesChangesTheSoundSoonAndWithoutAClick)
{
    using shape_test::store_of;
    // Two sine voices shaped per oscillator by the bank's curve at morph position 0 (the "CRV"
    // curve in "Morph" mode holds it there): first a soft saturation (a strong third harmonic),
    // then edits of the node switch to the identity curve (the plain sines) and back.
    const auto saturation = [] { return store_of ({ { 0.0f, 0.0f, 0.15f, 0.85f, 1.0f, 1.0f } }); };
    const auto identity = [] { return store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f } }); };
    SG node;
    node.shapes.clear();
    node.shapes.push_back (saturation());
    node.Update_Morph();
    auto fallback = identity(); // shapes the voices until a bank is ready
    auto morphZero = store_of ({ { 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f } });

    Driver d (const_cast<fast_Bezier*> (&tables()));
    d.args.unison_count = 2;
    d.args.shaper_node = &node;
    d.args.shaper_shape = fallback.get();
    d.args.shaper_on = true;
    d.args.shaper_st = 1.0f;
    d.args.partner_osc = true; // "WS per OSC": the render core shapes every voice
    d.args.curve_on = true;
    d.args.curve_mode = sorbel::ringmod::kCurveMorph;
    d.args.curve_shape = morphZero.get();
    const int note = 57;
    const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    d.press (note);

    // Largest change of slope in x[begin, end): small for smooth signals, a jump's size at a click.
    const auto largest_bend = [&] (size_t begin, size_t end) {
        float worst = 0.0f;
        for (size_t i = begin + 2; i < end; ++i)
            worst = std::max (worst, std::abs (d.left[i] - 2.0f * d.left[i - 1] + d.left[i - 2]));
        return worst;
    };
    // Over the last 0.2 s: the third harmonic against the fundamental, and the largest bend.
    const size_t window = (size_t) (0.2 * kRate);
    const auto third_share = [&] {
        const size_t end = d.left.size();
        return magnitude_at (d.left, end - window, end, 3 * f) / magnitude_at (d.left, end - window, end, f);
    };
    const auto steady_bend = [&] { return largest_bend (d.left.size() - window, d.left.size()); };
    const auto adopted = [&] (uint64_t revision) {
        const auto* bank = d.engine->bank.usable();
        return bank != nullptr && bank->current_key().revision == revision && ! bank->has_previous();
    };
    // Rendered offline, each block waits for the builder: the swap's timing is counted in audio,
    // the same on any machine. Soon: the new bank plays alone within 20 ms of audio.
    d.args.non_realtime = true;
    const auto play_until_adopted = [&] (uint64_t revision) {
        for (int b = 0; b < 15 && ! adopted (revision); ++b)
            d.block (64);
        return adopted (revision);
    };

    ASSERT_TRUE (play_until_adopted (node.warp_revision));
    d.run (0.3);
    EXPECT_GT (third_share(), 0.2) << "the bank's saturation shapes the voices";
    float bend = steady_bend();

    // Edits: a new shape and a new revision of the node each time, back and forth (a swap's
    // click would be small where the two curves nearly agree, so several swaps are heard).
    for (int edit = 1; edit <= 4; ++edit)
    {
        SCOPED_TRACE (edit);
        const bool saturated = edit % 2 == 0;
        node.shapes[0] = saturated ? saturation() : identity();
        node.Update_Morph();
        const size_t editAt = d.left.size();
        ASSERT_TRUE (play_until_adopted (node.warp_revision)) << "heard soon after the edit";
        const size_t swapEnd = d.left.size();
        d.run (0.3);
        if (saturated)
            EXPECT_GT (third_share(), 0.2);
        else
            EXPECT_LT (third_share(), 0.01) << "the edited curve shapes the voices";
        bend = std::max (bend, steady_bend());
        // From the edit through the swap crossfade the output bends no more sharply than it
        // does while steady under either curve.
        EXPECT_LE (largest_bend (editAt, swapEnd), 1.5f * bend);
    }
}

// While the bank plays a node's shapes, the voices reported for the unison display name the math
// transforms their own morph place stands between: the morph mix spreads the places over the
// voices (0.25 + x - 0.5 for a voice at x, within 0..1). Without a node nothing is named.
TEST (WarpBankLink, ReportedVoicesNameTheTransformsOfTheirMorphPlace)
{
    Driver d (const_cast<fast_Bezier*> (&tables()));
    SG node;
    node.shapes.clear();
    for (int id : { 270, 271 })
    {
        node.shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());
        node.shapes.back()->segments_for_edit().push_back ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
        node.shapes.back()->SMM = id;
    }
    node.rec->SG_SHAPE_MORPH_MODE = 2;
    node.rec->SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] = 0.25f;
    node.Update_Morph();
    d.args.shaper_node = &node;
    d.args.shaper_on = true; // the bank serves; no curve mode moves the places
    d.args.morph_mix = 1.0f;
    d.args.unison_count = 5;
    d.args.non_realtime = true;
    d.press (57);
    d.run (0.05);

    const auto report = [&] {
        auto a = d.args;
        float l[64] = {}, r[64] = {};
        a.left = l;
        a.right = r;
        a.n = 64;
        a.refresh = true;
        return std::unique_ptr<NIRD_SHAPE_Store> (d.engine->UNISON_filter (a));
    };
    const auto shown = report();
    ASSERT_NE (shown, nullptr);
    ASSERT_NE (shown->display(), nullptr);
    ASSERT_EQ (shown->display()->voice_point_count, 5);
    for (int v = 0; v < 5; ++v)
    {
        const auto& p = shown->display()->voice_points[(size_t) v];
        const float morph = std::clamp (0.25f + (float) v / 4.0f - 0.5f, 0.0f, 1.0f);
        EXPECT_EQ (p.transform_a, 270) << v;
        EXPECT_EQ (p.transform_b, 271) << v;
        EXPECT_NEAR (p.transform_mix, morph, 1e-5f) << v;
    }

    d.args.shaper_node = nullptr;
    d.run (0.01);
    const auto plain = report();
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (plain->display(), nullptr);
    for (int v = 0; v < plain->display()->voice_point_count; ++v)
        EXPECT_EQ (plain->display()->voice_points[(size_t) v].transform_a | plain->display()->voice_points[(size_t) v].transform_b, 0) << v;
}
