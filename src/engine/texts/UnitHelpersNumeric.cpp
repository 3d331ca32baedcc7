// Numeric value-text helpers and the note name. Arithmetic is single precision unless a helper
// needs double, so the last digit shown matches the value the engine uses.
#include "engine/texts/UnitHelpers.h"
#include "engine/texts/UnitTextRules.h"

#include <cmath>

using sorbel::unit_text::appendWord;
using sorbel::unit_text::numberText;

namespace
{
// Caps one side of a split at 100; a negative side stays as it is.
float capAt100 (float v) noexcept { return v > 100.0f ? 100.0f : v; }

void appendSplit (juce::String& text, float left, float right)
{
    text += numberText (capAt100 (left), 1);
    appendWord (text, "-");
    text += numberText (capAt100 (right), 1);
}

void appendGainInDb (juce::String& text, float db)
{
    if (db < -96.0f)
    {
        appendWord (text, "-inf.");
        return;
    }
    text += numberText (db, 1);
    appendWord (text, " dB");
}

void appendMultiplier (juce::String& text, float x, float top)
{
    if (x == 0.0f)
    {
        appendWord (text, "Off");
        return;
    }
    float v = x * (top - 1.0f) + 1.0f;
    if (v < 1.0f)
        v = 1.0f;
    if (v > top)
        v = top;
    appendWord (text, "x");
    text += numberText (v, 1);
}
}

void UNIT_getString_Time_Second_or_MS (juce::String& text, float seconds)
{
    if (seconds >= 1.0f || std::isnan (seconds))
    {
        text += numberText (seconds, 2);
        appendWord (text, " s");
    }
    else if (seconds > 0.0f && seconds < 0.005f)
    {
        // Below 5 ms a microsecond resolution is shown.
        const float ms = std::round (seconds * 1000000.0f) * 0.001f;
        text += numberText (ms, 3);
        appendWord (text, " ms");
    }
    else
    {
        text += numberText (std::round (seconds * 1000.0f), 0);
        appendWord (text, " ms");
    }
}

void UNIT_getString_Pan (juce::String& text, float x)
{
    if (std::abs (x - 0.5f) < 0.0003f)
    {
        appendWord (text, "Center");
    }
    else if (x < 0.5f)
    {
        appendWord (text, "L");
        text += numberText ((0.5f - x) * 200.0f, 1);
    }
    else
    {
        appendWord (text, "R");
        text += numberText ((x - 0.5f) * 200.0f, 1);
    }
}

void UNIT_getString_Percent_DW (juce::String& text, float x)
{
    if (x == 0.5f)
        appendWord (text, "=");
    else
        appendSplit (text, (1.0f - x) * 200.0f, x * 200.0f);
}

void UNIT_getString_CrossFade (juce::String& text, float x)
{
    if (x == 0.5f)
        appendWord (text, "=");
    else
        appendSplit (text, (1.0f - x) * 100.0f, x * 100.0f);
}

void UNIT_getString_CrossFadeSqr (juce::String& text, float x)
{
    if (x == 0.5f)
    {
        appendWord (text, "=");
        return;
    }
    const float s = std::sqrt (x);
    appendSplit (text, (1.0f - s) * 100.0f, s * 100.0f);
}

void UNIT_getString_dB (juce::String& text, float x)
{
    appendGainInDb (text, 20.0f * std::log10 (x));
}

void UNIT_getString_dB_expX (juce::String& text, float x)
{
    appendGainInDb (text, 20.0f * std::log10 (x * x));
}

void UNIT_getString_NIRD_UNIT_KQ_SF_GAIN (juce::String& text, float x)
{
    // -40 dB at 0, 0 dB at the middle, +15 dB at 1, linear on each side.
    const float db = x >= 0.5f ? (x - 0.5f) * 2.0f * 15.0f
                               : (1.0f - 2.0f * x) * -40.0f;
    text += numberText (db, 1);
    appendWord (text, " dB");
}

void UNIT_getString_Mult_100 (juce::String& text, float x)
{
    appendMultiplier (text, x, 100.0f);
}

void UNIT_getString_Mult_10 (juce::String& text, float x)
{
    appendMultiplier (text, x, 10.0f);
}

void UNIT_getString_MOOGFILTER_FREQ (juce::String& text, float x)
{
    // 20 Hz to 10 kHz on a fourth-power law.
    const double xd = x;
    const double x2 = xd * xd;
    const float hz = (float) (x2 * x2 * 9980.0 + 20.0);
    text += numberText (hz, 1);
    appendWord (text, "Hz");
}

void UNIT_getString_STABLE_FILTER_FREQ (juce::String& text, float x)
{
    // Ten octaves from 20 Hz to 20480 Hz on a logarithmic map: min * (max/min)^n, taken through
    // exp and ln in double precision like the filter's own parameter mapping.
    constexpr double minHz = 20.0;
    constexpr double maxHz = 20480.0;
    double n = x;
    if (! (n > 0.0))
        n = 0.0;
    if (n > 1.0)
        n = 1.0;
    const double lnMin = std::log (minHz);
    double hz = std::exp (n * (std::log (maxHz) - lnMin) + lnMin);
    hz = juce::jlimit (minHz, maxHz, hz);
    text += numberText ((float) hz, 1);
    appendWord (text, "Hz");
}

void UNIT_getString_NIRD_UNIT_KS_ENV_TIME (juce::String& text, float x)
{
    const float seconds = x * 16.0f;
    if (seconds < 1.0f)
    {
        text += numberText (seconds * 1000.0f, 1);
        appendWord (text, " ms");
    }
    else
    {
        text += numberText (seconds, 1);
        appendWord (text, " s");
    }
}

void UNIT_note_to_string (juce::String& text, int note)
{
    static constexpr const char* names[12] = { "C", "C#", "D", "D#", "E", "F",
                                               "F#", "G", "G#", "A", "A#", "B" };
    const int octaveIndex = note / 12; // truncated toward zero
    const int pitch = note - 12 * octaveIndex;
    if (pitch < 0)
        return;
    // Octave -2 for notes 0..11, so note 60 is C3; outside MIDI's range the octave keeps counting.
    text += juce::String (names[pitch]) + juce::String (octaveIndex - 2);
}
