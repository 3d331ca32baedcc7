// Wrapped processors' parameter texts. The descriptors of the processors of effect types 60 to 90
// are not linked into this library yet, so every type answers "no descriptor" (-1) and the unit
// codes from 10000 up show no text; the text composition they will use is ready below.
#include "engine/texts/WrappedParamTexts.h"

int UNIT_get_KQ_String_from_Norm (int type, int param, float value, char* nameBuf, char* valueBuf)
{
    juce::ignoreUnused (param, value, nameBuf, valueBuf);
    if (type < 60 || type > 90)
        return -1;
    // Hook: each wrapped processor's descriptor answers here once it exists.
    return -1;
}

juce::String UNIT_KQ_compose_value_text (const juce::String& valueText, const juce::String& unitText)
{
    return valueText.removeCharacters ("+").replaceCharacter (',', '.') + " " + unitText;
}

void UNIT_KQ_copy_to_buffer (const juce::String& text, char* buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    // copyToUTF8 writes whole characters only and always terminates.
    text.copyToUTF8 (buffer, size);
}
