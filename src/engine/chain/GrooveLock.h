// The controls of the LFE's groove by their label tags: its timing node, the retime switch, the
// retime rate and the groove amount. A groove import sets them, and while the groove lock is on
// preset loads and randomizations leave them alone.
#pragma once

#include <juce_core/juce_core.h>

namespace sorbel::groove
{
inline constexpr const char* kTimeTag = "*TIME:NOTRAIL:NOFLASH:NOBACK:";
inline constexpr const char* kRetimeOnTag = "RETIME:NAME_Retime ON:MASTER2:";
inline constexpr const char* kRetimeRateTag = "*RETIME;    RATE:NAME_Retime Rate:LFORATE3:";
inline constexpr const char* kGrooveTag = "+GROOVE:MORPHMENUSRC3:SLAVE2:";

// Any of the four controls.
inline bool is_groove_control (const juce::String& label)
{
    return label.containsIgnoreCase (kTimeTag) || label.containsIgnoreCase (kRetimeOnTag)
           || label.containsIgnoreCase (kRetimeRateTag) || label.containsIgnoreCase (kGrooveTag);
}

// The same as a host parameter: the timing, switch and rate are choices, the amount a float.
inline bool is_groove_host_param (bool isChoice, const juce::String& label)
{
    if (isChoice)
        return label.containsIgnoreCase (kRetimeRateTag) || label.containsIgnoreCase (kTimeTag)
               || label.containsIgnoreCase (kRetimeOnTag);
    return label.containsIgnoreCase (kGrooveTag);
}
}
