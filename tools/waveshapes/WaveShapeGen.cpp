// Turns the readable family list (families.txt) into the built-in wave-shape archive: a ZIP of
// "DP_<set>_<k>.xml" shape files, stored as JUCE Base64 chunks in a C++ source.
//   sorbel_waveshape_gen <families.txt> <WaveShapeArchiveData.cpp>          writes the source
//   sorbel_waveshape_gen --check <families.txt> <WaveShapeArchiveData.cpp>  fails when stale
#include "../common/CppLiteral.h"
#include "randomizer/SORBEL_RSG.h"
#include "shapes/SG.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
constexpr int kWaveSamples = 512;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kPieceLength = 4000;

struct Family
{
    juce::String name;
    int sets = 0, shapes = 0, points = 0;
};

std::vector<Family> read_families (const juce::File& file)
{
    std::vector<Family> out;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        juce::StringArray t;
        t.addTokens (line, " \t", "");
        t.removeEmptyStrings();
        if (t.size() < 4)
            throw std::runtime_error ("short line: " + line.toStdString());
        out.push_back ({ t[0], t[1].getIntValue(), t[2].getIntValue(), t[3].getIntValue() });
        if (out.back().sets < 1 || out.back().shapes < 2 || out.back().shapes > 10 || out.back().points < 2)
            throw std::runtime_error ("bad counts: " + line.toStdString());
    }
    return out;
}

double fold (double v)
{
    const double t = (v + 1.0) * 0.25 - std::floor ((v + 1.0) * 0.25);
    return 1.0 - 4.0 * std::abs (t - 0.5);
}

// Wave value of family `name` at phase x for variant t (0 .. 1) and sweep position u (0 .. 1).
double family_value (const juce::String& name, double x, double t, double u, int variant, int shape)
{
    const double s = std::sin (kTwoPi * x);
    if (name == "pulse")
    {
        const double end = 0.02 + 0.3 * t;
        return x < 0.5 + u * (end - 0.5) ? 1.0 : -1.0;
    }
    if (name == "harmonics")
    {
        const int n = 1 + (int) std::lround (u * (3.0 + 4.0 * t));
        double sum = 0.0;
        for (int k = 1; k <= n; ++k)
            sum += (k % 2 == 0 ? t : 1.0) * std::pow ((double) k, -(0.5 + 1.5 * (1.0 - t))) * std::sin (kTwoPi * k * x);
        return sum;
    }
    if (name == "fold")
        return fold ((1.0 + 4.0 * u) * (s + 0.6 * t));
    if (name == "sync")
        return std::sin (kTwoPi * (1.0 + u * (1.0 + 3.0 * t)) * x);
    if (name == "fm")
        return std::sin (kTwoPi * x + 3.0 * u * std::sin (kTwoPi * (1 + variant % 3) * x));
    if (name == "saturate")
    {
        const double d = 1.0 + 11.0 * u, a = 0.5 * t;
        return std::tanh (d * (s + a)) - std::tanh (d * a);
    }
    if (name == "chebyshev")
        return (1.0 - 0.5 * t) * std::cos ((shape + 1) * std::acos (s)) + 0.5 * t * s;
    throw std::runtime_error ("unknown family " + name.toStdString());
}

