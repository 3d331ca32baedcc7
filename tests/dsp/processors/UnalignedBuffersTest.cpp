// Every processor kind runs on caller buffers that sit one float off a 16-byte boundary and
// gives exactly what it gives on aligned buffers.
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/processors/support/ProcessorKinds.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

// Together these give 24 * 64 = 1536 samples per channel, or 32 ms at 48 kHz.
constexpr int kBlock = 64;
constexpr int kBlocks = 24;

// Renders a fixed stereo signal through a fresh processor of kind P, every parameter at
// `nrm`, with the caller's buffers starting `offset` floats after a 16-byte boundary.
template <class P>
std::vector<float> render (int nbrParams, float nrm, size_t offset)
{
    // A new host and processor for each call keep state from one render out of the next, so two
    // results can differ by alignment alone.
    ziv::PluginPoolHostMini host;
    P proc (host);
    int latency = 0;
    proc.reset (48000.0, kBlock, latency);

    // The allocation starts on a 16-byte boundary, so an offset of 1 begins 4 bytes after it. The
    // extra offset elements keep a full block available behind that start.
    Buffer inL (kBlock + offset), inR (kBlock + offset), outL (kBlock + offset), outR (kBlock + offset);
    std::vector<ziv::piapi::EventTs> events;
    for (int k = 0; k < nbrParams; ++k)
        events.push_back (ziv::piapi::EventTs::make_param (k, nrm));
    // Pointers are collected once events has stopped growing, because a push_back could move the
    // elements and leave earlier pointers dangling.
    std::vector<const ziv::piapi::EventTs*> pointers;
    for (const auto& e : events)
        pointers.push_back (&e);

    std::vector<float> result;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            // Time runs on across blocks (block 1 starts at t = 64), so the signal has no step at
            // block edges.
            const float t = (float) (b * kBlock + i);
            inL[offset + (size_t) i] = 0.5f * std::sin (0.031f * t) + 0.2f * std::sin (0.47f * t);
            inR[offset + (size_t) i] = 0.4f * std::sin (0.053f * t + 1.0f);
        }
        const float* src[2] = { inL.data() + offset, inR.data() + offset };
        float* dst[2] = { outL.data() + offset, outR.data() + offset };
        ziv::piapi::ProcInfo info;
        info.src_arr = src;
        info.dst_arr = dst;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = kBlock;
        // Parameters are sent with the first block and then hold; later blocks carry no events.
        info.evt_arr = b == 0 ? pointers.data() : nullptr;
        info.nbr_evt = b == 0 ? (int) pointers.size() : 0;
        proc.process_block (info);
        // The result alternates 64 left and 64 right samples per block, which is enough for
        // comparing two renders of the same layout.
        result.insert (result.end(), dst[0], dst[0] + kBlock);
        result.insert (result.end(), dst[1], dst[1] + kBlock);
    }
    return result;
}

// Hides the processor type behind a function, so that kinds built from different templates fit in
// one vector. The name is not copied and must outlive the entry.
struct Kind
{
    const char* name;
    int nbrParams;
    std::function<std::vector<float> (int, float, size_t)> render;
};

template <class P>
Kind kind (const char* name, int nbrParams)
{
    return { name, nbrParams, render<P> };
}
}

TEST (ProcessorBuffers, OneFloatOffAlignmentChangesNothing)
{
    using namespace ziv::pi;
    std::vector<Kind> kinds;
    for_every_processor_kind ([&kinds]<class P> (const char* name, int nbrParams) { kinds.push_back (kind<P> (name, nbrParams)); });
    for (const auto& k : kinds)
    {
        for (float nrm : { 0.3f, 0.7f })
        {
            const auto aligned = k.render (k.nbrParams, nrm, 0);
            const auto offset = k.render (k.nbrParams, nrm, 1);
            EXPECT_EQ (aligned, offset) << k.name << " at " << nrm;
            // The comparison above already fails on NaN, which is unequal to itself, but equal
            // infinities would pass, so finiteness is tested separately.
            bool finite = true;
            for (float x : offset)
                finite = finite && std::isfinite (x);
            EXPECT_TRUE (finite) << k.name << " at " << nrm;
        }
    }
}
