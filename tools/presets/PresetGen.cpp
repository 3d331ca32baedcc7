// Turns the readable factory-preset source (factory_presets.txt: host-parameter settings per
// preset) into the built-in preset texts, made by the instrument's own chain from the built-in
// structure, and lets a sound designer listen to them as numbers.
//   sorbel_preset_gen <factory_presets.txt> <FactoryPresetData.cpp>          writes the source
//   sorbel_preset_gen --check <factory_presets.txt> <FactoryPresetData.cpp>  fails when stale
//   sorbel_preset_gen --audition <factory_presets.txt> [name [Param=value ...]]
//       renders each preset (or the named one, with overrides) through the processor: a note held
//       for one second and released, printed as a level curve. With SORBEL_AUDITION_MEASURE set it
//       prints the figures the factory presets are voiced by (levels along the note, colour,
//       swing); SORBEL_AUDITION_SHARED plays them all in one processor, SORBEL_AUDITION_DEBUG adds
//       parameter values and any sound long after the release.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/DetachedChain.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace
{
const char* const kCategories[] = { "Bass Low", "Bass Electro", "Bass FX", "Lead", "Pluck", "Pad", "Key", "Sfx / Riser" };

struct Setting
{
    juce::String parameter, value;
    int line;
};

struct PresetSource
{
    juce::String name;
    int category = 3;
    std::vector<Setting> settings;
};

[[noreturn]] void fail (int line, const juce::String& what)
{
    throw std::runtime_error (("line " + juce::String (line) + ": " + what).toStdString());
}

std::vector<PresetSource> read_source (const juce::File& file)
{
    std::vector<PresetSource> presets;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const int number = i + 1;
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (line.startsWith ("preset "))
        {
            PresetSource p;
            p.name = line.substring (7).upToFirstOccurrenceOf ("|", false, false).trim();
            const auto category = line.fromFirstOccurrenceOf ("|", false, false).trim();
            p.category = -1;
            for (int c = 0; c < 8; ++c)
                if (category == kCategories[c])
                    p.category = 3 + c;
            if (p.category < 0)
                fail (number, "unknown category \"" + category + "\"");
            if (p.name.isEmpty() || p.name.containsAnyOf (":/\\()"))
                fail (number, "a preset name of letters, digits and blanks is needed");
            for (const auto& other : presets)
                if (other.name.equalsIgnoreCase (p.name))
                    fail (number, "preset \"" + p.name + "\" appears twice");
            presets.push_back (p);
            continue;
        }
        if (presets.empty())
            fail (number, "a setting before the first preset");
        const int eq = line.indexOfChar ('=');
        if (eq < 0)
            fail (number, "expected <parameter> = <value>");
        presets.back().settings.push_back ({ line.substring (0, eq).trim(), line.substring (eq + 1).trim(), number });
    }
    if (presets.empty() || presets.front().name != "INIT")
        throw std::runtime_error ("the first preset must be INIT");
    return presets;
}

// The built-in instrument's chain, as the processor builds it.
struct Instrument : sorbel::chain::DetachedChain
{
    Instrument() : DetachedChain (44100.0)
    {
        if (! load_built_in())
            throw std::runtime_error ("the built-in structure document does not decode");
    }
};

NIRD_HOST_PARAM* find_parameter (Engine_FX_Chain& chain, const juce::String& name)
{
    if (auto* list = chain.host_param_list())
        for (auto* p : *list)
            if (p != nullptr && name == p->name)
                return p;
    return nullptr;
}

// A value in 0..1, or "#k" for entry k of a choice parameter.
float parse_value (const NIRD_HOST_PARAM& p, const Setting& s)
{
    if (s.value.startsWithChar ('#'))
    {
        const int k = s.value.substring (1).getIntValue();
        if (! p.is_choice || k < 0 || k >= p.choice_count || ! s.value.substring (1).containsOnly ("0123456789"))
            fail (s.line, "\"" + s.value + "\" is no entry of " + s.parameter);
        return p.choice_count <= 1 ? 0.0f : k == p.choice_count - 1 ? 1.0f : (float) k / (float) (p.choice_count - 1);
    }
    if (! s.value.containsOnly ("0123456789.") || s.value.isEmpty())
        fail (s.line, "\"" + s.value + "\" is no number");
    const float v = s.value.getFloatValue();
    if (v < 0.0f || v > 1.0f)
        fail (s.line, s.parameter + " takes values from 0 to 1");
    return v;
}

