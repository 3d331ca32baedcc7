// Files dropped on the editor window and the kick reference. A hovering file shows on the surface
// what its drop would do (or, for kick audio, the kick-sync panel's prompt); the drop clears that
// first and then installs, copies or loads the file. Everything here runs on the message thread.
#include "gui/PluginEditor.h"
#include "gui/kit/KickAudio.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UpdateArchive.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/surface/NIRD_KICK_SYNC.h"
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/topbar/PresetFileText.h"
#include "engine/chain/ChainPresetText.h"
#include "messages/CommandIds.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{
namespace cmd = sorbel::cmd;
using sorbel::gui::Prompts;

// The English text is the lookup key and is shown itself when no translation exists. Changing a
// literal, even its line breaks, loses its translation.
juce::String tr (const char* text) { return juce::translate (text); }

// The one file of a list of exactly one existing file that is no folder.
std::optional<juce::File> singleFile (const juce::StringArray& files)
{
    // The path is tested before the File is built, because juce::File expects an absolute path and
    // asserts in debug builds on others.
    if (files.size() != 1 || ! juce::File::isAbsolutePath (files[0]))
        return std::nullopt;
    const juce::File file (files[0]);
    if (! file.existsAsFile())
        return std::nullopt;
    return file;
}

// A path the engine takes in a 512-byte text: a longer one, cut, would name another file.
bool fitsCommandText (const juce::String& path) { return path.getNumBytesAsUTF8() < (size_t) sorbel::kCommandTextBytes; }

// Only so much of a file is read to see whether it is a preset.
constexpr int kPresetHeaderBytes = 256;

// The kinds that recognise can report. Kick audio is not among them; isKickDrop tests for it
// separately, as it goes to the kick-sync panel instead of the drop overlay.
enum class Drop
{
    none,
    update,
    pack,
    preset,
    groove
};

// `version` is set only for an update and is -1 otherwise. `text` holds the pack name, the preset
// name or the groove's full path, depending on `kind`, and is empty for an update.
struct Recognised
{
    Drop kind = Drop::none;
    int version = -1;
    juce::String text;
};

// The first recogniser that accepts the file wins, so a name that fits both an update and a pack
// counts as an update. The texts need at least two characters: "a.txt" yields the preset name "a"
// and is not taken.
Recognised recognise (const NIRDAudioProcessorEditor& editor, const juce::StringArray& files)
{
    if (const int v = NIRDAudioProcessorEditor::is_TOVEK_Update (files); v != -1)
        return { Drop::update, v, {} };
    if (auto pack = NIRDAudioProcessorEditor::is_TOVEK_Preset_Pack (files); pack.length() >= 2)
        return { Drop::pack, -1, pack };
    if (auto preset = editor.is_TOVEK_Preset (files); preset.length() >= 2)
        return { Drop::preset, -1, preset };
    if (auto groove = NIRDAudioProcessorEditor::is_MIDI_Groove (files); groove.length() >= 2)
        return { Drop::groove, -1, groove };
    return {};
}

// The drag and drop handlers ask this before recognise, so a file accepted as kick audio never
// reaches the other kinds.
bool isKickDrop (const juce::StringArray& files)
{
    const auto file = singleFile (files);
    return file.has_value() && sorbel::gui::kick::is_audio_file_ok_for_kick (*file);
}
}

// ---- recognisers

int NIRDAudioProcessorEditor::is_TOVEK_Update (const juce::StringArray& files)
{
    const auto file = singleFile (files);
    if (! file.has_value())
        return -1;
    const juce::String prefix = "Sorbel_UPDATE_";
    const auto name = file->getFileName();
    if (! name.startsWith (prefix) || ! name.endsWith (".zip"))
        return -1;
    // getIntValue reads the leading digits and stops at the first other character:
    // "Sorbel_UPDATE_123.zip" leaves "123.zip" and gives 123. A name without digits there gives 0,
    // which the range below refuses.
    const int n = name.substring (prefix.length()).getIntValue();
    // Both bounds are excluded, so versions 101 to 199 count and 100 and 200 do not.
    return n > 100 && n < 200 ? n : -1;
}

juce::String NIRDAudioProcessorEditor::is_TOVEK_Preset_Pack (const juce::StringArray& files)
{
    const auto file = singleFile (files);
    if (! file.has_value())
        return {};
    // Only the file name decides here; the archive is not opened.
    return sorbel::gui::packNameOf (file->getFileName());
}

