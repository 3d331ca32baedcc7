// Oscillator shapes from files: generated wavetables, WAV and AIFF files become the expected
// shapes; damaged and unsuitable files leave the node's shapes as they were.
#include "engine/chain/OscShapeLoader.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

namespace
{
using sorbel::oscshape::FrameReader;
using Frames = std::vector<std::vector<float>>;

// Creates the shared temp folder on demand but not the file, so a name nobody has written stays
// missing. Names recur between tests (table.wt is written once, two.wav twice), so the writers
// below must replace old content rather than extend it.
juce::File scratch (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sorbel-oscshape-tests");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// A ".wt" file: the header fields as given, then the frames as 32-bit floats, or as 16-bit ints
// (the values taken as raw sample numbers) when flag bit 2 is set.
void write_wt (const juce::File& file, uint32_t n, uint16_t count, uint16_t flags, const Frames& frames,
               const char* magic = "vawt", int dropBytes = 0)
{
    // The header takes 12 bytes: four of magic, a 32-bit frame length, then 16-bit count and
    // flags, all little-endian as writeInt and writeShort store them. Nothing checks n and count
    // against frames, which lets a case declare a length or count that its data does not have.
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt ((int) n);
    out.writeShort ((short) count);
    out.writeShort ((short) flags);
    for (const auto& f : frames)
        for (float v : f)
        {
            // Here v is already a sample number, so it has to lie within -32768 .. 32767 for the
            // cast to keep it.
            if ((flags & 4) != 0)
                out.writeShort ((short) v);
            else
                out.writeFloat (v);
        }
    // Bytes are dropped from the end only, leaving the header intact: two float frames of two
    // values make 12 + 16 = 28 bytes, and dropBytes 1 leaves 27.
    file.replaceWithData (out.getData(), out.getDataSize() - (size_t) dropBytes);
}

void write_audio (const juce::File& file, juce::AudioFormat& format, const std::vector<std::vector<float>>& channels,
                  int bits = 32)
{
    // A FileOutputStream opened on an existing file appends to it, so without this delete a second
    // write under the same name would land behind the first one's data.
    file.deleteFile();
    // The first channel sets the length; there must be at least one channel, and the others must
    // hold at least as many samples, or copyFrom reads past their end.
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());
    // The writer takes over the stream. Its destructor, at the end of this function, completes the
    // header and closes the file, so the file can be read as soon as the call returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), 44100.0, (unsigned) channels.size(), bits, {}, 0));
    // A fatal assertion in a helper leaves only the helper; the calling test is marked failed but
    // carries on with whatever file is there.
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

void write_wav (const juce::File& file, const std::vector<std::vector<float>>& channels, int bits = 32)
{
    // JUCE writes 32-bit WAV as floating point, which is what lets the NaN case below reach the
    // file unchanged; 16 bits would turn it into an integer.
    juce::WavAudioFormat wav;
    write_audio (file, wav, channels, bits);
}

// The end value is left out: ramp (4096, 0, 1) stops at 4095/4096. As one cycle, the ramp
// therefore does not hold its closing point as a sample.
std::vector<float> ramp (int n, float from, float to)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = from + (to - from) * (float) i / (float) n;
    return v;
}

// Value of a shape of straight segments at x.
float value_at (const NIRD_SHAPE_Store& s, float x)
{
    // On a breakpoint shared by two segments the earlier one answers, because both ends count as
    // inside. A segment without width gives y2 instead of dividing by zero.
    for (const auto& seg : s.segments())
        if (x >= seg.x1 && x <= seg.x2)
            return seg.x2 > seg.x1 ? seg.y1 + (seg.y2 - seg.y1) * (x - seg.x1) / (seg.x2 - seg.x1) : seg.y2;
    // An x that no segment covers gives NaN, which fails any EXPECT_NEAR, so a gap in a shape
    // cannot pass unnoticed.
    return std::numeric_limits<float>::quiet_NaN();
}

// Checks that the segments cover 0 .. 1 without gap or overlap. Only the final x2 has a tolerance;
// inner joins must be exactly equal, since a tiny gap would leave positions belonging to no
// segment.
void expect_end_to_end (const NIRD_SHAPE_Store& s)
{
    const auto& segs = s.segments();
    ASSERT_FALSE (segs.empty());
    EXPECT_FLOAT_EQ (segs.front().x1, 0.0f);
    EXPECT_NEAR (segs.back().x2, 1.0f, 1e-6f);
    for (size_t i = 0; i < segs.size(); ++i)
    {
        // Strictly less: a segment of zero width is refused here, though value_at could handle
        // one.
        EXPECT_LT (segs[i].x1, segs[i].x2);
        EXPECT_EQ (segs[i].c1, 0.5f);
        EXPECT_EQ (segs[i].c2, 0.5f);
        if (i > 0)
        {
            EXPECT_EQ (segs[i].x1, segs[i - 1].x2);
        }
    }
    EXPECT_TRUE (s.LI);
}

TEST (OscShapeFrames, WavetableAndAudioFramesReadAsStored)
{
    // 16-bit wavetables: without bit 3 a sample counts 1/16384 (so 32767 is limited to 1), with
    // it 1/32768; 32-bit floats are limited to -1 .. 1.
    struct Case
    {
        // Traced for the first two cases: without bit 3, 16384 / 16384 = 1, 32767 / 16384 is
        // almost 2 and is limited to 1, and 8192 gives 0.5. Flags 12 set bits 2 and 3, so the same
        // 16384 gives 0.5 and 8192 gives 0.25.
        const char* what;
        std::function<void (const juce::File&)> make;
        const char* name;
        // For the audio cases, a length that is a whole multiple of 2048 is cut into frames of
        // 2048, so 6144 gives three. The other lengths give one frame of all samples, up to 96000.
        int64_t frames;
        int length;
        // The frame read back. In the stereo case it is frame 1, starting at sample 2048: the ramp
        // is at 0.5 there and the other channel at -0.5, so the average is 0, and the next sample
        // adds half a ramp step, 0.5 / 4096.
        int frame;
        std::vector<float> first; // the frame's first values
    } cases[] = {
        { "16-bit", [] (auto& f) { write_wt (f, 4, 2, 4, { { 16384, 32767, -16384, 8192 }, { 0, 1, 2, 3 } }); },
          "a.wt", 2, 4, 0, { 1.0f, 1.0f, -1.0f, 0.5f } },
        { "16-bit full range", [] (auto& f) { write_wt (f, 4, 1, 12, { { 16384, 32767, -32768, 8192 } }); },
          "b.WT", 1, 4, 0, { 0.5f, 32767.0f / 32768.0f, -1.0f, 0.25f } },
        { "floats", [] (auto& f) { write_wt (f, 2, 3, 0, { { 0, 0 }, { 0, 0 }, { 0.25f, 7.0f } }); },
          "c.wt", 3, 2, 2, { 0.25f, 1.0f } },
        { "stereo WAV of 4096: two frames, channels averaged",
          [] (auto& f) { write_wav (f, { ramp (4096, 0.0f, 1.0f), std::vector<float> (4096, -0.5f) }); },
          "d.wav", 2, 2048, 1, { 0.0f, 0.5f / 4096.0f } },
        { "WAV of 3000: one frame", [] (auto& f) { write_wav (f, { ramp (3000, -1.0f, 1.0f) }, 16); },
          "e.wav", 1, 3000, 0, { -1.0f } },
        { "WAV of 200000: the first 96000", [] (auto& f) { write_wav (f, { std::vector<float> (200000, 0.25f) }); },
          "f.wav", 1, 96000, 0, { 0.25f } },
        { "AIFF", [] (auto& f) { juce::AiffAudioFormat aiff; write_audio (f, aiff, { ramp (2048, 0.0f, 0.5f) }, 24); },
          "g.aiff", 1, 2048, 0, { 0.0f } },
        { "AIFF content under a .wav name", [] (auto& f) { juce::AiffAudioFormat aiff; write_audio (f, aiff, { ramp (6144, 0.0f, 0.5f) }, 16); },
          "h.wav", 3, 2048, 0, { 0.0f } },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch (c.name);
        c.make (file);
        FrameReader r;
        ASSERT_TRUE (r.open (file)) << c.what;
        EXPECT_EQ (r.frames(), c.frames) << c.what;
        EXPECT_EQ (r.frame_length(), c.length) << c.what;
        std::vector<float> v;
        ASSERT_TRUE (r.read (c.frame, v)) << c.what;
        // Fatal, because the loop below indexes v by the expected values.
        ASSERT_EQ (v.size(), (size_t) c.length);
        // The tolerance leaves room for the rounding of 16-bit files, whose step is 1/32768, about
        // 3e-5.
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_NEAR (v[i], c.first[i], 1e-4f) << c.what << " sample " << i;
        // Indices run from 0 to frames - 1, so the count itself is the first one out of range.
        EXPECT_FALSE (r.read (c.frames, v)) << c.what;
        EXPECT_FALSE (r.read (-1, v)) << c.what;
    }
}

TEST (OscShapeFrames, DamagedAndUnsuitableFilesAreRefused)
{
    // A sound payload shared by many cases, so that the extension, magic, flag or length named in
    // the case is the only thing wrong with the file.
    const Frames two { { 0.1f, 0.2f }, { 0.3f, 0.4f } };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Each case: the file, and whether it opens (then its first frame must fail to read).
    struct Case { const char* what; const char* name; std::function<void (const juce::File&)> make; bool opens; } cases[] = {
        { "another extension", "a.txt", [&] (auto& f) { write_wt (f, 2, 2, 0, two); }, false },
        { "no extension", "a", [&] (auto& f) { write_wt (f, 2, 2, 0, two); }, false },
        { "wrong magic", "b.wt", [&] (auto& f) { write_wt (f, 2, 2, 0, two, "vawT"); }, false },
        { "truncated header", "c.wt", [&] (auto& f) { f.replaceWithText ("vawt\x02"); }, false },
        { "empty", "d.wt", [&] (auto& f) { f.replaceWithText (""); }, false },
        { "length 3", "e.wt", [&] (auto& f) { write_wt (f, 3, 1, 0, { { 0, 0, 0 } }); }, false },
        { "length 1", "f.wt", [&] (auto& f) { write_wt (f, 1, 1, 0, { { 0 } }); }, false },
        { "length 8192", "g.wt", [&] (auto& f) { write_wt (f, 8192, 1, 0, { std::vector<float> (8192) }); }, false },
        { "absurd length", "h.wt", [&] (auto& f) { write_wt (f, 0x80000000u, 1, 0, two); }, false },
        { "no frames", "i.wt", [&] (auto& f) { write_wt (f, 2, 0, 0, {}); }, false },
        { "513 frames", "j.wt", [&] (auto& f) { write_wt (f, 2, 513, 0, Frames (513, { 0, 0 })); }, false },
        { "a sample, not a table", "k.wt", [&] (auto& f) { write_wt (f, 2, 2, 1, two); }, false },
        { "one byte short", "l.wt", [&] (auto& f) { write_wt (f, 2, 2, 0, two, "vawt", 1); }, false },
        { "a NaN sample", "m.wt", [&] (auto& f) { write_wt (f, 2, 2, 0, { { 0.1f, nan }, { 0, 0 } }); }, true },
        { "an infinite sample", "n.wt", [&] (auto& f) { write_wt (f, 2, 1, 0, { { 0.1f, INFINITY } }); }, true },
        { "a NaN in a WAV", "o.wav", [&] (auto& f) { write_wav (f, { { 0.1f, nan, 0.2f } }); }, true },
        { "one sample", "p.wav", [&] (auto& f) { write_wav (f, { { 0.5f } }); }, false },
        { "not audio", "q.aif", [&] (auto& f) { f.replaceWithText ("FORM and nothing of use"); }, false },
        { "data chunk beyond the file", "r.wav", [&] (auto& f) {
              // The format chunk is consistent (PCM, mono, 44100 Hz, 2 bytes a sample, so 88200
              // bytes a second). Only the sizes lie: the data chunk claims nearly 2 GB while 50
              // samples, 100 bytes, follow.
              juce::MemoryOutputStream out;
              out.write ("RIFF", 4); out.writeInt (0x7FFFFFF0); out.write ("WAVE", 4);
              out.write ("fmt ", 4); out.writeInt (16); out.writeShort (1); out.writeShort (1);
              out.writeInt (44100); out.writeInt (88200); out.writeShort (2); out.writeShort (16);
              out.write ("data", 4); out.writeInt (0x7FFFFFE0);
              for (int i = 0; i < 50; ++i) out.writeShort ((short) (i * 100));
              f.replaceWithData (out.getData(), out.getDataSize());
          }, false },
        { "zero-length data chunk", "s.wav", [&] (auto& f) {
              // The sizes agree here: 36 is 4 for WAVE, 24 for the format chunk and 8 for the data
              // chunk's header. The file is well formed but holds no sample.
              juce::MemoryOutputStream out;
              out.write ("RIFF", 4); out.writeInt (36); out.write ("WAVE", 4);
              out.write ("fmt ", 4); out.writeInt (16); out.writeShort (1); out.writeShort (1);
              out.writeInt (44100); out.writeInt (88200); out.writeShort (2); out.writeShort (16);
              out.write ("data", 4); out.writeInt (0);
              f.replaceWithData (out.getData(), out.getDataSize());
          }, false },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch (c.name);
        c.make (file);
        FrameReader r;
        EXPECT_EQ (r.open (file), c.opens) << c.what;
        std::vector<float> v;
        // One check serves both outcomes: a reader that refused the file must still answer a read
        // with false, and one that opened it meets the bad sample in frame 0.
        EXPECT_FALSE (r.read (0, v)) << c.what;
    }
    FrameReader r;
    EXPECT_FALSE (r.open (scratch ("missing.wt"))) << "missing file";
    // The folder carries an accepted extension, so the name alone gives no ground for refusing it.
    const auto folder = scratch ("folder.wt");
    folder.createDirectory();
    EXPECT_FALSE (r.open (folder)) << "a folder";
}

TEST (OscShapeFrames, TablesInterpolateAroundTheCycleAndBlendFrames)
{
    const std::vector<float> a { 0.0f, 1.0f, 0.0f, -1.0f };
    const std::vector<float> b { 1.0f, 1.0f, 1.0f, 1.0f };
    std::vector<float> table ((size_t) sorbel::oscshape::kTablePoints);
    // Without a second frame the blend amount is 0 and the table follows a alone.
    sorbel::oscshape::make_table (a, nullptr, 0.0f, table.data());
    // 512 table points per frame value; the last stretch runs from -1 back to the first value.
    EXPECT_FLOAT_EQ (table[0], 0.0f);
    EXPECT_FLOAT_EQ (table[256], 0.5f);
    EXPECT_FLOAT_EQ (table[512], 1.0f);
    EXPECT_FLOAT_EQ (table[1536], -1.0f);
    EXPECT_FLOAT_EQ (table[1792], -0.5f);
    // A quarter of the way from a to b: at point 1536, -1 + 0.25 * (1 - -1) = -0.5; at 512 both
    // frames hold 1, so the blend leaves it.
    sorbel::oscshape::make_table (a, &b, 0.25f, table.data());
    EXPECT_FLOAT_EQ (table[1536], -0.5f);
    EXPECT_FLOAT_EQ (table[512], 1.0f);
}

namespace
{
class OscShapeLoad : public ::testing::Test
{
protected:
    NIRDAudioProcessor p;
    // Borrowed from the chain, which belongs to p; valid while the chain keeps that node.
    SG* node = nullptr;

