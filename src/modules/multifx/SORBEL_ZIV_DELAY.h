// A two-channel circular delay line with a four-point (Catmull-Rom) fractional read, for the
// short delays of the multi-effect's flanger, comb and frequency-shift kinds.
#pragma once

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

    // Writes one sample per channel at the write position and advances it.
    void write (float left, float right) noexcept
    {
        lines[0][(size_t) write_index] = left;
        lines[1][(size_t) write_index] = right;
        if (++write_index >= length)
            write_index = 0;
    }

private:
    std::vector<float> lines[2];
    int64_t length = 0;
    int64_t write_index = 0;
};
