// The learning record of a pattern-grid choice.
#include "gui/shapeeditor/PatternGridLearning.h"
#include "gui/shapeeditor/PatternGridRules.h"
#include "shapes/ShapeStore.h"

namespace sorbel::patterngrid
{
int tempoBucket (float tempo) noexcept
{
    if (! (tempo >= 30.0f)) // also a tempo that is not a number
        return 0;
    if (tempo >= 160.0f)
        return 27;
    // The cast drops the fraction: 120 BPM gives 1 + 18 = 19, and 159.9 gives 26, so 27 is left to
    // tempos from 160 up.
    return 1 + (int) ((tempo - 30.0f) / 5.0f);
}

juce::String learningRecord (const NIRD_SHAPE_Store& shape, int q, float tempo, int rateStep)
{
    const int L = shape.eS[pattern_level];
    if (L < 0 || L > kTopLevel)
        return {};
    const auto s = readState (shape);
    const auto& P = s.patterns;
    // At level 1 the numbers are P[0], q and the first pattern of P[2]'s hive. Level 3 is treated
    // like level 2, with q in the last place.
    const int numbers[3] = { L == 0 ? q : P[0], L == 1 ? q : L == 0 ? hiveBase (P[1]) : P[1],
                             L >= 2 ? q : hiveBase (P[2]) };
    const auto text = [] (int v) { return NIRD_SHAPE_Store::ZEPH_hexafull_to_string (v); };
    const auto separator = juce::translate ("_");
    return "0" + text (tempoBucket (tempo)) + text (rateStep) + "0" + text (numbers[0]) + separator + text (numbers[1])
           + separator + text (numbers[2]);
}
}
