// The surface rows of the structure source: where each control sits and the panels under them, in
// pixels of the surface at kSurfaceWidth wide. The structure generator turns the places into the
// master nodes' placement; the surface picture generator draws the panels.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace sorbel::tools
{
constexpr float kSurfaceWidth = 2400.0f;

struct SurfacePlace
{
    int level = -1, node = -1;
    juce::String kind; // "knob", "button", "header", "grid" or "curve"
    float x = 0, y = 0, w = 0, h = 0;
    int cols = 1, rows = 1;
};

struct SurfacePanel
{
    float x = 0, y = 0, w = 0, h = 0;
    juce::String caption; // empty: the panel's header is its on-switch
};

struct SurfaceLayout
{
    std::vector<SurfacePlace> places;
    std::vector<SurfacePanel> panels;
};

inline SurfaceLayout read_surface_layout (const juce::String& text)
{
    SurfaceLayout layout;
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        juce::StringArray tokens;
        tokens.addTokens (line.upToFirstOccurrenceOf ("|", false, false), " ", "");
        tokens.removeEmptyStrings();
        const auto kind = tokens[0];
        if (kind != "panel" && kind != "row" && kind != "col" && kind != "put")
            continue;
        std::map<juce::String, float> v;
        for (int t = 1; t < tokens.size(); ++t)
            if (tokens[t].containsChar ('='))
                v[tokens[t].upToFirstOccurrenceOf ("=", false, false)] = tokens[t].fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        const auto get = [&v, &line] (const char* key, float def, bool required)
        {
            const auto it = v.find (key);
            if (it != v.end())
                return it->second;
            if (required)
                throw std::runtime_error ("surface row without " + std::string (key) + ": " + line.toStdString());
            return def;
        };
        const auto text_part = line.fromFirstOccurrenceOf ("|", false, false).trim();
        if (kind == "panel")
        {
            layout.panels.push_back ({ get ("x", 0, true), get ("y", 0, true), get ("w", 0, true), get ("h", 0, true), text_part });
            continue;
        }
        juce::String placeKind;
        for (const auto& t : tokens)
            if (t.startsWith ("kind="))
                placeKind = t.fromFirstOccurrenceOf ("=", false, false);
        const bool knob = placeKind == "knob";
        const bool wide = placeKind == "knob" || placeKind == "button" || placeKind == "header";
        if (! wide && placeKind != "grid" && placeKind != "curve")
            throw std::runtime_error ("unknown control kind: " + line.toStdString());
        // Knobs are 56 x 42 (the knob is a circle across the width), buttons 64 x 22, headers as
        // tall as a button and as wide as their panel.
        const float w = get ("w", knob ? 56.0f : 64.0f, ! wide);
        const float h = get ("h", knob ? 42.0f : placeKind == "header" ? 26.0f : 22.0f, ! wide);
        juce::StringArray ids;
        ids.addTokens (text_part, " ", "");
        ids.removeEmptyStrings();
        if (kind == "put" && ids.size() != 1)
            throw std::runtime_error ("a put row places one control: " + line.toStdString());
        const float step = kind == "put" ? 0.0f : get ("step", 0, true);
        for (int i = 0; i < ids.size(); ++i)
        {
            SurfacePlace p;
            p.level = ids[i].upToFirstOccurrenceOf (".", false, false).getIntValue();
            p.node = ids[i].fromFirstOccurrenceOf (".", false, false).getIntValue();
            p.kind = placeKind;
            p.x = get ("x", 0, true) + (kind == "row" ? step * (float) i : 0.0f);
            p.y = get ("y", 0, true) + (kind == "col" ? step * (float) i : 0.0f);
            p.w = w;
            p.h = h;
            p.cols = (int) get ("cols", 1, false);
            p.rows = (int) get ("rows", 1, false);
            layout.places.push_back (p);
        }
    }
    return layout;
}
}
