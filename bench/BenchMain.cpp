// Entry point of the benchmark runner: a temporary HOME so no user folder is touched.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/sorbel-bench-home-XXXXXX";
    if (mkdtemp (pattern) != nullptr)
    {
        setenv ("HOME", pattern, 1);
        setenv ("XDG_CONFIG_HOME", (std::string (pattern) + "/.config").c_str(), 1);
    }
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
