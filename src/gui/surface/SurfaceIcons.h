// The surface's small vector icons, drawn in code: the voice star, the magnifier of the zoom
// preview, the trail-activity icon (two crossing arrows) and the selection icon (a snowflake).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sorbel::gui
{
juce::Path starIcon();          // five points, centred on the origin, outer radius 1
juce::Path magnifierIcon();     // outline, to be stroked
juce::Path trailActivityIcon(); // filled
juce::Path selectionIcon();     // filled
}
