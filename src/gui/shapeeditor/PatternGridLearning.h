// The learning record of a pattern-grid choice: the tempo bucket, the rate step and the three
// pattern numbers in base-62. It is composed when the user adds or finishes a pattern (unless
// "DEEPLEARN.txt" switches learning off); no log keeps it.
#pragma once

#include <juce_core/juce_core.h>

class NIRD_SHAPE_Store;

namespace sorbel::patterngrid
{
// The tempo's bucket: 0 below 30 BPM, one more per 5 BPM (30 <= t < 35 gives 1), 27 from 160 up.
int tempoBucket (float tempo) noexcept;

// "0", the bucket and the rate step in base-62, "0", then the three pattern numbers in base-62
// joined by "_": the chosen number q takes the place of the current row's, rows below it show
// their hive's first pattern. Empty when the shape's level lies outside 0 .. 3.
juce::String learningRecord (const NIRD_SHAPE_Store& shape, int q, float tempo, int rateStep);
}
