// The shape browser: the panel that covers the shape-editor window while the user picks shapes for
// the node under edit. Its upper section shows the twelve factory shapes, or the shapes of the
// morph set chosen below; its lower section pages the morph sets saved for nodes of this kind in
// one of five orders; at its right edge the node's own shapes stand in a column. A shape reaches
// the node by a double click on its tile or by dragging the tile onto that column; a held modifier
// turns a press on a set into moving the set to the trash. All it changes in the node travels as
// records in its outbox.
#pragma once

#include "gui/shapeeditor/ShapeBrowserFiles.h"
#include "gui/shapeeditor/PreviewTile.h"
#include "gui/shapeeditor/TileRows.h"
#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class NIRD_SG_EDITOR_CLOSE;
class NIRD_SG_SELECTOR;
class NIRD_SG_SELECTOR_ARROW;
class fast_Bezier;
class SG;

class NIRD_SG_EDITOR_LOAD : public juce::Component,
                            public POST_COMMAND,
                            private juce::Timer,
                            public juce::DragAndDropContainer
{
public:
    using TileList = std::vector<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>>;
    static constexpr int kRowTiles = 13;
    static constexpr int kNodeSlots = 10;

    NIRD_SG_EDITOR_LOAD (SG* node, fast_Bezier* curves);
    ~NIRD_SG_EDITOR_LOAD() override;

    // Binds to a new node copy: the kind chooses the shape folder; the node row is built anew.
    void update_SG_Current (SG* node);
    // Reads the factory shapes, the user shapes of the kind's folder and the sets they form.
    void Load_All_Shapes();
    void Delete_All_Shapes();
    // Puts the set tiles in the order of `Sort_Choice` and numbers them by their place.
    void SORT_MORPH_SHAPES();
    // Shows the shapes of set tile `index` in the upper section.
    void Select_PREVIEW_CONTAINER (int index);
    // Lays out one list: rows of 13 from `top`; `paged` lists show the current page only.
    void resize_shapes (TileList& list, bool paged, float top);
    // The node's current shape by its morph input.
    int current_shape_index() const noexcept;
    // The modifier keys switch trash mode (the 10 ms timer calls it while the browser shows).
    void follow_modifiers();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;

    SG* SG_Current = nullptr;
    int32_t SG_Ident[4] = { -1, -1, -1, -1 };
    fast_Bezier* Bezier = nullptr;
    int Node_Kind = 0;
    int Scanned_Kind = -1; // the kind whose folder the last scan read
    int Sort_Choice = 0;
    bool Show_Factory = true;
    int Selected_Set = -1;
    bool Trash_Mode = false;
    int Factory_Count = 0, User_Count = 0, Set_Count = 0;
    int Page = 0, Last_Page = 0, Per_Page = 0;
    float Top_Row_Y = 0.015f, Lower_Row_Y = 0.045f;
    float Tile_Area_Fraction = 1.0f;

    TileList Factory_Tiles, Set_Shape_Tiles, Set_Tiles;
    // The user shape files: what the sets are made of; they have no tiles of their own.
    std::vector<sorbel::shapeeditor::UserShapeFile> User_Shapes;
    std::array<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>, kNodeSlots> Node_Tiles;

    std::unique_ptr<NIRD_SG_SELECTOR> Sort_Selector;
    std::unique_ptr<NIRD_SG_SELECTOR_ARROW> Page_Left, Page_Right;
    std::unique_ptr<NIRD_SG_EDITOR_CLOSE> Browser_Close_Button;
    std::unique_ptr<NIRD_ARRAY> Shape_Array;
    // The column and its tiles as the engine's tile records reach them while the browser is open.
    NIRD_TILE_ROW Node_Row;

private:
    void timerCallback() override;
    void rebuild_node_row();
    void post_node (int id, int h, void* payload);
    void start_drag (NIRD_SHAPE_PREVIEW_CONTAINER& tile);
    // Clears the highlight of the upper section's tiles, and of the set tiles with `sets`.
    void clear_highlights (bool sets);
    void choose_sort (int choice);
    void tile_command (int id);
    void array_command (int id);
    NIRD_SHAPE_PREVIEW_CONTAINER* upper_tile (int i) const noexcept;
    NIRD_SHAPE_PREVIEW_CONTAINER* set_tile (int i) const noexcept;
    std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER> make_tile (int index, int pressBase);
    void load_selected_set (const SG& set);
};
