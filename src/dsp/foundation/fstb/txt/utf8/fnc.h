// UTF-8 aware bounded copy, concatenation and case-insensitive search.
#pragma once

#include <cstddef>

namespace fstb::txt::utf8
{

// Copies whole characters while the copied bytes plus the next character stay below max_size,
// then terminates. Stops at the source's NUL or at a malformed sequence; writes nothing when
// max_size is 0. A character is never split.
void strncpy_0 (char* dst_0, const char* src_0, size_t max_size) noexcept;

// Appends like strncpy_0; max_size counts the whole destination buffer. Nothing is written when
// the existing text already fills max_size bytes or more.
void strncat_0 (char* dst_0, const char* src_0, size_t max_size) noexcept;

// Finds the first byte offset where pattern matches txt after mapping both sides to upper case.
// Returns Err_OK (pos set), Err_NOT_FOUND, Err_INVALID_UTF8_LEAD_BYTE or Err_INVALID_UTF8_CONT_BYTE
// (pos = -1 on every failure). An empty pattern returns Err_OK and leaves pos untouched.
int strstr_ci (const char* txt_0, const char* pattern_0, long& pos) noexcept;

} // namespace fstb::txt::utf8
