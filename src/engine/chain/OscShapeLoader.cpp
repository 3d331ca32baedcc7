// Oscillator shapes from wavetable and audio files: frames are read with every header size checked
// against the file, resampled to 2048 points, fitted by the random shape generator for their
// breakpoints and rescaled to the frame's own range; the results become the node's shapes.
#include "engine/chain/OscShapeLoader.h"

#include "engine/chain/Engine_FX_Chain.h"
#include "engine/chain/ImportJob.h"
#include "randomizer/SORBEL_RSG.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbel::oscshape
{
namespace
{
// The 12 bytes are the 4-byte tag, a 32-bit frame length, a 16-bit frame count and 16-bit flags,
// all little-endian. Sample data starts right after them, so read() adds this constant to each
// frame's offset.
constexpr int kWavetableHeader = 12;

bool is_power_of_two_in (uint32_t v, uint32_t low, uint32_t high) noexcept
{
    // v & (v - 1) clears the lowest set bit, so it is zero only for a power of two or for 0: 2048
    // & 2047 is 0, 3000 & 2999 is not. The lower bound is what keeps 0 out.
    return v >= low && v <= high && (v & (v - 1)) == 0;
}
}

FrameReader::FrameReader() = default;
FrameReader::~FrameReader() = default;

bool FrameReader::open (const juce::File& file)
{
    // kind goes back to none first and is set again only once a branch has succeeded. A failed
    // open therefore leaves a reader whose read() refuses every index, even when an earlier file
    // was open.
    kind = Kind::none;
    reader.reset();
    stream.reset();
    frame_count = 0;
    length = 0;
    if (! file.existsAsFile())
        return false;

    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wt")
    {
        stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            return false;
        uint8_t h[kWavetableHeader] {};
        if (stream->read (h, kWavetableHeader) != kWavetableHeader || std::memcmp (h, "vawt", 4) != 0)
            return false;
        const uint32_t n = juce::ByteOrder::littleEndianInt (h + 4);
        const uint16_t f = juce::ByteOrder::littleEndianShort (h + 8);
        const uint16_t flags = juce::ByteOrder::littleEndianShort (h + 10);
        // With at most 4096 points and 512 frames, the size computed below stays within 8 MiB of
        // samples, and length fits an int.
        if (! is_power_of_two_in (n, 2, kMaxWavetableFrame) || f < 1 || f > kMaxWavetableFrames)
            return false;
        if ((flags & 1) != 0) // a sample, not a table
            return false;
        sixteen_bit = (flags & 4) != 0;
        full_range = (flags & 8) != 0;
        const int64_t bytesPerSample = sixteen_bit ? 2 : 4;
        // The product is taken in 64 bits. 256 frames of 2048 sixteen-bit points need 12 + 1048576
        // bytes; a longer file passes and its tail is ignored.
        if (stream->getTotalLength() < kWavetableHeader + (int64_t) f * n * bytesPerSample)
            return false;
        frame_count = f;
        length = (int) n;
        // Room for one frame only: read() fetches a frame at a time and reuses this buffer.
        bytes.allocate ((size_t) (length * bytesPerSample), false);
        kind = Kind::wavetable;
        return true;
    }

    if (ext != ".wav" && ext != ".aif" && ext != ".aiff")
        return false;
    // The first of the two basic formats that takes the file.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    // The extension only admits the file; its content picks the format, so AIFF data in a file
    // named ".wav" still opens.
    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff })
    {
        auto in = std::make_unique<juce::FileInputStream> (file);
        if (! in->openedOk())
            return false;
        // The reader owns the stream on success, and the true argument has it deleted on failure.
        // Each attempt therefore needs a fresh stream.
        reader.reset (format->createReaderFor (in.release(), true));
        if (reader != nullptr)
            break;
    }
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 2)
        return false;
    // A length read from a header is believed only as far as the file can hold it: a truncated or
    // damaged file would otherwise read as silence that replaces the node's shapes.
    if (reader->bitsPerSample > 0)
    {
        // The whole file size is counted, header included, so the limit is slightly generous:
        // 1000044 bytes of 16-bit stereo allow 250011 samples per channel.
        const int64_t capacity = file.getSize() * 8 / ((int64_t) reader->bitsPerSample * reader->numChannels);
        if (reader->lengthInSamples > capacity)
            return false;
    }
    const int64_t samples = reader->lengthInSamples;
    // A length that is a multiple of 2048 is read as consecutive cycles, anything else as one long
    // cycle. 6144 samples give 3 frames, 5000 give one frame of 5000, and 200000 give one frame
    // made of the first 96000.
    if (samples % kTablePoints == 0)
    {
        frame_count = samples / kTablePoints;
        length = kTablePoints;
    }
    else
    {
        frame_count = 1;
        length = (int) std::min<int64_t> (samples, kMaxAudioFrame);
    }
    channels = (int) std::min<unsigned> (reader->numChannels, 2u);
    audio.setSize (channels, length);
    kind = Kind::audio;
    return true;
}

