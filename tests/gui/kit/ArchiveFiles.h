// Files the drop and pack tests make for themselves: ZIP archives (with any entry names, links,
// damaged bytes or false sizes) and WAV files.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace sorbel_test
{
struct ArchiveEntry
{
    ArchiveEntry (juce::String n, juce::String c, int l = 9, juce::String link = {})
        : name (std::move (n)), content (std::move (c)), level (l), link_to (std::move (link))
    {
    }
    juce::String name;
    juce::String content;
    int level = 9;           // 0 stores the bytes as they are
    juce::String link_to;    // not empty: the entry is a link to this path
};

inline juce::File writeArchive (const juce::File& file, const std::vector<ArchiveEntry>& entries)
{
    juce::ZipFile::Builder builder;
    juce::TemporaryFile links;
    links.getFile().createDirectory();
    int n = 0;
    for (const auto& e : entries)
    {
        if (e.link_to.isNotEmpty())
        {
            const auto link = links.getFile().getChildFile ("link" + juce::String (n++));
            juce::File (e.link_to).createSymbolicLink (link, true);
            builder.addFile (link, 0, e.name);
        }
        else
            builder.addEntry (new juce::MemoryInputStream (e.content.toRawUTF8(), e.content.getNumBytesAsUTF8(), true), e.level,
                              e.name, juce::Time::getCurrentTime());
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
    }
    links.getFile().deleteRecursively();
    return file;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock m;
    file.loadFileAsData (m);
    return m;
}

inline void writeBytes (const juce::File& file, const juce::MemoryBlock& m) { file.replaceWithData (m.getData(), m.getSize()); }

// The offset of the first occurrence of `needle` in the file, or -1.
inline int offsetOf (const juce::MemoryBlock& m, const juce::String& needle)
{
    const auto* d = static_cast<const char*> (m.getData());
    const auto n = (size_t) needle.getNumBytesAsUTF8();
    for (size_t i = 0; i + n <= m.getSize(); ++i)
        if (std::memcmp (d + i, needle.toRawUTF8(), n) == 0)
            return (int) i;
    return -1;
}

// Changes one byte of the file's stored data (the first byte of `content`).
inline void damageContent (const juce::File& file, const juce::String& content)
{
    auto m = bytesOf (file);
    const int at = offsetOf (m, content);
    if (at < 0)
        return;
    static_cast<char*> (m.getData())[at] ^= 0x20;
    writeBytes (file, m);
}

// Sets the uncompressed size every header of the archive declares for its entries.
inline void declareSize (const juce::File& file, juce::uint32 size)
{
    auto m = bytesOf (file);
    auto* d = static_cast<juce::uint8*> (m.getData());
    for (size_t i = 0; i + 46 <= m.getSize(); ++i)
    {
        const auto sig = juce::ByteOrder::littleEndianInt (d + i);
        if (sig == 0x04034b50)
            std::memcpy (d + i + 22, &size, 4);
        else if (sig == 0x02014b50)
            std::memcpy (d + i + 24, &size, 4);
    }
    writeBytes (file, m);
}

// A WAV file of `seconds` at `rate` (16 bit) whose every sample is `value` in every channel.
inline juce::File writeWav (const juce::File& file, double rate, double seconds, float value, int channels = 1)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 16, {}, 0));
    stream.release();
    const int n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);
    writer->writeFromAudioSampleBuffer (b, 0, n);
    return file;
}

// Overwrites a little-endian field of `bytes` bytes of a WAV header chunk: the channel count, the
// sample rate, or the data chunk's size.
inline void patchWavField (const juce::File& file, const char* chunk, int offsetInChunk, juce::uint32 value, size_t bytes = 4)
{
    auto m = bytesOf (file);
    const int at = offsetOf (m, chunk);
    std::memcpy (static_cast<char*> (m.getData()) + at + offsetInChunk, &value, bytes);
    writeBytes (file, m);
}
inline void patchWavChannels (const juce::File& file, juce::uint16 channels) { patchWavField (file, "fmt ", 10, channels, 2); }
inline void patchWavRate (const juce::File& file, juce::uint32 rate) { patchWavField (file, "fmt ", 12, rate); }
inline void patchWavDataSize (const juce::File& file, juce::uint32 bytes) { patchWavField (file, "data", 4, bytes); }
}
