// Lookup of the compiled-in pictures by name.
#include "resources/BuiltinPictures.h"

#include <cstring>

namespace sorbel::resources
{
// Tries the tool-icon picture first, then the table in its order, with an exact, case-sensitive
// comparison; a null or unknown name gives an empty span.
std::span<const unsigned char> builtinPicture (const char* name) noexcept
{
    if (name == nullptr)
        return {};
    if (const auto icons = toolIconPicture(); std::strcmp (icons.name, name) == 0)
        return { icons.data, icons.size };
    for (const auto& p : builtinPictures())
        if (std::strcmp (p.name, name) == 0)
            return { p.data, p.size };
    return {};
}
}
