// The kick reference: the first 0.3 s of an audio file, resampled to the engine's rate, as the
// engine's kick sync compares it with what it plays. Only that much of a file is ever read, so a
// file whose header claims any length costs the same.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace sorbel::gui::kick
{
constexpr double kSeconds = 0.3;

// Kick audio by its name and size: an extension holding "wav" or "aif" (any case), 1 to 9,999,999
// bytes.
bool is_audio_file_ok_for_kick (const juce::File& file);

// The file's first channel at `rate`, in both buffers (one channel each), at most kSeconds long
// (shorter when the file is). False, the buffers untouched, when the file is missing or a folder,
// no basic audio format reads it, or it has no channel or no usable rate.
bool loadAndResampleToDualMonoBuffers (const juce::File& file, double rate, juce::AudioBuffer<float>& left,
                                       juce::AudioBuffer<float>& right);

// The engine's reference: n = trunc(rate x kSeconds) samples of `left`, then n of `right`; past a
// buffer's end 0.
std::vector<float> referenceSamples (double rate, const juce::AudioBuffer<float>& left, const juce::AudioBuffer<float>& right);
}
