// The parameter record of a shape-generator node: identity, names, kind, placement, tempo sync,
// colours, editor settings and the values and sources of its 18 input roles.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Indices of the node's group values.
enum NIRD_VPG_INDEX
{
    NIRD_VPG_VST = 0,    // host position (-1: not a host parameter)
    NIRD_VPG_PRESET = 1,
    NIRD_VPG_MANUAL = 2,
    NIRD_VPG_LOCK = 3,   // lock category 0..6
    NIRD_VPG_COUNT = 4
};

// Input roles of a node, in their fixed order.
enum SG_ROLE
{
    SG_ROLE_IN = 0, SG_ROLE_UP, SG_ROLE_DOWN, SG_ROLE_INERTIA, SG_ROLE_MORPH, SG_ROLE_RATE,
    SG_ROLE_SYNC, SG_ROLE_REC, SG_ROLE_RETRIG, SG_ROLE_RESYNC, SG_ROLE_A, SG_ROLE_D, SG_ROLE_S,
    SG_ROLE_R, SG_ROLE_TRIG, SG_ROLE_OTHER, SG_ROLE_PROC, SG_ROLE_MIXER,
    SG_ROLE_COUNT = 18
};

// Node kinds, the values of SG_MODE.
enum SG_KIND
{
    SG_KIND_FLW = 0, SG_KIND_LFO, SG_KIND_SEQ, SG_KIND_ENV, SG_KIND_WAV, SG_KIND_OUT, SG_KIND_MET,
    SG_KIND_COUNT = 7
};

extern const char* const SG_ROLE_NAMES[SG_ROLE_COUNT]; // "In", "Up", ... "Mixer"
extern const char* const SG_KIND_NAMES[SG_KIND_COUNT]; // "FLW", "LFO", ... "MET"

// Plain data, copied as one block. Member initialisers are the node's start values; working fields
// that no part of the shape model interprets are named work_*.
struct alignas (64) SG_RECORD
{
    static constexpr int kTextBytes = 128;
    static constexpr int kColours = 13;
    static constexpr int kDisplayParams = 64;
    static constexpr int kGroups = 4;

