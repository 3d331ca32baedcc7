// Shorthand for writing catalogue rows and type entries in the family tables.
#pragma once

#include "engine/catalogue/EffectTypes.h"
#include "engine/catalogue/FxCatalogue.h"

#include <cstddef>
#include <span>

namespace fx_rows
{
constexpr FX_PARAM_ROW knob (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_KNOB, FX_KIND_PARAMETER, false, false, def };
}

constexpr FX_PARAM_ROW centred (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_CENTRED, FX_KIND_PARAMETER, false, false, def };
}

constexpr FX_PARAM_ROW button (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_BUTTON, FX_KIND_PARAMETER, false, false, def };
}

constexpr FX_PARAM_ROW toggle (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_SWITCH, FX_KIND_PARAMETER, false, false, def };
}

// The switch that turns the effect on and off.
constexpr FX_PARAM_ROW on_switch (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_SWITCH, FX_KIND_PARAMETER, true, false, def };
}

// The effect's dry/wet knob.
constexpr FX_PARAM_ROW dry_wet (const char* name, int unit, float def = 0.0f)
{
    return { name, unit, FX_SHOWS_KNOB, FX_KIND_PARAMETER, false, true, def };
}

// A knob drawn in a special style of its own.
constexpr FX_PARAM_ROW styled (const char* name, int unit, int style, float def = 0.0f)
{
    return { name, unit, style, FX_KIND_PARAMETER, false, false, def };
}

// A meta display node.
constexpr FX_PARAM_ROW meta (const char* name, int unit, int style)
{
    return { name, unit, style, FX_KIND_META_DISPLAY, false, false, 0.0f };
}

constexpr FX_LAYOUT one_row (int columns, int columnBase)
{
    return { FX_LAYOUT_FORM::ONE_ROW, columns, columnBase };
}

constexpr FX_LAYOUT two_rows (int columns) { return { FX_LAYOUT_FORM::TWO_ROWS, columns, 0 }; }

constexpr FX_LAYOUT four_rows (int columns) { return { FX_LAYOUT_FORM::FOUR_ROWS, columns, 0 }; }

template <std::size_t N>
constexpr FX_TYPE_CATALOGUE entry (int type, FX_LAYOUT layout, const FX_PARAM_ROW (&rows)[N])
{
    return { type, layout, rows, (int) N, true };
}

// Every entry of a family has as many rows as its type has parameters, at most one on-switch and
// at most one dry/wet row.
constexpr bool family_is_consistent (std::span<const FX_TYPE_CATALOGUE> family)
{
    for (const auto& e : family)
    {
        if (! FX_type_is_valid (e.type) || e.row_count != FX_get_param_count (e.type))
            return false;
        if (e.layout.columns < 1)
            return false;
        int on = 0, mix = 0;
        for (int i = 0; i < e.row_count; ++i)
        {
            on += e.rows[i].on_switch ? 1 : 0;
            mix += e.rows[i].dry_wet ? 1 : 0;
        }
        if (on > 1 || mix > 1)
            return false;
    }
    return true;
}
}
