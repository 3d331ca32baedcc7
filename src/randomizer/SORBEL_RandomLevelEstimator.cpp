// Level estimator of the randomizer.
#include "randomizer/SORBEL_RandomLevelEstimator.h"

bool SORBEL_RandomLevelEstimator::prepare (double sampleRate, fast_Bezier* curveTables)
{
    const juce::ScopedLock sl (lock);
    metrics[0] = metrics[1] = 0.0f;
    // The estimator renders through an oscillator-engine instance of its own; this build has no
    // oscillator engine yet, so there is nothing to calibrate and it stays invalid.
    valid = false;
    juce::ignoreUnused (sampleRate, curveTables);
    return valid;
}
