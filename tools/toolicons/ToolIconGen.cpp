// Draws the tool icon strip from icons.txt and writes it, PNG-compressed, into a C++ source (the
// picture "alltools": 22 cells of 64 x 64, glyphs in black on row 0 and in white on row 1).
//   sorbel_tool_icon_gen <icons.txt> <ToolIconData.cpp>          writes the source
//   sorbel_tool_icon_gen --check <icons.txt> <ToolIconData.cpp>  fails when stale
//   sorbel_tool_icon_gen --png <icons.txt> <file.png>            writes the picture
#include "../common/GeneratedFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
constexpr int kCells = 22, kCell = 64;

// One glyph: its filled outline, built from the commands (strokes are turned into outlines).
struct Glyph
{
    juce::Path solid;
    std::vector<juce::Path> holes;
};

float radians (float degrees) { return degrees * juce::MathConstants<float>::pi / 180.0f; }

juce::Path stroked (const juce::Path& p, float w)
{
    juce::Path out;
    juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (out, p);
    return out;
}

juce::Path arrowHead (juce::Point<float> from, juce::Point<float> to, float w)
{
    const auto d = (to - from) / juce::jmax (0.001f, from.getDistanceFrom (to));
    const juce::Point<float> n (-d.y, d.x);
    const float len = 3.2f * w, half = 2.2f * w;
    juce::Path p;
    p.addTriangle (to, to - d * len + n * half, to - d * len - n * half);
    return p;
}

std::vector<Glyph> parse (const juce::String& text)
{
    std::vector<Glyph> glyphs ((size_t) kCells);
    Glyph* g = nullptr;
    juce::Path* group = nullptr;
    juce::Path groupPath;
    int lineNo = 0;
    for (auto line : juce::StringArray::fromLines (text))
    {
        ++lineNo;
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        auto words = juce::StringArray::fromTokens (line, " \t", {});
        words.removeEmptyStrings();
        const auto cmd = words[0];
        std::vector<float> v;
        for (int i = 1; i < words.size(); ++i)
            v.push_back (words[i].getFloatValue());
        const auto need = [&] (size_t n)
        {
            if (v.size() < n)
                throw std::runtime_error ("line " + std::to_string (lineNo) + ": too few numbers for " + cmd.toStdString());
        };
        if (cmd == "cell")
        {
            need (1);
            const int k = (int) v[0];
            if (k < 0 || k >= kCells)
                throw std::runtime_error ("line " + std::to_string (lineNo) + ": no such cell");
            g = &glyphs[(size_t) k];
            continue;
        }
        if (g == nullptr)
            throw std::runtime_error ("line " + std::to_string (lineNo) + ": a shape before the first cell");
        if (cmd == "holes")
        {
            if (words[1] == "begin")
            {
                groupPath.clear();
                groupPath.setUsingNonZeroWinding (false);
                group = &groupPath;
            }
            else
            {
                g->holes.push_back (groupPath);
                group = nullptr;
            }
            continue;
        }
        juce::Path p;
        if (cmd == "line")
        {
            need (5);
            juce::Path l;
            l.startNewSubPath (v[0], v[1]);
            l.lineTo (v[2], v[3]);
            p = stroked (l, v[4]);
        }
        else if (cmd == "poly" || cmd == "fill")
        {
            const size_t first = cmd == "poly" ? 1 : 0;
            need (first + 4);
            juce::Path l;
            l.startNewSubPath (v[first], v[first + 1]);
            for (size_t i = first + 2; i + 1 < v.size(); i += 2)
                l.lineTo (v[i], v[i + 1]);
            if (cmd == "fill")
            {
                l.closeSubPath();
                p = l;
            }
            else
                p = stroked (l, v[0]);
        }
        else if (cmd == "rect")
        {
            need (5);
            juce::Path l;
            l.addRectangle (v[0], v[1], v[2], v[3]);
            juce::PathStrokeType (v[4], juce::PathStrokeType::mitered).createStrokedPath (p, l);
        }
        else if (cmd == "box")
        {
            need (4);
            p.addRectangle (v[0], v[1], v[2], v[3]);
        }
        else if (cmd == "ring" || cmd == "dot")
        {
            need (cmd == "ring" ? 4 : 3);
            juce::Path l;
            l.addEllipse (v[0] - v[2], v[1] - v[2], 2 * v[2], 2 * v[2]);
            p = cmd == "ring" ? stroked (l, v[3]) : l;
        }
        else if (cmd == "arc")
        {
            need (6);
            juce::Path l;
            l.addCentredArc (v[0], v[1], v[2], v[2], 0.0f, radians (v[3]), radians (v[4]), true);
            p = stroked (l, v[5]);
        }
        else if (cmd == "arrow")
        {
            need (5);
            const juce::Point<float> a (v[0], v[1]), b (v[2], v[3]);
            const auto d = (b - a) / juce::jmax (0.001f, a.getDistanceFrom (b));
            juce::Path l;
            l.startNewSubPath (a);
            l.lineTo (b - d * (2.5f * v[4]));
            p = stroked (l, v[4]);
            p.addPath (arrowHead (a, b, v[4]));
        }
        else if (cmd == "dotted")
        {
            need (6);
            const int n = juce::jmax (2, (int) v[5]);
            for (int i = 0; i < n; ++i)
            {
                const float t = (float) i / (float) (n - 1);
                const float x = v[0] + t * (v[2] - v[0]), y = v[1] + t * (v[3] - v[1]);
                p.addEllipse (x - v[4], y - v[4], 2 * v[4], 2 * v[4]);
            }
        }
        else
            throw std::runtime_error ("line " + std::to_string (lineNo) + ": unknown command " + cmd.toStdString());
        (group != nullptr ? *group : g->solid).addPath (p);
    }
    return glyphs;
}

