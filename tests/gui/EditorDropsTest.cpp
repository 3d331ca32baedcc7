// Files dropped on the editor: which files each recogniser takes, and the records and files a drop
// of kick audio, a preset, a groove and an update leaves. OS drops cannot be made without a
// desktop, so the tests call the editor's drop handlers as the framework would.
#include "gui/EditorFixture.h"
#include "gui/kit/ArchiveFiles.h"
#include "gui/kit/Modifiers.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "platform/UserFolders.h"
#include "support/ScriptedPrompts.h"
#include "support/WaitWhile.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel_test;
namespace cmd = sorbel::cmd;

// Holds the files of one test in a folder of its own under the system's temporary folder. The
// destructor removes the folder with its contents, so paths handed out by the helpers are good
// only while this object lives.
struct Scratch
{
    // Finding an unused name does not make the folder. The member initialiser below picks the name
    // first, then this body creates it.
    Scratch() { root.createDirectory(); }
    ~Scratch() { root.deleteRecursively(); }
    // Names a path without creating anything, so it also serves for the missing-file case and for
    // files that an earlier call wrote.
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
    // Fills the file with zero bytes. The checks that use it depend on name and size, so the
    // content need not be real audio, MIDI or zip data.
    juce::File sized (const juce::String& name, size_t bytes) const
    {
        juce::MemoryBlock m (bytes, true);
        file (name).replaceWithData (m.getData(), m.getSize());
        return file (name);
    }
    // Replaces the content if the file exists. The preset test relies on this to change a file it
    // has already dropped once.
    juce::File text (const juce::String& name, const juce::String& content) const
    {
        file (name).replaceWithText (content);
        return file (name);
    }
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("drops", "", false);
};

juce::StringArray one (const juce::File& f) { return juce::StringArray (f.getFullPathName()); }

// Makes the editor see Shift as held for the life of this object. The source is global to the
// process, so the destructor must reset it or later checks would run with Shift down; keep
// instances in a small scope.
struct ShiftHeld
{
    ShiftHeld() { sorbel::gui::setModifierSource ([] { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); }); }
    ~ShiftHeld() { sorbel::gui::setModifierSource (nullptr); }
};

// The records the editor's own outbox holds now (before its next exchange takes them).
std::vector<COMMAND_POST*>& pendingOf (POST_COMMAND& box) { return *box.pending; }

// The path function fills two strings, and the second is not needed here. The folder lies outside
// Scratch, so whatever a test puts there it must delete itself.
juce::File presetsFolder()
{
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (path, unused);
    return juce::File (path);
}
}