    void SetUp() override
    {
        // A fatal failure in SetUp makes the test body be skipped, so the tests can use node
        // without checking it.
        ASSERT_NE (p.chain, nullptr);
        ASSERT_FALSE (p.chain->modulationChain().empty());
        node = p.chain->modulationChain().front();
    }

    // count shapes on the breakpoints 0, 0.25, 0.5, 0.75, 1 (or on `other` for the last one).
    void give_shapes (int count, bool lastDiffers = false)
    {
        node->shapes.clear();
        for (int k = 0; k < count; ++k)
        {
            auto s = std::make_unique<NIRD_SHAPE_Store>();
            // Moving one inner breakpoint of the last shape is enough for the shapes to share no
            // common set.
            const float inner = lastDiffers && k == count - 1 ? 0.3f : 0.25f;
            const float xs[] = { 0.0f, inner, 0.5f, 0.75f, 1.0f };
            for (int i = 0; i < 4; ++i)
                s->push_segment ({ xs[i], 0.1f * (float) k, 0.5f, 0.5f, xs[i + 1], 0.1f * (float) k });
            // SMM serves as a name tag. Shapes made by a load carry 0, so tags() tells which old
            // shapes survived and in what order.
            s->SMM = 100 + k;
            node->shapes.push_back (std::move (s));
        }
        // Mode 1 is the starting point because a load that replaces the shapes sets 2; the flag is
        // cleared last, after the morph is updated, so a set flag afterwards comes from the load.
        node->rec->SG_SHAPE_MORPH_MODE = 1;
        node->Update_Morph();
        node->morph_dirty = false;
    }

