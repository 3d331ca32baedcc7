// The recorder's audio store: 26,460,000 interleaved stereo frames (ten minutes at 44.1 kHz,
// 211.7 MB). It is reserved as zero pages that the system supplies only when first written, so a
// recorder that records little costs little memory. A failed reservation leaves the store empty.
#pragma once

#include <cstddef>
#include <cstdint>

class VUR2_Store
{
public:
    static constexpr int64_t kFrames = 26460000;

    // frames: capacity (the recorder always uses kFrames; tests use small stores).
    explicit VUR2_Store (int64_t frames = kFrames) noexcept;
    ~VUR2_Store();
    VUR2_Store (const VUR2_Store&) = delete;
    VUR2_Store& operator= (const VUR2_Store&) = delete;

    bool is_valid() const noexcept { return data != nullptr; }
    int64_t capacity() const noexcept { return data != nullptr ? frame_count : 0; }
    // Frame i is data()[2 i] (left) and data()[2 i + 1] (right).
    float* frames() noexcept { return data; }
    const float* frames() const noexcept { return data; }

private:
    float* data = nullptr;
    size_t bytes = 0;
    int64_t frame_count = 0;
};