// Calls the recognisers directly for their exact answers, and isInterestedInFileDrag for the
// combined yes or no. Refusal has a different value in each: -1 for an update, an empty text for a
// pack, a preset or a groove.
TEST (EditorDrops, RecognisersTakeOnlyTheirFiles)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    auto& ed = *open.shell;
    Scratch s;
    // The preset recogniser compares the start of a file with this title, so it is fixed here to
    // match the text written below. The copy takes 13 bytes with its terminator.
    std::strcpy (ed.product_title, "TOVEK Sorbel");

    using E = NIRDAudioProcessorEditor;
    // Audio is accepted by ending, in either case, and by size. The content is zeros, so nothing
    // is decoded while hovering. The upper limit lies between the 2,000,000 bytes taken here and
    // the 10,000,000 refused below.
    EXPECT_TRUE (ed.isInterestedInFileDrag (one (s.sized ("kick.WAV", 2'000'000))));
    EXPECT_FALSE (ed.isInterestedInFileDrag (one (s.sized ("empty.wav", 0))));
    EXPECT_FALSE (ed.isInterestedInFileDrag (one (s.sized ("big.wav", 10'000'000))));
    EXPECT_TRUE (ed.isInterestedInFileDrag (one (s.sized ("kick.aiff", 100))));

    // The answer is the number in the name. 100 and 200 have the right form but are refused as
    // versions; the last two names differ just in letter case, which counts here, unlike for
    // audio.
    EXPECT_EQ (E::is_TOVEK_Update (one (s.sized ("Sorbel_UPDATE_118.zip", 10))), 118);
    for (const char* name : { "Sorbel_UPDATE_100.zip", "Sorbel_UPDATE_200.zip", "Sorbel_UPDATE_118.ZIP", "sorbel_UPDATE_118.zip" })
    {
        EXPECT_EQ (E::is_TOVEK_Update (one (s.sized (name, 10))), -1) << name;
        EXPECT_FALSE (ed.isInterestedInFileDrag (one (s.file (name)))) << name;
    }

    // The pack name is what stands between "Sorbel_PACK_" and ".zip". The refused names give "X",
    // an empty text and "..", which as a folder name would mean the parent; the last fails on its
    // upper-case ending.
    EXPECT_EQ (E::is_TOVEK_Preset_Pack (one (s.sized ("Sorbel_PACK_Bass.zip", 10))), "Bass");
    for (const char* name : { "Sorbel_PACK_X.zip", "Sorbel_PACK_.zip", "Sorbel_PACK_...zip", "Sorbel_PACK_Bass.ZIP" })
        EXPECT_EQ (E::is_TOVEK_Preset_Pack (one (s.sized (name, 10))), "") << name;

    // The file opens with the editor's title followed by "_PRESET:", which marks it as this
    // product's. The other text has the same marker after a different title.
    const auto preset = s.text ("Lead X.txt", "TOVEK Sorbel_PRESET:QUJD:ENDLead X(D10)");
    const auto other = s.text ("notes.txt", "Some notes_PRESET: not ours");
    EXPECT_EQ (ed.is_TOVEK_Preset (one (preset)), "Lead X");
    EXPECT_EQ (ed.is_TOVEK_Preset (one (other)), "");
    EXPECT_FALSE (ed.isInterestedInFileDrag (one (other)));
    {
        // Shift lifts the title check: the same file that was refused two lines up is now taken,
        // and the answer is its name without ".txt". The block ends the override before the next
        // check.
        ShiftHeld shift;
        EXPECT_EQ (ed.is_TOVEK_Preset (one (other)), "notes");
    }
    // The title is right, so the upper-case ending is what causes the refusal.
    EXPECT_EQ (ed.is_TOVEK_Preset (one (s.text ("Lead.TXT", "TOVEK Sorbel_PRESET:x"))), "");

    // A groove is answered with its full path, not a flag.
    EXPECT_EQ (E::is_MIDI_Groove (one (s.sized ("groove.mid", 10))), s.file ("groove.mid").getFullPathName());
    EXPECT_EQ (E::is_MIDI_Groove (one (s.sized ("groove.MID", 10))), "");

    // Two files, a folder or a missing file: nothing.
    const juce::StringArray two { s.file ("groove.mid").getFullPathName(), preset.getFullPathName() };
    // Both files were recognised on their own above, so it is their number that is refused.
    EXPECT_FALSE (ed.isInterestedInFileDrag (two));
    EXPECT_FALSE (ed.isInterestedInFileDrag (juce::StringArray (s.root.getFullPathName())));
    EXPECT_FALSE (ed.isInterestedInFileDrag (juce::StringArray (s.file ("gone.mid").getFullPathName())));

    // Hovering shows the drop on the surface; leaving clears it.
    auto& drop = open.main().surface()->painter.drop;
    // The zip files named here and below were written by the checks above and must still exist,
    // since a missing file is not recognised.
    ed.fileDragEnter (one (s.file ("Sorbel_PACK_Bass.zip")), 0, 0);
    EXPECT_TRUE (drop.pack);
    EXPECT_EQ (drop.pack_text, "Bass");
    ed.fileDragExit (one (s.file ("Sorbel_PACK_Bass.zip")));
    EXPECT_FALSE (drop.pack);
    ed.fileDragEnter (one (s.file ("Sorbel_UPDATE_118.zip")), 0, 0);
    EXPECT_EQ (drop.update_version, 118);
    ed.fileDragExit (one (s.file ("Sorbel_UPDATE_118.zip")));
    // -1 is the "no update" value, the same one the recogniser returns.
    EXPECT_EQ (drop.update_version, -1);
}

