// Groove import from a standard MIDI file: the note timing of its first track against a note grid
// becomes three shapes of the chain's time node (straight, groove, doubled groove), the groove,
// "Retime ON" and "Retime Rate" knobs are set, and the file is kept in the grooves folder.
#include "engine/chain/GrooveImport.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/GrooveLock.h"
#include "engine/chain/ImportJob.h"
#include "platform/UserFolders.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cctype>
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
    SG_set_position (r, v);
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

double Engine_FX_Chain::groove_rate() const noexcept
{
    // Labels are matched in place (no text is built): this runs where a groove import is placed.
    const auto contains = [] (const SG_RECORD& r, const char* tag) noexcept
    {
        const char* label = r.SG_FINAL_LABEL;
        const size_t n = strnlen (label, sizeof (r.SG_FINAL_LABEL)), m = std::strlen (tag);
        const auto lower = [] (char c) { return (char) std::tolower ((unsigned char) c); };
        for (size_t at = 0; at + m <= n; ++at)
            if (std::equal (tag, tag + m, label + at, [&] (char a, char b) { return lower (a) == lower (b); }))
                return true;
        return false;
    };
    double rate = 4.0;
    if (preset_bar.keep_retime_rate)
        for (const SG* n : sg_chain)
            if (n != nullptr && contains (*n->rec, sorbel::groove::kRetimeRateTag))
                rate = SG_mult_values[SG_quantise (n->rec->SG_GUI_POS_CURRENT_IN, SG_SYNC_RATE_STEPS - 1)];
    return rate;
}

juce::String Engine_FX_Chain::build_groove (const sorbel::ImportRequest& request, sorbel::ImportResult& out) const
{
    const juce::String fullPath = juce::String::fromUTF8 (request.path);
    if (! juce::File::isAbsolutePath (fullPath))
        return sorbel::groove::kCannotRead;
    const juce::File file (fullPath);

    using namespace sorbel::groove;
    sorbel::groove::Points points;
    if (auto problem = sorbel::groove::read_points (file, request.mode, request.rate, points); problem.isNotEmpty())
        return problem;

    out.structure_revision = request.structure_revision;
    for (SG* n : sg_chain)
    {
        if (n == nullptr)
            continue;
        const auto label = SG_label_text (*n);
        if (label.containsIgnoreCase (kTimeTag))
        {
            SG_SHAPE_LIST shapes;
            shapes.push_back (segments_through (points.groove, points.groove, true));
            shapes.push_back (segments_through (points.groove, points.groove, false));
            shapes.push_back (segments_through (points.doubled, points.doubled, false));
            out.swaps.push_back (sorbel::ShapeSwap::make (n, std::move (shapes), morph_reading (n, 2)));
        }
        else if (label.containsIgnoreCase (kRetimeOnTag))
            out.knobs.push_back ({ n, 1.0f });
        else if (label.containsIgnoreCase (kRetimeRateTag))
        {
            if (! preset_bar.keep_retime_rate && points.units != 3)
                out.knobs.push_back ({ n, points.units == 1 ? 0.2916667f : points.units == 2 ? 0.125f : 0.0f });
        }
        else if (label.containsIgnoreCase (kGrooveTag))
            out.knobs.push_back ({ n, 0.5f });
    }

    juce::String folder;
    _get_path_TOVEK_SHAPES_GROOVES (folder);
    const juce::File target (folder + file.getFileName());
    if (file.getFullPathName() != target.getFullPathName())
        file.copyFileTo (target); // a failing copy leaves the import as it is
    return {};
}

std::unique_ptr<sorbel::ImportResult> Engine_FX_Chain::prepare_groove (const sorbel::ImportRequest& request) const
{
    auto result = std::make_unique<sorbel::ImportResult>();
    if (build_groove (request, *result).isNotEmpty())
        return nullptr; // the reason is not shown anywhere; nothing changes
    return result;
}

bool Engine_FX_Chain::apply_import (sorbel::ImportResult& result)
{
    if (result.structure_revision != structure_revision)
        return false;
    // A knob set here is the node's whole position, shown on its master too.
    for (const auto& k : result.knobs)
    {
        SG& n = *k.node;
        store_modulation_value (n, k.value);
        set_positions (*n.rec, k.value);
        if (const int m = master_index_of (n.rec->ID_RK, n.rec->ID_LV, n.rec->ID_FX, n.rec->ID_SG); m >= 0)
            set_positions (*master_list[(size_t) m]->rec, k.value);
    }
    for (auto& s : result.swaps)
    {
        s.node->rec->SG_SHAPE_MORPH_MODE = 2;
        s.swap_into_node();
        note_node_changed (*s.node);
    }
    if (! result.swaps.empty())
        Update_Morph_TRANSFORMED();
    return true;
}

juce::String Engine_FX_Chain::IMPORT_GROOVE_AND_LOCK (const char* path, int mode)
{
    sorbel::ImportRequest request;
    if (! request.set_path (path))
        return sorbel::groove::kCannotRead;
    request.mode = mode;
    request.rate = groove_rate();
    request.structure_revision = structure_revision;
    sorbel::ImportResult result;
    if (auto problem = build_groove (request, result); problem.isNotEmpty())
        return problem;
    apply_import (result);
    return {};
}
