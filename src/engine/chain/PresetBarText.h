// The preset bar's text as the chain keeps it: room for a record's text made with the chain, so the
// command that sets it, and the loads and note-picked presets that name it, write it in place on
// the audio thread.
#pragma once

#include "messages/CommandPost.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <ostream>

namespace sorbel
{
// UTF-8, at most kCommandTextBytes - 1 bytes, cut at a character boundary as every record's text
// is. Reads as a juce::String where one is wanted (making one allocates: not on the audio thread).
class PresetBarText
{
public:
    static constexpr size_t kBytes = (size_t) kCommandTextBytes;

    PresetBarText() = default;

    // Copies without allocating.
    PresetBarText& operator= (const char* utf8) noexcept
    {
        assign (utf8);
        return *this;
    }
    PresetBarText& operator= (const juce::String& text) noexcept
    {
        assign (text.toRawUTF8());
        return *this;
    }

    const char* toRawUTF8() const noexcept { return bytes; }
    bool isEmpty() const noexcept { return bytes[0] == 0; }
    bool isNotEmpty() const noexcept { return bytes[0] != 0; }
    operator juce::String() const { return juce::String::fromUTF8 (bytes); }

    friend bool operator== (const PresetBarText& a, const char* b) noexcept { return std::strcmp (a.bytes, b != nullptr ? b : "") == 0; }
    friend bool operator== (const PresetBarText& a, const juce::String& b) noexcept { return a == b.toRawUTF8(); }
    friend bool operator== (const PresetBarText& a, const PresetBarText& b) noexcept { return a == b.bytes; }
    friend std::ostream& operator<< (std::ostream& out, const PresetBarText& t) { return out << t.bytes; }

private:
    void assign (const char* utf8) noexcept
    {
        if (utf8 == bytes)
            return;
        bytes[0] = 0;
        copyCommandText (bytes, utf8);
    }

    char bytes[kBytes] = {};
};
}
