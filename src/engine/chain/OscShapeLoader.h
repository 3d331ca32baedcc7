// Oscillator shapes from files: frames of a wavetable (".wt") or of a WAV or AIFF file, resampled
// to one cycle of 2048 points and rebuilt as shapes on the breakpoints a fitted shape gives.
#pragma once

#include "shapes/SG.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorbel::oscshape
{
inline constexpr int kTablePoints = 2048;   // one cycle after resampling
inline constexpr int kMaxShapes = 10;       // shapes a node holds after a load
inline constexpr int kMaxWavetableFrame = 4096;
inline constexpr int kMaxWavetableFrames = 512;
inline constexpr int kMaxAudioFrame = 96000; // longest single frame taken from an audio file
inline constexpr int kDefaultPoints = 4096;  // points of a fitted shape when it sets its own breakpoints

// Reads the frames of one file. Every size that decides an allocation or a read position is
// checked against the file before it is used.
class FrameReader
{
public:
    FrameReader();
    ~FrameReader();
    FrameReader (const FrameReader&) = delete;
    FrameReader& operator= (const FrameReader&) = delete;

    // Opens `file` by its extension (".wt", ".wav", ".aif", ".aiff", any case). False for another
    // extension, a file that cannot be opened, a wavetable header that fails its checks, an audio
    // file with no channels, fewer than 2 samples or a length its file cannot hold.
    bool open (const juce::File& file);

    int64_t frames() const noexcept { return frame_count; }
    int frame_length() const noexcept { return length; }

    // Frame i as frame_length() values limited to -1 .. 1. False for an index outside the file, a
    // short read or a value that is not finite.
    bool read (int64_t i, std::vector<float>& out);

private:
    enum class Kind { none, wavetable, audio };
    Kind kind = Kind::none;
    std::unique_ptr<juce::FileInputStream> stream;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int64_t frame_count = 0;
    int length = 0;
    bool sixteen_bit = false, full_range = false;
    int channels = 0;
    juce::HeapBlock<char> bytes;
    juce::AudioBuffer<float> audio;
};

// One cycle of kTablePoints values from frame a, or from a blended with b by t (b may be null):
// linear interpolation around the frame, its end wrapping to its start.
void make_table (const std::vector<float>& a, const std::vector<float>* b, float t, float* table);

// The breakpoints the existing shapes share (x1 of the first segment, then x2 of every segment),
// when they have them: 1 .. 4095 segments, rising, end to end within 1e-6 from 0 to 1, the same in
// every shape. Empty when they do not.
std::vector<float> shared_breakpoints (const SG_SHAPE_LIST& shapes);

// The shape of `table` on the breakpoints of `fitted` (or of `breakpoints` when it is not empty),
// its values the table's scaled to its own range, its end back at its start, ends linked.
std::unique_ptr<NIRD_SHAPE_Store> shape_from_table (const float* table, const NIRD_SHAPE_Store& fitted,
                                                    const std::vector<float>& breakpoints);

// The shapes a node holding `existing` has after loading `file`: one or two frames are added to
// the existing shapes on their breakpoints, more replace them; at most kMaxShapes. False (out
// empty) for a file that cannot be used or shapes that leave no room.
bool build_shapes (const SG_SHAPE_LIST& existing, const juce::File& file, SG_SHAPE_LIST& out);
}