// Follows one record from the drop through the outbox to the sent log, then tries damaged headers,
// the file chooser and the reload command. The outbox has to be read before a tick and the log
// after it, because timerCallback moves records from one to the other.
TEST (EditorDrops, KickAudioIsSentAsTheFirstPointThreeSecondsAtTheEngineRate)
{
    NIRDAudioProcessor p;
    prepare (p); // 48 kHz
    OpenEditor open (p);
    auto& ed = *open.shell;
    Scratch s;

    // The kick-sync panel shown (as kick edit on would show it): its prompts follow the drag.
    auto& surface = *open.main().surface();
    auto& panel = *surface.kick_sync_panel;
    surface.specials.kick_edit = 0;
    panel.setVisible (true);

    // 0.1 s at 44.1 kHz: 4800 samples at 48 kHz, then zeros up to n = 14400, in each half.
    const auto wav = writeWav (s.file ("kick.wav"), 44100.0, 0.1, 0.5f, 2);
    // Entering and leaving first shows that leaving clears the highlight. The second enter lights
    // it again, so that the drop itself has to clear it.
    ed.fileDragEnter (one (wav), 0, 0);
    EXPECT_TRUE (panel.kick_drop_highlight);
    EXPECT_FALSE (surface.painter.drop.pack || surface.painter.drop.preset || surface.painter.drop.groove);
    ed.fileDragExit (one (wav));
    EXPECT_FALSE (panel.kick_drop_highlight);
    ed.fileDragEnter (one (wav), 0, 0);
    ed.filesDropped (one (wav), 0, 0);
    EXPECT_FALSE (panel.kick_drop_highlight);
    EXPECT_TRUE (panel.kick_loaded_flash);
    auto& pending = pendingOf (ed);
    // One record after two enters, an exit and a drop: hovering posts nothing. The checks on r
    // must stay ahead of the tick below, which hands the record on.
    ASSERT_EQ (pending.size(), 1u);
    const auto& r = *pending.back();
    EXPECT_EQ (r.id, cmd::kick_reference);
    EXPECT_FALSE (r.sender_flag);
    // e is the sample count of one half: 0.3 s x 48000 = 14400.
    EXPECT_EQ (r.e, 14400);
    EXPECT_STREQ (r.text, wav.getFullPathName().toRawUTF8());
    // The payload is 2 x 14400 = 28800 floats, with the second half starting right after the first
    // rather than interleaved.
    const auto* f = static_cast<const float*> (r.payload);
    for (int half = 0; half < 2; ++half)
    {
        const float* h = f + half * 14400;
        // Samples 100 and 4700 lie inside the sounding part, clear of its ends at 0 and 4800. The
        // tolerance leaves room for the conversion from 44.1 to 48 kHz.
        EXPECT_NEAR (h[100], 0.5f, 0.01f);
        EXPECT_NEAR (h[4700], 0.5f, 0.01f);
        // Counting gives one message per half instead of up to 9600 separate failures.
        int nonZeroAfter = 0;
        for (int i = 4800; i < 14400; ++i)
            nonZeroAfter += h[i] != 0.0f ? 1 : 0;
        EXPECT_EQ (nonZeroAfter, 0) << "half " << half;
    }
    ed.timerCallback();
    ASSERT_EQ (RecordLog::count (open.log.sent, RecordLog::id (cmd::kick_reference)), 1);

    // A header that claims far more than the file holds costs no more than 0.3 s.
    const auto forged = writeWav (s.file ("forged.wav"), 48000.0, 1.0, 0.25f);
    // The header now claims 2147483632 bytes of audio. The record must still have 14400 samples
    // per half, so its size cannot follow the claim.
    patchWavDataSize (forged, 0x7ffffff0u);
    ed.filesDropped (one (forged), 0, 0);
    ASSERT_EQ (pendingOf (ed).size(), 1u);
    EXPECT_EQ (pendingOf (ed).back()->e, 14400);
    ed.timerCallback();

    // No rate, no channel, or no audio at all: nothing is sent.
    const auto noRate = writeWav (s.file ("norate.wav"), 48000.0, 0.1, 0.25f);
    // The samples stay as written; just the header field is changed, so the refusal comes from the
    // zero rate, and below from the zero channel count.
    patchWavRate (noRate, 0);
    const auto noChannel = writeWav (s.file ("nochannel.wav"), 48000.0, 0.1, 0.25f);
    patchWavChannels (noChannel, 0);
    // The successful drops raised this flag. It has to be lowered here, or the loop could not tell
    // that a bad file leaves it alone.
    panel.kick_loaded_flash = false;
    for (const auto& bad : { noRate, noChannel, s.text ("text.wav", "not audio at all") })
    {
        ed.filesDropped (one (bad), 0, 0);
        EXPECT_TRUE (pendingOf (ed).empty()) << bad.getFileName();
        EXPECT_FALSE (panel.kick_loaded_flash) << bad.getFileName();
    }

    // The chooser (5086): a file that cannot be read is said; 5087 reloads the kept path.
    ScriptedPrompts prompts;
    // The answers are used in order: the first chooser call gets the file without a rate, the
    // second the good one.
    prompts.file_answers = { juce::Array<juce::File> { noRate }, juce::Array<juce::File> { wav } };
    // The chooser answers through the message loop, where the editor's tick also sends what its
    // outbox holds: step it until the answer has been acted on, and count the references sent.
    const auto step = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); };
    // Adds the sent records to those still queued. A tick inside the message loop may move a
    // record between the two at any moment, and the sum does not change when it does.
    const auto kicks = [&] {
        int n = RecordLog::count (open.log.sent, RecordLog::id (cmd::kick_reference));
        for (auto* queued : pendingOf (ed))
            n += queued->id == cmd::kick_reference ? 1 : 0;
        return n;
    };
    // This is 2 here: the good file and the one with the forged size.
    const int before = kicks();
    ed.handleCommandMessage (sorbel::ui::load_kick_audio);
    // The chooser and the failure message are two prompts. Waiting for the second proves the bad
    // answer was acted on, so an unchanged count then means something.
    ASSERT_TRUE (waitWhile ([&] { return prompts.asked.size() < 2; }, step));
    EXPECT_EQ (kicks(), before);
    ASSERT_EQ (prompts.asked.size(), 2u);
    EXPECT_EQ (prompts.asked[0].title, "Load Kick Audio File");
    EXPECT_EQ (prompts.asked[1].kind, "message");
    ed.handleCommandMessage (sorbel::ui::load_kick_audio);
    // Success is seen by the count itself, so the wait ends as soon as a new reference is queued
    // or sent.
    ASSERT_TRUE (waitWhile ([&] { return kicks() == before; }, step));
    ed.timerCallback();
    EXPECT_EQ (RecordLog::last (open.log.sent, RecordLog::id (cmd::kick_reference))->e, 14400);

    // The kept path is set by hand. No message loop runs between the command and the check, so the
    // reload must read the file and post within the call.
    open.main().kick_file_path = noRate.getFullPathName();
    ed.handleCommandMessage (sorbel::ui::reload_kick_audio);
    EXPECT_TRUE (pendingOf (ed).empty());
    open.main().kick_file_path = wav.getFullPathName();
    ed.handleCommandMessage (sorbel::ui::reload_kick_audio);
    EXPECT_EQ (pendingOf (ed).size(), 1u);
    ed.timerCallback();
}

