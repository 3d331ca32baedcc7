// A temporary HOME (and XDG_CONFIG_HOME below it) for a benchmark run, so no user folder is
// touched, removed when the run ends: the user folders a run installs are megabytes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class TemporaryHome
{
public:
    // kept: a folder to use instead, left in place (null or empty: a temporary one).
    explicit TemporaryHome (const char* kept = nullptr)
    {
        const char* home = nullptr;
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
    }
    ~TemporaryHome()
    {
        if (temporary)
        {
            std::error_code ignored;
            std::filesystem::remove_all (pattern, ignored);
        }
    }
    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

private:
    char pattern[40] = "/tmp/sorbel-bench-home-XXXXXX";
    bool temporary = false;
};