juce::String NIRDAudioProcessorEditor::is_TOVEK_Preset (const juce::StringArray& files) const
{
    const auto file = singleFile (files);
    if (! file.has_value() || ! file->getFileName().endsWith (".txt"))
        return {};
    // With Shift held, the header is not read and any single .txt file counts as a preset. The key
    // is looked at anew on each call, so its state at the drop decides, not the one when the drag
    // began.
    if (! sorbel::gui::currentModifiers().isShiftDown())
    {
        juce::FileInputStream in (*file);
        if (! in.openedOk())
            return {};
        juce::MemoryBlock head;
        in.readIntoMemoryBlock (head, kPresetHeaderBytes);
        const auto text = head.toString();
        // The text before the first "_PRESET:" must equal the product title exactly. A marker that
        // does not lie wholly within the bytes read is not found, and the file is refused.
        const int end = text.indexOf ("_PRESET:");
        if (end < 0 || text.substring (0, end) != juce::String::fromUTF8 (product_title, (int) strnlen (product_title, sizeof (product_title))))
            return {};
    }
    // Only the last ".txt" is cut off, so "Lead.v2.txt" gives "Lead.v2".
    return file->getFileName().upToLastOccurrenceOf (".txt", false, false);
}

juce::String NIRDAudioProcessorEditor::is_MIDI_Groove (const juce::StringArray& files)
{
    const auto file = singleFile (files);
    // Returns the full path rather than a display name, because the import command needs it. The
    // comparison is case-sensitive: ".MID" does not match.
    return file.has_value() && file->getFileName().endsWith (".mid") ? file->getFullPathName() : juce::String();
}

// ---- kick reference

bool NIRDAudioProcessorEditor::send_kick_reference (const juce::File& file)
{
    if (processor == nullptr)
        return false;
    // The same rate serves the resampling and the reference built from it, so it is read once.
    const double rate = processor->sample_rate;
    juce::AudioBuffer<float> left, right;
    if (! fitsCommandText (file.getFullPathName())
        || ! sorbel::gui::kick::loadAndResampleToDualMonoBuffers (file, rate, left, right))
        return false;
    const auto samples = sorbel::gui::kick::referenceSamples (rate, left, right);
    // The message carries half the number of floats as its length while the payload holds them
    // all: 9600 floats are sent with n = 4800.
    const int n = (int) samples.size() / 2;
    // At least one float is requested because malloc may return null for zero bytes, which would
    // look like a lack of memory. The block is not freed here after the post, as it travels with
    // the message; memory from malloc has to be released with free.
    auto* payload = static_cast<float*> (std::malloc (juce::jmax<size_t> (1, samples.size()) * sizeof (float)));
    if (payload == nullptr)
        return false;
    std::memcpy (payload, samples.data(), samples.size() * sizeof (float));
    ___POST (false, cmd::kick_reference, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, n, 0, 0, payload,
             sorbel::makeCommandText (file.getFullPathName().toRawUTF8()));
    return true;
}

// The drag shows the panel with the highlight, a leaving drag clears both flags, and a loaded kick
// sets the flash. Passing false for `showPanel` does not hide a panel that is already open; it
// only leaves its visibility alone.
void NIRDAudioProcessorEditor::set_kick_prompts (bool showPanel, bool dropHighlight, bool loadedFlash)
{
    auto* surface = main != nullptr ? main->surface() : nullptr;
    if (surface == nullptr || surface->kick_sync_panel == nullptr || surface->specials.kick_edit < 0)
        return;
    auto& panel = *surface->kick_sync_panel;
    // The panel is opened through its parameter, and only when hidden, so an open panel causes no
    // needless parameter change.
    if (showPanel && ! panel.isVisible())
        surface->_____Set_Parameter_from_GUI (false, true, surface->specials.kick_edit, 3, 1.0f);
    panel.kick_drop_highlight = dropHighlight;
    panel.kick_loaded_flash = loadedFlash;
    panel.repaint();
}

