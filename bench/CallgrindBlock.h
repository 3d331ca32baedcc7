// Counting single blocks under callgrind (run with --collect-atstart=no): a block counted alone
// and dumped under a name. Without valgrind, or where its header is not installed, every call
// does nothing.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define SORBEL_HAVE_CALLGRIND 1
#else
#define SORBEL_HAVE_CALLGRIND 0
#endif

#include <string>

inline bool running_on_valgrind() noexcept
{
#if SORBEL_HAVE_CALLGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

struct CallgrindBlock
{
    const bool on = running_on_valgrind();

    // Counted from zero.
    void begin() const noexcept
    {
        zero();
        resume();
    }
    // Counted on top of what was counted since the last dump.
    void resume() const noexcept
    {
#if SORBEL_HAVE_CALLGRIND
        if (on)
            CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    void zero() const noexcept
    {
#if SORBEL_HAVE_CALLGRIND
        if (on)
            CALLGRIND_ZERO_STATS;
#endif
    }
    void end() const noexcept { resume(); }
    void dump (const std::string& name) const noexcept
    {
#if SORBEL_HAVE_CALLGRIND
        if (on)
            CALLGRIND_DUMP_STATS_AT (name.c_str());
#else
        (void) name;
#endif
    }
};
