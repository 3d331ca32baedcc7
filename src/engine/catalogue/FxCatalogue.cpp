// Catalogue lookup, the control layout rule and the assembly of a node's starting values.
#include "engine/catalogue/FxCatalogue.h"

#include "engine/catalogue/CatalogueRows.h"
#include "engine/catalogue/EffectTypes.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
// A reserved type keeps one inert node. Its row names it and places it; kind, style, unit and
// flags stay those of a new node (sets_kind_style_unit is false).
constexpr FX_PARAM_ROW kReservedRow = fx_rows::knob ("NA", 0);

constexpr int kReservedCount = FX_LAST_RESERVED_TYPE - FX_FIRST_RESERVED_TYPE + 1;

constexpr std::array<FX_TYPE_CATALOGUE, kReservedCount> makeReserved()
{
    std::array<FX_TYPE_CATALOGUE, kReservedCount> entries {};
    for (int k = 0; k < kReservedCount; ++k)
        entries[(size_t) k] = { FX_FIRST_RESERVED_TYPE + k, fx_rows::one_row (10, 2), &kReservedRow, 1, false };
    return entries;
}

constexpr auto kReserved = makeReserved();
static_assert (fx_rows::family_is_consistent (kReserved));

using Lookup = std::array<const FX_TYPE_CATALOGUE*, FX_TYPE_COUNT>;

Lookup buildLookup()
{
    Lookup lookup {};
    const std::span<const FX_TYPE_CATALOGUE> families[] = {
        FX_CATALOGUE_own_effects(),         FX_CATALOGUE_ring_mod(),
        FX_CATALOGUE_own_instruments(),     FX_CATALOGUE_voice(),
        FX_CATALOGUE_wrapped_distortion(),  FX_CATALOGUE_wrapped_filter(),
        FX_CATALOGUE_wrapped_modulation(),  FX_CATALOGUE_wrapped_reverb(),
        std::span<const FX_TYPE_CATALOGUE> (kReserved),
    };
    for (const auto& family : families)
        for (const auto& e : family)
            if (FX_type_is_valid (e.type) && lookup[(size_t) e.type] == nullptr)
                lookup[(size_t) e.type] = &e;
    return lookup;
}

const Lookup& lookup()
{
    static const Lookup table = buildLookup();
    return table;
}

// Group offset of the seed effect (type 17): narrows the gap inside each group of four controls
// (a parameter, its "AR" and its two "L" values) and widens the gap between groups.
float seedEffectGroupUnits (int index) noexcept
{
    if (index < 2)
        return 0.0f;
    if (index <= 33)
    {
        const int k = (index - 2) / 4 + 1;
        return ((index - 2) % 4 < 2) ? (float) (2 * k) : (float) (2 * k) - 1.7f;
    }
    if (index <= 37)
        return 17.0f;
    return 19.0f;
}

constexpr int kSeedEffectType = 17;
}

const FX_TYPE_CATALOGUE* FX_CATALOGUE_get_type (int type) noexcept
{
    return FX_type_is_valid (type) ? lookup()[(size_t) type] : nullptr;
}

const FX_PARAM_ROW* FX_CATALOGUE_get_row (int type, int index) noexcept
{
    const auto* entry = FX_CATALOGUE_get_type (type);
    if (entry == nullptr || index < 0 || index >= entry->row_count)
        return nullptr;
    return &entry->rows[index];
}

FX_CONTROL_RECT FX_CATALOGUE_control_rect (const FX_TYPE_CATALOGUE& entry, int index,
                                           bool onSwitch, bool dryWet) noexcept
{
    // Single precision throughout, in this order, so the rectangles match the stored layouts.
    constexpr float kPairW = 0.04587156f;
    constexpr float kQuadW = 0.026605505f;

    const int n = entry.layout.columns > 0 ? entry.layout.columns : 1;
    const float s = 0.82728f / (float) n;
    const float t = onSwitch ? 0.0777f : 0.127f;
    const float g = entry.type == kSeedEffectType ? (seedEffectGroupUnits (index) * s) * 0.0777f : 0.0f;

    const auto form = entry.layout.form;
    const bool rowSlot = form == FX_LAYOUT_FORM::ONE_ROW
                         || (form == FX_LAYOUT_FORM::TWO_ROWS && (onSwitch || dryWet));

    if (rowSlot)
    {
        const int c = onSwitch ? 0 : dryWet ? n : index + entry.layout.column_base;
        const float u = (1.06f * t + (float) c * s) - 0.7f * t;
        if (form == FX_LAYOUT_FORM::ONE_ROW)
            return { u - 0.5f * s, 0.5f - 0.425f, s, 0.85f };
        return { u - 0.5f * kPairW, 0.25f, kPairW, 0.5f };
    }

    if (form == FX_LAYOUT_FORM::TWO_ROWS)
    {
        const float x = 1.06f * t + 2.0f * (s * (float) (index / 2 + 1)) - 0.7f * t + g - 0.02293578f;
        const float y = 0.5f * (float) (index % 2) + 0.25f - 0.25f;
        return { x, y, kPairW, 0.5f };
    }

    const float x = 1.06f * t + 4.0f * (s * (float) (index / 4 + 1)) - 0.7f * t + g - 0.0066513764f;
    const float y = 0.24f * (float) (index % 4) + 0.06f - 0.0725f;
    return { x, y, kQuadW, 0.29f };
}

void FX_CATALOGUE_copy_name (const char* utf8, char* dest, int size) noexcept
{
    if (dest == nullptr || size <= 0)
        return;
    if (utf8 == nullptr)
    {
        dest[0] = 0;
        return;
    }

    const size_t room = (size_t) size - 1;
    size_t len = std::strlen (utf8);
    if (len > room)
    {
        len = room;
        // Back off to the lead byte of the character that was cut, so it is dropped whole.
        while (len > 0 && (((unsigned char) utf8[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy (dest, utf8, len);
    dest[len] = 0;
}

bool FX_CATALOGUE_make_param_init (int type, int index, int rack, int level, int fxIndex,
                                   FX_PARAM_INIT& out)
{
    const auto* entry = FX_CATALOGUE_get_type (type);
    if (entry == nullptr || index < 0 || index >= FX_get_param_count (type) || index >= entry->row_count)
        return false;

    const FX_PARAM_ROW& row = entry->rows[index];

    juce::String name (row.short_name);
    name += juce::translate (":");
    _GET_FX_NAME (name, type);

    FX_PARAM_INIT init {};
    FX_CATALOGUE_copy_name (name.toRawUTF8(), init.full_name, FX_PARAM_INIT::kNameBytes);
    init.id_rk = rack;
    init.id_lv = level;
    init.id_fx = fxIndex;
    init.id_sg = index;
    init.sets_kind_style_unit = entry->sets_kind_style_unit;
    init.kind = row.kind;
    init.shows_as = row.shows_as;
    init.unit = row.unit;
    init.on_switch = entry->sets_kind_style_unit && row.on_switch;
    init.dry_wet = entry->sets_kind_style_unit && row.dry_wet;
    init.default_value = row.default_value;
    // A new node has both flags clear, so a row that writes none leaves them as these say.
    init.rect = FX_CATALOGUE_control_rect (*entry, index, init.on_switch, init.dry_wet);
    out = init;
    return true;
}
