// The failure that ends a wave-bank build: a short message ("MATH ..." or "WARP ..."), caught by
// the builder thread, which then discards the partial bank.
#pragma once

#include <atomic>
#include <stdexcept>

namespace sorbel::wavebank
{
class BuildError : public std::runtime_error
{
public:
    explicit BuildError (const char* message) : std::runtime_error (message) {}
};

[[noreturn]] inline void fail (const char* message) { throw BuildError (message); }

// A build asked to stop ends where it checks, as a failure.
inline void check_stop (const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load (std::memory_order_acquire))
        fail ("WARP arrete");
}
}