// The shapes of one set.
std::vector<NIRD_SHAPE_Store*> make_set (const Family& f, int variant, int set)
{
    SORBEL_RSG::OPTIONS o;
    o.shape_count = f.shapes;
    o.point_count = f.points;
    o.curved = true;
    o.range_low = 0.0f;
    o.range_high = 1.0f;

    if (f.name == "random")
    {
        static const int32_t procedures[] = { 0, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };
        o.type = procedures[variant % 16];
        o.vary = 1;
        o.normalise = true;
        return SORBEL_RSG::generate (o, (int64_t) set * 7919, nullptr);
    }

    // The family's waves, normalised to -1 .. 1, fitted as a library.
    std::vector<float> waves ((size_t) (f.shapes * kWaveSamples));
    const double t = f.sets > 1 ? (double) variant / (f.sets - 1) : 0.0;
    for (int k = 0; k < f.shapes; ++k)
    {
        const double u = (double) k / (f.shapes - 1);
        double peak = 1e-9;
        std::vector<double> w (kWaveSamples);
        for (int i = 0; i < kWaveSamples; ++i)
        {
            w[(size_t) i] = family_value (f.name, (double) i / kWaveSamples, t, u, variant, k);
            peak = std::max (peak, std::abs (w[(size_t) i]));
        }
        for (int i = 0; i < kWaveSamples; ++i)
            waves[(size_t) (k * kWaveSamples + i)] = (float) (w[(size_t) i] / peak);
    }
    const SORBEL_RSG::OSCILLATOR_LIBRARY library { waves.data(), f.shapes, kWaveSamples };
    o.type = 6;
    o.library_wave = 0;
    o.normalise = false;
    return SORBEL_RSG::generate (o, set, &library);
}

juce::MemoryBlock shape_file (NIRD_SHAPE_Store* shape)
{
    SG holder;
    holder.shapes.clear();
    holder.shapes.emplace_back (shape);
    juce::XmlElement root ("OneShape");
    holder.fill_XML_LFO_SHAPE (&root, 0, "Shape");
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (root, data);
    return data;
}

juce::String make_source (const juce::File& familiesFile)
{
    juce::ZipFile::Builder builder;
    // Local components of a fixed date, so the archive's bytes do not depend on the time zone.
    const juce::Time stamp (2020, 0, 1, 12, 0, 0, 0, true);
    int set = 1;
    for (const auto& f : read_families (familiesFile))
        for (int v = 0; v < f.sets; ++v, ++set)
        {
            auto shapes = make_set (f, v, set);
            for (size_t k = 0; k < shapes.size(); ++k)
            {
                const auto data = shape_file (shapes[k]);
                builder.addEntry (new juce::MemoryInputStream (data, true), 9,
                                  "DP_" + juce::String (set) + "_" + juce::String ((int) k) + ".xml", stamp);
            }
        }

    juce::MemoryOutputStream zip;
    builder.writeToStream (zip, nullptr);
    const std::string text = zip.getMemoryBlock().toBase64Encoding().toStdString();

    // Built in a std::string: appending to a juce::String measures it every time.
    std::string out;
    out += "// Base64 chunks of the built-in wave-shape archive, written by tools/waveshapes/WaveShapeGen\n"
           "// from tools/waveshapes/families.txt; do not edit by hand.\n"
           "#include \"resources/WaveShapeArchive.h\"\n\nnamespace\n{\nconst char* const kChunks[] = {\n";
    int count = 0;
    for (size_t i = 0; i < text.size(); i += kPieceLength, ++count)
        out += "    " + sorbel::tools::cpp_literal (text.substr (i, kPieceLength)) + ",\n";
    out += "};\n}\n\nnamespace sorbel::resources\n{\nBase64Chunks waveShapeArchiveChunks() noexcept { return { kChunks, "
           + std::to_string (count) + " }; }\n}\n";
    return juce::String (out);
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool check = argc == 4 && juce::String (argv[1]) == "--check";
    if (argc != 3 && ! check)
    {
        std::cerr << "usage: sorbel_waveshape_gen [--check] families.txt WaveShapeArchiveData.cpp\n";
        return 2;
    }
    try
    {
        const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (argv[check ? 2 : 1]));
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[check ? 3 : 2]));
        const auto text = make_source (source);
        if (check)
        {
            if (target.loadFileAsString() != text)
            {
                std::cerr << target.getFullPathName() << " is not what " << source.getFullPathName() << " gives\n";
                return 1;
            }
            return 0;
        }
        if (! target.replaceWithText (text, false, false, "\n"))
            return 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
