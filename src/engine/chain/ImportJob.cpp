/*
 * Puts a request's text into its fixed buffer whole or not at all.
 */
#include "engine/chain/ImportJob.h"

#include <cstring>

namespace sorbel
{
bool copy_request_text (char* out, size_t bytes, const char* text) noexcept
{
    out[0] = 0;
    if (text == nullptr)
        return false;
    // Reaching `bytes` means no terminator was found: a path of 3071 bytes fits, 3072 is refused.
    const size_t n = strnlen (text, bytes);
    if (n == 0 || n >= bytes)
        return false;
    std::memcpy (out, text, n + 1);
    return true;
}

bool ImportRequest::set_path (const char* text) noexcept { return copy_request_text (path, kPathBytes, text); }
}