bool FrameReader::read (int64_t i, std::vector<float>& out)
{
    if (kind == Kind::none || i < 0 || i >= frame_count)
        return false;
    // The vector is resized before the file is read, so after a false return its contents must not
    // be used.
    out.resize ((size_t) length);
    if (kind == Kind::wavetable)
    {
        const int bytesPerSample = sixteen_bit ? 2 : 4;
        const int want = length * bytesPerSample;
        // i is 64-bit, which keeps the offset from overflowing. Frame 3 of a 2048-point
        // sixteen-bit table starts at 12 + 3 * 4096 = 12300.
        if (! stream->setPosition (kWavetableHeader + i * want) || stream->read (bytes.get(), want) != want)
            return false;
        const auto* b = reinterpret_cast<const uint8_t*> (bytes.get());
        for (int k = 0; k < length; ++k)
        {
            if (sixteen_bit)
            {
                const auto s = (int16_t) juce::ByteOrder::littleEndianShort (b + 2 * k);
                // The cast restores the sign. Without full_range, 16384 already maps to 1.0, and a
                // larger sample such as 24576 gives 1.5, which the limit at the end brings back to
                // 1.
                out[(size_t) k] = (float) s / (full_range ? 32768.0f : 16384.0f);
            }
            else
            {
                const uint32_t bits = juce::ByteOrder::littleEndianInt (b + 4 * k);
                float v;
                std::memcpy (&v, &bits, sizeof v);
                out[(size_t) k] = v;
            }
        }
    }
    else
    {
        if (! reader->read (audio.getArrayOfWritePointers(), channels, i * length, length))
            return false;
        const float* l = audio.getReadPointer (0);
        // For a mono file this is channel 0 again, so the pointer is valid either way. Stereo is
        // averaged, and channels past the second are not used.
        const float* r = audio.getReadPointer (channels - 1);
        for (int k = 0; k < length; ++k)
            out[(size_t) k] = channels == 1 ? l[k] : (l[k] + r[k]) * 0.5f;
    }
    for (auto& v : out)
    {
        // The test has to come before the limit: jlimit lets a NaN through and would turn an
        // infinity into an ordinary 1 or -1. One such value rejects the whole frame.
        if (! std::isfinite (v))
            return false;
        v = juce::jlimit (-1.0f, 1.0f, v);
    }
    return true;
}

// a must not be empty, and b, when given, must be as long as a, because both are indexed with
// positions computed from a's size. Frames from one open reader meet this, as they share one
// length.
void make_table (const std::vector<float>& a, const std::vector<float>* b, float t, float* table)
{
    const auto n = a.size();
    const auto at = [n] (const std::vector<float>& f, size_t m, float u)
    {
        return f[m] + u * (f[(m + 1) % n] - f[m]);
    };
    for (int j = 0; j < kTablePoints; ++j)
    {
        // j stops at 2047, so q stays below n and m is a valid index; only m + 1 can reach n, and
        // the modulo wraps it to 0. With n = 256, j = 1 gives q = 0.125, an eighth of the way from
        // point 0 to point 1. With n = 4096 it gives q = 2, so every second point is taken.
        const double q = (double) j * (double) n / kTablePoints;
        const auto m = (size_t) q;
        const auto u = (float) (q - (double) m);
        const float va = at (a, m, u);
        table[j] = b == nullptr ? va : va + (at (*b, m, u) - va) * t;
    }
}

