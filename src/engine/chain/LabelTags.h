// A node's label tags looked up where the label lies: the morph-menu pairings the shape editor and
// the morph drag read on the audio thread, with no text made for the search.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace sorbel::chain
{
// Whether the label (zero-terminated within `bytes`) holds `tag`, in any case. The structure's
// tags are ASCII and compared bytewise; a label with any other character takes the framework's
// comparison, whose case folding reaches beyond ASCII, so the answer is the same either way.
inline bool label_holds_tag (const char* label, size_t bytes, const char* tag)
{
    const size_t n = strnlen (label, bytes), t = std::strlen (tag);
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char) label[i] >= 0x80)
            return juce::String::fromUTF8 (label, (int) n).containsIgnoreCase (tag);
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    for (size_t i = 0; i + t <= n; ++i)
    {
        size_t j = 0;
        while (j < t && lower (label[i + j]) == lower (tag[j]))
            ++j;
        if (j == t)
            return true;
    }
    return t == 0;
}

// The first k of first .. last for which the label holds `tag` followed by k, or -1.
inline int label_numbered_tag (const char* label, size_t bytes, const char* tag, int first, int last)
{
    char numbered[48];
    for (int k = first; k <= last; ++k)
    {
        std::snprintf (numbered, sizeof (numbered), "%s%d", tag, k);
        if (label_holds_tag (label, bytes, numbered))
            return k;
    }
    return -1;
}
}