// Goes through a first copy, a cancelled replacement, a confirmed one and an oversized file, all
// with the same pack shown. Each step builds on what the previous one left in the folder and in
// the log.
TEST (EditorDrops, APresetIsCopiedIntoTheShownPackAndLoaded)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    auto& ed = *open.shell;
    auto& bar = *open.main().top_bar();
    Scratch s;
    ScriptedPrompts prompts;
    // This folder is not inside Scratch, so the test deletes it at its end.
    const auto packFolder = presetsFolder().getChildFile ("MyPack");
    packFolder.createDirectory();
    // Sets the bar as if "MyPack" were the section shown; that is where the drop must put its
    // copy.
    bar.preset_bar.section_is_pack = true;
    bar.preset_bar.section_name = "MyPack";
    bar.preset_bar.pending_selection = false;

    // Uses the editor's own title, so the file is recognised whatever that title is.
    const auto title = juce::String (ed.product_title);
    const auto dropped = s.text ("Lead X.txt", title + "_PRESET:QUJD:ENDLead X(D10)");
    ed.filesDropped (one (dropped), 0, 0);
    ed.timerCallback();

    const auto copy = packFolder.getChildFile ("Lead X.txt");
    EXPECT_EQ (copy.loadFileAsString(), dropped.loadFileAsString());
    const auto* load = RecordLog::first (open.log.sent, RecordLog::id (cmd::load_preset));
    const auto* name = RecordLog::first (open.log.sent, RecordLog::id (cmd::preset_bar_text));
    ASSERT_NE (load, nullptr);
    ASSERT_NE (name, nullptr);
    // The path loaded is that of the copy in the pack, not of the file that was dropped.
    EXPECT_EQ (load->text, copy.getFullPathName().toStdString());
    EXPECT_EQ (name->text, "MyPack/Lead X");
    // The load has to go out before the text for the bar.
    EXPECT_LT (RecordLog::position (open.log.sent, RecordLog::id (cmd::load_preset)),
               RecordLog::position (open.log.sent, RecordLog::id (cmd::preset_bar_text)));
    EXPECT_TRUE (bar.preset_bar.entries.joinIntoString ("|").contains ("MyPack/Lead X"));

    // The same name again asks first; cancelled, the preset in the folder stays as it was.
    open.log.sent.clear();
    // Rewrites the same file that dropped points to. From here the source holds OTHER and the copy
    // QUJD, which tells the two apart.
    s.text ("Lead X.txt", title + "_PRESET:OTHER:ENDLead X(D10)");
    // 0 cancels the question and 1 confirms it.
    prompts.ok_answers = { 0 };
    ed.filesDropped (one (dropped), 0, 0);
    // The answer comes through the message loop, and the tick then sends what it posted. Both must
    // run before the log is checked, or a load that was wrongly posted would go unnoticed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ed.timerCallback();
    ASSERT_FALSE (prompts.asked.empty());
    EXPECT_EQ (prompts.asked.back().title, "Replace Preset ?");
    EXPECT_TRUE (copy.loadFileAsString().contains ("QUJD"));
    EXPECT_EQ (RecordLog::count (open.log.sent, RecordLog::id (cmd::load_preset)), 0);

    // Confirmed, the dropped file replaces it and is loaded.
    prompts.ok_answers = { 1 };
    ed.filesDropped (one (dropped), 0, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ed.timerCallback();
    EXPECT_TRUE (copy.loadFileAsString().contains ("OTHER"));
    // The count was 0 after the cancelled drop, so this one load belongs to the confirmed drop.
    EXPECT_EQ (RecordLog::count (open.log.sent, RecordLog::id (cmd::load_preset)), 1);

    // A file far bigger than any preset is not copied.
    const auto huge = s.text ("Huge.txt", title + "_PRESET:" + juce::String::repeatedString ("0", 17 * 1024 * 1024));
    // The title is right, so it is the size that is refused: the filler alone is 17 x 1024 x 1024
    // = 17825792 characters.
    ed.filesDropped (one (huge), 0, 0);
    EXPECT_EQ (prompts.asked.back().title, "Could not copy & load Preset");
    EXPECT_FALSE (packFolder.getChildFile ("Huge.txt").exists());
    packFolder.deleteRecursively();
}

