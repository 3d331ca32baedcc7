// The chain's list of wave-table records as the seed voice sees it: voice v counts as having a
// record when the list holds more than v entries and entry v is not null. A record's content is
// never read. Slots receive the list as the untyped wave-table argument of their block call.
#pragma once

#include <vector>

struct WTS_Structure
{
};

using WTS_StructureList = std::vector<const WTS_Structure*>;
