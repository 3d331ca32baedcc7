// Reading preset trailers and decoding a preset file's element.
#include "gui/topbar/PresetFileText.h"
#include "engine/chain/ChainPresetText.h"

#include <cstring>

namespace sorbel::gui::preset_text
{
// Reads at most kTailBytes from the end, so the cost stays the same however large the preset is.
// parseTrailer and categoryCodeOfFile work on this text.
juce::String readTail (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto size = in.getTotalLength();
    // A file shorter than kTailBytes would give a negative start; clamping to 0 reads it whole.
    const auto start = juce::jmax<juce::int64> (0, size - kTailBytes);
    in.setPosition (start);
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, kTailBytes);
    // A zero byte (a damaged file) would end the text there: only what follows the last one can
    // hold the trailer. A cut through a multi-byte character at the start only spoils text before
    // the trailer.
    const auto* data = static_cast<const char*> (block.getData());
    // Walks back from the end to just after the last zero byte: for the bytes "ab\0cd" it stops at
    // 3 and leaves "cd". An empty block stays at 0.
    size_t from = block.getSize();
    while (from > 0 && data[from - 1] != 0)
        --from;
    return juce::String::createStringFromData (data + from, (int) (block.getSize() - from));
}

Trailer parseTrailer (const juce::String& text)
{
    Trailer t;
    if (! text.contains (":END"))
        return t;
    // The marker is kept for the trim so that it strips the end of the trailer, then cut off.
    // "x:ENDDeep(B00)\n" gives "Deep(B00)", which lets the last character below be the closing
    // bracket.
    const auto tail = text.fromLastOccurrenceOf (":END", true, false).trim().fromLastOccurrenceOf (":END", false, false);
    if (tail.containsChar ('(') && tail.containsChar (')'))
    {
        t.name = tail.upToFirstOccurrenceOf ("(", false, false).trim();
        const auto afterOpen = tail.fromFirstOccurrenceOf ("(", false, false);
        // Drops the ")" by position: "B00)" becomes "B00".
        t.rank = afterOpen.dropLastCharacters (1).trim();
    }
    return t;
}

int categoryCode (const juce::String& rank)
{
    const int code = preset::category_of_rank (rank);
    return code < 0 ? 3 : code;
}

namespace
{
// Unlike parseTrailer this looks for the last ")" itself, so a line break after the bracket does
// no harm: "Deep(B00)\n" gives "B00". Without "(" the result is empty.
juce::String rankOf (const juce::String& text)
{
    return text.fromLastOccurrenceOf (":END", false, false)
        .fromFirstOccurrenceOf ("(", false, true)
        .upToLastOccurrenceOf (")", false, true);
}
}

int categoryCodeOfFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return 3;
    const auto text = readTail (file);
    // Tests the last ":" of the text, not the last ":END", so a further colon in the name gives 3.
    if (text.length() < 10 || ! text.fromLastOccurrenceOf (":", false, false).startsWith ("END"))
        return 3;
    return categoryCode (rankOf (text));
}

std::unique_ptr<juce::XmlElement> decodePresetFile (const juce::File& file, const juce::String& title)
{
    // The size is checked before loading, so an oversized file costs no memory.
    if (! file.existsAsFile() || file.getSize() > preset::kMaxTextBytes)
        return nullptr;
    auto decoded = preset::decode (file.loadFileAsString(), title + "_PRESET");
    return decoded.report == preset::kLoadOk ? std::move (decoded.root) : nullptr;
}

bool rewriteTrailer (const juce::File& file, const std::function<juce::String (const juce::String&)>& edit)
{
    if (! file.existsAsFile() || file.getSize() > preset::kMaxTextBytes)
        return false;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // Text that would not be written back byte for byte is left alone.
    if (size > 0 && (std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size)))
        return false;
    const auto text = juce::String::fromUTF8 (data, (int) size);
    const int end = text.lastIndexOf (":END");
    // The 4 is the length of ":END"; the marker stays in the part that is kept.
    const int from = end >= 0 ? end + 4 : 0;
    const auto trailer = text.substring (from);
    const auto edited = edit (trailer);
    if (edited == trailer)
        return true;
    return preset::replace_file_with_text (file, text.substring (0, from) + edited);
}

// "..\Bass/Deep" is split into "..", "Bass" and "Deep", and gives Bass/Deep.txt inside the folder.
juce::File presetFileFor (const juce::File& presetsFolder, const juce::String& key)
{
    juce::StringArray parts;
    // The empty quote set makes quotation marks in a name ordinary characters for the tokenizer.
    parts.addTokens (key.replaceCharacter ('\\', '/'), "/", {});
    juce::StringArray kept;
    for (const auto& p : parts)
        if (p.isNotEmpty() && p != "." && p != "..")
            kept.add (p);
    if (kept.isEmpty())
        return presetsFolder.getChildFile (".txt");
    auto file = presetsFolder;
    for (int i = 0; i < kept.size() - 1; ++i)
        file = file.getChildFile (kept[i]);
    // The extension is appended rather than replaced, so a name with a dot survives: "Deep 1.2"
    // gives "Deep 1.2.txt".
    return file.getChildFile (kept[kept.size() - 1] + ".txt");
}
}
