// Identity shaper, for templates that take a shaper where none is wanted.
#pragma once

namespace ziv::dsp::shape
{

class WsBypass
{
public:
    static inline float process_sample (float v) noexcept { return v; }
};

} // namespace ziv::dsp::shape
