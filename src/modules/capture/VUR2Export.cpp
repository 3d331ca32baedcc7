// Recorder export: folder and file names, trimming, WAV/AIFF writing, folder opening.
#include "modules/capture/VUR2Export.h"

#include "modules/capture/VUR2NoteDetector.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <mutex>

namespace sorbel::capture
{
namespace
{
// Guards the function that opener() holds: set_folder_opener and open_folder take this lock before
// they touch it. As a local static it is built on the first call, so it is ready even during
// static initialisation.
std::mutex& opener_lock()
{
    static std::mutex m;
    return m;
}

FolderOpener& opener()
{
    static FolderOpener f = [] (const juce::File& folder) {
        if (folder.isDirectory())
            juce::Process::openDocument (folder.getFullPathName(), {});
    };
    return f;
}

// The fields are not padded, and letters stand where a clock would have colons, which Windows
// forbids in file names: 5 March, 9:04:07 gives "5 Mar-9h4m7".
juce::String date_text (juce::Time t)
{
    return juce::String (t.getDayOfMonth()) + " " + juce::Time::getMonthName (t.getMonth(), true) + "-"
           + juce::String (t.getHours()) + "h" + juce::String (t.getMinutes()) + "m"
           + juce::String (t.getSeconds());
}

// A name inside `folder` that nothing has taken yet: the name itself, else "name (2)", ...
juce::File fresh_child (const juce::File& folder, const juce::String& name)
{
    const auto f = folder.getChildFile (name);
    return f.exists() ? f.getNonexistentSibling (true) : f;
}
}

void set_folder_opener (FolderOpener f)
{
    std::lock_guard<std::mutex> g (opener_lock());
    opener() = std::move (f);
}

void open_folder (const juce::File& folder)
{
    // The opener is copied under the lock and called after its release. The mutex is not
    // recursive, so an opener that itself called set_folder_opener would otherwise deadlock.
    FolderOpener f;
    {
        std::lock_guard<std::mutex> g (opener_lock());
        f = opener();
    }
    if (f)
        f (folder);
}

juce::String take_file_name (const VUR2_Slot& s, int slot, bool aiff, juce::Time now)
{
    const juce::String ext = aiff ? ".aif" : ".wav";
    if (s.note_frequency == 0.0f)
        return "ZOD Slot " + juce::String (slot + 1) + ext;
    static const char* names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Clamped so that the index into names stays in range. Note 69 gives 69 % 12 = 9 and 69 / 12 =
    // 5, hence "A5".
    const int note = juce::jlimit (0, 127, (int) s.note_number);
    // The octave is written in decimal, so notes 120..127 read "C10" .. "G10".
    return " Slot " + juce::String (slot + 1) + " - " + names[note % 12] + juce::String (note / 12) + " - "
           + juce::String (now.getYear()) + " " + juce::String (now.getMonth()) + " "
           + juce::String (now.getDayOfMonth()) + " - " + juce::String (now.getHours()) + " "
           + juce::String (now.getMinutes()) + " " + juce::String (now.getSeconds()) + ext;
}

bool exportable_range (const float* store, const VUR2_Slot& s, bool stereo, int64_t& from, int64_t& to) noexcept
{
    if (s.end - s.start < 10)
        return false;
    const auto L = [store] (int64_t i) { return store[2 * i]; };
    const auto R = [store] (int64_t i) { return store[2 * i + 1]; };
    int64_t e = s.end;
    // Drops the last frame while, in both channels, at least one of the last two samples is zero.
    // The bound keeps e - 2 inside the take; a take of pure zeros shrinks to 10 frames and then
    // fails the 12-frame test.
    while (e > s.start + 10 && L (e - 1) * L (e - 2) == 0.0f && R (e - 1) * R (e - 2) == 0.0f)
        --e;
    int64_t b = s.start;
    // Stopping at e - 12 leaves at least 12 frames once the loop has run, so a long take of
    // nothing but 1e-6 samples still passes, as its last 12 frames.
    while (b < e - 12 && std::abs (L (b)) < 1e-5f && (! stereo || std::abs (R (b)) < 1e-5f))
        ++b;
    if (e - b < 12)
        return false;
    from = b;
    to = e;
    return true;
}

juce::File export_takes (const float* store, const VUR2_Table& table, const VUR2_ExportFormat& format,
                         const juce::File& base, juce::Time now)
{
    if (store == nullptr || base == juce::File())
        return {};
    const auto folder = fresh_child (base, "ZOD " + date_text (now));
    if (! folder.createDirectory())
        return {};

    const int channels = format.stereo ? 2 : 1;
    const int bits = format.bits24 ? 24 : 16;
    const auto rate = (double) (int) format.sample_rate;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& kind = format.aiff ? static_cast<juce::AudioFormat&> (aiff) : wav;

    constexpr int kChunk = 4096;
    juce::AudioBuffer<float> chunk (channels, kChunk);
    for (int k = 0; k < VUR2_Table::kSlots; ++k)
    {
        const auto& s = table.slots[(size_t) k];
        if (! s.selected)
            continue;
        int64_t from = 0, to = 0;
        if (! exportable_range (store, s, format.stereo, from, to))
            continue;
        const auto file = fresh_child (folder, take_file_name (s, k, format.aiff, now));
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
        if (stream == nullptr)
            continue;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            kind.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            continue;
        // Released only once a writer exists: earlier, a failed createWriterFor would leak the
        // stream; without the release, it would be deleted twice.
        stream.release(); // the writer owns the stream now
        for (int64_t at = from; at < to; at += kChunk)
        {
            // The last chunk is shorter: 10,000 frames go out as 4096, 4096 and 1808.
            const int n = (int) std::min<int64_t> (kChunk, to - at);
            for (int ch = 0; ch < channels; ++ch)
            {
                // The store is interleaved stereo whatever the format, hence the step of 2; a mono
                // export has only ch = 0, the left samples.
                float* dst = chunk.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    dst[i] = store[2 * (at + i) + ch];
            }
            writer->writeFromFloatArrays (chunk.getArrayOfReadPointers(), channels, n);
        }
    }
    return folder;
}
}
