#include "engine/chain/ImportJob.h"

#include <cstring>

namespace sorbel
{
bool ImportRequest::set_path (const char* text) noexcept
{
    path[0] = 0;
    if (text == nullptr)
        return false;
    const size_t n = strnlen (text, kPathBytes);
    if (n == 0 || n >= kPathBytes)
        return false;
    std::memcpy (path, text, n + 1);
    return true;
}
}