    std::vector<int32_t> tags() const
    {
        std::vector<int32_t> out;
        for (const auto& s : node->shapes)
            out.push_back (s->SMM);
        return out;
    }

    // Passes the full path, as a relative one is ignored. The tests look at the node as soon as
    // this returns.
    void load (const juce::File& f) { p.chain->SORBEL_Load_Oscillator_Shape (node, f.getFullPathName()); }
};
}

TEST_F (OscShapeLoad, AWavetableOfManyFramesReplacesTheShapesWithTenBlendedOnes)
{
    // Frame i: +1 for the first quarter, -1 for the second, i / 255 of the way from -1 to +1 for
    // the second half. Every blend spans -1 .. 1, so a shape's second half sits at p / 255 for
    // the frame position p it was taken from: k / 9 for shape k.
    Frames frames;
    for (int i = 0; i < 256; ++i)
    {
        std::vector<float> f (64, -1.0f + 2.0f * (float) i / 255.0f);
        std::fill (f.begin(), f.begin() + 16, 1.0f);
        std::fill (f.begin() + 16, f.begin() + 32, -1.0f);
        frames.push_back (f);
    }
    const auto file = scratch ("table.wt");
    write_wt (file, 64, 256, 0, frames);
    give_shapes (3);

    load (file);

    ASSERT_EQ (node->shapes.size(), 10u);
    EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 2);
    // One entry fewer than there are shapes.
    EXPECT_EQ (node->morph_a.size(), 9u);
    EXPECT_TRUE (node->morph_dirty);
    for (int k = 0; k < 10; ++k)
    {
        const auto& s = *node->shapes[(size_t) k];
        EXPECT_EQ (s.segment_count(), sorbel::oscshape::kDefaultPoints - 1);
        EXPECT_EQ (s.SMM, 0) << "the old shapes are gone";
        expect_end_to_end (s);
        // Levels -1 .. 1 of a frame become 0 .. 1 in a shape, so the first quarter reads 1 and the
        // second 0.
        EXPECT_NEAR (value_at (s, 0.1f), 1.0f, 1e-5f);
        EXPECT_NEAR (value_at (s, 0.4f), 0.0f, 1e-5f);
        // For shape 3 the position is 255 * 3 / 9 = 85; frame 85 holds -1 + 170 / 255 = -1/3,
        // which maps to 1/3, or 3 / 9.
        EXPECT_NEAR (value_at (s, 0.75f), (float) k / 9.0f, 1e-5f) << "shape " << k;
        EXPECT_EQ (s.segments().back().y2, 1.0f); // back at the value it starts with
    }
}

