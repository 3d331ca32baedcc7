// The base-62 text of a shape store's numbers.
#include "shapes/ShapeStore.h"

#include <juce_core/juce_core.h>

juce::String NIRD_SHAPE_Store::ZEPH_hexafull_to_string (int v)
{
    static constexpr char charset_base62[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (v < 0)
        return {};
    char digits[8]; // 62^6 > 2^31: six digits at most
    int n = 0;
    do
    {
        digits[n++] = charset_base62[v % 62];
        v /= 62;
    } while (v > 0);
    juce::String out;
    out.preallocateBytes ((size_t) n);
    while (n > 0)
        out += digits[--n];
    return out;
}
