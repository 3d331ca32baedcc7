// A load's values pass hands each host entry its value; where the entry is known to hold that value
// from the engine's last hand (the host update read the parameter since, and nothing set a value
// after that read) the hand is left out. Run both ways (two instances, the other handing every
// value as before), the host hears the same: every notification of the processor's listeners and
// of each parameter's, gestures among them, in the same order with the same values, block by block
// and through the message thread's report; every entry's memos and its parameter's value stay
// equal. Over loads outside a block and through the worker in one, the same preset again, host
// automation and a held gesture between them (read by a block, or set just before the load), and
// plain random values.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "resources/FactoryPresets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace unchanged_hands_test
{
// What a host hears, in order: the processor's listeners' calls and each parameter's own.
struct Heard : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
{
    struct Call
    {
        char kind; // 'P' processor value, 'B'/'E' processor gesture, 'v' parameter value, 'g' parameter gesture
        int index;
        uint32_t value; // the value's bits, or the gesture's start
        bool operator== (const Call& o) const { return kind == o.kind && index == o.index && value == o.value; }
    };
    std::vector<Call> calls;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        calls.push_back ({ 'P', index, std::bit_cast<uint32_t> (v) });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { calls.push_back ({ 'B', index, 1 }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { calls.push_back ({ 'E', index, 0 }); }
    void parameterValueChanged (int index, float v) override { calls.push_back ({ 'v', index, std::bit_cast<uint32_t> (v) }); }
    void parameterGestureChanged (int index, bool starting) override { calls.push_back ({ 'g', index, starting ? 1u : 0u }); }
};

// An instance played offline with a host listening; `hands_all` has every value handed.
struct Host : sorbel_test::OfflineChordHost
{
    bool hands_all;
    Heard heard;

    explicit Host (bool every_hand) : hands_all (every_hand)
    {
        p.addListener (&heard);
        for (auto* q : p.getParameters())
            q->addListener (&heard);
    }
    ~Host()
    {
        for (auto* q : p.getParameters())
            q->removeListener (&heard);
        p.removeListener (&heard);
    }

    // Whatever the test does to this instance, with its way of handing values.
    template <typename Act>
    void act (Act&& a)
    {
        sorbel::chain::set_unchanged_hands_left_out (! hands_all);
        a (*this);
        sorbel::chain::set_unchanged_hands_left_out (true);
    }

    // A block, then the message thread's report.
    void play_one()
    {
        act ([] (Host& h) {
            h.OfflineChordHost::play_one ([&h] (juce::MidiBuffer& midi) { h.p.processBlock (h.buffer, midi); });
            h.p.host_value_report->report_now();
        });
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
            COMMAND_POST_delete (r);
    }
};

// The first thing in which two entries differ, or null.
const char* entry_difference (const NIRD_HOST_PARAM& a, const NIRD_HOST_PARAM& b)
{
    const float va[] = { a.pushed_value, a.engine_value, a.engine_held, a.engine_read_back, a.last_value, a.parameter()->getValue() };
    const float vb[] = { b.pushed_value, b.engine_value, b.engine_held, b.engine_read_back, b.last_value, b.parameter()->getValue() };
    if (std::memcmp (va, vb, sizeof (va)) != 0)
        return "values";
    if (a.pushed != b.pushed || a.read_raw_bits != b.read_raw_bits || a.report_pending.load() != b.report_pending.load()
        || a.host_change_ms != b.host_change_ms)
        return "flags";
    return nullptr;
}

struct Pair
{
    Host leaving { false }, handing { true };
    size_t heard_so_far = 0;

    template <typename Act>
    void both (Act act)
    {
        leaving.act (act);
        handing.act (act);
        expect_same ("the act itself");
    }

    void expect_same (const std::string& what)
    {
        const auto& a = leaving.heard.calls;
        const auto& b = handing.heard.calls;
        ASSERT_EQ (a.size(), b.size()) << what;
        for (size_t i = heard_so_far; i < a.size(); ++i)
            ASSERT_TRUE (a[i] == b[i]) << what << ": call " << i << " (" << a[i].kind << " " << a[i].index << " against "
                                       << b[i].kind << " " << b[i].index << ")";
        heard_so_far = a.size();
        const auto& ea = *leaving.p.chain->host_param_list();
        const auto& eb = *handing.p.chain->host_param_list();
        ASSERT_EQ (ea.size(), eb.size());
        for (size_t i = 0; i < ea.size(); ++i)
        {
            const char* diff = entry_difference (*ea[i], *eb[i]);
            ASSERT_EQ (diff, nullptr) << what << ": host entry " << ea[i]->name << ", " << diff;
        }
    }

    void play (int blocks, const std::string& what)
    {
        for (int k = 0; k < blocks; ++k)
        {
            leaving.play_one();
            handing.play_one();
            expect_same (what + ", block " + std::to_string (k));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
};

// A host moving every `stride`-th parameter by `step`.
void automation (Host& h, int stride, float step)
{
    int i = 0;
    for (auto* q : h.p.getParameters())
        if (i++ % stride == 0)
            q->setValue (std::fmod (q->getValue() + step, 1.0f));
}

// A host's gesture on parameter `index`: begun, the value moved and told, and (unless `hold`) ended.
void gesture (Host& h, int index, float value, bool hold)
{
    auto* q = h.p.getParameters()[index];
    q->beginChangeGesture();
    q->setValueNotifyingHost (value);
    if (! hold)
        q->endChangeGesture();
}

TEST (UnchangedHands, TheHostHearsWhatItHeardWhenEveryValueWasHanded)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GT (table.count, 2);
    Pair pair; // the first instance installs the factory presets
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    const juce::String init = presets + "INIT.txt";
    ASSERT_TRUE (juce::File (init).existsAsFile());
    pair.play (300, "warm-up");
    ASSERT_FALSE (testing::Test::HasFatalFailure());
    // A load outside a block, and the same preset again: most values are those the last one handed.
    for (int round = 0; round < 2; ++round)
    {
        pair.both ([&] (Host& h) { sorbel_test::load_factory_preset (h, table.texts[1]); });
        pair.play (60, "factory preset 1, round " + std::to_string (round));
        ASSERT_FALSE (testing::Test::HasFatalFailure());
    }
    struct Step
    {
        const char* what;
        std::function<void (Host&)> act;
        int blocks; // played after it
    };
    const auto load_now = [&init] (Host& h) { sorbel_test::post_command (h.p, sorbel::cmd::load_preset_lock_0, 0, init); };
    const Step steps[] = {
        // Moved just before the load, no block reading them: the read memos are from before.
        { "host automation, then the same preset at once",
          [&] (Host& h) { automation (h, 3, 0.41f); sorbel_test::load_factory_preset (h, table.texts[1]); }, 60 },
        { "a load in a block, through the worker", load_now, 60 },
        { "the same load again", load_now, 60 },
        // Values the host moved since the last hand, read by the blocks before the load.
        { "host automation read by a block", [] (Host& h) { automation (h, 5, 0.29f); }, 3 },
        { "the load after it", load_now, 60 },
        { "host automation, then another preset at once",
          [&] (Host& h) { automation (h, 3, 0.41f); sorbel_test::load_factory_preset (h, table.texts[1]); }, 60 },
        { "host automation, then the same preset through the worker",
          [&] (Host& h) { automation (h, 4, 0.17f); load_now (h); }, 60 },
        { "a gesture held over a load",
          [&] (Host& h) { gesture (h, 7, 0.8f, true); load_now (h); }, 60 },
        { "the gesture ended", [] (Host& h) { h.p.getParameters()[7]->endChangeGesture(); }, 10 },
        { "a gesture, then the load outside a block",
          [&] (Host& h) { gesture (h, 11, 0.2f, false); sorbel_test::load_factory_preset (h, table.texts[2]); }, 60 },
        { "plain random values and the values pass",
          [] (Host& h) {
              juce::Random random (5);
              h.p.chain->set_PRESET_direct_parameter_random (random);
              h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true);
          }, 60 },
        { "the values pass again", [] (Host& h) { h.p.chain->HOST_PARAM_update_all_values_after_preset_Load (false, true); }, 60 },
        { "another preset through the worker", load_now, 60 },
    };
    for (const Step& s : steps)
    {
        pair.both (s.act);
        ASSERT_FALSE (testing::Test::HasFatalFailure()) << s.what;
        pair.play (s.blocks, s.what);
        ASSERT_FALSE (testing::Test::HasFatalFailure());
    }
    // The loads were heard: the host was told of values.
    EXPECT_GT (pair.leaving.heard.calls.size(), 100u);
}
}
