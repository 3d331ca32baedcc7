// The shape editor's complete child-property state for the edited node (payload of
// cmd::node_editor_state): the exchange record's values, then the node's pattern-grid composer data
// when it has any.
#pragma once

#include "shapes/SGProcessorEditorUpdate.h"

#include <cstdint>
#include <vector>

// One step of the pattern-grid composer's list.
struct SG_EDITOR_COMPOSER_STEP
{
    float a = 0.0f, b = 0.0f;
    double c = 0.0;
    float d = 0.0f, e = 0.0f;
    int32_t f = 0, g = 0, h = 0;
    float i = 0.0f;
};

struct SG_EDITOR_SGC_GUI_RECORD
{
    SG_EDITOR_SGC_FOR_GUI_UPDATE state;
    bool composer_present = false;
    float composer_values[3] = { 0.0f, 0.0f, 1.0f };
    std::vector<SG_EDITOR_COMPOSER_STEP> steps;
};
