// Presets loaded one after another while the host plays: each load gives the patch that preset
// gives on its own. The chain hands every loaded value to the host; the echo of that hand-over
// must not count as the host's own automation, which a later load keeps for a while.
#include "engine/chain/ChainPresetText.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
void load (NIRDAudioProcessor& p, const char* text)
{
    auto decoded = sorbel::preset::decode (juce::String (text), p.chain->preset_header());
    ASSERT_EQ (decoded.report, sorbel::preset::kLoadOk);
    p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
}

// A host whose transport runs.
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        return info;
    }
    juce::int64 samples = 0;
};

void play (NIRDAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    PlayingHost host;
    p.setPlayHead (&host);
    for (int b = 0; b < blocks; ++b, host.samples += 512)
        p.processBlock (buffer, midi);
    p.setPlayHead (nullptr);
}

juce::String patch_of (NIRDAudioProcessor& p)
{
    juce::XmlElement preset ("PRESET");
    p.chain->fill_XML_NIRD_PRESET (&preset, 0, false);
    return preset.toString();
}

// What the host shows and what drives the knobs: each host parameter's value and its master's.
std::vector<std::pair<float, float>> host_view (NIRDAudioProcessor& p)
{
    std::vector<std::pair<float, float>> out;
    for (auto* hp : *p.chain->host_param_list())
        out.emplace_back (hp->parameter()->getValue(), p.chain->masterList()[(size_t) hp->master_index]->rec->SG_GUI_POS_CURRENT_IN);
    return out;
}
}

TEST (PresetSequence, EachLoadGivesThePresetsOwnPatch)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GE (table.count, 3);
    const char* last = table.texts[table.count - 1];

    NIRDAudioProcessor alone;
    alone.prepareToPlay (48000.0, 512);
    load (alone, last);
    play (alone, 4);

    NIRDAudioProcessor sequence;
    sequence.prepareToPlay (48000.0, 512);
    for (int i = 1; i < table.count; ++i)
    {
        load (sequence, table.texts[i]);
        play (sequence, 4);
    }
    EXPECT_EQ (patch_of (sequence), patch_of (alone));
    const auto seen = host_view (sequence), expected = host_view (alone);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ (seen[i].first, expected[i].first) << (*alone.chain->host_param_list())[i]->name;
        EXPECT_FLOAT_EQ (seen[i].second, expected[i].second) << (*alone.chain->host_param_list())[i]->name;
    }
}

// A value the host sets before the first block, 0 included, reaches its knob.
TEST (PresetSequence, HostValuesSetBeforeTheFirstBlockReachTheirKnobs)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    std::vector<float> set;
    for (auto* hp : *p.chain->host_param_list())
    {
        const float v = hp->parameter()->getValue() > 0.5f ? 0.0f : 1.0f;
        hp->parameter()->setValueNotifyingHost (v);
        set.push_back (hp->parameter()->getValue());
    }
    play (p, 1);
    const auto seen = host_view (p);
    for (size_t i = 0; i < set.size(); ++i)
        EXPECT_FLOAT_EQ (seen[i].second, set[i]) << (*p.chain->host_param_list())[i]->name;
}

namespace
{
// Counts the host's notifications per parameter index.
struct NotifiedParameters : juce::AudioProcessorListener
{
    std::map<int, int> count;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++count[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int total() const
    {
        int n = 0;
        for (const auto& [index, c] : count)
            n += c;
        return n;
    }
};
}

// The values pass a load or a randomize ends with hands the host every value, but tells it only of
// those that change: passed again it tells nothing, and a value the host moved meanwhile is set
// back, with one notification.
TEST (PresetSequence, TheHostHearsOnlyOfTheValuesThatChange)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    play (p, 2);
    auto& c = *p.chain;
    c.HOST_PARAM_update_all_values_after_preset_Load (false, true);
    const auto before = host_view (p);

    NotifiedParameters heard;
    p.addListener (&heard);
    c.HOST_PARAM_update_all_values_after_preset_Load (false, true);
    EXPECT_EQ (heard.total(), 0);
    EXPECT_EQ (host_view (p), before);

    auto* moved = (*c.host_param_list())[3];
    ASSERT_FALSE (moved->is_choice) << moved->name;
    const float was = moved->parameter()->getValue();
    moved->parameter()->setValueNotifyingHost (was > 0.5f ? 0.1f : 0.9f);
    heard.count.clear();
    c.HOST_PARAM_update_all_values_after_preset_Load (false, true);
    EXPECT_EQ (heard.total(), 1);
    EXPECT_EQ (heard.count[moved->parameter()->getParameterIndex()], 1);
    EXPECT_EQ (host_view (p), before);
    p.removeListener (&heard);
}

// Plain random values (command 1016) set each host parameter as they are drawn, and the values
// pass that follows hands the same values over again: the host hears of each changed value once,
// not twice, and the values it holds are the drawn ones.
TEST (PresetSequence, RandomValuesReachTheHostOnceEach)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    play (p, 2);
    auto& c = *p.chain;
    c.HOST_PARAM_update_all_values_after_preset_Load (false, true);
    // Under a lock the values pass centres no tuning parameter: every value stays the drawn one.
    c.preset_bar.lock_mode = 1;

    NotifiedParameters heard;
    p.addListener (&heard);
    juce::Random random (4321);
    c.set_PRESET_direct_parameter_random (random);
    const auto drawn = host_view (p);
    const int told = heard.total();
    c.HOST_PARAM_update_all_values_after_preset_Load (false, true, true, true);
    p.removeListener (&heard);

    EXPECT_GT (told, 60);
    EXPECT_EQ (heard.total(), told);
    for (const auto& [index, n] : heard.count)
        EXPECT_EQ (n, 1) << index;
    EXPECT_EQ (host_view (p), drawn);
}

// A load without a lock centres the tuning's float parameters and leaves every other one as the
// preset set it: exactly "Global Tune" and "Pitch Bend" ("Pitch Bend Range" is a choice); a state
// restore and a locked load centre none.
TEST (PresetSequence, ALoadWithoutALockCentresTheTuningAlone)
{
    NIRDAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& c = *p.chain;
    const auto centred = [&] (bool fromHostState, int lockMode) {
        for (auto* m : c.masterList())
            if (SG* n = m != nullptr ? c.get_SG (m->rec->ID_RK, m->rec->ID_LV, m->rec->ID_FX, m->rec->ID_SG) : nullptr)
                SG_set_position (*n->rec, 0.875f);
        c.preset_bar.lock_mode = lockMode;
        c.HOST_PARAM_update_all_values_after_preset_Load (fromHostState, true);
        std::set<std::string> names;
        for (auto* hp : *c.host_param_list())
            if (c.masterList()[(size_t) hp->master_index]->rec->SG_GUI_POS_CURRENT_IN == 0.5f)
                names.insert (hp->name);
        return names;
    };
    EXPECT_EQ (centred (false, -1), (std::set<std::string> { "Global Tune", "Pitch Bend" }));
    EXPECT_TRUE (centred (true, -1).empty());
    EXPECT_TRUE (centred (false, 1).empty());
}