    // What every evaluation and set-up pass reads and writes comes first, in the record's first
    // cache line and the role values right after it: the node passes touch a few hundred records
    // per sub-block, each from cold memory, and a field elsewhere costs a line of its own.
    int32_t ID_RK = 0, ID_LV = 0, ID_FX = 0, ID_SG = 0;
    int32_t SG_MODE = SG_KIND_LFO;
    int32_t CONNECTED_TO_PARENT_SG = -1;
    int32_t SG_SYNC = 0;
    int32_t SG_SYNC_PARENT = 0;
    double SG_SYNC_BAR_IN_SECOND = 4.0;
    float SG_GUI_POS_CURRENT_IN = 0.0f;
    float SG_GUI_POS_CURRENT_OUT = 0.0f;
    float SG_GUI_POS_FOLLOW_OUT = 0.0f;
    // Small caches, narrow so that the flags below fit the line with them.
    int16_t fast_code = -1; // fast-path class 0..9, -1 = not yet classified
    int16_t proc_forces_processing = -1; // -1 not yet known, 0 or 1
    bool force_processing = false;
    bool sync_dirty = false;
    bool values_changed = false;
    bool effect_active = true;
    // Set with values_changed by every evaluation of a restart or knob pass: here rather than
    // with the display fields, or each such evaluation dirties a line of its own.
    bool morph_changed = false;
    // Set with values_changed by every load and shape swap, for every node: beside it for the
    // same reason (a load's block would otherwise meet one more cold line per node).
    bool display_changed = false;
    // Per role: the value set on its knob, its current output and the value it hands on.
    // SGC_GUI_FOLLOW_OUT[SG_ROLE_MORPH] is the node's morph position.
    float SGC_GUI_CURRENT_IN[SG_ROLE_COUNT] = { 0, 0, 0, 0, 0, 0.81f, 0, 0.5f, 0, 0, 0, 0.1f, 0.5f, 0.2f, 0, 0, 0, 0.5f };
    float SGC_GUI_CURRENT_OUT[SG_ROLE_COUNT] = { 0, 0, 0, 0, 0, 0.81f, 0, 0.5f, 0, 0, 0, 0.1f, 0.5f, 0.2f, 0, 0, 0, 0.5f };
    // 0 nearest shape, 1 smooth blend, other values linear blend. Beside the morph position, so
    // every block's publish of the two (for the job worker) reads one line of the record.
    int32_t SG_SHAPE_MORPH_MODE = 1;
    float SGC_GUI_FOLLOW_OUT[SG_ROLE_COUNT] = { 0, 0, 0, 0, 0, 0.81f, 0, 0.5f, 0, 0, 0, 0.1f, 0.5f, 0.2f, 0, 0, 0, 0.5f };
    char SG_NAME[kTextBytes] = {};        // UTF-8, zero-terminated
    char SG_FINAL_LABEL[kTextBytes] = {}; // the label tag string
    float work_values[3] = { -1.0f, -1.0f, -1.0f };
    float SG_GUI_POS_DEFAULT = 0.0f;
    float fast_a = 1.0f, fast_b = 0.0f, fast_c = 1.0f, fast_d = 0.0f, fast_k = 0.5f;
    bool SG_IS_MASTER = false;
    bool SG_IS_CONNECTED_TO_MASTER = false;
    bool work_flag_a = false;
    int32_t SG_VPG[NIRD_VPG_COUNT] = { -1, -1, -1, -1 };
    int32_t work_ints_a[3] = { -1, -1, -1 };
    float work_float_a = -1.0f;
    int32_t work_int_b = 0;
    int32_t work_ints_c[2] = { -1, -1 };
    int32_t CONNECTED_TO_PARENT_LV = -1;
    int32_t CONNECTED_TO_CHILD_GUI_FOLLOW_SG = -1, CONNECTED_TO_CHILD_GUI_FOLLOW_LV = -1;
    int32_t follow_child_index = -1;
    int32_t CONNECTED_TO_CHILD_FX_LABEL_LV = -1, CONNECTED_TO_CHILD_FX_LABEL_FX = -1, CONNECTED_TO_CHILD_FX_LABEL_SG = -1;
    uint32_t SG_COLOR[kColours] = {};     // SG_COLOR_0 .. SG_COLOR_12, ARGB
    int32_t SG_COLOR_DEFAULT = 0;
    float FFX_PARAM[kDisplayParams] = {}; // FFX_PARAM0 .. FFX_PARAM63
    bool FFX_GROUP[kGroups] = {};         // FFX_GROUP0 .. FFX_GROUP3
    bool work_flags_b[3] = { false, true, false };
    float trail_position[2] = {}, trail_value[2] = {}, trail_brightness[2] = {};
    int32_t trail_slot = 0;
    bool work_trail_flag = false;
    int32_t trail_counter = 0;
    int32_t trail_period = 64;
    bool work_flag_c = false;
    bool work_flag_d = false; // cleared by the node's processor
    bool SG_GENERATES_NIRD_TRIGS = false;
    float SG_GUI_X = 0.0f, SG_GUI_Y = 0.0f, SG_GUI_W = 0.1f, SG_GUI_H = 1.0f;
    float SG_MASTER_GUI_X = -1.0f, SG_MASTER_GUI_Y = 0.0f, SG_MASTER_GUI_W = 0.1f, SG_MASTER_GUI_H = 1.0f;
    float SG_MASTER_FINAL_LABEL_X = 0.5f, SG_MASTER_FINAL_LABEL_Y = 0.5f;
    float SG_MASTER_FINAL_LABEL_HSIZE = 0.25f, SG_MASTER_FINAL_LABEL_FONT = 0.0f;
    float SG_MASTER_FINAL_UNIT_X = 0.5f, SG_MASTER_FINAL_UNIT_Y = 0.5f;
    float SG_MASTER_FINAL_UNIT_HSIZE = 0.25f, SG_MASTER_FINAL_UNIT_FONT = 0.0f;
    float work_rect[4] = { 0.0f, 0.0f, 0.1f, 1.0f };
    bool is_on_switch = false;
    bool is_dry_wet = false; // the node is its slot's dry/wet mix (changes only its placement)
    bool work_flag_f = false;
    int32_t work_int_d = 0;
    double sample_rate = 44100.0;
    int64_t block_size = 64;
    double sync_phase = 0.0, host_phase = 0.0;
    double phase_step = 1.0 / 44100.0;
    bool SG_STICK_SECOND_LFO_TO_HOST = true;
    bool retrig_armed = false;
    float trigger_level_now = 1.0f;
    float sync_trigger_level = 1.0f;
    int32_t sync_trigger_index = -1;
    int32_t SG_GRID_XY_LINK = 1;
    int32_t SG_GRID_X = 16, SG_GRID_Y = 16;
    int32_t SG_GRID_SNAP = 0;
    int32_t SG_PENCIL_MODE = 0;
    int32_t SG_GUI_SHOWS_AS = 0;
    int32_t SG_GUI_SHOWS_IS = 0;
    int32_t SG_GUI_SHOWS_AS_FORCED = -1;
    int32_t SGC_P[SG_ROLE_COUNT] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t SG_MIDIMAP_CH = -1, SG_MIDIMAP_CC = -1;
    int32_t work_ints_e[2] = { 0, 0 };
    int32_t SG_UNIT = 0;
    float METAFLOAT0 = 0.0f;
    int32_t METAINT0 = 0;
    bool METABOOL0 = false;
    float chaos_value = 0.0f, chaos_length = 0.0f, chaos_amplitude = 1.0f, chaos_time = 0.0f, chaos_offset = 0.0f;
    bool chaos_was_playing = false;
    int64_t chaos_last_beat = 0;
    int32_t chaos_countdown = -1;
    int64_t chaos_seed = -1;
    int64_t chaos_seed_index = 0;
    double chaos_last_period = 0.0;
    int32_t work_int_f = -2;
    int32_t is_readahead = -2; // cached ":READAHEAD:" test of the label, -2 = not yet tested
    int32_t work_int_g = -2;
    int32_t is_lfe = -2;       // cached ":ISLFE:" test of the label, -2 = not yet tested
};
// Counts the writes of knob positions (SG_GUI_POS_CURRENT_IN), on whatever thread, each counted
// after its value is stored: the node pass compares its resting knobs' positions only when the
// count moved. A write that goes around SG_set_position (a record copied whole, a record read)
// calls SG_positions_written after it, or the knob stops following its position.
inline std::atomic<uint32_t> SG_position_writes { 0 };

inline void SG_positions_written() noexcept
{
    SG_position_writes.fetch_add (1, std::memory_order_release);
}

inline void SG_set_position (SG_RECORD& r, float v) noexcept
{
    r.SG_GUI_POS_CURRENT_IN = v;
    SG_positions_written();
}

static_assert (offsetof (SG_RECORD, SGC_GUI_CURRENT_IN) == 64, "the fields every pass reads fill the record's first line");
static_assert (offsetof (SG_RECORD, morph_changed) < 64, "a restart's evaluations set the morph flag with the values flag, in the first line");
static_assert (offsetof (SG_RECORD, display_changed) < 64, "a load sets the display flag with the values flag, in the first line");
static_assert (offsetof (SG_RECORD, SG_SHAPE_MORPH_MODE) / 64 == (offsetof (SG_RECORD, SGC_GUI_FOLLOW_OUT) + SG_ROLE_MORPH * sizeof (float)) / 64,
               "the morph mode shares its line with the morph position");
