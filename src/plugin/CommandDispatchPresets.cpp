// The preset commands of the dispatcher: 1009 (after-load refresh), 1010 (load through the preset
// fade), 1011 .. 1013 (load at once with a lock mode), 1016 (plain random values), 1017 (save),
// 1034 (the interface's preset list), 1099 (factory presets again) and 1100 (the surface's display
// records). Their handler takes over the payloads it keeps (the record's field is cleared), so the
// record frees only the rest.
#include "plugin/CommandDispatch.h"
#include "plugin/PluginProcessor.h"

namespace sorbel::commands
{
End preset_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    return p.COMMAND_execute_preset (r) ? End::done : End::not_handled;
}
}
