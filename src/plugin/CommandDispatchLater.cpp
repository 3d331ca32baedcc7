// Commands 1043 .. 1129 and the groove import of 1015. They are built with the shape-list,
// pattern-grid, input-role, randomizer and parameter-undo commands; until then the records pass
// unexecuted and the ring routine frees them with the payloads their ids own.
#include "plugin/CommandDispatch.h"
#include "plugin/PluginProcessor.h"

namespace sorbel::commands
{
End later_command (NIRDAudioProcessor&, COMMAND_POST&) { return End::not_handled; }
}
