// The shape editor opened in a real window on a node of the built-in document with one known
// shape, and the pixel rules the window tests probe with.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "gui/shapeeditor/NIRD_SG_EDITOR_COMMON.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorbel_window
{
// The first LFO node of the document, given one known shape: a rise from 0.1 to a peak 0.8 at
// x 0.5 whose handle lies off the curve, then a fall to 0.2.
inline SG* preparedNode (WindowSession& s)
{
    for (SG* node : s.processor.chain->modulationChain())
    {
        if (node == nullptr || node->rec->SG_MODE != SG_KIND_LFO || node->rec->ID_LV < 0)
            continue;
        const auto& r = *node->rec;
        if (s.processor.COMMAND_find_node (r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG) != node)
            continue;
        node->shapes.clear();
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        shape->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, 0.1f, 0.2f, 0.8f, 0.5f, 0.8f });
        shape->push_segment (NIRD_SHAPE_SEGMENT_Store { 0.5f, 0.8f, 0.5f, 0.5f, 1.0f, 0.2f });
        node->shapes.push_back (std::move (shape));
        node->Update_Morph();
        return node;
    }
    return nullptr;
}

inline NIRD_SG_EDITOR_COMMON* openOn (WindowSession& s, const SG& node)
{
    const auto& r = *node.rec;
    const auto since = s.log.taken.size();
    s.editor().___POST (true, sorbel::cmd::open_shape_editor, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 1.0f, 0.0f, 0, 0, 0,
                        nullptr, nullptr);
    if (s.await (true, sorbel_test::RecordLog::id (sorbel::cmd::shape_editor_node), 400, since) == nullptr)
        return nullptr;
    pump (60);
    s.main().veil_level = 0.0f;
    auto* window = s.main().shape_editor();
    if (window != nullptr)
    {
        window->curve.veil_level = 0.0f;
        window->tools.veil_level = 0.0f;
    }
    pump (60);
    return window;
}

// Pixel of shape point (x, value) in the surface's own coordinates (unzoomed view).
inline juce::Point<int> pixelOf (const NIRD_SG_EDITOR_CURVE_GL& c, float x, float value)
{
    const float W = (float) c.getWidth(), H = (float) c.getHeight();
    const float PW = c.Zoom_X * W, PH = c.Zoom_Y * H;
    const float x0 = W / 2.0f - PW / 2.0f, y0 = H / 2.0f - PH / 2.0f;
    const float C0 = std::ceil (x0), N = std::floor (x0 + PW) - C0;
    return { juce::roundToInt (C0 + x * (N + 1.0f)), juce::roundToInt ((1.0f - value) * PH + y0) };
}

inline void expectNear (juce::Colour c, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_NEAR (c.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (c.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (c.getBlue(), expected.getBlue(), tolerance) << what;
}


// An editor opened on the prepared node, its veil gone.
class OpenShapeEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pump (1200);
        node = preparedNode (s);
        ASSERT_NE (node, nullptr);
        window = openOn (s, *node);
        ASSERT_NE (window, nullptr);
    }

    WindowSession s;
    SG* node = nullptr;
    NIRD_SG_EDITOR_COMMON* window = nullptr;
};
}