void NIRDAudioProcessorEditor::load_kick_from_chooser()
{
    // The chooser may answer after the editor has been closed; the safe pointer then reads as null
    // and the callback does nothing.
    juce::Component::SafePointer<NIRDAudioProcessorEditor> self (this);
    Prompts::current().chooseFiles (
        tr ("Load Kick Audio File"), juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.wav;*.aif;*.aiff",
        false, [self] (const juce::Array<juce::File>& files) {
            // A cancelled chooser gives an empty list and ends silently here. The file is tested
            // again because the wildcard only filters what the dialog offers.
            if (self == nullptr || files.size() != 1 || ! sorbel::gui::kick::is_audio_file_ok_for_kick (files[0]))
                return;
            if (self->send_kick_reference (files[0]))
                self->set_kick_prompts (false, false, true);
            else
                Prompts::current().showMessage (tr ("Load Kick Audio File"),
                                                tr ("This audio file could not be read as a kick:\n\n") + files[0].getFullPathName());
        });
}

// ---- drag and drop

bool NIRDAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // This runs the same tests as the drop itself, so for a .txt file without Shift the start of
    // the file is read during the drag.
    return isKickDrop (files) || recognise (*this, files).kind != Drop::none;
}

void NIRDAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (isKickDrop (files))
    {
        set_kick_prompts (true, true, false);
        return;
    }
    const auto found = recognise (*this, files);
    auto* surface = main != nullptr ? main->surface() : nullptr;
    if (found.kind == Drop::none || surface == nullptr)
        return;
    auto& drop = surface->painter.drop;
    switch (found.kind)
    {
        case Drop::update: drop.update_version = found.version; break;
        case Drop::pack: drop.pack = true; drop.pack_text = found.text; break;
        case Drop::preset: drop.preset = true; drop.preset_text = found.text; break;
        case Drop::groove: drop.groove = true; drop.groove_path = found.text; break;
        // Already returned above; the case is listed so that the switch names each kind.
        case Drop::none: break;
    }
    surface->repaint();
}

void NIRDAudioProcessorEditor::clear_drop_overlays()
{
    auto* surface = main != nullptr ? main->surface() : nullptr;
    if (surface == nullptr)
        return;
    auto& drop = surface->painter.drop;
    // -1 is the same "no update" value that is_TOVEK_Update returns. Every kind is reset whatever
    // was shown, so the caller need not know which overlay was up.
    drop.update_version = -1;
    drop.pack = drop.preset = drop.groove = false;
    drop.pack_text.clear();
    drop.preset_text.clear();
    drop.groove_path.clear();
    surface->repaint();
}

void NIRDAudioProcessorEditor::fileDragExit (const juce::StringArray& files)
{
    // Only the flags are cleared; a panel that the drag opened stays open.
    if (isKickDrop (files))
        set_kick_prompts (false, false, false);
    else
        clear_drop_overlays();
}

void NIRDAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (isKickDrop (files))
    {
        // A file that cannot be read sends nothing; the panel keeps asking for a kick.
        if (send_kick_reference (juce::File (files[0])))
            set_kick_prompts (true, false, true);
        return;
    }
    // install_update aside, the handlers below use `main` without testing it, so this check has to
    // come before them.
    if (main == nullptr)
        return;
    // Clearing comes before the file is recognised again, so the overlay also goes when the drop
    // is no longer accepted, for instance because Shift was released after the drag began.
    clear_drop_overlays();
    const auto found = recognise (*this, files);
    switch (found.kind)
    {
        // recognise has accepted the list, so it holds exactly one file and files[0] is valid.
        case Drop::update: install_update (juce::File (files[0])); break;
        case Drop::pack:
            if (auto* bar = main->top_bar())
                bar->import_PRESET_Pack (files[0]);
            break;
        case Drop::preset: copy_dropped_preset (juce::File (files[0])); break;
        case Drop::groove: import_dropped_groove (found.text); break;
        case Drop::none: break;
    }
}

// ---- what a drop does

void NIRDAudioProcessorEditor::install_update (const juce::File& archive)
{
    // The folder lookup fills two strings; only the first is needed.
    juce::String path, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Updates (path, unused);
    // What the processor reads of the folder at start is its own business; here it is unpacked.
    const auto installed = sorbel::gui::updates::install (archive, juce::File (path));
    if (! installed.ok)
    {
        Prompts::current().showMessage (tr ("Couldn't Install update"),
                                        tr ("Update couldn't be Installed (could not write file), Please check your permissions."));
        return;
    }
    const auto message = installed.has_read_me
                             ? installed.read_me + tr ("\n\nPlease save and reload your project to apply changes.\n\n")
                             : juce::String();
    Prompts::current().showMessage (tr ("New update Successfully installed"), message);
}

