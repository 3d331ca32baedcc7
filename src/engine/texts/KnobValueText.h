// The value text of a master knob's record (cmd::knob_value_text), made where allocating is allowed.
// Formatting a value text builds strings (and, for wrapped effects, their parameter descriptors), so
// the engine posts the record with a request instead: the unit code and the value, in the record's
// second payload. The interface end of the exchange turns the request into the record's text before
// anything reads the record, so every reader sees the text as the engine would have made it.
#pragma once

#include <cstdint>

struct COMMAND_POST;

namespace sorbel
{
struct KnobValueTextRequest
{
    int32_t unit = 0; // unit code, after the tempo-sync substitution
    float value = 0.0f;
};

// An input role's value text, left to the interface end the same way (cmd::tool_message, the
// request in the record's second payload): the role's caption, translated, then the value's text.
struct RoleValueTextRequest
{
    const char* caption = nullptr; // a text that lasts as long as the program (the role's caption)
    int32_t unit = 0;
    float value = 0.0f;
};

// When `record` is a value-text record that carries a request: formats it as UNIT_get_LABEL does
// (full form, cut to 127 bytes at a character boundary) into the record's text and releases the
// request; the request's own block becomes the text when a pool lent it. A tool message that
// carries a role's request gets its text the same way (caption and value, cut to 127 bytes). True
// when it made a text.
bool completeKnobValueText (COMMAND_POST& record);
}