// Sets the chain to the preset's patch: every parameter at its default, then the settings.
void apply (Engine_FX_Chain& chain, const PresetSource& preset)
{
    chain.preset_bar.lock_mode = -1;
    chain.preset_bar.groove_lock = false;
    chain.midi_learn.mpem = chain.midi_learn.mpeg = false;
    chain.block_state.icki_text.clear();
    chain.HOST_PARAM_init_all_values_before_preset_Load (false);
    for (const auto& s : preset.settings)
    {
        auto* p = find_parameter (chain, s.parameter);
        if (p == nullptr)
            fail (s.line, "no host parameter is named \"" + s.parameter + "\"");
        const float v = parse_value (*p, s);
        const auto& m = *chain.masterList()[(size_t) p->master_index]->rec;
        SG* node = chain.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
        if (node == nullptr)
            fail (s.line, s.parameter + " has no node");
        node->rec->SG_GUI_POS_CURRENT_IN = node->rec->SG_GUI_POS_CURRENT_OUT = node->rec->SG_GUI_POS_FOLLOW_OUT = v;
    }
    chain.preset_bar.preset_category = preset.category;
}

juce::String source_text (const std::vector<PresetSource>& presets, const std::vector<juce::String>& texts)
{
    juce::String out;
    out << "// The factory presets as preset texts, written by tools/presets/PresetGen from\n"
        << "// tools/presets/factory_presets.txt; do not edit by hand.\n"
        << "#include \"resources/FactoryPresets.h\"\n\n"
        << "namespace\n{\n"
        << "const char* const kTexts[] = {\n";
    for (size_t i = 0; i < texts.size(); ++i)
    {
        out << "    // " << presets[i].name << " (" << kCategories[presets[i].category - 3] << ")\n";
        const auto& t = texts[i];
        // Pieces short enough for every compiler's limit on one literal.
        for (int at = 0; at < t.length(); at += 1000)
            out << "    \"" << t.substring (at, at + 1000) << "\"\n";
        out << "    ,\n";
    }
    out << "    nullptr,\n};\n}\n\n"
        << "namespace sorbel::resources\n{\n"
        << "FactoryPresetTable factoryPresets() noexcept { return { kTexts, " << (int) texts.size() << " }; }\n}\n";
    return out;
}

std::vector<juce::String> make_texts (const std::vector<PresetSource>& presets)
{
    Instrument instrument;
    std::vector<juce::String> texts;
    for (const auto& p : presets)
    {
        apply (instrument.chain, p);
        auto text = instrument.chain.make_preset_text (p.name, false, false);
        if (text.isEmpty())
            throw std::runtime_error (("preset " + p.name + " could not be encoded").toStdString());
        texts.push_back (text);
    }
    return texts;
}

//==============================================================================================
// Listening as numbers

float level_db (const float* l, const float* r, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += 0.5 * ((double) l[i] * l[i] + (double) r[i] * r[i]);
    const double rms = std::sqrt (sum / juce::jmax (1, n));
    return rms > 1e-9 ? (float) (20.0 * std::log10 (rms)) : -180.0f;
}

// One note held 0.1..1.1 s at 48 kHz, rendered through a fresh processor with the preset loaded.
struct Take
{
    std::vector<float> left, right;
    static constexpr double rate = 48000.0;

    float rms_db (double from, double to) const
    {
        const auto a = (size_t) (from * rate), b = std::min (left.size(), (size_t) (to * rate));
        return a < b ? level_db (left.data() + a, right.data() + a, (int) (b - a)) : -180.0f;
    }
    // Zero crossings per second of the left channel: a rough brightness.
    float crossings (double from, double to) const
    {
        const auto a = (size_t) (from * rate), b = std::min (left.size(), (size_t) (to * rate));
        int n = 0;
        for (size_t i = a + 1; i < b; ++i)
            n += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
        return (float) n / (float) (to - from);
    }
};

