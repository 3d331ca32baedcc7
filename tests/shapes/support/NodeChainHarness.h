// Plays the effect chain's part for node-processor tests and benchmarks: owns nodes and
// processors, wires them, and runs sub-blocks with a host position, a tempo, note triggers, the
// per-sample event words and the shape-editor record.
#pragma once

#include "shapes/FastBezier.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace node_test
{

inline fast_Bezier& shared_tables()
{
    static fast_Bezier instance;
    return instance;
}

class NodeChainHarness
{
public:
    double sample_rate = 48000.0;
    double bpm = 120.0;
    int numerator = 4;
    bool playing = true;
    bool looping = false;
    double ppq = 0.0;

    // Note state: the chain's trigger list counts samples since the note began, -1 without one.
    long long note_age = -1;
    float velocity = 0.0f;
    float note = 0.5f;
    bool pass_triggers = true;
    bool one_shot = false;
    bool readahead = false;
    bool no_retrigger = false;
    bool restart = true;     // set for the first sub-block after wiring, as the chain does
    bool refresh_pulse = false;

    std::vector<SG*> nodes;          // the modulation-node list
    std::vector<SG_Processor*> chain; // processors the chain evaluates each sub-block
    std::vector<SG_Processor*> extra; // processors made by the wiring (owned)
    std::vector<SG_Processor*> edit_substitutes = std::vector<SG_Processor*> (SG_ROLE_COUNT, nullptr);
    std::vector<SG_Processor*> run_list;
    std::vector<bool> active_effects = std::vector<bool> (16, true);
    std::array<int, 512> level_colours {};
    SG_EDITOR_SGC_FOR_GUI_UPDATE gui;
    uint32_t sample_flags[SG_SAMPLE_FLAGS_SIZE] = {};
    long long triggers[SG_Processor::kMaxBlock] = {};
    float left[SG_Processor::kMaxBlock] = {};
    float right[SG_Processor::kMaxBlock] = {};
    int edit_rack = -1, edit_level = -1, edit_node = -1;

    NodeChainHarness() : tables (shared_tables())
    {
        for (size_t i = 0; i < level_colours.size(); ++i)
            level_colours[i] = static_cast<int> (i % 21);
    }
    ~NodeChainHarness()
    {
        for (auto* p : extra)
            delete p;
        for (auto* p : chain_owned)
            delete p;
    }
    NodeChainHarness (const NodeChainHarness&) = delete;
    NodeChainHarness& operator= (const NodeChainHarness&) = delete;

    // A node of the modulation chain (rack 0, effect 0) of the given kind.
    SG* add_node (int level, int index, int kind)
    {
        auto n = std::make_unique<SG>();
        n->rec->ID_RK = 0;
        n->rec->ID_LV = level;
        n->rec->ID_FX = 0;
        n->rec->ID_SG = index;
        n->rec->SG_MODE = kind;
        nodes.push_back (n.get());
        owned.push_back (std::move (n));
        return owned.back().get();
    }

    // A parameter node (knob) of effect slot `fx`.
    SG* add_param (int fx, int index)
    {
        auto n = std::make_unique<SG>();
        n->rec->ID_RK = 0;
        n->rec->ID_LV = -1;
        n->rec->ID_FX = fx;
        n->rec->ID_SG = index;
        n->rec->SG_MODE = SG_KIND_FLW;
        owned.push_back (std::move (n));
        return owned.back().get();
    }

    static void link (SG* reader, int role, const SG* source) { reader->rec->SGC_P[role] = source->rec->ID_SG; }
    static void link_parent (SG* reader, const SG* parent)
    {
        reader->rec->CONNECTED_TO_PARENT_SG = parent->rec->ID_SG;
        reader->rec->CONNECTED_TO_PARENT_LV = parent->rec->ID_LV;
    }

    // Adds a node to the processors evaluated every sub-block and returns its processor. A node
    // of the modulation list keeps the one processor that the wiring shares with its readers.
    SG_Processor* root (SG* n)
    {
        SG_Processor* p = nullptr;
        if (std::find (nodes.begin(), nodes.end(), n) != nodes.end())
        {
            p = find_processor (n);
            if (p == nullptr)
            {
                p = new SG_Processor (n, &tables);
                extra.push_back (p);
            }
        }
        else
        {
            p = new SG_Processor (n, &tables);
            chain_owned.push_back (p);
        }
        chain.push_back (p);
        return p;
    }

    SG_Processor* find_processor (const SG* n) const
    {
        for (auto* p : extra)
            if (p->node == n)
                return p;
        for (auto* p : chain_owned)
            if (p->node == n)
                return p;
        return nullptr;
    }

    void wire()
    {
        for (auto* p : chain)
            p->SG_Process_node_construct (nodes, edit_rack, edit_level, edit_node, edit_substitutes, extra,
                                          level_colours.data());
        restart = true;
    }

    double bar_seconds() const { return std::clamp (numerator, 1, 64) * 60.0 / bpm; }

    juce::AudioPlayHead::CurrentPositionInfo position() const
    {
        juce::AudioPlayHead::CurrentPositionInfo p;
        p.resetToDefault();
        p.bpm = bpm;
        p.timeSigNumerator = numerator;
        p.timeSigDenominator = 4;
        p.ppqPosition = ppq;
        p.isPlaying = playing;
        p.isLooping = looping;
        return p;
    }

    // One sub-block of n samples (1..64).
    void block (int n)
    {
        std::fill (std::begin (sample_flags), std::end (sample_flags), 0u);
        for (int i = 0; i < n; ++i)
            triggers[i] = note_age < 0 ? -1 : note_age + i;
        auto pos = position();
        const bool tempo_changed = bpm != last_bpm || numerator != last_numerator;
        last_bpm = bpm;
        last_numerator = numerator;

        run_list.clear();
        for (auto* p : chain)
            p->SG_Process_node_Pre_Process_Init (run_list, sample_rate, restart, true, bar_seconds(), tempo_changed,
                                                 refresh_pulse, active_effects, false);
        gui.edit_rack = edit_rack;
        gui.edit_level = edit_level;
        gui.edit_node = edit_node;
        for (auto* p : chain)
            p->SG_Process_node_Process (&pos, &nodes, left, right, sample_flags, n, &gui, restart, true, bar_seconds(),
                                        tempo_changed, pass_triggers ? triggers : nullptr, one_shot, readahead,
                                        velocity, note, no_retrigger);
        restart = false;
        refresh_pulse = false;
        if (note_age >= 0)
            note_age += n;
        if (playing)
            ppq += n / sample_rate * bpm / 60.0;
    }

    void blocks (int count, int n = 64)
    {
        for (int k = 0; k < count; ++k)
            block (n);
    }

    void note_on (float vel = 1.0f, int midi_note = 60)
    {
        note_age = 0;
        velocity = vel;
        note = static_cast<float> (midi_note) / 127.0f;
    }
    void note_off() { note_age = -1; }

    fast_Bezier tables;

private:
    std::vector<std::unique_ptr<SG>> owned;
    std::vector<SG_Processor*> chain_owned;
    double last_bpm = -1.0;
    int last_numerator = -1;
};

// Replaces a node's shapes with one shape made of the given segments.
inline void set_shape (SG* n, std::initializer_list<NIRD_SHAPE_SEGMENT_Store> segs, float st = 0.0f, float sp = 1.0f)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (const auto& g : segs)
        s->push_segment (g);
    s->ST = st;
    s->SP = sp;
    n->shapes.clear();
    n->shapes.push_back (std::move (s));
    n->Update_Morph();
    n->rec->fast_code = -1;
    bool ignored = false;
    n->Update_SG_LFO_SHAPE_MORPHED (&ignored, true);
}

// Sets the stored value of a role (what the role reads without a linked source).
inline void set_role (SG* n, int role, float v)
{
    n->rec->SGC_GUI_CURRENT_IN[role] = v;
    n->rec->SGC_GUI_CURRENT_OUT[role] = v;
    n->rec->SGC_GUI_FOLLOW_OUT[role] = v;
}

// The Proc role value that selects operator k (the centre of its step).
inline float proc_value (int k)
{
    return static_cast<float> (k) / 47.0f;
}

} // namespace node_test

namespace node_test
{
// A transfer node on the diagonal whose knob holds v: a one-value source once settled.
inline SG* add_constant (NodeChainHarness& h, int level, int index, float v)
{
    SG* n = h.add_node (level, index, SG_KIND_FLW);
    SG_set_position (*n->rec, v);
    return n;
}
}
