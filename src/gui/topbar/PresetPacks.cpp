// The favourites exported as a preset pack and a pack installed into the presets folder. Files are
// never removed before their replacement is written whole, and an archive changes nothing in the
// presets folder until every entry has been read and checked.
#include "gui/topbar/PresetPacks.h"
#include "engine/chain/ChainPresetText.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/SafeZip.h"
#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "gui/topbar/PresetFileText.h"

namespace sorbel::gui::packs
{
namespace
{
// The punctuation a pack name keeps; "/", ":", "*", "?" and '"' are refused before filtering.
constexpr const char* kAllowedPunctuation = " ,;+=-()_&'$%#";
}

// An empty file gives an empty string, not nullopt; callers treat nullopt as a failure and stop.
std::optional<juce::String> readPresetText (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > sorbel::preset::kMaxTextBytes)
        return std::nullopt;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    auto text = in.readEntireStreamAsString();
    // A read that breaks off midway still leaves some text. Without this check the callers would
    // write the shortened text back over the preset.
    if (in.getStatus().failed())
        return std::nullopt;
    return text;
}

juce::String afterLastSlash (const juce::String& s) { return s.containsChar ('/') ? s.fromLastOccurrenceOf ("/", false, false) : s; }

// Characters outside the set are dropped, not replaced: "Bass/Lead 2!" becomes "BassLead 2".
juce::String filterPackName (const juce::String& typed)
{
    juce::String kept;
    for (auto p = typed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || juce::String (kAllowedPunctuation).containsChar (c))
            kept << juce::String::charToString (c);
    }
    return kept;
}

// Has to be given the text as typed. After filterPackName these characters are gone and "a/b"
// would pass as "ab".
bool holdsRefusedCharacter (const juce::String& typed) { return typed.containsAnyOf ("/\\:*?\""); }

bool isUsablePackName (const juce::String& name)
{
    // Removing the dots first catches ".", ".." and ". ." alike, while a name such as "Vol. 2"
    // passes.
    if (name.trim().isEmpty() || name.removeCharacters (".").trim().isEmpty() || name.containsAnyOf ("/\\:"))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

// With name "Deep" and prefix "Dub", "x:ENDOld/Deep(B111)" becomes "x:ENDDub/Deep(B001)". Applying
// it again with the same name and prefix changes nothing, which lets the export run it twice over
// the same file.
juce::String packTrailerText (const juce::String& text, const juce::String& name, const juce::String& prefix)
{
    const int end = text.lastIndexOf (":END");
    const auto head = end >= 0 ? text.substring (0, end + 4) : juce::String();
    const auto tail = end >= 0 ? text.substring (end + 4) : text;
    const auto rank = tail.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
    juce::String newRank;
    if (rank.isNotEmpty())
    {
        // Keeps the category letter and sets the next two digits to 0. A fourth character is
        // carried over; "B11" simply becomes "B00". An empty rank stays empty and gives "()".
        newRank << rank.substring (0, 1) << "00";
        if (rank.length() >= 4)
            newRank << rank.substring (3, 4);
    }
    return head + prefix + "/" + name + "(" + newRank + ")";
}

// The name in the trailer comes from the source's file name, not from its old trailer. The source
// is deleted after the target has been written, so a failure leaves it in place.
bool Move_Change_TAGS_remove_User_And_Set_Prefix (const juce::File& source, const juce::File& target, const juce::String& prefix)
{
    if (! source.existsAsFile())
        return false;
    const auto text = readPresetText (source);
    if (! text.has_value())
        return false;
    if (! sorbel::preset::replace_file_with_text (target, packTrailerText (*text, source.getFileNameWithoutExtension(), prefix)))
        return false;
    // Source and target may be the same file, as in the export's second pass; deleting it then
    // would lose the preset just written. Case is ignored because many file systems treat such
    // paths as one file.
    if (! target.getFullPathName().equalsIgnoreCase (source.getFullPathName()))
        source.deleteFile();
    return true;
}
}

namespace
{
namespace packs = sorbel::gui::packs;
using sorbel::gui::Prompts;

juce::String tr (const char* text) { return juce::translate (text); }

// Groups the archive faults into the codes shown to the user; 0 means success and lets the import
// go on.
int errorOf (sorbel::gui::zip::Fault fault)
{
    using F = sorbel::gui::zip::Fault;
    switch (fault)
    {
        case F::not_an_archive: case F::unsafe_name: case F::link: return packs::kNoEntry;
        case F::too_many_entries: case F::too_big: case F::damaged: return packs::kUnreadable;
        case F::write_failed: return packs::kNotWritten;
        case F::none: break;
    }
    return 0;
}

void showExtractionError (const juce::File& packFolder, int error)
{
    Prompts::current().showMessage (
        tr ("Something went wrong when extracting."),
        tr ("Extraction went wrong when trying to unzip to: \n\n") + packFolder.getFullPathName() + "/"
            + tr ("\n\nPlease check the PACK file, maybe download it again. If it still fails, write to "
                  "support@tovek.audio for further help.")
            + "\n\nError Code:" + juce::String (error));
}
}

