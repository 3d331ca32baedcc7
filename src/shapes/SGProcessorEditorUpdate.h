// The exchange record between node evaluation and the shape editor: the edited node's live role
// values and its three values, filled by the node processors and read by the chain.
#pragma once

#include "shapes/SGRecord.h"

#include <cstdint>

struct SG_EDITOR_SGC_FOR_GUI_UPDATE
{
    bool live_edit = false;      // the editor edits the node's child properties live
    bool values_updated = false; // set by the evaluation when node_values changed
    float role_values[SG_ROLE_COUNT] = {};
    float role_values_out[SG_ROLE_COUNT] = {};
    bool role_updated[SG_ROLE_COUNT] = {};
    int32_t edit_rack = -1, edit_level = -1, edit_node = -1;
    float node_values[3] = {}; // current in, current out, follow out
    int32_t trigger_mode = 0;  // 0 free, 1 one-shot trigger sync, 2 gated trigger sync
};
