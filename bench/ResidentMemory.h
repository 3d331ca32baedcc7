// The process's resident memory, for the benchmarks that report what a step leaves resident.
#pragma once

#include <fstream>
#include <unistd.h>

inline double resident_mb()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}
