// Checked reading of outside ZIP archives: the framework's reader finds the entries and inflates
// them; the names, links, bounds and CRCs are checked here, entry by entry.
#include "gui/kit/SafeZip.h"

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace sorbel::gui::zip
{
namespace
{
constexpr juce::uint32 kEndOfDirectory = 0x06054b50, kDirectoryHeader = 0x02014b50;
constexpr int kEndRecordBytes = 22, kHeaderBytes = 46, kLongestComment = 65535;

juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
int le16 (const juce::uint8* p) { return (int) p[0] | ((int) p[1] << 8); }

struct DirectoryEntry
{
    juce::String name;
    juce::uint32 crc = 0;
};

// The central directory as the framework's reader walks it (the same end record, the same
// tolerance for an offset that points just past the first header's signature), so that entry k
// here is entry k there; the names are compared to make sure.
bool readDirectory (juce::InputStream& in, std::vector<DirectoryEntry>& out, int mostEntries)
{
    const auto length = in.getTotalLength();
    if (length < kEndRecordBytes)
        return false;
    const auto tailBytes = (int) juce::jmin<juce::int64> (length, kEndRecordBytes + kLongestComment);
    juce::HeapBlock<juce::uint8> tail ((size_t) tailBytes);
    if (! in.setPosition (length - tailBytes) || in.read (tail.get(), tailBytes) != tailBytes)
        return false;
    int end = -1;
    for (int i = tailBytes - kEndRecordBytes; i >= 0; --i)
        if (le32 (tail + i) == kEndOfDirectory)
        {
            end = i;
            break;
        }
    if (end < 0)
        return false;
    const int count = le16 (tail + end + 10);
    auto offset = (juce::int64) le32 (tail + end + 16);
    const auto endPosition = length - tailBytes + end;
    if (count > mostEntries || offset < 4 || offset >= endPosition)
        return false;

    const auto size = (size_t) (endPosition - offset + 4);
    juce::HeapBlock<juce::uint8> directory (size + 4, true);
    if (! in.setPosition (offset - 4) || in.read (directory.get(), (int) size) != (int) size)
        return false;
    size_t pos = le32 (directory + 4) == kDirectoryHeader ? 4 : 0;
    if (le32 (directory + pos) != kDirectoryHeader)
        return false;

    for (int i = 0; i < count; ++i)
    {
        if (pos + kHeaderBytes > size || le32 (directory + pos) != kDirectoryHeader)
            return false;
        const auto* h = directory + pos;
        const auto nameBytes = (size_t) le16 (h + 28);
        if (pos + kHeaderBytes + nameBytes > size)
            return false;
        out.push_back ({ juce::String::fromUTF8 ((const char*) h + kHeaderBytes, (int) nameBytes), le32 (h + 16) });
        pos += kHeaderBytes + nameBytes + (size_t) le16 (h + 30) + (size_t) le16 (h + 32);
    }
    return true;
}

bool isDriveLetter (const juce::String& part)
{
    return part.length() >= 2 && part[1] == ':' && juce::CharacterFunctions::isLetter (part[0]);
}

const std::array<juce::uint32, 256>& crcTable()
{
    static const auto table = [] {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}
}

juce::uint32 crc32 (const void* data, size_t bytes, juce::uint32 crc)
{
    const auto& table = crcTable();
    auto c = crc ^ 0xffffffffu;
    const auto* p = static_cast<const juce::uint8*> (data);
    for (size_t i = 0; i < bytes; ++i)
        c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('\\') || name.startsWithChar ('/'))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    auto parts = juce::StringArray::fromTokens (name, "/", "");
    // A folder entry ends in "/": its last, empty part is no step.
    if (name.endsWithChar ('/'))
        parts.remove (parts.size() - 1);
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == ".." || isDriveLetter (part))
            return false;
    return true;
}

juce::File makeStagingFolder (const juce::File& near, const juce::String& purpose)
{
    auto folder = near.getNonexistentChildFile ("." + purpose + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), "", false);
    folder.createDirectory();
    return folder;
}

