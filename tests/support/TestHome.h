// Points HOME at a fresh temporary folder so that tests never touch the real user folders.
#pragma once

#include <string>

namespace sorbel_test
{
// Creates the folder on first use and sets HOME (and XDG_CONFIG_HOME) to it; returns its path.
// The folder is removed when the process exits.
const std::string& useTemporaryHome();
}
