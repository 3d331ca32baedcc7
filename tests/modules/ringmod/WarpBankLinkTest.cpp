// The oscillator engine with its warp wave bank: only the warp variant given curve tables owns a
// bank; the renderer's block protocol gets a node's shapes built and published, which raises the
// refresh request; destruction joins the builder.
#include "RingModDriver.h"
#include "modules/wavebank/SORBEL_WarpOscBank.h"
#include "shapes/FastBezier.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

    bool refreshed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (m.bank.usable() == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        m.UNISON_filter (a);
        refreshed = refreshed || m.refresh_request.load() != 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_NE (m.bank.usable(), nullptr);
    EXPECT_TRUE (refreshed); // the publication asked for a display refresh
    EXPECT_EQ (m.bank.get()->current_shape_count(), 1);
    EXPECT_EQ (m.bank.get()->current_key().source_id, node.warp_source_id);

    // Without a node the bank does not serve: nothing to read.
    a.shaper_node = nullptr;
    m.UNISON_filter (a);
    EXPECT_EQ (m.bank.usable(), nullptr);
}
