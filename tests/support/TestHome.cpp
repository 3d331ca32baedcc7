// Points HOME at a fresh temporary folder so that tests never touch the real user folders, and
// the temporary-files folder inside it, so two runs on one machine never share a scratch file.
#include "support/TestHome.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorbel_test
{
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
        return path;
    }();
    return home;
}
}
