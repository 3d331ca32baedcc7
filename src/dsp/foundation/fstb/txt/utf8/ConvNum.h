// Decimal integer parsing that skips leading Unicode white space and saturates on overflow.
#pragma once

namespace fstb::txt::utf8
{

class ConvNum
{
public:
    // Skips leading separators and "other" characters, reads an optional sign and decimal
    // digits, ignores trailing text. Returns false (value 0) when no digit follows, or false with
    // the value saturated to the 64-bit limit on overflow.
    static bool conv_str_to_int64 (long long& val, const char* txt_0) noexcept;
};

} // namespace fstb::txt::utf8
