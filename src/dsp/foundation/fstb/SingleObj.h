// Owner of exactly one heap object taken from a given allocator (16-byte aligned by default).
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"

#include <memory>
#include <utility>

namespace fstb
{

// Ties the life of one heap object to that of its owner. The constructor allocates and then builds
// the object, and the destructor undoes both in reverse order through the same allocator. The
// pointer is therefore non-null and unchanged for the owner's whole life.
template <class T, class A = AllocAlign<T, 16>>
class SingleObj
{
public:
    using ObjType = T;
    using AllocType = typename std::allocator_traits<A>::template rebind_alloc<T>;

    // Creates the object in its constructor, forwarding the arguments.
    template <class... Args>
    explicit SingleObj (Args&&... args)
    {
        using Traits = std::allocator_traits<AllocType>;
        T* ptr = Traits::allocate (_alloc, 1);
        try
        {
            Traits::construct (_alloc, ptr, std::forward<Args> (args)...);
        }
        catch (...)
        {
            // The destructor does not run for an owner whose constructor throws, so the memory has
            // to be given back here.
            Traits::deallocate (_alloc, ptr, 1);
            throw;
        }
        _obj_ptr = ptr;
    }

    ~SingleObj ()
    {
        using Traits = std::allocator_traits<AllocType>;
        Traits::destroy (_alloc, _obj_ptr);
        Traits::deallocate (_alloc, _obj_ptr, 1);
    }

    // Copying or moving would leave two owners of one pointer, or an empty one.
    SingleObj (const SingleObj&) = delete;
    SingleObj (SingleObj&&) = delete;
    SingleObj& operator= (const SingleObj&) = delete;
    SingleObj& operator= (SingleObj&&) = delete;

    T* get () const noexcept { return _obj_ptr; }
    T* operator->() const noexcept { return _obj_ptr; }
    T& operator* () const noexcept { return *_obj_ptr; }

private:
    AllocType _alloc;
    T* _obj_ptr = nullptr;
};

} // namespace fstb
