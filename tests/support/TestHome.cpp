// Points HOME at a fresh temporary folder so that tests never touch the real user folders, and
// the temporary-files folder inside it, so two runs on one machine never share a scratch file.
// The folder goes when the runner exits: tests export audio into it, and a folder left behind by
// every run fills the machine's temporary space.
#include "support/TestHome.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel_test
{
namespace
{
// Kept apart from the path string, which is destroyed before the exit handler runs.
char removed_at_exit[64] = {};
pid_t owner = 0;

void remove_home()
{
    // A forked child that exits normally must not take its parent's folder away.
    if (getpid() != owner || removed_at_exit[0] == 0)
        return;
    std::error_code ignored;
    std::filesystem::remove_all (removed_at_exit, ignored);
}
}

const std::string& useTemporaryHome()
{
    static const std::string home = [] {
        char pattern[] = "/tmp/sorbel-test-home-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot create a temporary HOME");
        std::string path = pattern;
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
        const std::string scratch = path + "/tmp";
        if (mkdir(scratch.c_str(), 0700) != 0)
            throw std::runtime_error("cannot create a temporary scratch folder");
        setenv("TMPDIR", scratch.c_str(), 1);
        std::strncpy (removed_at_exit, pattern, sizeof (removed_at_exit) - 1);
        owner = getpid();
        std::atexit (remove_home);
        return path;
    }();
    return home;
}
}
