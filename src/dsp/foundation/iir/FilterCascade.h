// Filters run one after another, each with process_sample / process_block / clear_buffers.
#pragma once

#include <tuple>
#include <utility>

namespace ziv::dsp
{

template <typename... FLT>
class FilterCascade
{
public:
    template <std::size_t I>
    auto& get () noexcept { return std::get<I> (_flt); }
    template <std::size_t I>
    const auto& get () const noexcept { return std::get<I> (_flt); }

    float process_sample (float x) noexcept
    {
        std::apply ([&x] (auto&... f) { ((x = f.process_sample (x)), ...); }, _flt);
        return x;
    }

    // The first filter reads src, the following ones work in place on dst.
    void process_block (float* dst, const float* src, int nbr_spl) noexcept
    {
        const float* s = src;
        std::apply ([&] (auto&... f) { ((f.process_block (dst, s, nbr_spl), s = dst), ...); }, _flt);
    }

    void clear_buffers () noexcept
    {
        std::apply ([] (auto&... f) { (f.clear_buffers (), ...); }, _flt);
    }

private:
    std::tuple<FLT...> _flt;
};

} // namespace ziv::dsp
