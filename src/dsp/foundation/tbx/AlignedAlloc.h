// Stand-in for the toolbox's 16-byte aligned allocator; to be unified with fstb::AllocAlign later.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace ziv::dsp::tbx
{

// Gives standard containers storage that starts on an ALIGN-byte boundary, which plain operator
// new need not provide for larger alignments.
template <typename T, std::size_t ALIGN = 16>
class AllocAlign16
{
public:
    using value_type = T;
    // Written out because std::allocator_traits cannot rebind a template that has a non-type
    // parameter such as ALIGN.
    template <typename U> struct rebind { using other = AllocAlign16<U, ALIGN>; };

    AllocAlign16 () noexcept = default;
    template <typename U> AllocAlign16 (const AllocAlign16<U, ALIGN>&) noexcept {}

    T* allocate (std::size_t n)
    {
        return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t (ALIGN)));
    }
    // The alignment must match the one given to operator new.
    void deallocate (T* p, std::size_t) noexcept
    {
        ::operator delete (p, std::align_val_t (ALIGN));
    }
    // No state is held, so any instance can free another's memory.
    template <typename U> bool operator== (const AllocAlign16<U, ALIGN>&) const noexcept { return true; }
    template <typename U> bool operator!= (const AllocAlign16<U, ALIGN>&) const noexcept { return false; }
};

template <typename T>
using AlignedVector = std::vector<T, AllocAlign16<T>>;

} // namespace ziv::dsp::tbx
