// The parameter catalogue: for every effect type and parameter index, the name, unit code, display
// style, kind, role flags, default value and control rectangle a slot gives its new node.
#pragma once

#include <span>

// Display styles written to a node's SG_GUI_SHOWS_AS.
inline constexpr int FX_SHOWS_KNOB = 0;
inline constexpr int FX_SHOWS_CENTRED = 1; // rest value in the middle: pan, pitch, fine tune
inline constexpr int FX_SHOWS_BUTTON = 2;  // one-shot actions
inline constexpr int FX_SHOWS_SWITCH = 3;  // on/off parameters and some selectors

// Node kinds written to SG_MODE.
inline constexpr int FX_KIND_PARAMETER = 0;
inline constexpr int FX_KIND_META_DISPLAY = 6;

// One catalogue row: what node `index` of a slot of one type starts as.
struct FX_PARAM_ROW
{
    const char* short_name; // plain ASCII, at most 14 bytes
    int unit;               // unit code 0..131 of the value texts
    int shows_as;           // display style
    int kind;               // node kind
    bool on_switch;         // the node that switches the effect on and off
    bool dry_wet;           // the effect's dry/wet mix
    float default_value;    // normalised 0..1
};

// How the controls of one type are laid out on the slot's panel.
enum class FX_LAYOUT_FORM
{
    ONE_ROW,
    TWO_ROWS,
    FOUR_ROWS
};

struct FX_LAYOUT
{
    FX_LAYOUT_FORM form;
    int columns;     // N, at least 1
    int column_base; // one-row form only: a regular node sits in column index + column_base
};

// All rows of one effect type.
struct FX_TYPE_CATALOGUE
{
    int type;
    FX_LAYOUT layout;
    const FX_PARAM_ROW* rows;
    int row_count;
    // False for the reserved types: their node keeps the kind, style, unit and flags it was
    // created with.
    bool sets_kind_style_unit;
};

// Control rectangle in fractions of the slot panel's width and height.
struct FX_CONTROL_RECT
{
    float x, y, w, h;
};

// Everything the catalogue writes into a new node's record, ready to be copied field by field.
struct FX_PARAM_INIT
{
    static constexpr int kNameBytes = 128;

    char full_name[kNameBytes]; // SG_NAME: short name, ":", display name; NUL-terminated UTF-8
    int id_rk, id_lv, id_fx;    // the slot's identity
    int id_sg;                  // the parameter index
    bool sets_kind_style_unit;  // false: leave SG_MODE, SG_GUI_SHOWS_AS, SG_UNIT and the flags
    int kind;                   // SG_MODE
    int shows_as;               // SG_GUI_SHOWS_AS; SG_GUI_SHOWS_IS copies the node's value
    int unit;                   // SG_UNIT
    bool on_switch, dry_wet;
    float default_value;        // SG_GUI_POS_DEFAULT and the three current positions
    FX_CONTROL_RECT rect;       // SG_GUI_X, SG_GUI_Y, SG_GUI_W, SG_GUI_H
};

// The rows of one type, or nullptr for a type outside 0..91.
const FX_TYPE_CATALOGUE* FX_CATALOGUE_get_type (int type) noexcept;

// One row, or nullptr for a type outside 0..91 or an index outside 0..count-1.
const FX_PARAM_ROW* FX_CATALOGUE_get_row (int type, int index) noexcept;

// The layout rule: where the control of node `index` sits, given its two role flags.
FX_CONTROL_RECT FX_CATALOGUE_control_rect (const FX_TYPE_CATALOGUE& entry, int index,
                                           bool onSwitch, bool dryWet) noexcept;

// Fills `out` with the catalogue values of node `index` of a slot (type, rack, level, effect
// index). Returns false, leaving `out` untouched, for a type outside 0..91 or an index outside
// the type's parameters.
bool FX_CATALOGUE_make_param_init (int type, int index, int rack, int level, int fxIndex,
                                   FX_PARAM_INIT& out);

// Copies UTF-8 text into a fixed buffer of `size` bytes: at most size - 1 bytes and a NUL, ending
// before the first character that would not fit whole.
void FX_CATALOGUE_copy_name (const char* utf8, char* dest, int size) noexcept;

// The families the catalogue is assembled from; each lists its own types.
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_own_effects();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_ring_mod();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_own_instruments();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_voice();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_distortion();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_filter();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_modulation();
std::span<const FX_TYPE_CATALOGUE> FX_CATALOGUE_wrapped_reverb();
