// Points HOME at a fresh temporary folder so that tests never touch the real user folders.
#include "support/TestHome.h"

#include <cstdlib>
#include <stdexcept>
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
        return path;
    }();
    return home;
}
}
