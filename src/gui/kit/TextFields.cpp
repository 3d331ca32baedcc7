// The interface's fixed text fields.
#include "gui/kit/TextFields.h"

#include <cstring>

namespace sorbel::gui
{
// Bytes become the code points of the same value, so one from 0x80 up takes two bytes in the
// field.
void copyLatin1AsUtf8 (char (&dest)[128], const char* latin1)
{
    std::memset (dest, 0, sizeof (dest));
    if (latin1 == nullptr)
        return;
    juce::String s;
    for (const auto* p = reinterpret_cast<const unsigned char*> (latin1); *p != 0; ++p)
        s += (juce::juce_wchar) *p;
    const char* utf8 = s.toRawUTF8();
    const size_t bytes = s.getNumBytesAsUTF8();
    // With 130 bytes and a continuation byte at 127, n falls to 126, dropping the whole split
    // character.
    size_t n = std::min<size_t> (bytes, sizeof (dest) - 1);
    while (n > 0 && n < bytes && (static_cast<unsigned char> (utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy (dest, utf8, n);
}
}
