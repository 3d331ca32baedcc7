// The surface's side of the main component: the engine's rows that reach it (undo value, MIDI
// learn state, randomizer result), the hub's support page and the packs chosen by hand.
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "messages/CommandExchange.h"
#include "messages/CommandIds.h"
#include "messages/MidiMapList.h"
#include "messages/CommandRecordSupport.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
namespace cmd = sorbel::cmd;
namespace ui = sorbel::ui;

// Runs rows through a real main component and keeps the last batch alive afterwards, so a test can
// look at what execution did to a record. The next run or the destructor frees it.
struct HubMain
{
    HubMain() { main.setSize (1000, 618); }
    ~HubMain() { sorbel::CommandExchange::deleteAll (records); }
    void run (std::initializer_list<COMMAND_POST*> list)
    {
        sorbel::CommandExchange::deleteAll (records);
        records.assign (list);
        main.COMMAND_execute_GUI_POST (&records);
    }
    // The keyboard state must stay declared before main, which is built from it: members are
    // constructed in this order and destroyed in reverse.
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    std::vector<COMMAND_POST*> records;
};

// For this row e is learn mode on or off, x the upper option and y the lower one. The map travels
// as a raw pointer, so callers pass a heap list or null.
COMMAND_POST* learnRecord (int e, float x, float y, sorbel::MidiMapList* map)
{
    auto* r = makeRecord (cmd::midi_learn_state, e);
    r->x = x;
    r->y = y;
    r->payload = map;
    return r;
}

COMMAND_POST* seedRecord (int e, int f, bool withPayload)
{
    auto* r = makeRecord (cmd::random_seeds, e);
    r->f = f;
    if (withPayload)
    {
        // The other eight seeds stay zero, so finding 0x4444 at index 4 shows that positions are
        // kept.
        auto* s = static_cast<uint64_t*> (std::calloc (9, sizeof (uint64_t)));
        s[4] = 0x4444;
        r->payload = s;
    }
    return r;
}
}

TEST (SurfaceRows, LearnStateAndRandomizerResult)
{
    HubMain m;
    auto& s = *m.main.surface();

    // 568 entering learn mode: the options, the flash on entry, the map copied, the target disarmed.
    s.learn_armed = true;
    // Starts away from zero, as learn_armed starts true, so that the checks below see a real
    // reset.
    s.learn_wait_angle = 2.0f;
    m.run ({ learnRecord (1, 1.0f, 0.0f, new sorbel::MidiMapList { { 3, 74, 12 }, { 1, 130, 5 } }) });
    EXPECT_TRUE (s.midi_learn_mode);
    EXPECT_TRUE (s.learn_upper_option);
    EXPECT_FALSE (s.learn_lower_option);
    EXPECT_FLOAT_EQ (s.learn_flash, 1.0f);
    EXPECT_FALSE (s.learn_armed);
    EXPECT_EQ (s.learn_wait_angle, 0.0f);
    ASSERT_EQ (s.midi_map.size(), 2u);
    EXPECT_EQ (std::make_tuple (s.midi_map[0].channel, s.midi_map[0].control, s.midi_map[0].host_index), std::make_tuple (3, 74, 12));
    // An executed record is marked as used but is still allocated here.
    EXPECT_FALSE (m.records[0]->valid);

    // Staying in learn mode gives no second flash; without a payload nothing changes.
    s.learn_flash = 0.2f;
    // An empty map is still a payload: it replaces the two entries, unlike the null one in the
    // next row.
    m.run ({ learnRecord (1, 0.0f, 1.0f, new sorbel::MidiMapList {}) });
    EXPECT_FLOAT_EQ (s.learn_flash, 0.2f);
    EXPECT_TRUE (s.midi_map.empty());
    // Here e is 0 and x is 1, so reading either would end learn mode or turn the upper option on.
    m.run ({ learnRecord (0, 1.0f, 1.0f, nullptr) });
    EXPECT_TRUE (s.midi_learn_mode);
    EXPECT_FALSE (s.learn_upper_option);

    // 585: the randomize button flashes when the randomizer starts, not while it runs.
    m.run ({ seedRecord (1, 5, true) });
    EXPECT_TRUE (s.random_mode);
    EXPECT_EQ (s.random_category, 5);
    EXPECT_EQ (s.seeds[4], 0x4444u);
    EXPECT_FLOAT_EQ (s.randomize_flash, 1.0f);
    // Cleared by hand so that a second flash would show; the next row must still bring the new
    // category.
    s.randomize_flash = 0.0f;
    m.run ({ seedRecord (1, 6, true) });
    EXPECT_EQ (s.randomize_flash, 0.0f);
    EXPECT_EQ (s.random_category, 6);
    // Without seeds the whole row is ignored, so neither mode 0 nor category 2 gets through.
    m.run ({ seedRecord (0, 2, false) });
    EXPECT_TRUE (s.random_mode);
    EXPECT_EQ (s.random_category, 6);
}