void NIRD_GUI_PRESET::import_PRESET_Pack (const juce::String& path)
{
    const juce::File file (path);
    if (! juce::File::isAbsolutePath (path) || ! file.existsAsFile())
        return;
    const auto name = file.getFileNameWithoutExtension();
    auto& prompts = Prompts::current();
    if (! name.containsIgnoreCase (packs::kPrefix))
    {
        prompts.showMessage (tr ("Not a Preset PACK"),
                             tr ("This file is not a Preset PACK. \n\nPlease choose another file.\n\n\nNote : file name should start with \n")
                                 + "\"" + packs::kPrefix + "\".");
        return;
    }
    const auto pack = name.replace (packs::kPrefix, "");
    // The pack name becomes a folder of the presets folder: ".." or a separator would put the
    // presets somewhere else.
    if (! packs::isUsablePackName (pack))
    {
        prompts.showMessage (tr ("Not a Preset PACK"),
                             tr ("This PACK's name can't be used as a folder name:\n\n") + "\"" + pack + "\"");
        return;
    }
    const auto packFolder = presets_folder.getChildFile (pack);

    // Read into a hidden folder beside the presets folder (the cache would list hidden files
    // inside it), and move in only what was read whole.
    const auto staging = sorbel::gui::zip::makeStagingFolder (presets_folder.getParentDirectory(), "pack");
    // Gives the file name an entry gets in the pack folder, or an empty string for one that is not
    // a preset. Folders are flattened: "Dub/Deep.txt" gives "Deep.txt", while
    // "__MACOSX/Dub/._Deep.txt" gives an empty string, since macOS stores file attributes under
    // such names.
    auto place = [] (const juce::String& entry) -> juce::String {
        if (! entry.endsWithIgnoreCase (".txt") || entry.containsIgnoreCase ("__MACOSX"))
            return {};
        const auto fileName = entry.fromLastOccurrenceOf ("/", false, false);
        return fileName.startsWith ("._") ? juce::String() : fileName;
    };
    sorbel::gui::zip::Limits limits;
    // The same limit as in readPresetText, so an installed preset is not too large to be read
    // later.
    limits.entry_bytes = sorbel::preset::kMaxTextBytes;
    auto result = sorbel::gui::zip::extract (file, staging, place, limits);
    // From here each step runs only while error is 0, so the first failing step decides the
    // reported code.
    int error = errorOf (result.fault);
    // One empty preset rejects the whole pack, before the pack folder is created.
    if (error == 0)
        for (const auto& staged : result.written)
            if (staging.getChildFile (staged).getSize() == 0)
                error = packs::kUnreadable;
    // An existing folder is used as it is, so importing a pack again adds to it.
    if (error == 0 && ! packFolder.isDirectory() && ! packFolder.createDirectory())
        error = packs::kNoFolder;
    if (error == 0 && ! sorbel::gui::zip::moveInto (staging, result.written, packFolder))
        error = packs::kNotWritten;
    // Runs on success and failure alike, before any message is shown, so no staging folder is left
    // behind.
    staging.deleteRecursively();
    if (error != 0)
    {
        showExtractionError (packFolder, error);
        return;
    }

    // Rebuilt before the list is refreshed, so the cache already holds the new files by then.
    cache.rebuildCacheFromDisk();
    prompts.showMessage (pack + tr (" PACK added !"),
                         juce::String (result.taken) + tr (" presets added to ") + packs::kProduct + ".");
    refresh_preset_list (nullptr);
}