Take render (const PresetSource& preset, int note, double seconds = 1.6)
{
    NIRDAudioProcessor processor;
    apply (*processor.chain, preset);
    const auto text = processor.chain->make_preset_text (preset.name, false, false);
    auto decoded = sorbel::preset::decode (text, processor.chain->preset_header());
    processor.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), preset.category);
    constexpr int block = 480;
    processor.prepareToPlay (Take::rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    Take take;
    const int blocks = (int) (seconds * Take::rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        if (b == 110)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        take.left.insert (take.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        take.right.insert (take.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }
    return take;
}

// Every parameter moved away from the preset's value, one at a time: what changes the sound.
void scan (const PresetSource& preset, int note)
{
    const auto base = render (preset, note);
    const float rms = base.rms_db (0.4, 1.05), zc = base.crossings (0.4, 1.05), tail = base.rms_db (1.3, 1.6);
    std::cout << preset.name << ": rms " << rms << " crossings " << zc << " tail " << tail << "\n";
    Instrument instrument;
    for (auto* p : *instrument.chain.host_param_list())
    {
        const auto& m = *instrument.chain.masterList()[(size_t) p->master_index]->rec;
        for (float v : { 0.0f, 0.5f, 1.0f })
        {
            if (std::abs (v - m.SG_GUI_POS_DEFAULT) < 0.05f)
                continue;
            auto changed = preset;
            changed.settings.push_back ({ p->name, juce::String (v), 0 });
            const auto t = render (changed, note);
            const float r2 = t.rms_db (0.4, 1.05), z2 = t.crossings (0.4, 1.05), t2 = t.rms_db (1.3, 1.6);
            if (std::abs (r2 - rms) > 1.0f || std::abs (z2 - zc) > 0.1f * zc + 20.0f || std::abs (t2 - tail) > 6.0f)
                std::cout << "  " << p->name << " = " << v << ": rms " << r2 << " crossings " << z2 << " tail " << t2 << "\n";
        }
    }
}

// The figures a listener's ear checks: levels along the note (held 0.1..0.9 s at 44.1 kHz in
// 10 ms blocks), colour while held (first-difference energy over energy, zero crossings) and
// the release tail.
// The processor is prepared once and plays the presets one after another, as a player switching
// presets hears them.
void measure (NIRDAudioProcessor& processor, const PresetSource& preset, int note)
{
    constexpr int block = 441, on = 10, off = 90, blocks = 330;
    {
        NIRDAudioProcessor maker;
        apply (*maker.chain, preset);
        const auto text = maker.chain->make_preset_text (preset.name, false, false);
        auto decoded = sorbel::preset::decode (text, processor.chain->preset_header());
        processor.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), preset.category);
        processor.chain->Clear_Buffer_After_Load_Preset();
    }
    auto debug = [&] (const char* when) {
        if (std::getenv ("SORBEL_AUDITION_DEBUG") == nullptr)
            return;
        for (const char* name : { "Adsr Sustain", "Osc Shape", "Filter Cutoff" })
            if (auto* p = find_parameter (*processor.chain, name))
            {
                const auto& m = *processor.chain->masterList()[(size_t) p->master_index]->rec;
                SG* node = processor.chain->get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
                std::cout << "  " << when << " " << name << ": node " << node->rec->SG_GUI_POS_CURRENT_IN << " master "
                          << m.SG_GUI_POS_CURRENT_IN << " host " << p->parameter()->getValue() << " last " << p->last_value << "\n";
            }
    };
    debug ("loaded");
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> db;
    double diff = 0.0, energy = 0.0;
    int crossings = 0;
    float last = 0.0f, peak = 0.0f;
    double halfDiff[2] = {}, halfEnergy[2] = {};
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == on)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        if (b == off)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            const float l = buffer.getSample (0, i);
            peak = std::max ({ peak, std::abs (l), std::abs (buffer.getSample (1, i)) });
            if (b >= on + 5 && b < off)
            {
                const int half = b < (on + off) / 2 ? 0 : 1;
                halfDiff[half] += (double) (l - last) * (l - last);
                halfEnergy[half] += (double) l * l;
                diff += (double) (l - last) * (l - last);
                energy += (double) l * l;
                crossings += (last < 0.0f) != (l < 0.0f);
            }
            last = l;
        }
        db.push_back (level_db (buffer.getReadPointer (0), buffer.getReadPointer (1), block));
        if (b == 0)
            debug ("played");
        if (std::getenv ("SORBEL_AUDITION_DEBUG") != nullptr && b > off + 20 && db.back() > -150.0f)
            std::cout << "  late sound at block " << b << ": " << db.back() << " dB\n";
    }
    auto mean = [&] (int from, int to) {
        double sum = 0.0;
        for (int b = from; b < to; ++b)
            sum += std::pow (10.0, db[(size_t) b] / 10.0);
        return (float) (10.0 * std::log10 (std::max (sum / (to - from), 1e-20)));
    };
    int loudestAt = on;
    for (int b = on; b + 5 <= off; ++b)
        if (mean (b, b + 5) > mean (loudestAt, loudestAt + 5))
            loudestAt = b;
    std::cout << preset.name << ": ";
    for (int m : { on + 2, on + 5, on + 10, on + 20, on + 40, off - 5, off + 5, off + 20, off + 50, blocks - 40 })
        std::cout << juce::String (mean (m, m + 5), 1) << " ";
    std::cout << "| loudest " << juce::String (mean (loudestAt, loudestAt + 5), 1) << " at "
              << (loudestAt - on) * 10 << " ms | bright " << juce::String (10.0 * std::log10 (std::max (diff, 1e-20) / std::max (energy, 1e-20)), 1)
              << " x/s " << juce::String (crossings / ((off - on - 5) * 0.01), 0) << " | peak "
              << juce::String (juce::Decibels::gainToDecibels (peak), 1);
    float low = 0.0f, high = -200.0f;
    for (int b = on + 20; b < off; ++b)
        low = std::min (low, db[(size_t) b]), high = std::max (high, db[(size_t) b]);
    std::cout << " | swing " << juce::String (high - low, 1) << " | bright halves "
              << juce::String (10.0 * std::log10 (std::max (halfDiff[0], 1e-20) / std::max (halfEnergy[0], 1e-20)), 1) << " "
              << juce::String (10.0 * std::log10 (std::max (halfDiff[1], 1e-20) / std::max (halfEnergy[1], 1e-20)), 1) << "\n";
}

