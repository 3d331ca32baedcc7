// A preview tile: one shape drawn small as a filled curve with its node's colours, flashes, badges
// and a speed label. Tiles stand in the tool panel's column, in the browser's node row and, in
// browser mode, in the browser's lists (factory shapes, saved shapes and morph sets, with rating
// stars and a set that plays while the pointer rests on it). A tile keeps its own copy of the shape
// and a per-column cache of the curve; it reports to its parent (or grandparent) with component
// messages and never sends engine records. Painting is PreviewTilePaint.cpp.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class fast_Bezier;
class SG;
class NIRD_SHAPE_Store;
class NIRD_SG_EDITOR_CLOSE;
class NIRD_FX_LOAD;
class NIRD_SHAPE_PREVIEW_CONTAINER_RATE;

// The tag a node's label carries when its shapes hold math transforms worth showing.
inline constexpr const char* kMathNodeTag = "MORPHMENUDST5:ISDYNA:NOBACK:SLAVE3:SLAVE10";

class NIRD_SHAPE_PREVIEW_CONTAINER : public juce::Component, public juce::Timer, public juce::DragAndDropTarget
{
public:
    static constexpr int kMaxColumns = 1024;
    static constexpr int kTimerMs = 10;
    // Component messages.
    static constexpr int kCross = 5000, kAddPress = 5276, kRelease = 5283, kDelete = 5282, kSetDeleted = 5058,
                         kRateChanged = 5297, kHover = 5300, kLeave = 5301;

    // index -1: a tile of the node's current shape carrying an add button.
    NIRD_SHAPE_PREVIEW_CONTAINER (SG* node, int rack, int level, int slot, int nodeIndex, int index, fast_Bezier* curves);
    ~NIRD_SHAPE_PREVIEW_CONTAINER() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}
    void timerCallback() override;

    // Binds the tile to a node; with reload the shown shape is taken again from it.
    void update_SG_Current (SG* node, bool reload);
    // The tile shows a copy of `store` (the caller keeps it).
    void Update_Shape_from_engine (const NIRD_SHAPE_Store* store);
    // Appends `store` (taken over) to the tile's own morph set.
    void add_Container_LFO_SHAPE (NIRD_SHAPE_Store* store);
    // The shape file the tile previews; its rating is read from the file beside it.
    void set_preview_Path (const juce::String& path);
    // Rebuilds the column cache from the shown shape (or the set's blend) and repaints.
    void Update_Shape_to_pixel();
    // The click flash.
    void flash();
    // One timer step with dt in the timer's units (0.004 per millisecond).
    void advance (float dt);

    // The columns the cache holds for a width: 1 .. 1024.
    static int columns_for_width (int width) noexcept;
    // The per-column curve of a shape over n columns: segment starts pinned exactly (two in one
    // column take that column and the next), the rest evaluated. Fills out[0 .. n).
    static void fill_columns (const NIRD_SHAPE_Store& shape, int n, fast_Bezier* curves, float* out);
    // The shape index a node's morph position selects (-1 without shapes).
    static int current_shape_of (const SG& node) noexcept;
    // Colour of a math transform (grey above the last one).
    static juce::uint32 getMathTransformColour (int id) noexcept;
    // Whether the tile counts as selected (the current shape, hovered in browser mode, or the add tile).
    bool is_selected() const noexcept;
    // The rating file beside the previewed shape file.
    juce::File rating_file() const;
    // The rate label's text editor is open.
    bool rate_being_edited() const noexcept;

    int32_t SG_Ident[4] = { 0, 0, 0, 0 };
    SG* SG_Current = nullptr;
    fast_Bezier* Bezier = nullptr;
    std::array<float, kMaxColumns + 1> Pixel_Y {};
    int Pixel_Count = 0;
    std::unique_ptr<NIRD_SHAPE_Store> Tile_Shape;
    juce::Path Hex_Path, Star_Path;
    std::unique_ptr<SG> Morph_Node;
    float Morph_Phase = 0.0f;
    bool Morph_Playing = false;
    int Tile_Index = 0;
    bool Browser_Mode = false;
    bool Hover = false;
    bool Highlighted = false;
    juce::String Preview_Path, Shape_Name;
    int Press_Id = -1, Drop_Id = -1, Add_Id = -1;
    juce::uint32 Last_Tick = 0;
    float Flash = 0.0f, Flash_Green = 0.0f, Flash_Violet = 0.0f;
    int Rating = -1;
    bool Trash_Mode = false;
    float Speed = 1.0f;
    bool Tile_View = false;
    bool Speed_Changed = false;
    bool Delete_Pending = false;
    int Math_Id = 0;
    int Math_Param = 0;
    bool Grid_Mode = false;
    std::unique_ptr<NIRD_FX_LOAD> Add_Button;
    std::unique_ptr<NIRD_SG_EDITOR_CLOSE> Close_Button;
    std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER_RATE> Rate_Label;

private:
    int star_at (juce::Point<int> p) const noexcept;
    void write_rating();
    void delete_set_files();
    void post_to_parent (int id);
    void post_to_grandparent (int id);
    void paint_grid_badge (juce::Graphics&, bool selected, int w, int h);
    void paint_set_badge (juce::Graphics&, int w, int h);
    void paint_speed_band (juce::Graphics&, int w, int h);
};
