// The display record of one control of the main surface, built by the chain from a master node,
// and the tag properties derived from the control's label tag string.
#pragma once

#include "shapes/ShapeStore.h"

#include <cstdint>
#include <memory>

// Tag properties: -2 until parsed; 1 / 0 for tests, numbers for numbered tags (see the parser).
struct FFX_PROPS
{
    int32_t TRAIL = -2, FLASH = -2, BACK = -2, ISBIPOLAR = -2, ISRESPONS = -2, ISZOOMABLE = -2, ISTHISONE1 = -2,
            DBCLRAND = -2, SHOWDBVISU = -2, EDIT = -2, WTSAL = -2, ISLIN = -2, UNITSRC = -2, UNITDST = -2,
            UPDATEALLPROC = -2, MOUSEUPDEFAULT = -2, ISDYNA = -2, ISCHO = -2;
    int32_t ISNOTE = -2, ISPHASEGLOBAL = -2, ISCHAOS = -2, HASMORPHSRC = -2, FREEZEIN1 = -2, FREEZEIN2 = -2,
            FREEZEINON = -2, ISFILTER = -2, FREEZEOUT = -2, ISRATE = -2, ISLFE = -2, PITCH24 = -2, PITCH1212 = -2,
            SEEDSHAPETYPE = -2, ISVISUAL = -2, H_COUNT = -2, H_VALUE = -2, S_COUNT = -2, S_VALUE = -2,
            VISUALDST = -2, VISUALRNG = -2, VISUALOFS = -2, VISUALSHP = -2, ISMIDISHOT = -2, ISKICKEDIT = -2,
            ISLFEMULTADSR = -2, ISVELTOLFE = -2, ISSTARTDELAY = -2, INVISU = -2, ISDISPLAY = -2, OUTVISU_1 = -2,
            OUTVISU_2 = -2, OUTVISU_3 = -2, OUTVISU_4 = -2, ISRATEMAIN = -2, HASPOINTNAME = -2, ISTHEME = -2,
            ISMAINOSC = -2, ISMODFXSELECT = -2, ISFILTERCIRCUIT = -2, ISRIRORIROZLEVEL = -2, ISPOSTSLAVE1 = -2,
            ISMORPHDST1 = -2, ISUNISON = -2, ISLFOMORPHDST6 = -2, ISLFORATE6 = -2, ISLFOMORPH6 = -2,
            ISLFERATE1 = -2, ISLFEMORPH1 = -2, ISOSCSHAPE = -2, ISMODFXSHAPE = -2, ISMENUSYMBOL = -2,
            ISLFEMORPHDST1 = -2, ISZIDURE = -2, ISBOW = -2, ISHRMN = -2, ISFLIP = -2, ISSCALE = -2, ISSTRENGTH = -2,
            ISSYM = -2, ISWARPMODE = -2, ISCHORD = -2, ISUNISONSPREAD = -2, ISCUTOFFSLAVE1 = -2, ISFILTERON = -2;
    int32_t NOCURVEDRAW = -2; // cached by the surface on first use
};

// A node's recent-value trail as the surface draws it.
struct FFX_TRAIL_Struct
{
    float position[2] = {}, value[2] = {}, brightness[2] = {};
    int32_t slot = 0;
    bool active = false, changed = false;
};

struct FFX_Element
{
    static constexpr int kTextBytes = 128;

    int32_t level = -1, node_index = -1, host_index = -1, type = 0;
    int32_t node_kind = 0;  // the node's lock group 0 .. 6 (-1 none), which the lock modes select by
    int32_t group = -1;     // the hide/show group the element belongs to, -1 none
    float x = 0.0f, y = 0.0f, w = 0.1f, h = 0.04f;
    int32_t grid_x = 16, grid_y = 16, shape_count = 1;
    float label_box[4] = { 0.5f, 0.5f, 0.0f, 0.0f };
    float unit_box[4] = {};
    float wh_proportion = 1.0f;
    float colours[13][4] = {};  // red, green, blue, alpha, each 0..255
    float params[64] = {};
    uint8_t groups[4] = {};
    float current_in = 0.0f, current_out = 0.0f, follow_out = 0.0f, default_value = 0.0f;
    int32_t unit = 0, lock_slot = -1, manual_slot = -1, preset_slot = -1;
    char label[kTextBytes] = {};
    char value_text[kTextBytes] = {};
    char value_text_2[kTextBytes] = {};
    float flash_level = 0.0f;
    FFX_TRAIL_Struct trail;
    std::unique_ptr<NIRD_SHAPE_Store> shape; // types 9 and 10 only
    uint64_t surface_word = 0;
    uint8_t surface_flag = 0;
    FFX_PROPS props;

    FFX_Element() = default;
    // A fresh record that copies the source's identity, type, placement, grid, shape count,
    // colours, parameters, values, the three texts, the flash and the trail; no shape store, and
    // every tag property unknown. The flag is not read.
    FFX_Element (const FFX_Element* source, bool);

    // Fills `props` from `label`. The first group (TRAIL to ISCHO) is computed only while a field
    // is still -2; the others on every call.
    void set_all_FFX_PROPS_FINAL_LABEL();

    // The integer inside the n-th (from 0) ":S(" tag of the label (any case), or -1.
    int get_SHOW_FFX_PRESET (int n) const;
};

// Copies `text` into a 128-byte field, cut at a UTF-8 character boundary, zero-terminated.
void FFX_copy_text (char (&dest)[FFX_Element::kTextBytes], const char* text);
