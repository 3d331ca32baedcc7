// Groove import from a standard MIDI file: the note timing of its first track against a note grid
// becomes three shapes of the chain's time node (straight, groove, doubled groove), the groove,
// "Retime ON" and "Retime Rate" knobs are set, and the file is kept in the grooves folder.
#include "engine/chain/GrooveImport.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/GrooveLock.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::groove
{
int grid_steps (int mode) noexcept
{
    switch (mode)
    {
        case 1: return 4;
        case 2: return 8;
        case 3: return 12;
        default: return 16;
    }
}

juce::String read_points (const juce::File& file, int mode, double rate, Points& out)
{
    out = {};
    const int steps = grid_steps (mode);
    const double rounding = mode == 5 ? 0.5 : 0.0;
    const double step = 1.0 / steps;

    // A dropped path may be anything: only an existing file of sensible size is opened.
    if (! file.existsAsFile() || file.getSize() > kMaxFileBytes)
        return kCannotRead;
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return kCannotRead;
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false) || midi.getNumTracks() <= 0)
        return kCannotRead;
    // Positive: ticks per quarter note; negative: SMPTE frames, which have no tempo map to follow.
    if (midi.getTimeFormat() <= 0)
        return kTimeFormat;
    midi.convertTimestampTicksToSeconds();

    double seconds = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        if (const auto* track = midi.getTrack (t); track != nullptr && track->getNumEvents() > 0)
            seconds = std::max (seconds, track->getEndTime());
    if (! (seconds > 1.0))
        return kTooShort;

    // Lengths in units of 2 seconds (one 4/4 bar at 120 BPM).
    const int units = juce::jlimit (1, 4, (int) std::ceil (seconds * 0.5));
    const float length = (float) std::min (rate, (double) units);

    Points p;
    p.units = units;
    p.length = length;
    p.groove.emplace_back (0.0f, 0.0f);
    p.doubled.emplace_back (0.0f, 0.0f);
    float last = 0.0f;
    const auto* first = midi.getTrack (0);
    for (int i = 0; i < first->getNumEvents() && (int) p.groove.size() < kMaxPoints; ++i)
    {
        const auto& m = first->getEventPointer (i)->message;
        if (m.getRawDataSize() < 1 || (m.getRawData()[0] & 0xF0) != 0x90)
            continue;
        const double u = m.getTimeStamp() * 0.5;
        if (! (u > 0.0 && u < (double) units))
            continue;
        const double g = std::floor (steps * u + rounding) * step;
        const float x = (float) u / length;
        const float q = juce::jlimit (0.001f, 1.0f, (float) g / length);
        p.groove.emplace_back (juce::jlimit (0.0f, 1.0f, x), q);
        p.doubled.emplace_back (juce::jlimit (0.0f, 1.0f, (x - q) * 2.0f + q), q);
        last = x;
    }
    if (p.groove.size() <= 2)
        return kTooFewEvents;
    if (last < 1.0f)
    {
        p.groove.emplace_back (1.0f, 1.0f);
        p.doubled.emplace_back (1.0f, 1.0f);
    }

    // Doubling a deviation can move a note before the one ahead of it; walking back with the
    // running minimum keeps the doubled positions from ever falling (a falling position would
    // make a segment run backwards).
    for (auto& d : p.doubled)
        d.first = std::min (d.first, 1.0f);
    for (size_t i = p.doubled.size() - 1; i > 0; --i)
        p.doubled[i - 1].first = std::min (p.doubled[i - 1].first, p.doubled[i].first);

    out = std::move (p);
    return {};
}
}

namespace
{
void set_positions (SG_RECORD& r, float v) noexcept
{
    r.SG_GUI_POS_CURRENT_IN = v;
    r.SG_GUI_POS_CURRENT_OUT = v;
    r.SG_GUI_POS_FOLLOW_OUT = v;
}

std::unique_ptr<NIRD_SHAPE_Store> segments_through (const std::vector<std::pair<float, float>>& xs,
                                                    const std::vector<std::pair<float, float>>& ys,
                                                    bool xFromY)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (size_t k = 0; k + 1 < xs.size(); ++k)
    {
        const float x1 = xFromY ? ys[k].second : xs[k].first;
        const float x2 = xFromY ? ys[k + 1].second : xs[k + 1].first;
        s->push_segment ({ x1, ys[k].second, 0.5f, 0.5f, x2, ys[k + 1].second });
    }
    return s;
}
}

juce::String Engine_FX_Chain::IMPORT_GROOVE_AND_LOCK (const char* path, int mode)
{
    const juce::String fullPath = path != nullptr ? juce::String::fromUTF8 (path) : juce::String();
    if (! juce::File::isAbsolutePath (fullPath))
        return sorbel::groove::kCannotRead;
    const juce::File file (fullPath);

    using namespace sorbel::groove;

    double rate = 4.0;
    if (preset_bar.keep_retime_rate)
        for (const SG* n : sg_chain)
            if (n != nullptr && SG_label_text (*n).containsIgnoreCase (kRetimeRateTag))
                rate = SG_mult_values[SG_quantise (n->rec->SG_GUI_POS_CURRENT_IN, SG_SYNC_RATE_STEPS - 1)];

    sorbel::groove::Points points;
    if (auto problem = sorbel::groove::read_points (file, mode, rate, points); problem.isNotEmpty())
        return problem;

    // A knob set here is the node's whole position, shown on its master too.
    const auto set_knob = [this] (SG& n, float v)
    {
        store_modulation_value (n, v);
        set_positions (*n.rec, v);
        if (const int m = master_index_of (n.rec->ID_RK, n.rec->ID_LV, n.rec->ID_FX, n.rec->ID_SG); m >= 0)
            set_positions (*master_list[(size_t) m]->rec, v);
    };

    for (SG* n : sg_chain)
    {
        if (n == nullptr)
            continue;
        const auto label = SG_label_text (*n);
        if (label.containsIgnoreCase (kTimeTag))
        {
            n->rec->SG_SHAPE_MORPH_MODE = 2;
            n->shapes.clear();
            n->shapes.push_back (segments_through (points.groove, points.groove, true));
            n->shapes.push_back (segments_through (points.groove, points.groove, false));
            n->shapes.push_back (segments_through (points.doubled, points.doubled, false));
            n->Update_Morph();
            n->morph_dirty = true;
        }
        else if (label.containsIgnoreCase (kRetimeOnTag))
            set_knob (*n, 1.0f);
        else if (label.containsIgnoreCase (kRetimeRateTag))
        {
            if (! preset_bar.keep_retime_rate && points.units != 3)
                set_knob (*n, points.units == 1 ? 0.2916667f : points.units == 2 ? 0.125f : 0.0f);
        }
        else if (label.containsIgnoreCase (kGrooveTag))
            set_knob (*n, 0.5f);
    }

    juce::String folder;
    _get_path_TOVEK_SHAPES_GROOVES (folder);
    const juce::File target (folder + file.getFileName());
    if (file.getFullPathName() != target.getFullPathName())
        file.copyFileTo (target); // a failing copy leaves the import as it is
    return {};
}
