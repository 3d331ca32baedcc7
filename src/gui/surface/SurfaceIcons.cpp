// The surface's vector icons.
#include "gui/surface/SurfaceIcons.h"

#include <cmath>

namespace sorbel::gui
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
}

juce::Path starIcon()
{
    juce::Path p;
    p.addStar ({ 0.0f, 0.0f }, 5, 0.45f, 1.0f);
    return p;
}

juce::Path magnifierIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 6.0f, 6.0f);
    p.startNewSubPath (5.1f, 5.1f);
    p.lineTo (9.0f, 9.0f);
    p.startNewSubPath (1.8f, 3.0f); // the plus inside the lens
    p.lineTo (4.2f, 3.0f);
    p.startNewSubPath (3.0f, 1.8f);
    p.lineTo (3.0f, 4.2f);
    return p;
}

juce::Path trailActivityIcon()
{
    // Two arrows crossing: one source feeding another.
    juce::Path arrow;
    arrow.addArrow ({ 0.0f, 8.0f, 10.0f, 2.0f }, 1.4f, 3.6f, 3.0f);
    juce::Path p = arrow;
    arrow.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
    p.addPath (arrow);
    // In large units: the surface only ever shrinks its icons to fit.
    p.applyTransform (juce::AffineTransform::scale (10.0f));
    return p;
}

juce::Path selectionIcon()
{
    // A six-armed snowflake: the frozen part of the curve.
    juce::Path p;
    for (int k = 0; k < 6; ++k)
    {
        juce::Path arm;
        arm.addRectangle (-0.45f, -5.0f, 0.9f, 5.0f);
        arm.addRectangle (-1.8f, -3.8f, 3.6f, 0.7f);
        arm.applyTransform (juce::AffineTransform::rotation ((float) k * kPi / 3.0f));
        p.addPath (arm);
    }
    p.setUsingNonZeroWinding (true);
    p.applyTransform (juce::AffineTransform::scale (10.0f));
    return p;
}
}