// Works in two passes: first the favourites' ranks are rewritten where they are and their keys
// collected, then the files are moved into the pack folder. After that the whole folder is
// retagged and archived. A file that can't be read or written ends the export at that point;
// changes made up to then stay.
void NIRD_GUI_PRESET::Export_favorite_as_Pack()
{
    auto& prompts = Prompts::current();
    const auto title = tr ("Set PACK Name...");
    auto message = tr ("Please enter a name for PACK.");
    juce::String pack;
    for (;;)
    {
        const auto typed = prompts.askTextNow (title, message, tr ("PACK NAME"), tr ("Name Pack Here"));
        // Cancelling leaves before anything has been changed.
        if (! typed.has_value())
            return;
        pack = packs::filterPackName (*typed).trim();
        // An empty name would make the presets folder itself the pack; a separator would put it
        // elsewhere. Ask again.
        if (! packs::holdsRefusedCharacter (*typed) && packs::isUsablePackName (pack))
            break;
        message = tr ("Please enter a name for PACK.") + "\n\n" + tr ("A PACK name can't be empty or hold / \\ : * ? \"");
    }
    const auto base = juce::String (packs::kPrefix) + pack;
    const auto packFolder = presets_folder.getChildFile (pack);
    // JUCE reports success for a folder that exists, so exporting under a known pack name extends
    // that pack.
    if (! packFolder.createDirectory())
    {
        prompts.showMessage (tr ("Cant create folder for pack"), tr ("Cant create folder for pack"));
        return;
    }

    auto stopWith = [&prompts] (const juce::File& file) {
        prompts.showMessage (tr ("Export Favorite as Pack"),
                             tr ("The PACK was not made: this preset could not be read or written:\n\n") + file.getFullPathName());
    };

    // The favourites lose their favourite digit, in the bar and in their files.
    juce::StringArray keys;
    for (int i = 0; i < preset_bar.entries.size(); ++i)
    {
        // A copy is passed to check_if_tagged; the bar's own entry is left for
        // set_is_favorite_and_kind to change.
        auto text = preset_bar.entries[i];
        if (! NIRD_SG_SELECTOR::check_if_tagged (text, 2, false))
            continue;
        juce::String oldText, newText, key;
        preset_bar.set_is_favorite_and_kind (i, false, oldText, newText, key, -1);
        // With a shorter text the file is not rewritten, but its key is still added and the preset
        // moves with the others.
        if (newText.length() >= 2)
        {
            const auto file = sorbel::gui::preset_text::presetFileFor (presets_folder, key);
            if (file.existsAsFile())
            {
                const auto content = packs::readPresetText (file);
                if (! content.has_value())
                {
                    stopWith (file);
                    return;
                }
                // Only the trailer is rewritten, never the encoded preset before it.
                const int end = content->lastIndexOf (":END");
                const auto head = end >= 0 ? content->substring (0, end + 4) : juce::String();
                const auto trailer = end >= 0 ? content->substring (end + 4) : *content;
                // Folder parts are cut from both texts, so the trailer matches whatever folder it
                // names. If the old text does not occur, the trailer stays the same.
                const auto replaced = trailer.replace (packs::afterLastSlash (oldText), packs::afterLastSlash (newText), true);
                if (! sorbel::preset::replace_file_with_text (file, head + replaced))
                {
                    stopWith (file);
                    return;
                }
            }
        }
        keys.add (key);
    }

    for (const auto& key : keys)
    {
        const auto source = sorbel::gui::preset_text::presetFileFor (presets_folder, key);
        if (! source.existsAsFile())
            continue;
        // The pack folder is flat: key "Old/Deep" is written to "Deep.txt" directly inside it.
        const auto name = packs::afterLastSlash (key);
        if (! packs::Move_Change_TAGS_remove_User_And_Set_Prefix (source, packFolder.getChildFile (name + ".txt"), pack))
        {
            stopWith (source);
            return;
        }
    }
    refresh_preset_list (nullptr);

    juce::ZipFile::Builder builder;
    // Goes through the whole folder, so presets that were in the pack before the export are
    // archived too.
    for (const auto& entry : juce::RangedDirectoryIterator (packFolder, true, "*.txt", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();
        if (entry.isHidden() || ! f.existsAsFile())
            continue;
        // Same source and target: the trailer is rewritten in place. Files moved above come out
        // unchanged; older ones get this pack's prefix and a reset rank.
        if (! packs::Move_Change_TAGS_remove_User_And_Set_Prefix (f, f, pack))
        {
            stopWith (f);
            return;
        }
        // Stored under the bare file name at the highest compression level. The builder reads the
        // file when the archive is written, so it must stay in place until then.
        builder.addFile (f, 9, f.getFileName());
    }

    // The archive replaces an earlier one only once written whole.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();
    const auto target = desktop.getChildFile (base + ".zip");
    // In the same folder as the target, so replacing is a rename and not a copy between volumes.
    const auto temp = desktop.getChildFile ("." + base + ".zip.tmp");
    bool written = false;
    {
        // A leftover from an interrupted export must go first, because the output stream would
        // append to it.
        temp.deleteFile();
        juce::FileOutputStream out (temp);
        written = out.openedOk() && builder.writeToStream (out, nullptr);
        // Buffered bytes may fail only on flushing, so the status is read afterwards. Leaving this
        // block closes the file, which Windows requires before it can be renamed.
        out.flush();
        written = written && ! out.getStatus().failed();
    }
    if (! written || ! temp.replaceFileIn (target))
    {
        // The earlier archive, if there is one, stays. The presets have been moved by now, so the
        // cache is rebuilt below in this case as well.
        temp.deleteFile();
        prompts.showMessage (tr ("Export Favorite as Pack"), tr ("The PACK could not be written to:\n\n") + target.getFullPathName());
    }

    // The moved favourites are listed under their new paths at once.
    cache.rebuildCacheFromDisk();
    refresh_preset_list (nullptr);
}
