// The surface's hand-over of a kick-sync capture to its panel.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/KickSync.h"

void NIRD_OPENGL_FINAL_FX::take_kick_capture (const void* capture)
{
    if (capture != nullptr && kick_sync_panel != nullptr)
        kick_sync_panel->take_capture (*static_cast<const KICK_SYNC_str*> (capture));
}
