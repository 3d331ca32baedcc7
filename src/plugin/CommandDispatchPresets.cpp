// The preset commands of the dispatcher: 1009 (after-load refresh), 1010 (load through the preset
// fade), 1011 .. 1013 (load at once with a lock mode), 1016 (plain random values), 1017 (save) and
// 1034 (the interface's preset list). They are built with the preset files; until then the
// records pass unexecuted and the ring routine frees them with their text.
#include "plugin/CommandDispatch.h"
#include "plugin/PluginProcessor.h"

namespace sorbel::commands
{
End preset_command (NIRDAudioProcessor&, COMMAND_POST&) { return End::not_handled; }
}
