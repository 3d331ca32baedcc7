// Preset text encoding and decoding, all in memory.
#include "engine/chain/ChainPresetText.h"
#include "platform/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel::preset
{
namespace
{
// Nesting a preset never comes near: PRESET / Preset_Data / PR / all_shapes / SH / segment.
constexpr int kMaxXmlDepth = 48;

// The XML reader descends recursively, so a crafted entry of a few megabytes of nested tags
// would exhaust the stack; document type declarations could expand entities without bound.
// Neither occurs in a preset: refuse both before parsing. Quote-aware, so attribute values
// cannot hide a tag's end.
bool xml_text_is_tame (const char* p, size_t n)
{
    int depth = 0;
    size_t i = 0;
    while (i < n)
    {
        if (p[i] != '<')
        {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return false;
        // Any "!" construct is refused, so comments and CDATA sections fail here along with
        // document type declarations.
        const char next = p[i + 1];
        if (next == '!')
            return false;
        if (next == '?' || next == '/')
        {
            if (next == '/')
                --depth;
            // A closing tag or processing instruction opens no level, so the scan only looks for
            // its '>'. A closing tag has already lowered the depth by one.
            while (i < n && p[i] != '>')
                ++i;
            ++i;
            continue;
        }
        char quote = 0;
        bool selfClosed = false;
        ++i;
        for (; i < n; ++i)
        {
            const char c = p[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                // The index moved past '<' before the loop, so there is a byte before this one to
                // look at. A '/' directly before '>' means the element closes itself and adds no
                // depth.
                selfClosed = p[i - 1] == '/';
                break;
            }
        }
        ++i;
        // An element that stays open counts one level: the 48th nested one passes, the 49th is
        // refused. A tag cut off by the end of the text also counts as open.
        if (! selfClosed && ++depth > kMaxXmlDepth)
            return false;
    }
    return true;
}
}

juce::MemoryBlock to_binary_xml (const juce::XmlElement& element)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (element, block);
    return block;
}

std::unique_ptr<juce::XmlElement> from_binary_xml (const void* data, size_t size)
{
    // Eight bytes are the magic number and the length, so a block must be longer than that to hold
    // text. The upper bound also keeps the cast of the size to int below in range.
    if (data == nullptr || size <= 8 || size > (size_t) kMaxEntryBytes + 16)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356) // "VC2!"
        return nullptr;
    const auto declared = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The stored length may exceed what arrived, so the scan is held to the bytes present: a block
    // of 108 bytes declaring 500 is scanned over 100.
    const size_t length = juce::jmin (declared, size - 8);
    if (length == 0 || ! xml_text_is_tame (bytes + 8, length))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data, (int) size);
}

juce::String safe_name (const juce::String& name) { return name.replaceCharacter (':', '-'); }

// Code 5, user-saved and not a favourite, gives "C10": index 2 is 'C', then the two flags. Codes
// outside 3..10 become 'A', which reads back as 3.
juce::String rank_tag (int categoryCode, bool userSaved, bool favourite)
{
    const int index = categoryCode >= 3 && categoryCode <= 10 ? categoryCode - 3 : 0;
    juce::String tag;
    tag << juce::String::charToString ((juce::juce_wchar) ('A' + index)) << (userSaved ? "1" : "0")
        << (favourite ? "1" : "0");
    return tag;
}

int category_of_rank (const juce::String& rank)
{
    if (rank.isEmpty())
        return -1;
    const auto c = rank[0];
    // Reverses the letter of rank_tag: 'C' is 2 past 'A', so it gives 5. Lower-case letters do not
    // match and give -1.
    return c >= 'A' && c <= 'H' ? 3 + (int) (c - 'A') : -1;
}

