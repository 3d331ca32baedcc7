// Standard allocator that returns blocks aligned on ALIG bytes (SIMD state and float buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

namespace fstb
{

// Each block is over-allocated by ALIG - 1 + sizeof (void*) bytes (23 for 16-byte alignment);
// its start is rounded up to a multiple of ALIG and the raw address is kept in the pointer-sized
// slot just before the aligned start, from where deallocate() recovers it.
template <class T, long ALIG = 16>
class AllocAlign
{
    static_assert (ALIG > 0 && (ALIG & (ALIG - 1)) == 0, "ALIG must be a power of 2");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    template <class U>
    struct rebind
    {
        using other = AllocAlign<U, ALIG>;
    };

    static constexpr size_t _align = size_t (ALIG);
    static constexpr size_t _overhead = _align - 1 + sizeof (void*);

    AllocAlign () noexcept = default;
    template <class U>
    AllocAlign (const AllocAlign<U, ALIG>&) noexcept {}

    T* allocate (size_type n)
    {
        if (n > max_size ())
            throw std::bad_array_new_length ();
        return static_cast<T*> (allocate_raw (n * sizeof (T)));
    }

    void deallocate (T* ptr, size_type /*n*/) noexcept { deallocate_raw (ptr); }

    size_type max_size () const noexcept
    {
        return (std::numeric_limits<size_type>::max () - _overhead) / sizeof (T);
    }

    static void* allocate_raw (size_t nbr_bytes)
    {
        char* raw = static_cast<char*> (::operator new (nbr_bytes + _overhead));
        const auto base = reinterpret_cast<uintptr_t> (raw) + sizeof (void*);
        const uintptr_t aligned = (base + (_align - 1)) & ~uintptr_t (_align - 1);
        void** slot = reinterpret_cast<void**> (aligned - sizeof (void*));
        *slot = raw;
        return reinterpret_cast<void*> (aligned);
    }

    static void deallocate_raw (void* ptr) noexcept
    {
        if (ptr == nullptr)
            return;
        void* raw = *reinterpret_cast<void**> (reinterpret_cast<uintptr_t> (ptr) - sizeof (void*));
        ::operator delete (raw);
    }
};

template <class T, class U, long A>
bool operator== (const AllocAlign<T, A>&, const AllocAlign<U, A>&) noexcept
{
    return true;
}

template <class T, class U, long A>
bool operator!= (const AllocAlign<T, A>&, const AllocAlign<U, A>&) noexcept
{
    return false;
}

} // namespace fstb