TEST_F (OscShapeLoad, OneOrTwoFramesAreAddedOnTheBreakpointsTheShapesShare)
{
    // 4096 samples: two frames, a rising and a falling ramp.
    auto samples = ramp (2048, -1.0f, 1.0f);
    auto down = ramp (2048, 1.0f, -1.0f);
    samples.insert (samples.end(), down.begin(), down.end());
    const auto file = scratch ("two.wav");
    write_wav (file, { samples });

    give_shapes (3);
    load (file);
    // The old shapes keep their tags and places; the two new ones follow in frame order.
    ASSERT_EQ (tags(), (std::vector<int32_t> { 100, 101, 102, 0, 0 }));
    for (size_t k : { 3u, 4u })
    {
        const auto& segs = node->shapes[k]->segments();
        ASSERT_EQ (segs.size(), 4u);
        const float xs[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (segs[i].x1, xs[i]);
            EXPECT_EQ (segs[i].x2, xs[i + 1]);
            // Levels of the ramp at the breakpoints, the last one back at the start.
            const float up = (xs[i] + 0.0f), upEnd = i == 3 ? 0.0f : xs[i + 1];
            // The rising ramp at x is -1 + 2x, which maps to x itself, and the falling one to 1 -
            // x: at 0.25 they give 0.25 and 0.75. At x = 1 the cycle closes, so the rising ramp
            // ends at 0, not 1.
            EXPECT_NEAR (segs[i].y1, k == 3 ? up : 1.0f - up, 1e-3f);
            EXPECT_NEAR (segs[i].y2, k == 3 ? upEnd : 1.0f - upEnd, 1e-3f);
        }
    }

    // No room for two: nine shapes stay nine; nor on breakpoints that differ between shapes.
    give_shapes (9);
    // Two more would make eleven. The load is all or nothing: it does not add the first frame
    // alone to reach ten.
    load (file);
    EXPECT_EQ (node->shapes.size(), 9u);
    give_shapes (3, true);
    load (file);
    EXPECT_EQ (tags(), (std::vector<int32_t> { 100, 101, 102 }));

    // One frame (3000 samples) onto a node without shapes: one shape on its own breakpoints.
    node->shapes.clear();
    write_wav (file, { ramp (3000, -0.5f, 0.5f) });
    load (file);
    ASSERT_EQ (node->shapes.size(), 1u);
    EXPECT_EQ (node->shapes[0]->segment_count(), sorbel::oscshape::kDefaultPoints - 1);
    expect_end_to_end (*node->shapes[0]);
    EXPECT_NEAR (value_at (*node->shapes[0], 0.5f), 0.5f, 1e-3f);
}