void audition (const PresetSource& preset, const std::vector<Setting>& overrides, int note)
{
    auto withOverrides = preset;
    for (const auto& o : overrides)
        withOverrides.settings.push_back (o);

    NIRDAudioProcessor processor;
    apply (*processor.chain, withOverrides);
    const auto text = processor.chain->make_preset_text (preset.name, false, false);
    auto decoded = sorbel::preset::decode (text, processor.chain->preset_header());
    processor.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), preset.category);

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = 300; // 3 s: the note from 0.1 s to 1.1 s
    std::cout << preset.name << " (" << kCategories[preset.category - 3] << "), note " << note << ":\n";
    juce::String line;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        if (b == 110)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        if (b == 230)
            midi.addEvent (juce::MidiMessage::noteOff (1, note + 7), 0);
        if (b == 180)
            midi.addEvent (juce::MidiMessage::noteOn (1, note + 7, (juce::uint8) 100), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, block));
        if (std::getenv ("SORBEL_AUDITION_DEBUG") != nullptr && b % 20 == 5)
        {
            std::cout << "  [" << b << "] shot mode " << processor.chain->midi_shots.midishot_mode << " active "
                      << processor.midishot.shot_active;
            for (auto* proc : processor.chain->modulationProcessors())
                if (proc != nullptr && proc->node != nullptr && proc->node->rec->ID_LV <= 2 && proc->node->rec->ID_SG == 0)
                    std::cout << " L" << proc->node->rec->ID_LV << "=" << proc->follow_out;
            std::cout << "\n";
        }
        if (b % 10 == 9)
        {
            line << juce::String (level_db (buffer.getReadPointer (0), buffer.getReadPointer (1), block), 0) << " ";
            if (b % 100 == 99)
            {
                std::cout << "  " << line << "\n";
                line.clear();
            }
        }
    }
    std::cout << "  peak " << juce::Decibels::gainToDecibels (peak) << " dB\n";
    {
        const auto t = render (withOverrides, note);
        std::cout << "  sustain " << t.rms_db (0.4, 1.05) << " dB, crossings " << t.crossings (0.4, 1.05) << "/s\n";
    }
    if (std::getenv ("SORBEL_AUDITION_DEBUG") != nullptr)
        for (const auto& o : withOverrides.settings)
            if (auto* p = find_parameter (*processor.chain, o.parameter))
            {
                const auto& m = *processor.chain->masterList()[(size_t) p->master_index]->rec;
                SG* node = processor.chain->get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
                std::cout << "  " << o.parameter << ": node " << node->rec->SG_GUI_POS_CURRENT_IN << " master "
                          << m.SG_GUI_POS_CURRENT_IN << " host " << p->parameter()->getValue() << "\n";
            }
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (argv[i]);

        if (args[0] == "--audition" && args.size() >= 2)
        {
            // The processor keeps its files in HOME: give it a scratch one.
            const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel_audition");
            home.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            const auto presets = read_source (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
            std::vector<Setting> overrides;
            int note = 48;
            for (int i = 3; i < args.size(); ++i)
            {
                if (args[i].startsWith ("note="))
                    note = args[i].substring (5).getIntValue();
                else
                    overrides.push_back ({ args[i].upToFirstOccurrenceOf ("=", false, false),
                                           args[i].fromFirstOccurrenceOf ("=", false, false), 0 });
            }
            for (const auto& p : presets)
                if (args.size() < 3 || p.name == args[2])
                {
                    if (std::getenv ("SORBEL_AUDITION_MEASURE") != nullptr)
                    {
                        auto withOverrides = p;
                        for (const auto& o : overrides)
                            withOverrides.settings.push_back (o);
                        static NIRDAudioProcessor* shared = nullptr;
                        if (shared == nullptr || std::getenv ("SORBEL_AUDITION_SHARED") == nullptr)
                        {
                            delete shared;
                            shared = new NIRDAudioProcessor();
                            shared->prepareToPlay (44100.0, 441);
                        }
                        measure (*shared, withOverrides, note);
                    }
                    else if (std::getenv ("SORBEL_AUDITION_SCAN") != nullptr)
                        scan (p, note);
                    else if (std::getenv ("SORBEL_AUDITION_BRIEF") != nullptr)
                    {
                        auto withOverrides = p;
                        for (const auto& o : overrides)
                            withOverrides.settings.push_back (o);
                        const auto t = render (withOverrides, note, 4.5);
                        float peak = 0.0f;
                        for (size_t i = 0; i < t.left.size(); ++i)
                            peak = std::max ({ peak, std::abs (t.left[i]), std::abs (t.right[i]) });
                        std::cout << p.name << ": attack " << t.rms_db (0.1, 0.2) << " sustain " << t.rms_db (0.4, 1.05)
                                  << " x/s " << t.crossings (0.4, 1.05) << " release " << t.rms_db (1.1, 1.4)
                                  << " tail " << t.rms_db (4.0, 4.5) << " peak " << juce::Decibels::gainToDecibels (peak) << "\n";
                    }
                    else
                        audition (p, overrides, note);
                }
            return 0;
        }

        if (args[0] == "--list")
        {
            Instrument instrument;
            for (auto* p : *instrument.chain.host_param_list())
            {
                const auto& m = *instrument.chain.masterList()[(size_t) p->master_index]->rec;
                std::cout << p->name << " | " << (p->is_choice ? "choice " + juce::String (p->choice_count) : juce::String ("float"))
                          << " | unit " << m.SG_UNIT << " | default " << m.SG_GUI_POS_DEFAULT << "\n";
            }
            return 0;
        }

        const bool check = args[0] == "--check";
        if (args.size() != (check ? 3 : 2))
        {
            std::cerr << "usage: sorbel_preset_gen [--check] <factory_presets.txt> <FactoryPresetData.cpp>\n"
                         "       sorbel_preset_gen --audition <factory_presets.txt> [name [Param=value ...]]\n";
            return 2;
        }
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto sourceFile = cwd.getChildFile (args[check ? 1 : 0]);
        const auto outFile = cwd.getChildFile (args[check ? 2 : 1]);
        const auto presets = read_source (sourceFile);
        const auto generated = source_text (presets, make_texts (presets));
        if (check)
        {
            if (outFile.loadFileAsString() != generated)
            {
                std::cerr << outFile.getFullPathName() << " is not what " << sourceFile.getFullPathName()
                          << " gives: run sorbel_preset_gen to regenerate it\n";
                return 1;
            }
            return 0;
        }
        if (! outFile.replaceWithText (generated, false, false, "\n"))
        {
            std::cerr << "cannot write " << outFile.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "wrote " << presets.size() << " presets to " << outFile.getFullPathName() << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "sorbel_preset_gen: " << e.what() << "\n";
        return 1;
    }
}
