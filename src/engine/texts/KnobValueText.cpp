// Turning a master knob's value-text request into the record's text.
#include "engine/texts/KnobValueText.h"
#include "engine/texts/UnitLabel.h"
#include "messages/CommandPayloads.h"
#include "messages/CommandPost.h"
#include "messages/FFX_Element.h"
#include "messages/RecordPool.h"

#include <cstdlib>
#include <cstring>

namespace sorbel
{
bool completeKnobValueText (COMMAND_POST& record)
{
    if (record.id != cmd::knob_value_text || record.payload2 == nullptr)
        return false;

    const auto request = *static_cast<const KnobValueTextRequest*> (record.payload2);
    juce::String text;
    UNIT_get_LABEL (false, text, request.unit, request.value);
    char cut[FFX_Element::kTextBytes] = {};
    FFX_copy_text (cut, text.toRawUTF8());

    releaseCommandText (record);
    auto* block = static_cast<char*> (record.payload2);
    record.payload2 = nullptr;
    if (record.pool != nullptr && record.pool->lends_block (block))
    {
        std::memset (block, 0, RecordPool::kBlockBytes);
        copyCommandText (block, cut);
        record.text = block;
    }
    else
    {
        record.text = makeCommandText (cut);
        std::free (block);
    }
    return true;
}
}