// Checks that the two surface settings travel with the path: groove_base 4 arrives as e,
// keep_retime_rate as f = 1.
TEST (EditorDrops, AGrooveIsImportedWithTheSurfaceBaseAndLocked)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    auto& surface = *open.main().surface();
    Scratch s;
    surface.groove_base = 4;
    surface.keep_retime_rate = true;
    // These 100 zero bytes are no valid MIDI file. The record is sent all the same, so the editor
    // passes the path on without reading the groove.
    const auto groove = s.sized ("groove.mid", 100);
    open.shell->fileDragEnter (one (groove), 0, 0);
    EXPECT_TRUE (surface.painter.drop.groove);

    open.shell->filesDropped (one (groove), 0, 0);
    open.shell->timerCallback();

    EXPECT_FALSE (surface.painter.drop.groove); // cleared before acting
    const auto* r = RecordLog::first (open.log.sent, RecordLog::id (cmd::import_groove_and_lock));
    ASSERT_NE (r, nullptr);
    EXPECT_TRUE (r->sender);
    EXPECT_EQ (r->e, 4);
    EXPECT_EQ (r->f, 1);
    EXPECT_EQ (r->text, groove.getFullPathName().toStdString());
    EXPECT_TRUE (surface.groove_lock_on_load);
}

// Drops the same archive name again and again with new content. The results are checked right
// after filesDropped, with no tick or message loop between, so unpacking and the box must happen
// within that call.
TEST (EditorDrops, AnUpdateUnpacksIntoUpdatesAndShowsItsReadMe)
{
    NIRDAudioProcessor p;
    prepare (p);
    OpenEditor open (p);
    Scratch s;
    ScriptedPrompts prompts;
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Updates (path, unused);
    const juce::File updates (path);

    const auto archive = writeArchive (s.file ("Sorbel_UPDATE_118.zip"),
                                       { { "Presets/New.txt", "new" }, { "Sorbel_UPDATE_118_ReadMe.txt", "Fixes." } });
    open.shell->filesDropped (one (archive), 0, 0);
    EXPECT_EQ (updates.getChildFile ("Presets/New.txt").loadFileAsString(), "new");
    // The read-me supplies the text of the box and is not written to the folder.
    EXPECT_FALSE (updates.getChildFile ("Sorbel_UPDATE_118_ReadMe.txt").exists());
    ASSERT_FALSE (prompts.asked.empty());
    EXPECT_EQ (prompts.asked.back().title, "New update Successfully installed");
    EXPECT_EQ (prompts.asked.back().text, "Fixes.\n\nPlease save and reload your project to apply changes.\n\n");
    // Without a read-me the box says nothing more; an empty one still asks for the reload.
    for (const auto& [entries, text] : { std::pair { std::vector<ArchiveEntry> { { "Presets/New.txt", "newer" } }, "" },
                                         std::pair { std::vector<ArchiveEntry> { { "Sorbel_UPDATE_118_ReadMe.txt", "" } },
                                                     "\n\nPlease save and reload your project to apply changes.\n\n" } })
    {
        // Writes over the same path, so the name still carries version 118 and is still
        // recognised.
        writeArchive (archive, entries);
        open.shell->filesDropped (one (archive), 0, 0);
        EXPECT_EQ (prompts.asked.back().title, "New update Successfully installed");
        EXPECT_EQ (prompts.asked.back().text, text);
    }
    // The last round had just a read-me, yet the file from the round before is still there: an
    // update is laid over the folder without clearing it.
    EXPECT_EQ (updates.getChildFile ("Presets/New.txt").loadFileAsString(), "newer");

    // An entry leading out of "Updates", a damaged entry: nothing lands, the failure is shown.
    const auto outside = updates.getParentDirectory().getChildFile ("escaped.txt");
    // Good.txt comes first in both sets. Its absence afterwards shows that a bad later entry
    // leaves no part of the archive behind.
    for (const auto& entries : { std::vector<ArchiveEntry> { { "Good.txt", "good" }, { "../escaped.txt", "x" } },
                                 std::vector<ArchiveEntry> { { "Good.txt", "good" }, { "Bad.txt", "damaged", 0 } } })
    {
        writeArchive (archive, entries);
        damageContent (archive, "damaged");
        open.shell->filesDropped (one (archive), 0, 0);
        EXPECT_FALSE (updates.getChildFile ("Good.txt").exists());
        EXPECT_FALSE (outside.exists());
        EXPECT_EQ (prompts.asked.back().title, "Couldn't Install update");
    }
    updates.deleteRecursively();
}
