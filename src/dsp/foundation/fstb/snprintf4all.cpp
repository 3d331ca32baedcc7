// Portable bounded printf-style formatting.
#include "dsp/foundation/fstb/snprintf4all.h"

#include <cstdarg>
#include <cstdio>

namespace fstb
{

// Passes its arguments on to vsnprintf, so a result of max_size or more means the text was cut.
int snprintf4all (char* out_0, size_t max_size, const char* format_0, ...) noexcept
{
    va_list ap;
    va_start (ap, format_0);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    const int ret = std::vsnprintf (out_0, max_size, format_0, ap);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    va_end (ap);
    // After a formatting error the buffer is made an empty string.
    if (max_size > 0 && ret < 0)
        out_0[0] = '\0';
    return ret;
}

} // namespace fstb
