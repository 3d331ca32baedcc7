// Decoding and unpacking of the built-in wave-shape archive.
#include "resources/WaveShapeArchive.h"

namespace sorbel::resources
{
juce::MemoryBlock decodeWaveShapeArchive()
{
    return decodeBase64Chunks (waveShapeArchiveChunks());
}

bool isWaveShapeEntryName (const juce::String& name)
{
    if (! name.startsWith ("DP_") || ! name.endsWith (".xml"))
        return false;
    const auto middle = name.substring (3, name.length() - 4);
    const int split = middle.indexOfChar ('_');
    if (split <= 0 || split >= middle.length() - 1 || middle.length() > 24)
        return false;
    return middle.substring (0, split).containsOnly ("0123456789")
           && middle.substring (split + 1).containsOnly ("0123456789");
}

int unpackWaveShapes (const juce::MemoryBlock& zip, const juce::File& folder)
{
    if (zip.isEmpty() || ! folder.createDirectory())
        return 0;
    juce::MemoryInputStream source (zip, false);
    juce::ZipFile archive (source);
    int written = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        if (entry == nullptr || ! isWaveShapeEntryName (entry->filename)
            || entry->uncompressedSize > kLargestWaveShapeEntry)
            continue;
        std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
        if (in == nullptr)
            continue;
        juce::MemoryBlock content;
        // Read no more than the entry claims, and no more than the limit whatever it claims.
        if (in->readIntoMemoryBlock (content, kLargestWaveShapeEntry + 1) > (size_t) kLargestWaveShapeEntry)
            continue;
        const auto file = folder.getChildFile (entry->filename);
        if (file.getParentDirectory() != folder)
            continue;
        file.deleteFile();
        if (file.replaceWithData (content.getData(), content.getSize()))
            ++written;
    }
    return written;
}

void installWaveShapesIfMissing (const juce::File& folder)
{
    if (folder.exists())
        return;
    unpackWaveShapes (decodeWaveShapeArchive(), folder);
}
}
