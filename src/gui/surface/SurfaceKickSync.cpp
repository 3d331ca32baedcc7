// The surface's hand-over of a kick-sync capture to its panel.
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"

void NIRD_OPENGL_FINAL_FX::take_kick_capture (const KICK_SYNC_str* capture)
{
    if (capture != nullptr && kick_sync_panel != nullptr)
        kick_sync_panel->take_capture (*capture);
}
