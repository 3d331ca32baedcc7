// Estimates the loudness of randomizer results by rendering them through its own oscillator-engine
// instance. Without that instance the estimator stays invalid and the randomizer skips levelling.
#pragma once

#include <juce_core/juce_core.h>

class fast_Bezier;

class SORBEL_RandomLevelEstimator
{
public:
    // Prepares for a new rate under the estimator's lock; returns whether it is valid afterwards.
    bool prepare (double sampleRate, fast_Bezier* curveTables);

    bool isValid() const noexcept { return valid; }
    float levelMetric (int k) const noexcept { return metrics[k & 1]; }

    juce::CriticalSection lock;

private:
    bool valid = false;
    float metrics[2] {};
};
