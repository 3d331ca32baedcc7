// The shape tiles of the tool panel and their column.
#include "gui/shapeeditor/ToolTiles.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/LevelColours.h"
#include "gui/shapeeditor/ToolButton.h"
#include "shapes/SG.h"

// Draws each shape of a node as a small preview tile and stacks the tiles in a column. A tile
// takes no clicks itself, so a press beside its cross falls through to the column, which finds the
// slot by y, stores the index and posts a command to its parent. The cross goes through the tile,
// which sets a flag and posts to the component two levels up, so tiles must sit in a column inside
// the panel.
NIRD_SHAPE_PREVIEW_CONTAINER::NIRD_SHAPE_PREVIEW_CONTAINER (SG* node, const int32_t* ident, int index, fast_Bezier* curves)
    : SG_Current (node), Index (index), Bezier (curves), Close_Button (std::make_unique<NIRD_SG_EDITOR_CLOSE>())
{
    // The caller must pass at least four values; they are copied, so the array may go afterwards.
    std::copy (ident, ident + 4, SG_Ident);
    setInterceptsMouseClicks (false, true);
    // Added hidden: refresh_comp_sizes shows the cross once Hover is set.
    addChildComponent (*Close_Button);
    Last_Tick = sorbel::gui::nowMs();
}

NIRD_SHAPE_PREVIEW_CONTAINER::~NIRD_SHAPE_PREVIEW_CONTAINER() = default;

void NIRD_SHAPE_PREVIEW_CONTAINER::update_SG_Current (SG* node, bool)
{
    SG_Current = node;
    // With no node, or fewer shapes than this tile's index, Speed keeps its last value.
    if (node != nullptr && Index < (int) node->shapes.size())
        Speed = node->shapes[(size_t) Index]->SP;
    repaint();
}

void NIRD_SHAPE_PREVIEW_CONTAINER::resized()
{
    const int k = juce::jmax (6, getHeight() / 5);
    Close_Button->setBounds (getWidth() - k - 2, 2, k, k);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::handleCommandMessage (int id)
{
    // The cross asks for this shape to go; the panel reads the flag.
    if (id != 5000)
        return;
    Delete_Pending = true;
    if (auto* array = getParentComponent())
        if (auto* panel = array->getParentComponent())
            panel->postCommandMessage (5282);
}

void NIRD_SHAPE_PREVIEW_CONTAINER::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    g.fillAll (juce::Colour (0xff101214));
    if (SG_Current == nullptr || Index >= (int) SG_Current->shapes.size())
        return;
    const auto& store = *SG_Current->shapes[(size_t) Index];
    const auto area = juce::Rectangle<float> ((float) W, (float) H).reduced (3.0f);
    juce::Path p;
    bool first = true;
    for (const auto& s : store.segments())
    {
        // y is flipped, so 0 lies on the bottom edge and 1 on the top. In a tile 106 wide the area
        // is 100, and x1 = 0.25 lands at 3 + 25 = 28.
        const juce::Point<float> a (area.getX() + s.x1 * area.getWidth(), area.getBottom() - s.y1 * area.getHeight());
        const juce::Point<float> b (area.getX() + s.x2 * area.getWidth(), area.getBottom() - s.y2 * area.getHeight());
        if (first)
            p.startNewSubPath (a);
        else
            p.lineTo (a);
        p.lineTo (b);
        first = false;
    }
    const juce::Colour level (_get_Level_Color (SG_Current->rec->SG_COLOR_DEFAULT));
    g.setColour (level.withAlpha (0.9f));
    g.strokePath (p, juce::PathStrokeType (1.2f));
    const float flash = juce::jlimit (0.0f, 1.0f, juce::jmax (Flash, Flash_Green, Flash_Violet));
    g.setColour ((Flash_Green > Flash ? juce::Colours::green : juce::Colours::white).withAlpha (0.3f * flash));
    if (flash > 0.0f)
        g.fillAll();
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRect (0, 0, W, H, 1);
}

NIRD_ARRAY::NIRD_ARRAY() { setOpaque (false); }

void NIRD_ARRAY::mouseEnter (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (5029);
}

void NIRD_ARRAY::mouseDown (const juce::MouseEvent& e)
{
    if (Locked)
        return;
    if (const int k = slot_at (e.getPosition().y); k >= 0)
        press_slot (k, e.mods.isRightButtonDown());
}

void NIRD_ARRAY::press_slot (int index, bool right)
{
    // Stored before posting, because the command arrives later and carries only its id.
    Clicked_Index = index;
    if (auto* p = getParentComponent())
        p->postCommandMessage (right ? 5290 : 5289);
}

void NIRD_ARRAY::add_item (NIRD_SHAPE_PREVIEW_CONTAINER* tile)
{
    // The column keeps a bare pointer and does not own the tile; the order of adding sets the
    // slot.
    Items.push_back (tile);
    addAndMakeVisible (tile);
}

int NIRD_ARRAY::slot_at (int y) const noexcept
{
    // Each tile is tested with its own x, so only y decides. At height 300 tile 0 covers y 1 to
    // 28, and 29 and 30 fall in the gap and give -1.
    for (size_t k = 0; k < Items.size(); ++k)
        if (Items[k]->getBounds().contains (Items[k]->getX(), y))
            return (int) k;
    return -1;
}

void NIRD_ARRAY::refresh_comp_sizes()
{
    // Ten slots fill the height, however many tiles there are.
    const int slot = getHeight() / 10;
    for (size_t k = 0; k < Items.size(); ++k)
    {
        Items[k]->setBounds (1, (int) k * slot + 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, slot - 2));
        Items[k]->Close_Button->setVisible (Items[k]->Hover);
    }
}
