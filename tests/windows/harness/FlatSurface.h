// A window whose surface shows a flat grey "alternategui.png" in the temporary HOME, with no veil
// and a fixture list taken over as the engine's list record would hand it: every expected pixel of
// a surface test is then a computable blend over one ground colour.
#pragma once

#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "shapes/ShapeShort.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace sorbel_window
{
// The flat picture's colour.
inline const juce::Colour kFlatGround (0xff404040);

// The editor opens at its first-start size: a height stored by an earlier test would shrink rings
// and lines below whole pixels.
struct FirstStart
{
    FirstStart() { forgetEditorFiles(); }
};

struct FlatSurface : FirstStart
{
    WindowSession s;
    NIRD_OPENGL_FINAL_FX* surface = nullptr;

    // Opens the window; once the built-in list has arrived, `list` replaces it.
    explicit FlatSurface (std::vector<FFX_Element*>* list);
    ~FlatSurface();

    juce::File picture();
    int W() const { return surface->getWidth(); }
    int H() const { return surface->getHeight(); }
};

inline juce::Colour over (juce::Colour top, juce::Colour below) { return below.overlaidWith (top); }

inline void expectColour (const juce::Image& image, juce::Point<float> at, juce::Colour expected, int tolerance, const juce::String& what)
{
    const auto c = image.getPixelAt ((int) at.x, (int) at.y);
    EXPECT_NEAR (c.getRed(), expected.getRed(), tolerance) << what << " at " << at.toString();
    EXPECT_NEAR (c.getGreen(), expected.getGreen(), tolerance) << what << " at " << at.toString();
    EXPECT_NEAR (c.getBlue(), expected.getBlue(), tolerance) << what << " at " << at.toString();
}

// A unison display's shape: one voice at each x, all at height y and level `level`.
inline std::unique_ptr<NIRD_SHAPE_Short> voiceShape (std::initializer_list<float> xs, float y, float level)
{
    auto shape = std::make_unique<NIRD_SHAPE_Short>();
    for (const float x : xs)
    {
        NIRD_SHAPE_Short_Voice v;
        v.x = x;
        v.y = y;
        v.level = level;
        shape->voice_points.push_back (v);
    }
    return shape;
}
}
