// A preset saved on the job worker (1017): the copy of the patch its block makes gives the text the
// save in place made at that moment, whatever the chain does afterwards; the copy allocates nothing
// within its room and refuses a patch beyond it. Through the processor, beside a twin instance
// without a worker (which saves in place), the saved file, the saved randomize list and the replies
// are the in-place save's although the knobs, notes and morph positions move while the worker is
// held back; the blocks allocate, free and touch no file; offline the block after the command's
// has it done however slow the worker; a later command waits for the save; a save the host's
// prepare drops, or one the worker has not reached when the instance goes, is written where that
// happens.
#include "engine/chain/ChainPresetText.h"
#include "engine/chain/PresetSaveJob.h"
#include "engine/chain/PresetTestSupport.h"
#include "gui/PluginEditor.h"
#include "platform/Preferences.h"
#include "platform/UserFilesFixture.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"
#include "support/WaitWhile.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace preset_save_test
{
namespace cmd = sorbel::cmd;
using sorbel::PresetSaveSnapshot;

// The nodes the preset text names, with their masters, in the text's order.
struct Named
{
    SG* master;
    SG* node;
};
std::vector<Named> named_nodes (Engine_FX_Chain& c)
{
    std::vector<Named> out;
    const auto& masters = c.masterList();
    for (size_t i = 0; i < masters.size(); ++i)
    {
        SG* m = masters[i];
        if (m == nullptr || c.isDisplayLayer (i) || m->rec->SG_VPG[NIRD_VPG_PRESET] == -1)
            continue;
        if (SG* n = c.get_SG (m->rec->ID_RK, m->rec->ID_LV, m->rec->ID_FX, m->rec->ID_SG))
            out.push_back ({ m, n });
    }
    return out;
}

bool has_shapes (const Named& n) { return n.master->rec->SG_MODE == SG_KIND_FLW || n.master->rec->SG_MODE == SG_KIND_LFO; }

// A shape of `count` curved segments, its header away from the defaults.
std::unique_ptr<NIRD_SHAPE_Store> curved (int count, float level)
{
    auto s = std::make_unique<NIRD_SHAPE_Store>();
    for (int k = 0; k < count; ++k)
    {
        const float x1 = (float) k / (float) count, x2 = (float) (k + 1) / (float) count;
        s->push_segment ({ x1, level * x1, k % 3 == 0 ? 0.5f : 0.3f + 0.01f * (float) k, k % 2 == 0 ? 0.5f : 0.71f, x2, 1.0f - level * x2 });
    }
    s->LI = true;
    s->ST = 0.125f;
    s->SP = 3.0f;
    s->SMM = 2;
    s->SMP = 777;
    s->eS[3] = 9;
    s->eS[21] = -4;
    return s;
}

// Patches the text reads every branch of.
struct Patch
{
    const char* name;
    std::function<void (Engine_FX_Chain&)> apply;
};
const Patch kPatches[] = {
    { "built-in", [] (Engine_FX_Chain&) {} },
    { "knobs and followers moved",
      [] (Engine_FX_Chain& c) {
          int i = 0;
          for (const auto& n : named_nodes (c))
              if (n.node->rec->SG_MODE == SG_KIND_FLW && i++ % 2 == 0)
                  SG_set_position (*n.node->rec, 0.1f + 0.0037f * (float) i);
          sorbel_test::set_knob (c, "Filter Cutoff", 0.31f);
          sorbel_test::set_knob (c, "Reso", 0.55f);
      } },
    { "shapes: several, a missing and an empty one, a grid mark, grid and pencil values",
      [] (Engine_FX_Chain& c) {
          for (const auto& n : named_nodes (c))
              if (has_shapes (n))
              {
                  auto& shapes = n.node->shapes;
                  shapes.clear();
                  shapes.push_back (curved (7, 0.4f));
                  shapes.push_back (nullptr);
                  shapes.push_back (std::make_unique<NIRD_SHAPE_Store>());
                  shapes.push_back (curved (300, 0.9f));
                  shapes.back()->eS[20] = 1; // made by the pattern grid: saved as an ordinary shape
                  auto& r = *n.node->rec;
                  r.SG_GRID_XY_LINK = 0;
                  r.SG_GRID_X = 12;
                  r.SG_GRID_Y = 5;
                  r.SG_GRID_SNAP = 1;
                  r.SG_PENCIL_MODE = 3;
                  r.SG_SHAPE_MORPH_MODE = 2;
                  break;
              }
      } },
    { "MIDI-mapped nodes",
      [] (Engine_FX_Chain& c) {
          int i = 0;
          for (const auto& n : named_nodes (c))
              if (i++ % 9 == 1)
              {
                  n.node->rec->SG_MIDIMAP_CH = 1 + i % 16;
                  n.node->rec->SG_MIDIMAP_CC = i % 128;
              }
      } },
    { "meta nodes",
      [] (Engine_FX_Chain& c) {
          auto named = named_nodes (c);
          for (size_t i = 0; i < 3 && i < named.size(); ++i)
          {
              auto& r = *named[5 + 7 * i].node->rec;
              r.SG_MODE = SG_KIND_MET;
              r.METAFLOAT0 = i == 1 ? 0.0f : 0.4321f;
              r.METAINT0 = i == 2 ? -1 : 17;
              r.METABOOL0 = i != 0;
          }
      } },
    { "chain settings: kick name, category, MPE, groove lock, product title",
      [] (Engine_FX_Chain& c) {
          c.block_state.icki_text = "Kick \xc3\xa9 07.wav";
          c.preset_bar.preset_category = 7;
          c.midi_learn.mpem = true;
          c.midi_learn.mpeg = true;
          c.preset_bar.groove_lock = true;
          std::strcpy (c.preset_bar.product_title, "TOVEK Other");
      } },
};

// Everything the text reads, moved after the copy was taken.
void scramble (Engine_FX_Chain& c)
{
    for (const auto& n : named_nodes (c))
    {
        SG_set_position (*n.node->rec, 0.77f);
        n.node->rec->SG_MIDIMAP_CH = 2;
        n.node->rec->METAFLOAT0 = 0.9f;
        if (has_shapes (n))
        {
            n.node->rec->SG_GRID_X = 3;
            for (auto& s : n.node->shapes)
                if (s != nullptr)
                    for (auto& seg : s->segments_for_edit())
                        seg.y2 = 0.123f;
            n.node->shapes.push_back (curved (2, 0.2f));
        }
    }
    c.block_state.icki_text = "other.wav";
    c.preset_bar.preset_category = 4;
    c.midi_learn.mpem = ! c.midi_learn.mpem;
    c.preset_bar.groove_lock = ! c.preset_bar.groove_lock;
    std::strcpy (c.preset_bar.product_title, "Changed");
}

bool any_grid_mark (Engine_FX_Chain& c)
{
    for (SG* n : c.modulationChain())
        if (n != nullptr)
            for (const auto& s : n->shapes)
                if (s != nullptr && s->eS[20] == 1)
                    return true;
    return false;
}

struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("sorbel-save-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};
}

// The copy's text for each patch is the text the chain made at the copy's moment (every rank
// flag), and stays so when the chain changes everything the text reads afterwards; the grid's
// marks are cleared in the chain as the save in place clears them.
TEST (PresetSaveSnapshot, TheCopysTextIsThePatchsTextAtTheCopyWhateverTheChainDoesAfter)
{
    using namespace preset_save_test;
    for (const auto& patch : kPatches)
    {
        SCOPED_TRACE (patch.name);
        sorbel_test::BuiltInChain b;
        auto& c = b.chain;
        patch.apply (c);
        PresetSaveSnapshot copy;
        ASSERT_TRUE (copy.take (c));
        EXPECT_FALSE (any_grid_mark (c));
        std::vector<juce::String> expected;
        for (const bool userSaved : { false, true })
            for (const bool favourite : { false, true })
                expected.push_back (c.make_preset_text ("Bass Low/My Sound", userSaved, favourite));
        scramble (c);
        ASSERT_NE (c.make_preset_text ("Bass Low/My Sound", false, false), expected[0]);
        size_t k = 0;
        for (const bool userSaved : { false, true })
            for (const bool favourite : { false, true })
                EXPECT_EQ (copy.text ("Bass Low/My Sound", userSaved, favourite), expected[k++]) << userSaved << favourite;
        copy.release();
    }
}

// Saved from the copy, the file, the outcome and the renamed flag are those of the save in place
// at the copy's moment, for each form of path and prefix (the failures included).
TEST (PresetSaveSnapshot, SavedFromTheCopyTheFileIsTheSaveInPlacesFile)
{
    using namespace preset_save_test;
    const struct Row
    {
        const char* name;
        const char* file; // below the folder; null: the folder itself
        const char* prefix;
        bool userSaved, favourite;
    } rows[] = {
        { "plain", "My Sound.txt", nullptr, true, false },
        { "an .xml path saved as .txt", "Lead.xml", nullptr, false, true },
        { "a folder prefix", "Bass Low/Deep.txt", "Bass Low/", true, false },
        { "a ':' in the prefix, renamed", "Odd.txt", "a:b ", true, true },
        { "a path that names a folder", nullptr, nullptr, true, false },
        { "no path", "", nullptr, true, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder inPlace, fromCopy;
        const auto pathIn = [&] (const TempFolder& t) {
            return row.file == nullptr ? t.dir.getFullPathName() : *row.file == 0 ? juce::String() : t.dir.getChildFile (row.file).getFullPathName();
        };
        sorbel_test::BuiltInChain b;
        auto& c = b.chain;
        kPatches[2].apply (c);
        kPatches[1].apply (c);
        c.preset_bar.last_save_renamed = ! c.preset_bar.last_save_renamed;
        const bool savedInPlace = c.Save_TOVEK_Preset (pathIn (inPlace), row.userSaved, row.prefix, row.favourite);
        const bool renamedInPlace = c.preset_bar.last_save_renamed;
        PresetSaveSnapshot copy;
        ASSERT_TRUE (copy.take (c));
        scramble (c);
        bool renamed = ! renamedInPlace;
        EXPECT_EQ (copy.save (pathIn (fromCopy), row.userSaved, row.prefix, row.favourite, renamed), savedInPlace);
        EXPECT_EQ (renamed, renamedInPlace);
        if (! savedInPlace)
            continue;
        const auto written = Engine_FX_Chain::preset_text_file (pathIn (inPlace));
        const auto ours = Engine_FX_Chain::preset_text_file (pathIn (fromCopy));
        ASSERT_TRUE (ours.existsAsFile());
        juce::MemoryBlock a, b2;
        ASSERT_TRUE (written.loadFileAsData (a));
        ASSERT_TRUE (ours.loadFileAsData (b2));
        EXPECT_EQ (a, b2);
    }
}

// Within its room the copy allocates and frees nothing (the kick name is shared, not copied); a
// patch with one node, shape or segment more than the room is refused, and one that fills it
// exactly is taken whole.
TEST (PresetSaveSnapshot, TheCopyAllocatesNothingWithinItsRoomAndRefusesAPatchBeyondIt)
{
    using namespace preset_save_test;
    sorbel_test::BuiltInChain b;
    auto& c = b.chain;
    kPatches[2].apply (c);
    kPatches[5].apply (c);
    size_t nodes = 0, shapes = 0, segments = 0;
    {
        PresetSaveSnapshot copy;
        long allocations = 0, frees = 0;
        bool taken = false;
        {
            const sorbel_test::AllocationCounter counter;
            taken = copy.take (c);
            allocations = counter.count();
            frees = counter.frees();
        }
        ASSERT_TRUE (taken);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        nodes = copy.nodes.size();
        shapes = copy.shapes.size();
        segments = copy.segments.size();
        ASSERT_GT (segments, 300u);
        copy.release();
    }
    const auto expected = c.make_preset_text ("P", true, false); // the grid's mark cleared by the take
    const struct Row
    {
        const char* name;
        size_t nodes, shapes, segments;
        bool taken;
    } rows[] = {
        { "exactly the patch", nodes, shapes, segments, true },
        { "a node short", nodes - 1, shapes, segments, false },
        { "a shape short", nodes, shapes - 1, segments, false },
        { "a segment short", nodes, shapes, segments - 1, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PresetSaveSnapshot copy (row.nodes, row.shapes, row.segments);
        bool taken = false;
        long allocations = 0;
        {
            const sorbel_test::AllocationCounter counter;
            taken = copy.take (c);
            allocations = counter.count();
        }
        EXPECT_EQ (taken, row.taken);
        EXPECT_EQ (allocations, 0);
        if (taken)
        {
            EXPECT_EQ (copy.text ("P", true, false), expected);
        }
        copy.release();
    }
}

//==============================================================================================
// Through the processor

namespace preset_save_test
{
constexpr int kSaveBlock = 128;

std::atomic<std::thread::id> block_thread {};
std::atomic<int> file_work_on_blocks { 0 };
void note_file_work_here()
{
    if (std::this_thread::get_id() == block_thread.load())
        file_work_on_blocks.fetch_add (1);
}

struct Reply
{
    int id;
    juce::String text;
    bool operator== (const Reply& o) const { return id == o.id && text == o.text; }
};

// A real-time instance with the editor's shell open (the engine's replies reach the interface
// ring), a chord held, and the host moving a third of the parameters every block when `automate`
// is set; `worker` false drops the job worker, so that commands are carried out in place.
class SaveHost
{
public:
    explicit SaveHost (bool worker, bool offline = false)
    {
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kSaveBlock);
        editor.reset (p.createEditorIfNeeded());
        if (! worker)
        {
            p.cancel_jobs();
            p.rings.retire_to (nullptr);
            p.chain->jobs = nullptr;
            p.jobs.reset();
        }
    }
    ~SaveHost()
    {
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void post_save (const juce::String& path, bool folderPrefix, bool quiet)
    {
        auto* r = new COMMAND_POST();
        r->id = cmd::save_preset;
        r->a = r->b = r->c = r->d = -1;
        r->x = folderPrefix ? 1.0f : 0.0f;
        r->e = 1;
        r->f = 0;
        r->g = quiet ? 1 : 0;
        r->text = sorbel::makeCommandText (path.toRawUTF8());
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    void post (int id, const juce::String& text)
    {
        auto* r = new COMMAND_POST();
        r->id = id;
        r->a = r->b = r->c = r->d = -1;
        r->text = sorbel::makeCommandText (text.toRawUTF8());
        ASSERT_TRUE (p.rings.toEngine.push (r));
    }

    // One block; `counted`: its allocations, frees and file work on this thread added up.
    void play (bool counted = false, bool automate = true)
    {
        if (automate)
        {
            auto& params = p.getParameters();
            for (int i = 0; i < params.size(); i += 3)
                params[i]->setValue (std::fmod (0.137f * (float) i + 0.0113f * (float) b, 1.0f));
        }
        midi.clear();
        if (b == 0)
            for (int n : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 5);
        ++b;
        buffer.clear();
        block_thread.store (std::this_thread::get_id());
        const int fileWorkBefore = file_work_on_blocks.load();
        {
            const sorbel_test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            if (counted)
            {
                allocations += counter.count();
                frees += counter.frees();
            }
        }
        if (counted)
            file_work += file_work_on_blocks.load() - fileWorkBefore;
        COMMAND_POST* r = nullptr;
        while (p.rings.toInterface.pop (r))
        {
            if (r->id == cmd::preset_save_failed || r->id == cmd::preset_cache_add || r->id == cmd::preset_name_shown)
                replies.push_back ({ r->id, r->text != nullptr ? juce::String::fromUTF8 (r->text) : juce::String() });
            NIRDAudioProcessorEditor::COMMAND_POST_delete (&r);
        }
    }

    bool save_pending() const { return p.jobs != nullptr && p.jobs->pending (NIRDAudioProcessor::kPresetSaveJob); }

    NIRDAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, kSaveBlock };
    juce::MidiBuffer midi;
    int b = 0;
    std::vector<Reply> replies;
    long allocations = 0, frees = 0;
    int file_work = 0;
};

juce::File save_presets_folder()
{
    juce::String presets, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (presets, unused);
    return juce::File (presets);
}

// A patch the randomizer drew, in a file both twins load (a randomize's shapes are not drawn alike
// in two instances).
juce::File randomised_patch()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-save-randomised.txt");
    if (! file.existsAsFile())
    {
        NIRDAudioProcessor p;
        p.prepareToPlay (48000.0, kSaveBlock);
        auto& r = p.chain->random_sequence;
        r.seed_category = 4;
        r.seeds[4] = 0x5EED1234ull;
        p.chain->SORBEL_Randomize_V1 (false, false, -1, false);
        EXPECT_TRUE (p.chain->Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    }
    return file;
}

// A file's bytes (none for a missing or empty file: the framework's block compare would hand the
// C library a null pointer for an empty block).
std::string bytes_of (const juce::File& f)
{
    juce::MemoryBlock data;
    if (! f.loadFileAsData (data) || data.getSize() == 0)
        return {};
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

int count_of (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++n;
    return n;
}
}

class PresetSaveJob : public UserFiles
{
protected:
    void SetUp() override
    {
        UserFiles::SetUp();
        sorbel::file_work_probe.store (&preset_save_test::note_file_work_here);
    }
    void TearDown() override
    {
        sorbel::file_work_probe.store (nullptr);
        UserFiles::TearDown();
    }
};

// Twins driven alike, one saving on its worker (held back while the host moves the knobs and the
// chord plays on, then let go, or dropped by a prepare, or left as the instance goes), the other
// in place in the same block: the same file, the same saved randomize entry and the same replies;
// the worker's blocks allocate, free and touch no file (but for a patch beyond the copy's room,
// which is saved in place).
TEST_F (PresetSaveJob, TheFileAndRepliesAreTheInPlaceSavesThoughThePatchMovesOnWhileTheWorkerWaits)
{
    using namespace preset_save_test;
    // offline: not held but slowed; the block after the command's waits for the worker and replies.
    enum class End { worker, prepare, instance_goes, offline };
    const struct Row
    {
        const char* name;
        const char* file; // below the presets folder; null: the folder itself
        bool folder_prefix = false, quiet = false;
        std::function<void (NIRDAudioProcessor&)> setup = {}; // on each twin
        End end = End::worker;
        bool beyond_room = false;
    } rows[] = {
        { "built-in", "Twin.txt" },
        { "randomised", "Twin.txt", false, false, [] (NIRDAudioProcessor& p) { p.chain->Load_TOVEK_Preset (randomised_patch().getFullPathName(), {}, nullptr, 3); } },
        { "with the randomize's seed code", "Twin.txt", false, false,
          [] (NIRDAudioProcessor& p) { p.chain->random_sequence.current_seed_code = "TWINSEED-42"; } },
        { "in a pack folder, the folder's name as the prefix", "Pack One/Twin.txt", true },
        { "quiet", "Twin.txt", false, true },
        { "a path that names a folder: the save fails", nullptr },
        { "beyond the copy's room: saved in place", "Twin.txt", false, false,
          [] (NIRDAudioProcessor& p) { p.save_snapshot = std::make_unique<PresetSaveSnapshot> (4, 4, 4); }, End::worker, true },
        { "dropped by the host's prepare", "Twin.txt", false, false, {}, End::prepare },
        { "not reached when the instance goes", "Twin.txt", false, false,
          [] (NIRDAudioProcessor& p) { p.chain->random_sequence.current_seed_code = "GONESEED-7"; }, End::instance_goes },
        { "offline, a slow worker", "Twin.txt", false, false, {}, End::offline },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        maker().deleteRecursively();
        const auto path = row.file == nullptr ? save_presets_folder().getFullPathName() : save_presets_folder().getChildFile (row.file).getFullPathName();
        const auto file = row.file == nullptr ? juce::File() : Engine_FX_Chain::preset_text_file (path);
        const auto savedList = juce::File (preferencesFolder()).getChildFile ("SAVED_BEST_RANDOMIZE.txt");
        const bool offline = row.end == End::offline;
        auto a = std::make_unique<SaveHost> (true, offline);
        SaveHost b (false, offline);
        for (auto* h : { &a->p, &b.p })
            if (row.setup)
                row.setup (*h);
        for (int k = 0; k < 16; ++k)
        {
            a->play();
            b.play();
        }
        ASSERT_EQ (a->p.chain->make_preset_text ("T", true, false), b.p.chain->make_preset_text ("T", true, false));

        // The in-place save first, its file kept aside; the worker's then writes the same path.
        b.post_save (path, row.folder_prefix, row.quiet);
        b.play();
        const auto inPlace = bytes_of (file);
        ASSERT_EQ (file.existsAsFile(), row.file != nullptr);
        file.deleteFile();
        const auto listInPlace = savedList.loadFileAsString();

        a->p.preset_save_held = ! offline;
        a->p.command_job_delay_us = offline ? 20000 : 0;
        a->post_save (path, row.folder_prefix, row.quiet);
        a->play (true);
        const auto textAtCommand = a->p.chain->make_preset_text ("T", true, false);
        if (offline)
        {
            a->play (true);
            EXPECT_FALSE (a->save_pending());
            EXPECT_EQ (a->replies, b.replies);
        }
        for (int k = 0; k < 6; ++k)
            a->play (true);
        EXPECT_NE (a->p.chain->make_preset_text ("T", true, false), textAtCommand); // the patch moved on
        if (! row.beyond_room && ! offline)
        {
            ASSERT_TRUE (a->save_pending());
            EXPECT_FALSE (file.existsAsFile());
            EXPECT_EQ (savedList.loadFileAsString(), listInPlace);
        }
        if (row.end == End::instance_goes)
            a.reset();
        else
        {
            if (row.end == End::prepare)
                a->p.prepareToPlay (48000.0, kSaveBlock);
            a->p.preset_save_held = false;
            ASSERT_TRUE (sorbel_test::waitWhile ([&] { return a->save_pending(); }, [&] { a->play (true); }));
            for (int k = 0; k < 4; ++k)
                a->play (true);
            EXPECT_EQ (a->replies, b.replies);
            if ((row.end == End::worker || offline) && ! row.beyond_room)
            {
                EXPECT_EQ (a->allocations, 0);
                EXPECT_EQ (a->frees, 0);
                EXPECT_EQ (a->file_work, 0) << "file work on the blocks' thread";
            }
            EXPECT_EQ (a->p.chain->random_sequence.current_seed_code, b.p.chain->random_sequence.current_seed_code);
            EXPECT_EQ (a->p.activation.count, b.p.activation.count);
        }
        EXPECT_EQ (bytes_of (file), inPlace);
        // The seed code went to the saved list once more, as the save in place had sent it.
        const auto list = savedList.loadFileAsString();
        EXPECT_EQ (list, listInPlace.isEmpty() ? juce::String() : listInPlace + "," + listInPlace);
        for (const char* code : { "TWINSEED-42(", "GONESEED-7(" })
            EXPECT_EQ (count_of (list, code), 2 * count_of (listInPlace, code));
    }
}

// A load of the file just saved, placed behind the save, waits for it: it loads the saved patch
// (its category changed after the old file was written), not the old file. The same load alone
// first shows that the load brings the category back from the file.
TEST_F (PresetSaveJob, ALoadBehindTheSaveLoadsTheSavedFile)
{
    using namespace preset_save_test;
    SaveHost h (true);
    for (int k = 0; k < 8; ++k)
        h.play (false, false);
    const auto path = save_presets_folder().getChildFile ("Behind.txt").getFullPathName();
    auto& category = h.p.chain->preset_bar.preset_category;
    category = 5;
    ASSERT_TRUE (h.p.chain->Save_TOVEK_Preset (path, true, nullptr, false));
    const auto settle = [&] {
        ASSERT_TRUE (sorbel_test::waitWhile ([&] { return h.p.jobs_hold_chain(); }, [&] { h.play (false, false); }));
        for (int k = 0; k < 4; ++k)
            h.play (false, false);
    };

    category = 8;
    h.post (cmd::load_preset_lock_0, path);
    h.play (false, false);
    settle();
    ASSERT_EQ (category, 5);

    category = 8;
    h.p.preset_save_held = true;
    h.post_save (path, false, false);
    h.post (cmd::load_preset_lock_0, path);
    for (int k = 0; k < 6; ++k)
        h.play (false, false);
    ASSERT_TRUE (h.save_pending());
    EXPECT_EQ (category, 8);
    h.p.preset_save_held = false;
    settle();
    EXPECT_EQ (category, 8);
    EXPECT_TRUE (juce::File (path).loadFileAsString().endsWith ("(F10)"));
}