TEST_F (OscShapeLoad, ALongAudioFileGivesOneFrameOfItsStartAndASilentOneAFlatShape)
{
    // The first 96000 samples rise from -0.5 to 0.5; the rest, left out, would reach 1.
    auto samples = ramp (96000, -0.5f, 0.5f);
    // resize fills only the added samples with 1. If the whole file were used, the middle of the
    // shape would fall on sample 100000 and read the top level; within the first 96000 it falls on
    // sample 48000, which is 0 and maps to 0.5.
    samples.resize (200000, 1.0f);
    const auto file = scratch ("long.wav");
    write_wav (file, { samples });
    node->shapes.clear();
    load (file);
    ASSERT_EQ (node->shapes.size(), 1u);
    EXPECT_NEAR (value_at (*node->shapes[0], 0.5f), 0.5f, 1e-3f);

    write_wav (file, { std::vector<float> (500, 0.3f) });
    load (file);
    // The node was not cleared in between, so the flat shape joins the one from the long file.
    ASSERT_EQ (node->shapes.size(), 2u);
    for (const auto& seg : node->shapes[1]->segments())
    {
        // A constant frame has no range to scale by and lands on the middle level, whatever its
        // value: 0.3 gives 0.5, not 0.65.
        EXPECT_EQ (seg.y1, 0.5f);
        EXPECT_EQ (seg.y2, 0.5f);
    }
}