// Copies the file into the presets folder, under the open pack if there is one, and then loads the
// copy. An existing preset is replaced only after the user agrees.
void NIRDAudioProcessorEditor::copy_dropped_preset (const juce::File& file)
{
    auto* bar = main->top_bar();
    if (bar == nullptr)
        return;
    auto& selector = bar->preset_bar;
    const auto name = file.getFileNameWithoutExtension();
    const auto section = selector.get_preset_section();
    const bool inPack = selector.section_is_pack && section.isNotEmpty();
    // With section "Bass" open as a pack, "Growl.txt" becomes "Bass/Growl"; otherwise it is
    // "Growl". The same string yields the target path, the selection and the bar text, so the
    // three agree.
    const auto display = inPack ? section + "/" + name : name;
    const auto target = sorbel::gui::preset_text::presetFileFor (bar->presets_folder, display);

    auto fail = [] {
        Prompts::current().showMessage (tr ("Could not copy & load Preset"), tr ("Could not copy & load Preset."));
    };
    // A preset is small: a file over the bound, or one whose copy would not fit the engine's path
    // text, is not copied.
    if (file.getSize() > sorbel::preset::kMaxTextBytes || ! fitsCommandText (target.getFullPathName()))
    {
        fail();
        return;
    }

    juce::Component::SafePointer<NIRDAudioProcessorEditor> self (this);
    // The values are captured by copy, since the answer to the replace question may come after
    // this function has returned.
    auto copyAndLoad = [self, file, target, display, fail] {
        if (self == nullptr || self->main == nullptr || self->main->top_bar() == nullptr)
            return;
        auto& topBar = *self->main->top_bar();
        // The copy replaces a file of the same name only once it is whole.
        const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp");
        // The tests run left to right and stop at the first failure: no copy is tried without the
        // folder, and the target is not touched until the temporary file is complete. That file
        // lies beside the target, so it can take its place within one folder.
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory() || ! file.copyFileTo (temp)
            || ! temp.replaceFileIn (target))
        {
            // Removes what a failed copy or replacement left behind; if no temporary file was
            // made, there is nothing to delete.
            temp.deleteFile();
            fail();
            return;
        }
        topBar.___POST (true, cmd::load_preset, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                        sorbel::makeCommandText (target.getFullPathName().toRawUTF8()));
        topBar.resave_cache_when_changing_rank (target.getFullPathName());
        // The list is rebuilt before the selection is set by name, so that a newly copied preset
        // can be found in it.
        topBar.refresh_preset_list (nullptr);
        topBar.preset_bar.set_current_selection_from_preset_name (display);
        topBar.___POST (true, cmd::preset_bar_text, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                        sorbel::makeCommandText (display.toRawUTF8()));
    };
    if (! target.existsAsFile())
    {
        copyAndLoad();
        return;
    }
    Prompts::current().askOkCancel (tr ("Replace Preset ?"),
                                    name + tr (" already exists.\n\nPress 'OK' to overwrite this preset ?"),
                                    [copyAndLoad] (bool ok) {
                                        // Cancelling leaves the existing preset as it is, and
                                        // nothing is loaded.
                                        if (ok)
                                            copyAndLoad();
                                    });
}

void NIRDAudioProcessorEditor::import_dropped_groove (const juce::String& path)
{
    auto* surface = main->surface();
    if (surface == nullptr)
        return;
    if (! fitsCommandText (path))
    {
        Prompts::current().showMessage (tr ("Import MIDI Groove"), tr ("The file's path is too long to import:") + "\n" + path);
        return;
    }
    // The groove base and the keep-rate choice are read from the surface now and sent with the
    // path, so later changes there do not alter this import.
    main->___POST (true, cmd::import_groove_and_lock, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, surface->groove_base,
                   surface->keep_retime_rate ? 1 : 0, 0, nullptr, sorbel::makeCommandText (path.toRawUTF8()));
    surface->groove_lock_on_load = true;
    // A negative index means there is no groove parameter to mark.
    if (surface->specials.groove >= 0)
        surface->mark_dirty (surface->specials.groove);
    surface->repaint();
}