// Only the name is cleaned of ':' here. The header and the rank must hold none, because decode
// ends the header at the first ':' and looks for "END" right after the last one.
juce::String encode (const juce::XmlElement& preset, const juce::String& header, const juce::String& name,
                     const juce::String& rank)
{
    const auto binary = to_binary_xml (preset);
    const auto entryName = safe_name (name) + ".xml";

    juce::ZipFile::Builder builder;
    // A fixed stamp keeps the text a function of the preset alone (the factory set is checked
    // byte for byte against its source).
    builder.addEntry (new juce::MemoryInputStream (binary, true), 9, entryName, juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryOutputStream zip;
    if (! builder.writeToStream (zip, nullptr) || zip.getDataSize() == 0)
        return {};

    juce::String line;
    // Base64 turns three bytes into four characters, so 3000 archive bytes need 4000; the extra
    // 256 leave room for the header, name and rank.
    line.preallocateBytes (zip.getDataSize() * 4 / 3 + 256);
    line << header << ":" << juce::Base64::toBase64 (zip.getData(), zip.getDataSize()) << ":END" << safe_name (name)
         << "(" << rank << ")";
    return line;
}

Decoded decode (const juce::String& text, const juce::String& expectedHeader)
{
    Decoded out;
    // The text has to finish with the "END" part, so the last ':' is checked before anything is
    // decoded.
    const int last = text.lastIndexOfChar (':');
    if (last < 0 || ! text.substring (last + 1).startsWith ("END"))
    {
        out.report = kNoEnd;
        return out;
    }

    const int first = text.indexOfChar (':');
    if (expectedHeader.isNotEmpty() && ! text.substring (0, first).equalsIgnoreCase (expectedHeader))
    {
        out.report = kWrongHeader;
        return out;
    }

    const auto tail = text.fromLastOccurrenceOf (":END", false, false);
    out.rank = tail.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    out.name = tail.upToLastOccurrenceOf ("(", false, false);

    // With a single ':' in the text there is no second one, the substring comes out empty and the
    // load reports kBadBase64.
    const int second = text.indexOfChar (first + 1, ':');
    const auto base64 = text.substring (first + 1, second);
    juce::MemoryOutputStream zipBytes;
    if (base64.isEmpty() || ! juce::Base64::convertFromBase64 (zipBytes, base64))
    {
        out.report = kBadBase64;
        return out;
    }

    // The stream reads zipBytes in place without a copy, and the archive reads through the stream,
    // so both must outlive every use of the archive and its entry.
    juce::MemoryInputStream zipStream (zipBytes.getData(), zipBytes.getDataSize(), false);
    juce::ZipFile zip (zipStream);
    if (zip.getNumEntries() <= 0)
    {
        out.report = kNoEntry;
        return out;
    }
    const auto* entry = zip.getEntry (0);
    if (entry == nullptr)
    {
        out.report = kFirstEntryMissing;
        return out;
    }
    std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (0));
    if (entryStream == nullptr)
    {
        out.report = kEntryUnreadable;
        return out;
    }
    // The size the archive declares is tested first, so an entry that admits to being too large is
    // refused before any of it is unpacked.
    if (entry->uncompressedSize <= 0 || entry->uncompressedSize > kMaxEntryBytes)
    {
        out.report = kEntrySize;
        return out;
    }

    // The declared size may lie: read no more than the bound allows and refuse what goes past it.
    juce::MemoryBlock content;
    const auto read = entryStream->readIntoMemoryBlock (content, (juce::pointer_sized_int) kMaxEntryBytes + 1);
    // The one extra byte asked for tells a full entry from an oversized one: 4194304 bytes read
    // are accepted, 4194305 mean there was more than the bound.
    if (read <= 0 || (juce::int64) read > kMaxEntryBytes)
    {
        out.report = kEntrySize;
        return out;
    }

    out.root = from_binary_xml (content.getData(), content.getSize());
    if (out.root == nullptr)
        out.report = kNotBinaryXml;
    return out;
}

bool replace_file_with_text (const juce::File& target, const juce::String& text)
{
    note_file_work();
    if (target.isDirectory())
        return false;
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // The temporary file sits in the target's folder and is deleted when this object goes out of
    // scope, so the early returns below leave no stray file behind.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the size is read and the file is moved, as an
        // open file cannot be replaced on every platform.
        juce::FileOutputStream stream (temp.getFile(), 16384);
        if (! stream.openedOk())
            return false;
        stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        stream.flush();
        // The stream buffers its writes, so a full disk may show only after the flush; the status
        // is therefore asked here.
        if (stream.getStatus().failed())
            return false;
    }
    if (temp.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;
    return temp.overwriteTargetFileWithTemporary();
}
}
