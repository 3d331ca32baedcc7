// The tool panel's strip of shape tiles: one small preview per shape of the node, in a column that
// reports presses on a tile to the panel. A tile's delete cross and its rate are requests the panel
// turns into engine records; the tiles themselves never send any.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class fast_Bezier;
class SG;
class NIRD_SG_EDITOR_CLOSE;

class NIRD_SHAPE_PREVIEW_CONTAINER : public juce::Component
{
public:
    NIRD_SHAPE_PREVIEW_CONTAINER (SG* node, const int32_t* ident, int index, fast_Bezier* curves);
    ~NIRD_SHAPE_PREVIEW_CONTAINER() override;

    void update_SG_Current (SG* node, bool);
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;

    SG* SG_Current;
    int32_t SG_Ident[4];
    const int Index;
    fast_Bezier* Bezier;
    float Flash = 0.0f, Flash_Green = 0.0f, Flash_Violet = 0.0f;
    juce::uint32 Last_Tick = 0;
    bool Delete_Pending = false;
    bool Speed_Changed = false;
    float Speed = 1.0f;
    bool Grid_Mode = false;
    bool Tile_View = false;
    bool Hover = false;
    std::unique_ptr<NIRD_SG_EDITOR_CLOSE> Close_Button;
};

class NIRD_ARRAY : public juce::Component
{
public:
    NIRD_ARRAY();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override { refresh_comp_sizes(); }

    void add_item (NIRD_SHAPE_PREVIEW_CONTAINER* tile);
    // Lays the tiles out top to bottom, one slot of the strip's width each.
    void refresh_comp_sizes();
    // The tile slot under a y of the strip, or -1.
    int slot_at (int y) const noexcept;
    // A press on slot `index`: remembered, then 5289 (left) or 5290 (right) to the panel.
    void press_slot (int index, bool right);

    std::vector<NIRD_SHAPE_PREVIEW_CONTAINER*> Items;
    int Clicked_Index = -1;
    std::array<int, 10> Unit_Order {};
    int Unit_Order_Count = 0;
    bool Locked = false;
};