TEST (SurfaceRows, UndoValueReachesTheKnobWithoutAnUndoStep)
{
    HubMain m;
    auto& s = *m.main.surface();
    auto* e = new FFX_Element();
    FFX_copy_text (e->label, "K:NAME_K");
    e->type = 17;
    e->host_index = 0;
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (new std::vector<FFX_Element*> { e }));
    juce::AudioParameterFloat parameter ("k", "k", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f);
    NIRD_HOST_PARAM entry;
    entry.float_param = &parameter;
    entry.master_index = 0;
    NIRD_HOST_PARAM_LIST hosts { &entry };
    s.take_host_parameters (&hosts);
    std::vector<COMMAND_POST*> out;
    s.fill_all_posts (&out);
    // Throws away whatever the setup posted, so the check after the loop sees only what the undo
    // rows cause.
    sorbel::CommandExchange::deleteAll (out);

    // The cases build on each other: the first sets 0.7, then the indices -1 and 5 match no
    // element and must leave that value alone.
    for (const auto& [index, value, expected] : { std::tuple { 0, 0.7f, 0.7f }, std::tuple { -1, 0.2f, 0.7f }, std::tuple { 5, 0.2f, 0.7f } })
    {
        auto* r = makeRecord (cmd::undo_state, index);
        r->x = value;
        r->f = 1;
        m.run ({ r });
        EXPECT_FLOAT_EQ (s.element (0)->current_in, expected);
    }
    s.fill_all_posts (&out);
    for (auto* r : out)
        EXPECT_NE (r->id, cmd::undo_step_drag);
    sorbel::CommandExchange::deleteAll (out);
    // The undo value has to reach the host's parameter too, not just the element.
    EXPECT_FLOAT_EQ (parameter.get(), 0.7f);
    // The parameter, the entry and the list are locals declared after m and die before it, so the
    // surface must let go of them first.
    s.take_host_parameters (nullptr);
}

TEST (SurfaceHub, PacksChosenByHandQualifyByName)
{
    sorbel_test::ScriptedPrompts prompts;
    HubMain m;
    juce::StringArray imported;
    m.main.import_pack = [&] (const juce::File& f) { imported.add (f.getFileName()); };
    // createTempFile only picks an unused path; the next line makes it a folder.
    const auto dir = juce::File::createTempFile ("packs");
    ASSERT_TRUE (dir.createDirectory());
    juce::Array<juce::File> chosen;
    // Between the prefix and ".zip" a name needs at least two characters and must not be "..". So
    // "a" and "." fail and "ab" passes. Upper and lower case count in both the prefix and the
    // extension.
    for (const char* name : { "Sorbel_PACK_ab.zip", "Sorbel_PACK_a.zip", "Other_PACK_ab.zip", "Sorbel_PACK_...zip",
                              "Sorbel_PACK_..zip", "Sorbel_PACK_Ab.ZIP", "sorbel_PACK_ab.zip", "Sorbel_PACK_My Pack.zip" })
    {
        ASSERT_TRUE (dir.getChildFile (name).replaceWithText ("PK"));
        chosen.add (dir.getChildFile (name));
    }
    // This folder and the "gone" file, which is never created, have valid names, so the name alone
    // must not be enough.
    ASSERT_TRUE (dir.getChildFile ("Sorbel_PACK_dir.zip").createDirectory());
    chosen.add (dir.getChildFile ("Sorbel_PACK_dir.zip"));
    chosen.add (dir.getChildFile ("Sorbel_PACK_gone.zip"));
    prompts.file_answers = { chosen };
    m.main.handleCommandMessage (ui::import_packs);
    // Lets work queued by the command run before the prompts are checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Guards the size() - 2 index below, which would wrap around with fewer than two prompts.
    ASSERT_GE (prompts.asked.size(), 2u);
    EXPECT_EQ (prompts.asked[prompts.asked.size() - 2].kind, "files");
    EXPECT_EQ (prompts.asked[prompts.asked.size() - 2].title, "Load Packs");
    EXPECT_EQ (imported, juce::StringArray ({ "Sorbel_PACK_ab.zip", "Sorbel_PACK_My Pack.zip" }));
    // The files not taken are named to the user, the taken ones are not.
    ASSERT_EQ (prompts.asked.back().kind, "message");
    EXPECT_EQ (prompts.asked.back().title, "Load Packs");
    EXPECT_TRUE (prompts.asked.back().text.contains ("Sorbel_PACK_a.zip"));
    EXPECT_TRUE (prompts.asked.back().text.contains ("Sorbel_PACK_dir.zip"));
    EXPECT_FALSE (prompts.asked.back().text.contains ("Sorbel_PACK_ab.zip"));
    // Without an importer no pack is dropped in silence either.
    m.main.import_pack = nullptr;
    prompts.file_answers = { juce::Array<juce::File> { dir.getChildFile ("Sorbel_PACK_ab.zip") } };
    m.main.handleCommandMessage (ui::import_packs);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (prompts.asked.back().kind, "message");
    EXPECT_TRUE (prompts.asked.back().text.contains ("Sorbel_PACK_ab.zip"));
    dir.deleteRecursively();

    // A name with a slash cannot exist as one file on disk, so the name rule is called directly.
    // ".x" passes because a leading dot alone does no harm, while an empty middle fails.
    for (const auto& [name, ok] : { std::pair { "Sorbel_PACK_../x.zip", false }, std::pair { "Sorbel_PACK_a\\b.zip", false },
                                    std::pair { "Sorbel_PACK_.x.zip", true }, std::pair { "Sorbel_PACK_.zip", false } })
        EXPECT_EQ (sorbel::gui::isPackFileName (name), ok) << name;

    m.main.handleCommandMessage (ui::open_support_page);
    EXPECT_EQ (prompts.pages.size(), 1);
}
