// Reading the kick reference from an audio file.
#include "gui/kit/KickAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace sorbel::gui::kick
{
namespace
{
constexpr juce::int64 kLargestFile = 9'999'999;
constexpr int kBlock = 512;
// Rates a real recording has; a header with another is damaged or forged.
constexpr double kLowestRate = 1000.0, kHighestRate = 768000.0;

// Tries each registered format whose name check accepts the file, with a fresh stream each time
// because a failed attempt may have moved the old one's position. Null when no format yields a
// reader.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        auto in = std::make_unique<juce::FileInputStream> (file);
        if (! in->openedOk())
            continue;
        // The stream stays ours when no reader results.
        if (auto* reader = format->createReaderFor (in.get(), false))
        {
            // From here the reader owns the stream and deletes it; without the release it would be
            // deleted twice.
            in.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }
    return nullptr;
}
}

bool is_audio_file_ok_for_kick (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (! extension.contains ("wav") && ! extension.contains ("aif"))
        return false;
    // A missing file has size 0, so it is refused here too.
    const auto size = file.getSize();
    return size >= 1 && size <= kLargestFile;
}

bool loadAndResampleToDualMonoBuffers (const juce::File& file, double rate, juce::AudioBuffer<float>& left,
                                       juce::AudioBuffer<float>& right)
{
    // The rate test is written as a negation so that NaN is refused along with zero and negative
    // rates.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || ! (rate > 0.0))
        return false;
    auto reader = openReader (file);
    if (reader == nullptr || reader->numChannels < 1 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate < kLowestRate || reader->sampleRate > kHighestRate)
        return false;

    const double fileRate = reader->sampleRate;
    const auto declared = juce::jmax<juce::int64> (0, reader->lengthInSamples);
    // The header's length only shortens the read: a forged one cannot make it longer than kSeconds.
    const double wanted = juce::jmin ((double) declared / fileRate * rate, std::floor (rate * kSeconds));
    // Rounded up to keep a fractional last sample: 1000 samples at 44100 Hz become 1088.4 at 48000
    // Hz, so 1089. The cap is already whole (14400 at 48000 Hz), so rounding cannot pass it.
    const int length = (int) std::ceil (wanted);

    // Neither wrapper owns what it reads from, so reader, source and resampler must stay declared
    // in this order: they are destroyed in reverse.
    juce::AudioFormatReaderSource source (reader.get(), false);
    juce::ResamplingAudioSource resampler (&source, false, 2);
    // Input samples used per output sample, for example 44100 / 48000 = 0.91875.
    resampler.setResamplingRatio (juce::jmax (0.0, fileRate / rate));
    resampler.prepareToPlay (kBlock, rate);
    juce::AudioBuffer<float> both (2, juce::jmax (1, length));
    both.clear();
    for (int done = 0; done < length;)
    {
        const int n = juce::jmin (kBlock, length - done);
        juce::AudioSourceChannelInfo info (&both, done, n);
        resampler.getNextAudioBlock (info);
        done += n;
    }
    resampler.releaseResources();

    // The outputs are first touched here, after the checks have passed, so a refusal leaves them
    // as they were. A file with no samples succeeds with length 0.
    left.setSize (1, length);
    right.setSize (1, length);
    if (length > 0)
    {
        left.copyFrom (0, 0, both, 0, 0, length);
        right.copyFrom (0, 0, both, 0, 0, length);
    }
    return true;
}

std::vector<float> referenceSamples (double rate, const juce::AudioBuffer<float>& left, const juce::AudioBuffer<float>& right)
{
    const int n = (int) (rate * kSeconds);
    std::vector<float> samples ((size_t) juce::jmax (0, 2 * n), 0.0f);
    // Both halves stop at the end of the shorter buffer, and a buffer without a channel counts as
    // empty.
    const int shorter = left.getNumChannels() < 1 || right.getNumChannels() < 1
                            ? 0
                            : juce::jmin (left.getNumSamples(), right.getNumSamples());
    const int copied = juce::jmin (n, shorter);
    for (int i = 0; i < copied; ++i)
    {
        samples[(size_t) i] = left.getSample (0, i);
        // At 48000 Hz n is 14400, so the right half starts at index 14400 of 28800 however short
        // the buffers are.
        samples[(size_t) (n + i)] = right.getSample (0, i);
    }
    return samples;
}
}
