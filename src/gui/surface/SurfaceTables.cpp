// Small rules of the control surface's model.
#include "gui/surface/SurfaceTables.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::gui
{
namespace
{
juce::String labelOf (const FFX_Element& e)
{
    // The length is bounded by the array, so a label that fills it without a NUL is still read
    // correctly.
    return juce::String::fromUTF8 (e.label, (int) strnlen (e.label, sizeof (e.label)));
}

bool cached (int32_t& field, const FFX_Element& e, const char* tag)
{
    // -2 means not asked yet. After the first call the label is not read again, so a changed label
    // takes effect only once the field is back at -2.
    if (field == -2)
        field = labelOf (e).containsIgnoreCase (tag) ? 1 : 0;
    return field == 1;
}

// The integer after `tag` up to ")", as the C library's atoi reads it (0 without the tag or its
// ")"), cached
// in `field`.
int cachedNumber (int32_t& field, const FFX_Element& e, const char* tag)
{
    if (field == -2)
    {
        const auto text = labelOf (e);
        const int at = text.indexOfIgnoreCase (tag);
        // The text begins right after the tag's opening bracket: ":ISUNITSRC( 3)" leaves " 3)" and
        // yields 3.
        const auto rest = at < 0 ? juce::String() : text.substring (at + (int) std::strlen (tag));
        // A tag left open names nothing.
        field = rest.containsChar (')') ? rest.upToFirstOccurrenceOf (")", false, false).trimStart().getIntValue() : 0;
    }
    return field;
}

// Calls `f` with the number of every whole tag "<word><digits>" in the label's tag part.
template <typename F>
void forEachNumberedTag (const char* label, const char* word, F f)
{
    if (label == nullptr)
        return;
    auto text = juce::String::fromUTF8 (label, (int) strnlen (label, FFX_Element::kTextBytes));
    // The help part is cut off first, so a word such as SLAVE9 in the help text joins no group.
    const int help = text.lastIndexOf ("::");
    if (help >= 0)
        text = text.substring (0, help);
    const int n = (int) std::strlen (word);
    // "Gain:MASTER3:SLAVE2::help" splits into Gain, MASTER3 and SLAVE2. A bare MASTER or MASTER3X
    // is skipped. Unlike the cached predicates, this match is case-sensitive.
    for (const auto& tag : juce::StringArray::fromTokens (text, ":", ""))
        if (tag.startsWith (word) && tag.length() > n && tag.substring (n).containsOnly ("0123456789"))
            f (tag.substring (n).getIntValue());
}
}

bool FFX_PROPS_NOCURVEDRAW (FFX_Element* e) { return e != nullptr && cached (e->props.NOCURVEDRAW, *e, ":NOCURVEDRAW:"); }
bool FFX_PROPS_ALLOW_EDIT (FFX_Element* e)
{
    if (e == nullptr)
        return false;
    // The stored answer is the reverse of the tag: a label without ":NOEDIT:" can be edited. That
    // is why `cached`, which stores 1 for a found tag, does not serve here.
    if (e->props.EDIT == -2)
        e->props.EDIT = labelOf (*e).containsIgnoreCase (":NOEDIT:") ? 0 : 1;
    return e->props.EDIT == 1;
}
bool FFX_PROPS_IS_DYNA (FFX_Element* e) { return e != nullptr && cached (e->props.ISDYNA, *e, ":ISDYNA:"); }
bool FFX_PROPS_IS_ZOOMABLE (FFX_Element* e) { return e != nullptr && cached (e->props.ISZOOMABLE, *e, ":ISZOOMABLE:"); }
bool FFX_PROPS_IS_VAVUVURARER (FFX_Element* e) { return e != nullptr && cached (e->props.ISCHO, *e, ":ISCHO:"); }

int FFX_PROPS_IS_UNIT_SRC (FFX_Element* e) { return e != nullptr ? cachedNumber (e->props.UNITSRC, *e, ":ISUNITSRC(") : 0; }
int FFX_PROPS_IS_UNIT_DST (FFX_Element* e) { return e != nullptr ? cachedNumber (e->props.UNITDST, *e, ":ISUNITDST(") : 0; }

int masterSlotOfLabel (const char* label)
{
    int slot = -1;
    // The first number in range wins. MASTER40 is passed over, so a later MASTER3 still binds slot
    // 2.
    forEachNumberedTag (label, "MASTER", [&] (int n) {
        if (slot < 0 && n >= 1 && n <= 32)
            slot = n - 1;
    });
    return slot;
}

uint64_t slaveSlotsOfLabel (const char* label)
{
    uint64_t slots = 0;
    // The tags add up: SLAVE1 and SLAVE3 give bits 0 and 2, the value 5, and a repeated tag
    // changes nothing. The range test also keeps the shift count within 0 to 31.
    forEachNumberedTag (label, "SLAVE", [&] (int n) {
        if (n >= 1 && n <= 32)
            slots |= uint64_t { 1 } << (n - 1);
    });
    return slots;
}

int selectorPosition (float v)
{
    if (v >= 1.0f)
        return 5;
    if (v <= 0.0f)
        return 0;
    // 0.1 is half of the 1/5 step, so the floor rounds to the nearest position: 0.35 and 0.45 both
    // give 2.
    return std::clamp ((int) std::floor ((v + 0.1f) * 5.0f), 0, 5);
}

int unitCodeOfSource (float v)
{
    // v = 0.3 gives (0.3 + 0.0714) x 7 = 2.6, so position 2 and code 107. A NaN passes neither
    // test below and keeps position 0, code 15.
    int k = 0;
    if (v >= 1.0f)
        k = 7;
    else if (v > 0.0f)
        k = std::clamp ((int) std::floor ((v + 1.0f / 14.0f) * 7.0f), 0, 7);
    return k == 0 ? 15 : 105 + k;
}

std::unique_ptr<std::vector<std::unique_ptr<FFX_Element>>> get_Button_Sub_Element (const FFX_Element& e, int columns, int rows,
                                                                     int extra, float padX, float padY)
{
    const int allRows = rows + (extra > 0 ? 1 : 0);
    // Callers must expect null. An extra row alone is enough for a grid, but only with at least
    // one column.
    if (columns <= 0 || allRows <= 0)
        return nullptr;
    const float cellW = e.w / (float) columns, cellH = e.h / (float) allRows;
    // A pad of 1 takes 35 % of the cell on each side: a cell 100 wide leaves a button 30 wide.
    const float px = cellW * 0.35f * padX, py = cellH * 0.35f * padY;
    auto out = std::make_unique<std::vector<std::unique_ptr<FFX_Element>>>();
    auto add = [&] (float x, float y) {
        auto b = std::make_unique<FFX_Element> (&e, false);
        b->x = x;
        b->y = y;
        b->w = cellW - 2.0f * px;
        b->h = cellH - 2.0f * py;
        out->push_back (std::move (b));
    };
    if (extra > 0)
    {
        const float y = e.y + (float) rows * cellH + py;
        // With 4 columns and 2 extra buttons the row starts one cell in and fills the two middle
        // cells. If the extra buttons are at least as many as the columns, they are spaced evenly
        // over the full width instead.
        for (int k = 0; k < extra; ++k)
            add (columns > extra ? e.x + (float) (columns - extra) * 0.5f * cellW + (float) k * cellW + px
                                 : e.x + (float) k * (e.w / (float) extra) + px,
                 y);
    }
    // The order fixes each button's index. With 3 columns, 2 rows and 1 extra button, index 0 is
    // the extra one, 1 to 3 the lower row and 4 to 6 the upper row.
    for (int row = rows - 1; row >= 0; --row)
        for (int column = 0; column < columns; ++column)
            add (e.x + (float) column * cellW + px, e.y + (float) row * cellH + py);
    return out;
}
}
