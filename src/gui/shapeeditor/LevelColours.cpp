#include "gui/shapeeditor/LevelColours.h"

juce::uint32 _get_Level_Color (int level) noexcept
{
    // A grey of 146 taken 21 % toward a saturated hue, then a grey of 85 taken 27 % toward one.
    static constexpr juce::uint32 kLevels[20] = {
        0xffa87373, 0xffa89a73, 0xff73a888, 0xff7388a8, 0xff9e73a8, 0xffa87973, 0xff7da873, 0xff73a8a8, 0xff7d73a8, 0xffa87393,
        0xff823e3e, 0xff75823e, 0xff3e8259, 0xff3e5982, 0xff753e82, 0xff82673e, 0xff4b823e, 0xff3e8282, 0xff4b3e82, 0xff823e67,
    };
    return level >= 0 && level < 20 ? kLevels[level] : 0xff8d8d8d;
}
