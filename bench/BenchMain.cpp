// Entry point of the benchmark runner: a temporary HOME so no user folder is touched, or the
// folder SORBEL_BENCH_HOME names (kept between runs, so that a run can start with the user
// folders already installed, as a plug-in does after its first start on a machine). A temporary
// HOME is removed when the run ends (the user folders a run installs are megabytes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/sorbel-bench-home-XXXXXX";
    const char* kept = std::getenv ("SORBEL_BENCH_HOME");
    const char* home = nullptr;
    bool temporary = false;
    if (kept != nullptr && *kept != 0)
    {
        mkdir (kept, 0700);
        home = kept;
    }
    else if (mkdtemp (pattern) != nullptr)
    {
        home = pattern;
        temporary = true;
    }
    if (home != nullptr)
    {
        const std::string folder (home);
        setenv ("HOME", folder.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
    }
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (temporary)
    {
        std::error_code ignored;
        std::filesystem::remove_all (pattern, ignored);
    }
    return 0;
}