std::vector<float> shared_breakpoints (const SG_SHAPE_LIST& shapes)
{
    constexpr float tolerance = 1e-6f;
    if (shapes.empty() || shapes.front() == nullptr)
        return {};
    const auto& first = shapes.front()->segments();
    // The limit keeps the breakpoint count, one more than the segments, within kDefaultPoints.
    if (first.empty() || first.size() > (size_t) kDefaultPoints - 1)
        return {};
    std::vector<float> points;
    points.reserve (first.size() + 1);
    points.push_back (first.front().x1);
    for (size_t i = 0; i < first.size(); ++i)
    {
        const auto& s = first[i];
        // Written as a negated comparison so that a NaN edge is refused along with empty and
        // backward segments.
        if (! (s.x1 < s.x2) || std::fabs (s.x1 - points.back()) > tolerance)
            return {};
        points.push_back (s.x2);
    }
    if (std::fabs (points.front()) > tolerance || std::fabs (points.back() - 1.0f) > tolerance)
        return {};
    for (size_t k = 1; k < shapes.size(); ++k)
    {
        if (shapes[k] == nullptr)
            return {};
        const auto& other = shapes[k]->segments();
        if (other.size() != first.size())
            return {};
        // Both edges of each segment are compared with the first shape's points, so a gap inside a
        // later shape is caught as well.
        for (size_t i = 0; i < other.size(); ++i)
            if (std::fabs (other[i].x1 - points[i]) > tolerance || std::fabs (other[i].x2 - points[i + 1]) > tolerance)
                return {};
    }
    return points;
}

// breakpoints must be empty or hold one entry more than fitted has segments, since entry i + 1 is
// read unchecked. build_shapes makes sure of this before it calls.
std::unique_ptr<NIRD_SHAPE_Store> shape_from_table (const float* table, const NIRD_SHAPE_Store& fitted,
                                                    const std::vector<float>& breakpoints)
{
    const auto [lo, hi] = std::minmax_element (table, table + kTablePoints);
    const float low = *lo;
    const float range = *hi - *lo;
    // A constant table has no range to divide by, so every height becomes 0.5 and level() is not
    // called.
    const bool flat = range < 1e-12f;
    const float endValue = flat ? 0.5f : juce::jlimit (0.0f, 1.0f, (table[0] - low) / range);
    const auto level = [&] (float x)
    {
        // Position 1 is the start of the next cycle, so it reads point 0. Otherwise x = 0.3 gives
        // r = 614.4, which is 40% of the way from point 614 to point 615.
        const float xx = x >= 1.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, x);
        const float r = xx * (float) kTablePoints;
        const int m = std::min ((int) r, kTablePoints - 1);
        const float u = r - (float) m;
        const float v = table[m] + u * (table[(m + 1) % kTablePoints] - table[m]);
        // For a table running from -0.5 to 0.5, a value of 0.25 becomes 0.75.
        return juce::jlimit (0.0f, 1.0f, (v - low) / range);
    };

    auto shape = std::make_unique<NIRD_SHAPE_Store>();
    const auto& segs = fitted.segments();
    for (size_t i = 0; i < segs.size(); ++i)
    {
        NIRD_SHAPE_SEGMENT_Store s;
        // Only the fit's x positions are used; heights are read from the table again. Neighbouring
        // segments that meet at the same x therefore get the same height there.
        s.x1 = breakpoints.empty() ? segs[i].x1 : breakpoints[i];
        s.x2 = breakpoints.empty() ? segs[i].x2 : breakpoints[i + 1];
        s.c1 = s.c2 = 0.5f;
        s.y1 = flat ? 0.5f : level (s.x1);
        s.y2 = flat ? 0.5f : level (s.x2);
        // Shared breakpoints may end up to 1e-6 short of 1, where level() would still interpolate.
        // Setting the height directly closes the cycle exactly.
        if (i + 1 == segs.size())
            s.y2 = endValue;
        shape->push_segment (s);
    }
    shape->LI = true;
    shape->ST = 0.0f;
    shape->SP = 1.0f;
    return shape;
}

