// Portable bounded printf-style formatting, the one formatting entry point of the descriptors.
#pragma once

#include <cstddef>

namespace fstb
{

// Formats like vsnprintf: writes at most max_size bytes, always terminated when max_size >= 1.
// Returns the length the full text would have had (no caller relies on it).
#if defined(__GNUC__)
__attribute__ ((format (printf, 3, 4)))
#endif
int snprintf4all (char* out_0, size_t max_size, const char* format_0, ...) noexcept;

} // namespace fstb
