// Entry point of the benchmark runner: a temporary HOME so no user folder is touched, or the
// folder SORBEL_BENCH_HOME names (kept between runs, so that a run can start with the user
// folders already installed, as a plug-in does after its first start on a machine).
#include "TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const TemporaryHome home (std::getenv ("SORBEL_BENCH_HOME"));
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
