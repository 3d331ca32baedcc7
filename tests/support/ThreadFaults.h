// Minor page faults of the calling thread so far: a test counts the first writes a rendering
// thread meets by the difference over its blocks, unaffected by what other threads touch.
#pragma once

#include <sys/resource.h>

namespace sorbel_test
{
inline long thread_minor_faults()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt;
}
}
