// The value-text dispatch by unit code and the host formatter table.
#include "engine/texts/UnitLabel.h"
#include "engine/texts/UnitCodeRules.h"
#include "engine/texts/WrappedParamTexts.h"

#include <cstring>

void UNIT_split_KQ_code (int unitCode, int& effectType, int& paramIndex) noexcept
{
    const int r = unitCode - NIRD_UNIT_KQ_BASE;
    effectType = 60 + r / 100;
    paramIndex = r % 100;
}

void UNIT_get_LABEL (bool compact, juce::String& text, int unitCode, float v)
{
    if (unitCode >= NIRD_UNIT_KQ_BASE)
    {
        // The processor's own descriptor writes the text; a failed lookup leaves the buffer empty.
        // Wrapped texts have one form only, so the compact flag is not passed on.
        int effectType = 0;
        int paramIndex = 0;
        UNIT_split_KQ_code (unitCode, effectType, paramIndex);
        char buffer[NIRD_KQ_TEXT_BUFFER_SIZE] = { 0 };
        UNIT_get_KQ_String_from_Norm (effectType, paramIndex, v, nullptr, buffer);
        buffer[sizeof (buffer) - 1] = 0;
        text += juce::String (juce::CharPointer_UTF8 (buffer));
        return;
    }
    if (unitCode >= 0 && unitCode <= 56)
        sorbel::unit_text::appendCodes0to56 (compact, text, unitCode, v);
    else if (unitCode >= 57 && unitCode < NIRD_UNIT_COUNT)
        sorbel::unit_text::appendCodes57to131 (compact, text, unitCode, v);
}

namespace
{
juce::String formatHostValue (int unitCode, float hostValue)
{
    // Host values run 0..100; clamp to 0..1 after scaling. A value that is not a number passes.
    float v = hostValue * 0.01f;
    if (v > 1.0f)
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    juce::String text;
    UNIT_get_LABEL (false, text, unitCode, v);
    return text;
}

std::array<NIRD_UNIT_Formatter, NIRD_UNIT_COUNT> makeFormatters()
{
    std::array<NIRD_UNIT_Formatter, NIRD_UNIT_COUNT> formatters;
    for (int code = 0; code < NIRD_UNIT_COUNT; ++code)
        formatters[(size_t) code] = [code] (float hostValue, int) { return formatHostValue (code, hostValue); };
    return formatters;
}
}

const std::array<NIRD_UNIT_Formatter, NIRD_UNIT_COUNT> valueToNIRD_UNIT = makeFormatters();
