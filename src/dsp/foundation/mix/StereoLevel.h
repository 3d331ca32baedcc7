// 2x2 gain matrix of the stereo mixing kernels.
#pragma once

namespace ziv::dsp
{

struct StereoLevel
{
    float left_to_left = 1;   // input 1 -> output 1
    float left_to_right = 0;  // input 1 -> output 2
    float right_to_left = 0;  // input 2 -> output 1
    float right_to_right = 1; // input 2 -> output 2

    bool operator== (const StereoLevel& other) const noexcept = default;
};

namespace mix
{
using StereoLevel = ziv::dsp::StereoLevel;
}

} // namespace ziv::dsp