TEST_F (OscShapeLoad, AnUnusableFileLeavesTheShapesAndOnlyRefreshesTheMorph)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto bad = scratch ("bad.wt");
    const auto other = scratch ("table.png");
    // Complete wavetable data under a foreign extension, so only the name can be the reason for
    // refusal.
    write_wt (other, 2, 3, 0, { { 0, 1 }, { 1, 0 }, { 0, 0 } });
    // refreshed is the expected morph_dirty after the load: true where the full path names an
    // existing file, even one that cannot be used, and false for a missing file, a relative path
    // or an empty one.
    struct Case { const char* what; juce::String path; std::function<void()> make; bool refreshed; } cases[] = {
        { "another extension", other.getFullPathName(), [] {}, true },
        { "a NaN in the middle frame", bad.getFullPathName(),
          [&] { write_wt (bad, 2, 3, 0, { { 0, 1 }, { nan, 0 }, { 1, 0 } }); }, true },
        { "a short file", bad.getFullPathName(), [&] { write_wt (bad, 2, 3, 0, { { 0, 1 }, { 1, 0 }, { 0, 0 } }, "vawt", 4); }, true },
        { "a missing file", scratch ("none.wt").getFullPathName(), [] {}, false },
        { "a relative path", "table.wt", [] {}, false },
        { "an empty path", "", [] {}, false },
    };
    for (const auto& c : cases)
    {
        // Runs for each case just before its load, as two cases write different damage to the same
        // bad.wt.
        c.make();
        // Restores tags, mode 1 and a cleared flag, so nothing carries over from the case before.
        give_shapes (3);
        p.chain->SORBEL_Load_Oscillator_Shape (node, c.path);
        // In the NaN case the first frame is good and the second is not, so this also shows that
        // no shape from the good frame is left on the node.
        EXPECT_EQ (tags(), (std::vector<int32_t> { 100, 101, 102 })) << c.what;
        EXPECT_EQ (node->rec->SG_SHAPE_MORPH_MODE, 1) << c.what;
        EXPECT_EQ (node->morph_dirty, c.refreshed) << c.what;
    }
    p.chain->SORBEL_Load_Oscillator_Shape (nullptr, other.getFullPathName()); // no node: nothing
}
} // namespace
