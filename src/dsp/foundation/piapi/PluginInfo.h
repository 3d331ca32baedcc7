// Description of a processor kind: identifier, display names and tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziv::piapi
{

struct PluginInfo
{
    std::string unique_id;             // short lower-case identifier ("colorme", "delay1")
    std::string name;                  // multi-length label: variants separated by line feeds
    std::vector<std::string> tag_list; // classification tags ("eq:filter", "reverb" ...)
    int32_t extra_code = 0;            // carried only
};

} // namespace ziv::piapi
