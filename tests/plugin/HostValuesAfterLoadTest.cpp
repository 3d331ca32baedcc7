// The host update right after a load's values pass: nearly every host value it reads is new, and
// the knob it would set often holds that value already (a choice, a value the host's range keeps
// as it is). Such a set is left out where the values pass found the knob for the structure as it
// stands, and the entries' lines are asked for ahead. Run both ways (two instances, the other
// setting every knob through the lookup, as every update did before), the audio, every host entry,
// every node record and processor and every record posted to the interface stay equal, block by
// block: over seeded randomizes, a preset file loaded through the worker, a state restore, and host
// automation in the blocks after each.
#include "support/EngineCommands.h"
#include "support/OfflineChordHost.h"
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/NIRD_HOST_PARAM.h"
#include "messages/CommandIds.h"
#include "platform/EngineClock.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "shapes/SGProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace host_values_after_load_test
{

// An instance played offline (the worker's results go in at the same block every time) with an
// open interface (the engine keeps its posts) and a chord held. `lookup` makes every host update
// set each knob through the lookup, as if its load's values pass had found none.
struct Host : sorbel_test::OfflineChordHost
{
    bool lookup;
    std::vector<sorbel_test::Post> posts; // of the last block

    explicit Host (bool lookup_every_knob) : OfflineChordHost (true), lookup (lookup_every_knob) {}

    void play_one()
    {
        OfflineChordHost::play_one ([this] (juce::MidiBuffer& midi) {
            Engine_FX_Chain::set_known_knobs_taken (! lookup);
            p.processBlock (buffer, midi);
            Engine_FX_Chain::set_known_knobs_taken (true);
        });
        drain_posts (posts);
    }

    // Entries whose knob the next update can take as found (the values pass looked it up for
    // the structure as it stands).
    size_t known_knobs() const
    {
        size_t n = 0;
        for (const auto* e : *p.chain->host_param_list())
            if (p.chain->known_host_param_node (*e) != nullptr)
                ++n;
        return n;
    }
};

template <typename T>
bool same_bytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// The first thing in which two host entries differ, or null.
const char* entry_difference (const NIRD_HOST_PARAM& a, const NIRD_HOST_PARAM& b)
{
    const float values_a[] = { a.last_value, a.pushed_value, a.read_as, a.engine_value, a.engine_held, a.engine_read_back,
                               a.parameter()->getValue() };
    const float values_b[] = { b.last_value, b.pushed_value, b.read_as, b.engine_value, b.engine_held, b.engine_read_back,
                               b.parameter()->getValue() };
    if (! same_bytes (values_a, values_b))
        return "values";
    if (a.pushed != b.pushed || a.gesture != b.gesture || a.host_change_ms != b.host_change_ms
        || a.read_raw_bits != b.read_raw_bits || a.report_pending.load() != b.report_pending.load())
        return "flags";
    return nullptr;
}

// Two records equal to the bit, the interface's refresh flags among them.
bool same_record (const SG_RECORD& a, const SG_RECORD& b) { return same_bytes (a, b); }

const char* processor_difference (const SG_Processor& a, const SG_Processor& b)
{
    if ((a.node == nullptr) != (b.node == nullptr))
        return "node";
    if (a.node != nullptr && ! same_record (*a.node->rec, *b.node->rec))
        return "record";
    const float values_a[] = { a.current_in, a.current_out, a.follow_out, a.last_current_in, a.last_current_out };
    const float values_b[] = { b.current_in, b.current_out, b.follow_out, b.last_current_in, b.last_current_out };
    if (! same_bytes (values_a, values_b) || a.needs_processing != b.needs_processing)
        return "values";
    if (! same_bytes (a.out, b.out))
        return "stream";
    return nullptr;
}

struct Pair
{
    Host taking { false }, looking_up { true };

    void play (int blocks, const std::string& what)
    {
        for (int k = 0; k < blocks; ++k)
        {
            taking.play_one();
            looking_up.play_one();
            ASSERT_EQ (sorbel_test::first_differing_channel (taking, looking_up), -1) << what << ", block " << k;
            const auto& ea = *taking.p.chain->host_param_list();
            const auto& eb = *looking_up.p.chain->host_param_list();
            ASSERT_EQ (ea.size(), eb.size());
            for (size_t i = 0; i < ea.size(); ++i)
            {
                const char* diff = entry_difference (*ea[i], *eb[i]);
                ASSERT_EQ (diff, nullptr) << what << ", block " << k << ", host entry " << ea[i]->name << ": " << diff;
            }
            const auto& ma = taking.p.chain->masterList();
            const auto& mb = looking_up.p.chain->masterList();
            ASSERT_EQ (ma.size(), mb.size());
            for (size_t i = 0; i < ma.size(); ++i)
            {
                if (ma[i] != nullptr && mb[i] != nullptr)
                {
                    ASSERT_TRUE (same_record (*ma[i]->rec, *mb[i]->rec)) << what << ", block " << k << ", master " << i;
                }
            }
            const auto pa = taking.processors(), pb = looking_up.processors();
            ASSERT_EQ (pa.size(), pb.size()) << what;
            for (size_t i = 0; i < pa.size(); ++i)
            {
                ASSERT_EQ (pa[i] == nullptr, pb[i] == nullptr) << what << ", processor " << i;
                if (pa[i] == nullptr)
                    continue;
                const char* diff = processor_difference (*pa[i], *pb[i]);
                ASSERT_EQ (diff, nullptr) << what << ", block " << k << ", processor " << i << ": " << diff;
            }
            ASSERT_EQ (taking.posts.size(), looking_up.posts.size()) << what << ", block " << k;
            for (size_t i = 0; i < taking.posts.size(); ++i)
                ASSERT_TRUE (taking.posts[i] == looking_up.posts[i])
                    << what << ", block " << k << ", post " << i << " (id " << taking.posts[i].id << " against "
                    << looking_up.posts[i].id << ")";
        }
    }

    template <typename Act>
    void both (Act act)
    {
        act (taking);
        act (looking_up);
    }

    // Plays until a load's values pass has run (the next update takes the knobs it found), then on
    // through the restart and its first blocks, with the host moving every `stride`-th entry in
    // the block after the pass: each fifth one to the value it reads (no move), the others away.
    void through_load (const std::string& what, int stride, int most_blocks = 2000)
    {
        for (int k = 0; k < most_blocks && ! taking.p.chain->block_state.host_values_handed; ++k)
        {
            play (1, what + ", waiting");
            if (testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_GT (taking.known_knobs(), taking.p.chain->host_param_list()->size() / 2) << what;
        both ([stride] (Host& h)
        {
            int i = 0;
            for (auto* e : *h.p.chain->host_param_list())
                if (i++ % stride == 0)
                {
                    auto* q = e->parameter();
                    q->setValue (i % 5 == 0 ? q->getValue() : std::fmod (q->getValue() + 0.37f, 1.0f));
                }
        });
        play (120, what);
    }
};

TEST (HostValuesAfterLoad, TakingTheKnobsTheValuesPassFoundChangesNothingTheHostOrInterfaceSees)
{
    Pair pair;
    pair.play (40, "warm-up");
    for (uint64_t seed : { 0x5e77d0ull, 0x1234ull, 0xabcdefull })
    {
        pair.both ([seed] (Host& h)
        {
            h.p.chain->random_sequence.seeds.fill (seed);
            sorbel_test::post_command (h.p, sorbel::cmd::randomize_now, 0);
        });
        pair.through_load ("randomize " + std::to_string (seed), (int) (seed % 3u) + 2);
        if (HasFatalFailure())
            return;
    }

    // A preset file (the patch the last randomize left) loaded through the worker.
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    const auto file = juce::File (folder).getChildFile ("Host Values After Load.txt");
    ASSERT_TRUE (pair.taking.p.chain->Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    pair.play (2, "saved");
    pair.both ([&] (Host& h) { sorbel_test::post_command (h.p, sorbel::cmd::load_preset_lock_0, 0, file.getFullPathName()); });
    pair.through_load ("preset file", 3);
    file.deleteFile();
    if (HasFatalFailure())
        return;

    // The built-in patch's state restored over it, as a host restores a session.
    juce::MemoryBlock state;
    {
        Host fresh (false);
        fresh.p.getStateInformation (state);
    }
    pair.both ([&] (Host& h) { h.p.setStateInformation (state.getData(), (int) state.getSize()); });
    pair.through_load ("state restore", 2);
}
}
