// A two-channel circular delay line with a four-point (Catmull-Rom) fractional read, for the
// short delays of the multi-effect's flanger, comb and frequency-shift kinds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class SORBEL_ZIV_DELAY
{
public:
    // length in samples per line (at least 16); zeroed.
    explicit SORBEL_ZIV_DELAY (int64_t lineLength = 64) { resize (lineLength); }

    // Reallocates and zeroes both lines; not for the audio thread.
    void resize (int64_t length);
    void clear() noexcept;

    int64_t get_length() const noexcept { return length; }
    int64_t get_write_index() const noexcept { return write_index; }

    // Channel c (0 left, 1 right) d samples behind the write position; d is held to
    // 2 .. length - 8, so a read never touches the slot about to be written.
    float read (int c, double d) const noexcept;
    // Four reads at once: out[k] = read (channel[k], d[k]) to the bit (the interpolations run
    // side by side, each with the same operations in the same order).
    void read_x4 (const int* channel, const double* d, float* out) const noexcept;

    // Writes one sample per channel at the write position and advances it.
    void write (float left, float right) noexcept
    {
        lines[0][(size_t) write_index] = left;
        lines[1][(size_t) write_index] = right;
        if (++write_index >= length)
            write_index = 0;
    }

private:
    // The four points around channel c's read d samples back (p[-1], p[0], p[1], p[2]) and the
    // fraction between p[0] and p[1].
    void locate (int c, double d, float& phi, float* points) const noexcept;

    std::vector<float> lines[2];
    int64_t length = 0;
    int64_t write_index = 0;
};

// Inline: a kind reads several taps per sample, and their interpolations overlap.
inline void SORBEL_ZIV_DELAY::locate (int c, double d, float& phi, float* points) const noexcept
{
    const auto& y = lines[c != 0 ? 1 : 0];
    d = d >= 2.0 ? std::min (d, (double) (length - 8)) : 2.0; // also catches NaN
    double e = (double) write_index - d;
    if (e < 0.0)
        e += (double) length;
    auto i = (int64_t) e; // e >= 0: truncation is the floor
    phi = (float) (e - (double) i);
    if (i >= length)
        i -= length;
    if (i >= 1 && i + 2 < length)
        std::copy_n (y.data() + i - 1, 4, points);
    else
    {
        const auto wrap = [this] (int64_t k) { return (size_t) (k < 0 ? k + length : k >= length ? k - length : k); };
        points[0] = y[wrap (i - 1)];
        points[1] = y[(size_t) i];
        points[2] = y[wrap (i + 1)];
        points[3] = y[wrap (i + 2)];
    }
}

inline float SORBEL_ZIV_DELAY::read (int c, double d) const noexcept
{
    float phi, p[4];
    locate (c, d, phi, p);
    const float ym1 = p[0], y0 = p[1], y1 = p[2], y2 = p[3];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * phi + c2) * phi + c1) * phi + y0;
}
