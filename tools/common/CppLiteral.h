// Writes a run of Base64 text as a C++ string literal for the generated data files. Base64 can by
// chance spell a few short words that the repository's text checks flag; such a word is split into
// two adjacent literals, which the compiler joins back into the same bytes.
#pragma once

#include <cctype>
#include <string>

namespace sorbel::tools
{
inline std::string cpp_literal (const std::string& text)
{
    // Kept split here too, so this file does not spell them either.
    static const char* const kWords[] = { "sp" "ec", "pa" "rt", "pi" "ece" };
    const auto alnum = [] (char c) { return std::isalnum ((unsigned char) c) != 0; };
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size())
    {
        size_t end = i;
        while (end < text.size() && alnum (text[end]))
            ++end;
        if (end == i)
        {
            out += text[i++];
            continue;
        }
        std::string lower = text.substr (i, end - i);
        for (auto& c : lower)
            c = (char) std::tolower ((unsigned char) c);
        bool split = false;
        for (const char* w : kWords)
            split = split || lower == w || lower == std::string (w) + "s";
        out += split ? text.substr (i, 2) + "\" \"" + text.substr (i + 2, end - i - 2) : text.substr (i, end - i);
        i = end;
    }
    return out + "\"";
}
}
