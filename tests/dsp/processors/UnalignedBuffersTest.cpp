// Every processor kind runs on caller buffers that sit one float off a 16-byte boundary and
// gives exactly what it gives on aligned buffers.
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/colorme/ColorMe.h"
#include "dsp/processors/cpx/Zadoro.h"
#include "dsp/processors/dclip/DiodeClipper.h"
#include "dsp/processors/dist1/DistoSimple.h"
#include "dsp/processors/dist2/Disto2x.h"
#include "dsp/processors/dist3/Dist3.h"
#include "dsp/processors/distapf/DistApf.h"
#include "dsp/processors/distpwm/DistoPwm.h"
#include "dsp/processors/distpwm2/DistoPwm2.h"
#include "dsp/processors/dly1/Delay.h"
#include "dsp/processors/dodrid/DodareRidaru.h"
#include "dsp/processors/drezv/DururEzov.h"
#include "dsp/processors/dtone1/DistTone.h"
#include "dsp/processors/dzvr/Duzuvur.h"
#include "dsp/processors/freqsh/FrequencyShifter.h"
#include "dsp/processors/fv/Freeverb.h"
#include "dsp/processors/lpfs/Squeezer.h"
#include "dsp/processors/moog1/MoogLpf.h"
#include "dsp/processors/phase1/Phaser.h"
#include "dsp/processors/phase2/Phaser2.h"
#include "dsp/processors/psh1/PitchShift1.h"
#include "dsp/processors/rvvz/RavevEvoraz.h"
#include "dsp/processors/rzvz/RurezIvuzavov.h"
#include "dsp/processors/sfreeze/SFreeze.h"
#include "dsp/processors/spkem/SpeakerEmu.h"
#include "dsp/processors/trem1/Tremolo.h"
#include "dsp/processors/tremh/RedeVuri.h"
#include "dsp/processors/verb2/Riroriroz.h"
#include "dsp/processors/wah1/Wah.h"
#include "dsp/processors/wah2/Wah2.h"
#include "dsp/processors/zderiv/ZododEriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Buffer = std::vector<float, fstb::AllocAlign<float, 16>>;

constexpr int kBlock = 64;
constexpr int kBlocks = 24;

// Renders a fixed stereo signal through a fresh processor of kind P, every parameter at
// `nrm`, with the caller's buffers starting `offset` floats after a 16-byte boundary.
template <class P>
std::vector<float> render (int nbrParams, float nrm, size_t offset)
{
    ziv::PluginPoolHostMini host;
    P proc (host);
    int latency = 0;
    proc.reset (48000.0, kBlock, latency);

    Buffer inL (kBlock + offset), inR (kBlock + offset), outL (kBlock + offset), outR (kBlock + offset);
    std::vector<ziv::piapi::EventTs> events;
    for (int k = 0; k < nbrParams; ++k)
        events.push_back (ziv::piapi::EventTs::make_param (k, nrm));
    std::vector<const ziv::piapi::EventTs*> pointers;
    for (const auto& e : events)
        pointers.push_back (&e);

    std::vector<float> result;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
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
        info.evt_arr = b == 0 ? pointers.data() : nullptr;
        info.nbr_evt = b == 0 ? (int) pointers.size() : 0;
        proc.process_block (info);
        result.insert (result.end(), dst[0], dst[0] + kBlock);
        result.insert (result.end(), dst[1], dst[1] + kBlock);
    }
    return result;
}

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
    const Kind kinds[] = {
        kind<colorme::ColorMe> ("colorme", 14), kind<cpx::Zadoro> ("cpx", 7),
        kind<dclip::DiodeClipper> ("dclip", 4), kind<dist1::DistoSimple> ("dist1", 3),
        kind<dist2::Disto2x> ("dist2", 18), kind<dist3::Dist3> ("dist3", 14),
        kind<distapf::DistApf> ("distapf", 3), kind<distpwm::DistoPwm> ("distpwm", 1),
        kind<distpwm2::DistoPwm2> ("distpwm2", 18), kind<dly1::Delay> ("dly1", 10),
        kind<dodrid::DodareRidaru> ("dodrid", 13), kind<drezv::DururEzov> ("drezv", 19),
        kind<dtone1::DistTone> ("dtone1", 3), kind<dzvr::Duzuvur> ("dzvr", 11),
        kind<freqsh::FrequencyShifter> ("freqsh", 1), kind<fv::Freeverb> ("fv", 8),
        kind<lpfs::Squeezer> ("lpfs", 5), kind<moog1::MoogLpf> ("moog1", 10),
        kind<phase1::Phaser> ("phase1", 15), kind<phase2::Phaser2> ("phase2", 18),
        kind<psh1::PitchShift1> ("psh1", 2), kind<rvvz::RavevEvoraz> ("rvvz", 9),
        kind<rzvz::RurezIvuzavov> ("rzvz", 25), kind<sfreeze::SpectralFreeze> ("sfreeze", 14),
        kind<spkem::SpeakerEmu> ("spkem", 7), kind<trem1::Tremolo> ("trem1", 5),
        kind<tremh::RedeVuri> ("tremh", 20), kind<verb2::Riroriroz> ("verb2", 20),
        kind<wah1::Wah> ("wah1", 2), kind<wah2::Wah2> ("wah2", 2), kind<zderiv::ZododEriv> ("zderiv", 46),
    };
    for (const auto& k : kinds)
    {
        for (float nrm : { 0.3f, 0.7f })
        {
            const auto aligned = k.render (k.nbrParams, nrm, 0);
            const auto offset = k.render (k.nbrParams, nrm, 1);
            EXPECT_EQ (aligned, offset) << k.name << " at " << nrm;
            bool finite = true;
            for (float x : offset)
                finite = finite && std::isfinite (x);
            EXPECT_TRUE (finite) << k.name << " at " << nrm;
        }
    }
}
