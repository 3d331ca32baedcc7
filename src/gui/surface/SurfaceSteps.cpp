// Value rules of the surface's pointer work.
#include "gui/surface/SurfaceSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorbel::gui
{
int stepPositions (float stepCode)
{
    // 0 counts as "not stepped" in `snapToSteps`, so a NaN or infinite code leaves the control
    // continuous.
    if (! std::isfinite (stepCode))
        return 0;
    // The clamp comes before the rounding, so the result stays within 100000 either way and fits
    // an int.
    return (int) std::lround (std::clamp (stepCode, -1000.0f, 1000.0f) * 100.0f);
}

float snapToSteps (float v, float stepCode)
{
    // The negated test turns NaN into 0 as well as negative values.
    if (! (v > 0.0f))
        v = 0.0f;
    v = std::min (v, 1.0f);
    const int n = stepPositions (stepCode);
    if (n < 3 || ! (stepCode > 0.0f && stepCode < 1.0f))
        return v;
    const int s = n - 1;
    // Adding half a step before the floor rounds to the nearest position. Code 0.05 gives s = 4,
    // and v = 0.4 becomes (0.4 + 0.125) x 4 = 2.1, so k = 2 and the result is 0.5.
    int k = v >= 1.0f ? s : v <= 0.0f ? 0 : std::clamp ((int) std::floor ((v + 0.5f / (float) s) * (float) s), 0, s);
    if (k == s)
        return 1.0f;
    if (k == 0)
        return 0.0f;
    return (float) k * (1.0f / (float) s);
}

float dragDelta (int offset, bool fine, int steps)
{
    if (fine)
        return (float) offset * 0.0001f;
    // More steps mean a slower drag: 30 steps halve the rate to 0.0029 per pixel, 3 steps raise it
    // to 0.029.
    const float s = steps >= 3 ? 15.0f / (float) steps : 1.0f;
    return (float) offset * 0.0058f * s;
}

float gridStep (float v, int m, bool right)
{
    // A single-value grid would divide by zero below. -1 can signal refusal because grid values
    // lie in 0 to 1.
    if (m < 2)
        return -1.0f;
    const float step = 1.0f / (float) (m - 1);
    // The grid value v stands on, when it is within 0.01 of one.
    const int nearest = (int) std::lround (v / step);
    // With m = 5, v = 0.505 counts as 0.5 and goes right to 0.75. v = 0.6 stands between values,
    // so right gives 0.75 and left 0.5.
    const bool on = std::fabs (v - (float) nearest * step) <= 0.01f;
    int k;
    if (right)
        k = on ? nearest + 1 : (int) std::floor (v / step) + 1;
    else
        k = on ? nearest - 1 : (int) std::ceil (v / step) - 1;
    if (k < 0 || k > m - 1)
        return -1.0f;
    return k == m - 1 ? 1.0f : (float) k * step;
}

float noteStep (float v, bool right)
{
    if ((right && v >= 1.0f) || (! right && v <= 0.0f))
        return -1.0f;
    // The step is 12 notes, cut off at the ends: 60 goes up to 72, 120 up to 127, and 5 down to 0.
    // Only a knob already at the end is refused.
    const int k = std::clamp ((int) std::floor ((v + 0.5f / 127.0f) * 127.0f), 0, 127) + (right ? 12 : -12);
    if (k < 1)
        return 0.0f;
    if (k >= 127)
        return 1.0f;
    return (float) k / 127.0f;
}

int ratePosition (float v)
{
    if (v >= 1.0f)
        return 24;
    if (! (v > 0.0f))
        return 0;
    // 1/48 is half a position, so this rounds to the nearest of the 25 positions.
    return std::clamp ((int) std::floor ((v + 1.0f / 48.0f) * 24.0f), 0, 24);
}

namespace
{
struct Rung
{
    int from, to;
};
// Going right from 0 visits 3, 7, 10, 12, 16 and 24. `kDown` holds the same pairs reversed, so a
// step and its opposite cancel; change both tables together. Positions without an entry, such as 2
// or 17 here, do not move.
constexpr Rung kUp[] = { { 0, 3 }, { 1, 5 }, { 3, 7 }, { 5, 8 }, { 6, 9 }, { 7, 10 }, { 8, 11 },
                         { 10, 12 }, { 11, 14 }, { 12, 16 }, { 13, 18 }, { 14, 20 }, { 15, 22 }, { 16, 24 } };
constexpr Rung kDown[] = { { 3, 0 }, { 5, 1 }, { 7, 3 }, { 8, 5 }, { 9, 6 }, { 10, 7 }, { 11, 8 },
                           { 12, 10 }, { 14, 11 }, { 16, 12 }, { 18, 13 }, { 20, 14 }, { 22, 15 }, { 24, 16 } };
}

int rateLadder (int n, bool right)
{
    const Rung* first = right ? std::begin (kUp) : std::begin (kDown);
    const Rung* last = right ? std::end (kUp) : std::end (kDown);
    for (const Rung* r = first; r != last; ++r)
        if (r->from == n)
            return r->to;
    return n;
}

bool rateArrowShows (int n, bool right) { return rateLadder (n, right) != n; }

float wheelStepValue (float memory, int n)
{
    // n must be at least 2, because the position width divides by n - 1.
    const float u = std::clamp (memory, 0.0f, 1.0f);
    const int k = u >= 1.0f ? n - 1 : u <= 0.0f ? 0 : std::clamp ((int) std::floor ((0.5f / (float) (n - 1) + u) * (float) (n - 1)), 0, n - 1);
    return k == n - 1 ? 1.0f : (float) k / (float) (n - 1);
}

std::string seedCode (int category, uint64_t seed)
{
    // Even a category of eight hex digits gives 29 characters and the NUL, which fits.
    char code[32];
    std::snprintf (code, sizeof (code), "SORBEL_%02X_%02X_%010llX", 0u, (unsigned) category,
                   (unsigned long long) (seed & 0xFFFFFFFFFFull));
    return code;
}

std::string pasteText (const std::string& clipboard)
{
    constexpr size_t kMost = 511;
    std::string out;
    // The bytes are read as unsigned because the comparisons with 0x80 and above would fail on a
    // signed char.
    const auto* p = reinterpret_cast<const unsigned char*> (clipboard.data());
    const size_t n = clipboard.size();
    for (size_t i = 0; i < n && p[i] != 0;)
    {
        // Length of a well-formed UTF-8 sequence at i, 0 when the byte starts none.
        size_t len = p[i] < 0x80 ? 1 : (p[i] >> 5) == 0x6 && p[i] >= 0xc2 ? 2 : (p[i] >> 4) == 0xe ? 3
                   : (p[i] >> 3) == 0x1e && p[i] <= 0xf4 ? 4 : 0;
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end is not read past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k)
            ok = (p[i + k] & 0xc0) == 0x80;
        if (ok && len == 3)
        {
            const unsigned cp = (p[i] & 0x0fu) << 12 | (p[i + 1] & 0x3fu) << 6 | (p[i + 2] & 0x3fu);
            // Values below 0x800 are overlong forms, and 0xd800 to 0xdfff are surrogates; UTF-8
            // allows neither.
            ok = cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff);
        }
        if (ok && len == 4)
        {
            const unsigned cp = (p[i] & 0x07u) << 18 | (p[i + 1] & 0x3fu) << 12 | (p[i + 2] & 0x3fu) << 6 | (p[i + 3] & 0x3fu);
            ok = cp >= 0x10000 && cp <= 0x10ffff;
        }
        if (! ok)
        {
            // Only one byte is dropped, so a good character right after a broken lead byte
            // survives: E2 41 still yields "A".
            ++i;
            continue;
        }
        // Copying ends at the first character that does not fit, even if a shorter one follows. At
        // 510 bytes a two-byte character ends the text.
        if (out.size() + len > kMost)
            break;
        out.append (clipboard, i, len);
        i += len;
    }
    return out;
}
}
