// The interface's fixed 128-byte text fields (titles and names shared with the engine's records).
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::gui
{
// Copies 8-bit (Latin-1) text as UTF-8 into a 128-byte field, cut at a character boundary and
// zero-filled behind it; null copies nothing but the zeros.
void copyLatin1AsUtf8 (char (&dest)[128], const char* latin1);
}
