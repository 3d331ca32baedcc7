// Handlers of the engine commands 1043 .. 1129, one group per file, entered from the dispatcher's
// table through later_command (CommandDispatch.h).
#pragma once

#include "plugin/CommandDispatch.h"

namespace sorbel::commands
{
// Shape-list commands (Commands1043ShapeList.cpp): 1057, 1059, 1060, 1063, 1065 .. 1069, 1071.
End shape_list_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Pattern-grid commands (Commands1043PatternGrid.cpp): 1061, 1062, 1072, 1075, 1083 .. 1092.
End pattern_grid_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Input-role commands (Commands1043InputRoles.cpp): 1102 (role value and label), 1103 (create or
// remove a role's source node).
End role_value (NIRDAudioProcessor& p, COMMAND_POST& r);
End role_source (NIRDAudioProcessor& p, COMMAND_POST& r);

// Randomizer commands (Commands1043Randomizer.cpp): 1112, 1115, 1116, 1118 .. 1123.
End randomizer_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Parameter undo (Commands1043Undo.cpp): 1077 .. 1081.
End value_undo_command (NIRDAudioProcessor& p, COMMAND_POST& r);

// Bounds of what a command may carry: a kick reference of at most this many samples per side.
inline constexpr int kMaxKickSamples = 10 * 192000;
}