bool build_shapes (const SG_SHAPE_LIST& existingShapes, const juce::File& file, SG_SHAPE_LIST& out)
{
    out.clear();
    FrameReader frames;
    if (! frames.open (file))
        return false;

    const auto existing = (int) existingShapes.size();
    const int64_t count = frames.frames();
    // More than two frames replace everything, so all ten places count as free. A node with 9
    // shapes can take one more frame but not two: a pair is refused rather than half loaded.
    const int free = count > 2 ? kMaxShapes : kMaxShapes - existing;
    if (free <= 0 || (count == 2 && free == 1))
        return false;
    const int n = (int) std::min<int64_t> (free, count);

    // Shapes added to existing ones take their breakpoints, so that the morph pairs line up.
    std::vector<float> breakpoints;
    int points = kDefaultPoints;
    if (existing > 0 && count <= 2)
    {
        breakpoints = shared_breakpoints (existingShapes);
        // Without common breakpoints the load fails instead of falling back to a free fit, whose
        // segments would not match the existing ones.
        if (breakpoints.empty())
            return false;
        points = (int) breakpoints.size();
    }

    // Field order of the generator's options: a library fit (type 6) of the one wave handed over.
    const SORBEL_RSG::OPTIONS options { 1, points, 6, 0, 0, 0, 1,
                                        0.0f, 1.0f,
                                        0.65f, 1.0f, 0.65f, 0.65f, 0.55f, 1.0f, 0.0f, 0.65f, 1.0f, 0.0f,
                                        0,
                                        false, false, false, false,
                                        0.0f,
                                        1, 0, -1,
                                        0.35f, 1.0f,
                                        false,
                                        3, 3,
                                        0.0f, 1.0f,
                                        false,
                                        1.0f, 1.0f,
                                        true, true };

    std::vector<float> a, b;
    std::vector<float> table ((size_t) kTablePoints);
    SG_SHAPE_LIST made;
    for (int k = 0; k < n; ++k)
    {
        // Spreads n picks evenly over the file, first and last frame included. For 256 frames and
        // n = 10 the step is 255 / 9, so k = 1 gives p = 28.33: frame 28 blended a third of the
        // way towards frame 29. With ten frames or fewer p is a whole number and nothing is
        // blended. The last pick is set directly so that rounding cannot miss the final frame, and
        // n == 1 avoids dividing by zero.
        const double p = n == 1 ? 0.0 : k == n - 1 ? (double) (count - 1) : (double) k * (double) (count - 1) / (double) (n - 1);
        const auto i0 = (int64_t) std::floor (p);
        const int64_t i1 = std::min (i0 + 1, count - 1);
        if (! frames.read (i0, a))
            return false;
        const auto t = (float) (p - (double) i0);
        const bool blend = i1 != i0 && t > 0.0f;
        if (blend && ! frames.read (i1, b))
            return false;
        make_table (a, blend ? &b : nullptr, t, table.data());

        const SORBEL_RSG::OSCILLATOR_LIBRARY library { table.data(), 1, kTablePoints };
        auto fitted = SORBEL_RSG::generate (options, 104729LL * (k + 1), &library);
        // The raw pointers are put under ownership before the result is checked, so an unexpected
        // number of shapes is still freed on the early return.
        std::vector<std::unique_ptr<NIRD_SHAPE_Store>> owned;
        for (auto* s : fitted)
            owned.emplace_back (s);
        // The segment count must match exactly, because shape_from_table pairs segment i with
        // breakpoints i and i + 1.
        if (owned.size() != 1 || owned.front() == nullptr || owned.front()->segment_count() != points - 1)
            return false;
        // Finished shapes wait in made, so a later frame that fails leaves out empty rather than
        // partly filled.
        made.push_back (shape_from_table (table.data(), *owned.front(), breakpoints));
    }


    // One or two frames are added to the shapes there are; more replace them.
    if (count <= 2)
        for (const auto& s : existingShapes)
            out.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    // New shapes go after the existing ones, in file order, so the old ones keep their positions.
    for (auto& s : made)
        out.push_back (std::move (s));
    return true;
}
}

// Builds the complete replacement list without changing the node; the swap takes effect only when
// the result is applied. The request's structure revision travels with the result, recording which
// structure it was prepared against.
std::unique_ptr<sorbel::ImportResult> Engine_FX_Chain::prepare_oscillator_shapes (const sorbel::ImportRequest& request) const
{
    const auto path = juce::String::fromUTF8 (request.path);
    if (request.node == nullptr || ! juce::File::isAbsolutePath (path))
        return nullptr;
    SG_SHAPE_LIST shapes;
    if (! sorbel::oscshape::build_shapes (request.node->shapes, juce::File (path), shapes))
        return nullptr; // a file that cannot be used changes nothing
    auto result = std::make_unique<sorbel::ImportResult>();
    result->structure_revision = request.structure_revision;
    result->swaps.push_back (sorbel::ShapeSwap::make (request.node, std::move (shapes), request.morph));
    return result;
}

// Runs preparation and apply back to back on the calling thread, so the file is read and fitted
// before this returns.
void Engine_FX_Chain::SORBEL_Load_Oscillator_Shape (SG* node, const juce::String& path)
{
    if (node == nullptr || ! juce::File::isAbsolutePath (path))
        return;
    sorbel::ImportRequest request;
    request.node = node;
    request.structure_revision = structure_revision;
    if (! request.set_path (path.toRawUTF8()))
        return;
    if (auto result = prepare_oscillator_shapes (request))
        apply_import (*result);
    else if (juce::File (path).existsAsFile())
    {
        // Reached when the file exists but gave no shapes: the node keeps its shapes and only its
        // morph state is refreshed. A missing file skips even that.
        node->Update_Morph();
        node->morph_dirty = true;
        Update_Morph_TRANSFORMED();
    }
}
