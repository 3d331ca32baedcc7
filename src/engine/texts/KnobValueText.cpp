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
namespace
{
// The text of a role's request, cut as the role's captions always were (whole characters, 128
// bytes with the terminator).
void role_text (const RoleValueTextRequest& request, char (&cut)[FFX_Element::kTextBytes])
{
    juce::String text (juce::translate (request.caption != nullptr ? request.caption : ""));
    UNIT_get_LABEL (false, text, request.unit, request.value);
    text.copyToUTF8 (cut, sizeof (cut));
}
}

// Turns the request held in payload2 into the record's text, reusing or freeing the request's
// block. On false the record is untouched; after true payload2 is null, so a second call returns
// false.
bool completeKnobValueText (COMMAND_POST& record)
{
    const bool knob = record.id == cmd::knob_value_text;
    if ((! knob && record.id != cmd::tool_message) || record.payload2 == nullptr)
        return false;

    // The text is built on the stack first, because the request it is read from lies in the very
    // block that is wiped or freed below.
    char cut[FFX_Element::kTextBytes] = {};
    if (knob)
    {
        const auto request = *static_cast<const KnobValueTextRequest*> (record.payload2);
        juce::String text;
        UNIT_get_LABEL (false, text, request.unit, request.value);
        FFX_copy_text (cut, text.toRawUTF8());
    }
    else
        role_text (*static_cast<const RoleValueTextRequest*> (record.payload2), cut);

    releaseCommandText (record);
    auto* block = static_cast<char*> (record.payload2);
    // The block either becomes the text or is freed, so payload2 must not keep pointing at it.
    record.payload2 = nullptr;
    // A block lent by the pool carries the text itself, with no new allocation; any other block
    // must come from malloc, since it ends in std::free.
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