juce::Image draw (const std::vector<Glyph>& glyphs)
{
    juce::Image image (juce::Image::ARGB, kCells * kCell, 2 * kCell, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (int row = 0; row < 2; ++row)
    {
        g.setColour (row == 0 ? juce::Colours::black : juce::Colours::white);
        for (int k = 0; k < kCells; ++k)
        {
            const auto at = juce::AffineTransform::translation ((float) (k * kCell), (float) (row * kCell));
            g.fillPath (glyphs[(size_t) k].solid, at);
            for (const auto& h : glyphs[(size_t) k].holes)
                g.fillPath (h, at);
        }
    }
    return image;
}

juce::MemoryBlock png_of (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        throw std::runtime_error ("the picture does not encode");
    return out.getMemoryBlock();
}

juce::String source_text (const juce::MemoryBlock& png)
{
    juce::String s;
    s << "// The tool icon strip as a PNG file, written by tools/toolicons/ToolIconGen from\n"
         "// tools/toolicons/icons.txt; do not edit by hand.\n"
         "#include \"resources/BuiltinPictures.h\"\n\n"
         "namespace\n{\nconst unsigned char kToolIcons[] = {";
    const auto* bytes = static_cast<const unsigned char*> (png.getData());
    for (size_t i = 0; i < png.getSize(); ++i)
        s << (i % 24 == 0 ? "\n    " : "") << (int) bytes[i] << ",";
    s << "\n};\n}\n\nnamespace sorbel::resources\n{\n"
         "BuiltinPicture toolIconPicture() noexcept { return { \"alltools\", kToolIcons, sizeof (kToolIcons) }; }\n}\n";
    return s;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode = argc == 4 ? juce::String (argv[1]) : juce::String();
    if (argc != 3 && mode != "--check" && mode != "--png")
    {
        std::cerr << "usage: sorbel_tool_icon_gen [--check | --png] icons.txt (ToolIconData.cpp | file.png)\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File source (cwd.getChildFile (argv[argc - 2]));
    const juce::File target (cwd.getChildFile (argv[argc - 1]));
    try
    {
        const auto png = png_of (draw (parse (source.loadFileAsString())));
        if (mode == "--png")
            return target.replaceWithData (png.getData(), png.getSize()) ? 0 : 1;
        return sorbel::tools::write_or_check (target, source_text (png), mode == "--check", source);
    }
    catch (const std::exception& e)
    {
        std::cerr << "tool icon error: " << e.what() << "\n";
        return 1;
    }
}
