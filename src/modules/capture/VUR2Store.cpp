// Lazily committed zero pages for the recorder's store.
#include "modules/capture/VUR2Store.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

VUR2_Store::VUR2_Store (int64_t frames) noexcept
{
    if (frames < 1)
        return;
    // Two floats per frame, so 1,000 frames need 8,000 bytes.
    const size_t want = (size_t) frames * 2 * sizeof (float);
#if defined(_WIN32)
    void* p = VirtualAlloc (nullptr, want, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr)
        return;
#else
    void* p = mmap (nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    if (p == MAP_FAILED)
        return;
#endif
    // Set only on success: a null data is how is_valid, capacity and the destructor recognise a
    // failed reservation.
    data = static_cast<float*> (p);
    bytes = want;
    frame_count = frames;
}

VUR2_Store::~VUR2_Store()
{
    if (data == nullptr)
        return;
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    VirtualFree (data, 0, MEM_RELEASE);
#else
    munmap (data, bytes);
#endif
}
