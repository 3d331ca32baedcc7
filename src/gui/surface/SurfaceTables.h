// Small rules of the control surface's model: the tag predicates it caches in the records, the
// master and slave groups a label names, the selector position, the unit a unit source gives its
// destination, and the sub-buttons of a button grid.
#pragma once

#include "messages/FFX_Element.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorbel::gui
{
// Tag predicates; each caches its answer in the record (-2 until asked).
bool FFX_PROPS_NOCURVEDRAW (FFX_Element* e);
bool FFX_PROPS_ALLOW_EDIT (FFX_Element* e);
bool FFX_PROPS_IS_DYNA (FFX_Element* e);
bool FFX_PROPS_IS_ZOOMABLE (FFX_Element* e);
bool FFX_PROPS_IS_VAVUVURARER (FFX_Element* e);
// The number in ":ISUNITSRC(" / ":ISUNITDST(" up to ")", 0 without the tag.
int FFX_PROPS_IS_UNIT_SRC (FFX_Element* e);
int FFX_PROPS_IS_UNIT_DST (FFX_Element* e);

// The master slot a label's "MASTER<n>" tag binds (n - 1, slots 0 .. 31), or -1. Only the tag part
// (before the last "::") counts, and only a whole tag.
int masterSlotOfLabel (const char* label);
// The slots the label's "SLAVE<n>" tags name, as bits n - 1.
uint64_t slaveSlotsOfLabel (const char* label);

// The position 0 .. 5 a selector at value v shows: floor((v + 0.1) x 5), 5 at 1 and above, 0 at 0
// and below.
int selectorPosition (float v);

// The unit code a unit source at value v gives its destination knob: 15 at position 0, else
// 105 + position, the position being floor((v + 1/14) x 7) within 0 .. 7.
int unitCodeOfSource (float v);

// The sub-buttons of a button grid: `rows` rows of `columns`, plus an extra row of `extra`
// buttons below them. The extra row comes first (centred when narrower than the grid), then the
// rows from the bottom one up, each left to right. Null for an empty grid.
std::unique_ptr<std::vector<std::unique_ptr<FFX_Element>>> get_Button_Sub_Element (const FFX_Element& e, int columns, int rows,
                                                                     int extra, float padX, float padY);
}