Result extract (const juce::File& archive, const juce::File& staging, const Placement& place, const Limits& limits)
{
    Result result;
    auto fail = [&result] (Fault f, const juce::String& entry) {
        result.fault = f;
        result.entry = entry;
        return result;
    };

    std::vector<DirectoryEntry> directory;
    {
        juce::FileInputStream in (archive);
        if (! in.openedOk() || ! readDirectory (in, directory, limits.entries))
        {
            // The directory is read before anything else: an archive with more entries than the
            // bound is refused before the framework's reader lists them all.
            directory.clear();
            if (in.openedOk() && readDirectory (in, directory, std::numeric_limits<int>::max()))
                return fail (Fault::too_many_entries, {});
            return fail (Fault::not_an_archive, {});
        }
    }
    juce::ZipFile zip (archive);
    if (zip.getNumEntries() == 0 || (size_t) zip.getNumEntries() != directory.size())
        return fail (Fault::not_an_archive, {});
    if (! staging.isDirectory() && ! staging.createDirectory())
        return fail (Fault::write_failed, {});

    const auto root = staging.getFullPathName();
    juce::int64 total = 0;
    juce::HeapBlock<char> chunk (65536);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);
        if (entry.filename != directory[(size_t) i].name)
            return fail (Fault::not_an_archive, entry.filename);
        if (! isSafeEntryName (entry.filename))
            return fail (Fault::unsafe_name, entry.filename);
        if (entry.isSymbolicLink)
            return fail (Fault::link, entry.filename);
        if (entry.filename.endsWithChar ('/'))
            continue;
        const auto relative = place (entry.filename);
        if (relative.isEmpty())
            continue;
        const auto target = staging.getChildFile (relative);
        if (! isSafeEntryName (relative) || ! target.isAChildOf (staging) || ! target.getFullPathName().startsWith (root + "/"))
            return fail (Fault::unsafe_name, entry.filename);

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            return fail (Fault::damaged, entry.filename);
        if (! target.getParentDirectory().createDirectory())
            return fail (Fault::write_failed, entry.filename);
        // Unbuffered: every chunk is written at once and a failed write shows in its result. The
        // staged files are not synced one by one (the framework's flush would), which made a large
        // pack wait on the disk once per preset; they only become the user's files by the move.
        juce::FileOutputStream out (target, 0);
        if (! out.openedOk())
            return fail (Fault::write_failed, entry.filename);
        out.setPosition (0);
        out.truncate();

        juce::int64 size = 0;
        juce::uint32 crc = 0;
        for (;;)
        {
            const int got = in->read (chunk.get(), 65536);
            if (got <= 0)
                break;
            size += got;
            total += got;
            if (size > limits.entry_bytes || total > limits.total_bytes)
                return fail (Fault::too_big, entry.filename);
            crc = crc32 (chunk.get(), (size_t) got, crc);
            if (! out.write (chunk.get(), (size_t) got))
                return fail (Fault::write_failed, entry.filename);
        }
        if (out.getStatus().failed())
            return fail (Fault::write_failed, entry.filename);
        // An entry that ends early or was changed on the way reads short or with another CRC.
        if (size != entry.uncompressedSize || crc != directory[(size_t) i].crc)
            return fail (Fault::damaged, entry.filename);
        result.written.addIfNotAlreadyThere (relative);
        ++result.taken;
    }
    return result;
}

bool moveInto (const juce::File& staging, const juce::StringArray& paths, const juce::File& target)
{
    // A folder where a file goes, or a file where a folder goes, would stop the move half way and
    // leave part of the archive in; such a clash is found before anything moves.
    for (const auto& path : paths)
    {
        const auto to = target.getChildFile (path);
        if (to.isDirectory())
            return false;
        for (auto folder = to.getParentDirectory(); folder.isAChildOf (target); folder = folder.getParentDirectory())
            if (folder.exists() && ! folder.isDirectory())
                return false;
    }
    for (const auto& path : paths)
    {
        const auto to = target.getChildFile (path);
        if (! to.getParentDirectory().createDirectory() || ! staging.getChildFile (path).moveFileTo (to))
            return false;
    }
    return true;
}
}
