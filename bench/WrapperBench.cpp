// Wrapped processors at 48 kHz in 64-sample sub-blocks: each wrapped slot against its bare
// processor, five of them against the nearest JUCE DSP classes, and the built-in document's
// wrapped slots as a share of the real-time budget (64 / 48000 s per sub-block).
#include "CallgrindBlock.h"
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/rsplold/KernelPath.h"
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
#include "dsp/processors/moog1/LadderLinearBlock.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"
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
#include "engine/slot/Engine_FX.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SGProcessor.h"
#include "wrappers/KQ_MoogLpf.h"
#include "wrappers/WrappedSlotAccess.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetSeconds = kBlock / kRate;
constexpr size_t kSignalLength = 48000;

// Times the benchmark loop of one run, for its share of the real-time budget.
struct BudgetClock
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Elapsed time over the audio time rendered (one sub-block per iteration), in percent.
    void report (benchmark::State& state) const
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["budget_pct"] = 100.0 * seconds / ((double) state.iterations() * kBudgetSeconds);
    }
};

// One second of a stereo test signal that every benchmark cycles through.
struct Music
{
    std::vector<float> left, right;
    Music() : left (kSignalLength), right (kSignalLength)
    {
        for (size_t i = 0; i < kSignalLength; ++i)
        {
            const double t = (double) i / kRate;
            left[i] = (float) (0.3 * std::sin (2 * 3.14159265 * 220 * t) + 0.1 * std::sin (2 * 3.14159265 * 3100 * t));
            right[i] = (float) (0.3 * std::sin (2 * 3.14159265 * 330 * t) + 0.1 * std::sin (2 * 3.14159265 * 1700 * t));
        }
    }
};

const Music& music()
{
    static const Music m;
    return m;
}

// Saws (110 Hz left, 165 Hz right) of a peak level: at full scale and beyond, loud enough to
// drive a ladder's saturators.
const Music& saws (double peak)
{
    static std::map<double, Music> made;
    auto [it, fresh] = made.try_emplace (peak);
    if (fresh)
        for (size_t i = 0; i < kSignalLength; ++i)
        {
            const double t = (double) i / kRate;
            it->second.left[i] = (float) (peak * (2.0 * (t * 110 - std::floor (t * 110)) - 1.0));
            it->second.right[i] = (float) (peak * (2.0 * (t * 165 - std::floor (t * 165)) - 1.0));
        }
    return it->second;
}

// Settings that make every processor work: a spread of values, the compressor in its own mode,
// the Moog filter in mode 3, the clipper without quantiser at full level.
float value_for (int type, int k)
{
    if (type == 61 && k == 7)
        return 0.0f;
    if (type == 63 && k == 2)
        return 0.0f;
    if (type == 63 && k == 4)
        return 1.0f;
    if (type == 76 && k == 0)
        return 0.3f;
    if (type == 76 && (k == 13 || k == 14))
        return 0.0f;
    const float x = 0.618034f * (float) (k + 1) + 0.37f * (float) type;
    return 0.15f + 0.7f * (x - std::floor (x));
}

// A slot of one type with constant streams, fully on, mix 1.
struct BenchSlot
{
    explicit BenchSlot (int type)
    {
        juce::XmlElement e ("FX0");
        e.setAttribute ("D", type);
        fx = std::make_unique<Engine_FX> (&e, kRate, 0, true, nullptr);
        fx->prepareToPlay (kRate, kBlock, 0, nullptr);
        fx->SG_Process_Construct_LEVEL_FX (&processors, nullptr);
        const int mix = type == 76 ? 11 : fx->param_count - 2;
        for (int k = 0; k < fx->param_count; ++k)
        {
            processors[(size_t) k]->stride = 0;
            processors[(size_t) k]->out[0] = k == mix || k == mix + 1 ? 1.0f : value_for (type, k);
        }
    }
    ~BenchSlot()
    {
        for (auto* p : processors)
            delete p;
    }

    void run (float* l, float* r)
    {
        fx->process_Stereo (l, r, nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr, nullptr, false,
                            nullptr, midi, 0, 0, kBlock, false, false);
    }

    std::unique_ptr<Engine_FX> fx;
    std::vector<SG_Processor*> processors;
    juce::MidiBuffer midi;
    int triggers[67] = {};
};

template <class P>
std::unique_ptr<ziv::piapi::PluginInterface> make (ziv::piapi::HostInterface& host)
{
    return std::make_unique<P> (host);
}

std::unique_ptr<ziv::piapi::PluginInterface> make_bare (int type, ziv::piapi::HostInterface& host)
{
    using namespace ziv::pi;
    switch (type)
    {
        case 60: return make<colorme::ColorMe> (host);
        case 61: return make<cpx::Zadoro> (host);
        case 62: return make<dly1::Delay> (host);
        case 63: return make<dclip::DiodeClipper> (host);
        case 64: return make<dist3::Dist3> (host);
        case 65: return make<distapf::DistApf> (host);
        case 66: return make<dist2::Disto2x> (host);
        case 67: return make<distpwm::DistoPwm> (host);
        case 68: return make<distpwm2::DistoPwm2> (host);
        case 69: return make<dist1::DistoSimple> (host);
        case 70: return make<dtone1::DistTone> (host);
        case 71: return make<dzvr::Duzuvur> (host);
        case 72: return make<fv::Freeverb> (host);
        case 73: return make<freqsh::FrequencyShifter> (host);
        case 74: return make<tremh::RedeVuri> (host);
        case 75: return make<zderiv::ZododEriv> (host);
        case 76: return make<moog1::MoogLpf> (host);
        case 77: return make<rvvz::RavevEvoraz> (host);
        case 78: return make<rzvz::RurezIvuzavov> (host);
        case 79: return make<phase1::Phaser> (host);
        case 80: return make<phase2::Phaser2> (host);
        case 81: return make<psh1::PitchShift1> (host);
        case 82: return make<drezv::DururEzov> (host);
        case 83: return make<spkem::SpeakerEmu> (host);
        case 84: return make<lpfs::Squeezer> (host);
        case 85: return make<trem1::Tremolo> (host);
        case 86: return make<wah1::Wah> (host);
        case 87: return make<wah2::Wah2> (host);
        case 88: return make<verb2::Riroriroz> (host);
        case 89: return make<sfreeze::SpectralFreeze> (host);
        default: return make<dodrid::DodareRidaru> (host);
    }
}

// Processor parameters a slot of the type feeds, and the values it sends for the settings above.
std::vector<ziv::piapi::EventTs> bare_events (int type)
{
    static const int fed[31] = { 14, 7, 10, 4, 14, 3, 18, 1, 3, 3, 3, 11, 8, 1, 20, 26,
                                 10, 9, 25, 15, 18, 2, 19, 7, 5, 5, 2, 2, 20, 14, 13 };
    std::vector<ziv::piapi::EventTs> e;
    for (int k = 0; k < fed[type - 60]; ++k)
    {
        float v = value_for (type, k);
        if (type == 63 && k == 2)
            v = 0.0f;
        if (type == 76)
        {
            if (k == 0)
                v = 3.0f / 9.0f; // mode 3
            else if (k == 2)
                v = KQ_MoogLpf::map_cutoff (v);
            else if (k == 5 || k == 7 || k == 8)
                v = 0.0f; // held off by the wrapper
        }
        e.push_back (ziv::piapi::EventTs::make_param (k, v));
    }
    return e;
}

// One sub-block of the test signal through the slot per iteration.
void run_slot (benchmark::State& state, BenchSlot& slot, const Music& input = music())
{
    std::vector<float> l (kBlock), r (kBlock);
    size_t pos = 0;
    const BudgetClock clock;
    for (auto _ : state)
    {
        std::copy_n (input.left.begin() + (long) pos, kBlock, l.begin());
        std::copy_n (input.right.begin() + (long) pos, kBlock, r.begin());
        slot.run (l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    clock.report (state);
}

void BM_WrappedSlot (benchmark::State& state)
{
    BenchSlot slot ((int) state.range (0));
    run_slot (state, slot);
}

// The ladder slot (type 76) in its low-pass mode "LP4", variant "Standard" (the 24 dB low-pass
// JUCE's ladder is compared with), cutoff and resonance as the slot maps 0.5 and 0.3. Argument:
// -1 the test signal, else saws of that peak level in dB over full scale (0: the saturators'
// inputs stay linear, +12: about one step in twenty leaves it, +24: two in three).
void BM_LadderSlotLowPass (benchmark::State& state)
{
    BenchSlot slot (76);
    slot.processors[0]->out[0] = 0.0f; // "Mode": LP4
    slot.processors[1]->out[0] = 0.0f; // "Variant": Standard
    slot.processors[2]->out[0] = 0.5f;
    slot.processors[3]->out[0] = 0.3f;
    const int peak_db = (int) state.range (0);
    run_slot (state, slot, peak_db < 0 ? music() : saws (std::pow (10.0, peak_db / 20.0)));
}

// The ladder slot's one-pass low-pass kernel alone: both channels' rate changers, ladders and
// blockers, cutoff 2 kHz, resonance 0.3, fed 64-sample blocks.
struct LadderOnePass
{
    using Ladder = ziv::pi::moog1::MoogLpf::LadderStd;
    struct Blocker
    {
        float _b0 = 0.99992f, _b1 = -0.99992f, _a1 = -0.99984f, _x1 = 0, _y1 = 0;
    };
    using Kernel = void (*) (ziv::dsp::iir::Upsampler4xSimd<3, 8>&, ziv::dsp::iir::Upsampler4xSimd<3, 8>&, Ladder::Data&,
                             Ladder::Data&, Blocker&, Blocker&, ziv::dsp::iir::Downsampler4xSimd<3, 8>&,
                             ziv::dsp::iir::Downsampler4xSimd<3, 8>&, float*, float*, const float*, const float*, int);

    Ladder fl, fr;
    Blocker bl, br;
    ziv::dsp::iir::Upsampler4xSimd<3, 8> ul, ur;
    ziv::dsp::iir::Downsampler4xSimd<3, 8> ql, qr;

    LadderOnePass()
    {
        using Lpf = ziv::pi::moog1::MoogLpf;
        for (auto* f : { &fl, &fr })
        {
            f->init (4 * (float) kRate, 0.6f * (float) kRate, 0.125f);
            f->set_param (2000.0f, 0.3f, 0.5f);
            f->process_block (nullptr, nullptr, 0);
        }
        for (auto* r : { &ul, &ur })
            r->set_coefs (Lpf::get_coef_42().data(), Lpf::get_coef_21().data());
        for (auto* r : { &ql, &qr })
            r->set_coefs (Lpf::get_coef_42().data(), Lpf::get_coef_21().data());
    }

    static Ladder::Data& data (Ladder& f) { return *static_cast<Ladder::Data*> (f.use_data()); }

    void run (Kernel kernel, float* out_l, float* out_r, const float* src_l, const float* src_r)
    {
        kernel (ul, ur, data (fl), data (fr), bl, br, ql, qr, out_l, out_r, src_l, src_r, kBlock);
    }

    // The build the slot takes on this processor (fma_only: the FMA build even where AVX-512 runs),
    // or none without AVX.
    static Kernel build (bool fma_only)
    {
        using namespace ziv::pi::moog1;
        const auto path = rsplold::kernel_path();
        if (path == rsplold::KernelPath::fma && ! fma_only && oversampled_avx512_runs())
            return &process_lowpass_pair_oversampled_fused_avx512<Ladder::Data, Blocker, 3, 8>;
        if (path == rsplold::KernelPath::fma)
            return &process_lowpass_pair_oversampled_fused<Ladder::Data, Blocker, 3, 8>;
        if (path == rsplold::KernelPath::avx)
            return &process_lowpass_pair_oversampled<Ladder::Data, Blocker, 3, 8>;
        return nullptr;
    }
};

// The one-pass kernel on saws at the first argument's peak level in dB over full scale: at -40
// and -20 the saturators' inputs stay linear, or nearly so (the built-in patch's case: its ladder
// never leaves the linear part), at 0 and above they are driven. Second argument: 0 the build the
// slot takes here, 1 the FMA build (the one processors without AVX-512 take). Counter:
// nanoseconds a stereo input sample.
void BM_LadderOnePassKernel (benchmark::State& state)
{
    const auto kernel = LadderOnePass::build (state.range (1) != 0);
    if (kernel == nullptr)
    {
        state.SkipWithError ("no AVX on this processor");
        return;
    }
    LadderOnePass lp;
    const Music& in = saws (std::pow (10.0, (double) state.range (0) / 20.0));
    std::vector<float> out_l (kBlock), out_r (kBlock);
    size_t pos = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        lp.run (kernel, out_l.data(), out_r.data(), in.left.data() + pos, in.right.data() + pos);
        benchmark::DoNotOptimize (out_l.data());
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_sample"] = 1e9 * seconds / ((double) state.iterations() * kBlock);
}

// Two forms timed block by block: each one's 20th-percentile block, in nanoseconds a stereo
// sample (preempted or disturbed blocks fall above it), as the counter of its name.
void report_fifth_percentile (benchmark::State& state, std::vector<double> (&times)[2], const std::array<const char*, 2>& names)
{
    for (int k = 0; k < 2; ++k)
    {
        std::sort (times[k].begin(), times[k].end());
        state.counters[names[(size_t) k]] = 1e9 * times[k][times[k].size() / 5] / kBlock;
    }
}

// The FMA build and the AVX-512 build of the one-pass kernel side by side: a block of each in
// turn on the same input, each with its own filters, so that both see the same load of a shared
// machine. Counters: each build's 20th-percentile block time, in nanoseconds a stereo sample
// (preempted or disturbed blocks fall above it). Argument: the peak level, as above.
void BM_LadderOnePassKernelBuildsInterleaved (benchmark::State& state)
{
    const auto fma = LadderOnePass::build (true);
    const auto avx512 = LadderOnePass::build (false);
    if (fma == nullptr || fma == avx512)
    {
        state.SkipWithError ("no AVX-512 on this processor");
        return;
    }
    LadderOnePass lp[2];
    const LadderOnePass::Kernel kernels[2] = { fma, avx512 };
    const Music& in = saws (std::pow (10.0, (double) state.range (0) / 20.0));
    std::vector<float> out_l (kBlock), out_r (kBlock);
    std::vector<double> times[2];
    size_t pos = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 2; ++k)
        {
            const auto t0 = std::chrono::steady_clock::now();
            lp[k].run (kernels[k], out_l.data(), out_r.data(), in.left.data() + pos, in.right.data() + pos);
            benchmark::DoNotOptimize (out_l.data());
            times[k].push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    report_fifth_percentile (state, times, { "fma_ns", "avx512_ns" });
}

// The one-pass kernel with its set-up made at every call (the state's layout and constants from
// the channels' objects, and back) and with the state kept between calls in the kernel's layout
// (its constants checked against the coefficients each call, as the slot runs it), a block of
// each in turn on the same input, each with its own filters. Counters: each form's
// 20th-percentile block time, in nanoseconds a stereo sample. Argument: the peak level, as above.
void BM_LadderOnePassKernelKeptInterleaved (benchmark::State& state)
{
    using namespace ziv::pi::moog1;
    const auto each_call = LadderOnePass::build (false);
    if (each_call == nullptr)
    {
        state.SkipWithError ("no AVX on this processor");
        return;
    }
    using KeptKernel = void (*) (ladder_oversampled::OnePassState<3, 8>&, float*, float*, const float*, const float*, int);
    const auto path = rsplold::kernel_path();
    const KeptKernel kept_kernel = (path == rsplold::KernelPath::fma && oversampled_avx512_runs())
                                       ? &process_lowpass_pair_oversampled_fused_avx512_kept<3, 8>
                                   : (path == rsplold::KernelPath::fma) ? &process_lowpass_pair_oversampled_fused_kept<3, 8>
                                                                        : &process_lowpass_pair_oversampled_kept<3, 8>;
    LadderOnePass lp[2];
    ladder_oversampled::OnePassState<3, 8> kept;
    kept.load (lp[1].ul, lp[1].ur, LadderOnePass::data (lp[1].fl), LadderOnePass::data (lp[1].fr), lp[1].bl, lp[1].br,
               lp[1].ql, lp[1].qr);
    const Music& in = saws (std::pow (10.0, (double) state.range (0) / 20.0));
    std::vector<float> out_l (kBlock), out_r (kBlock);
    std::vector<double> times[2];
    size_t pos = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 2; ++k)
        {
            const float* src_l = in.left.data() + pos;
            const float* src_r = in.right.data() + pos;
            const auto t0 = std::chrono::steady_clock::now();
            if (k == 0)
                lp[0].run (each_call, out_l.data(), out_r.data(), src_l, src_r);
            else
            {
                kept.update_consts (LadderOnePass::data (lp[1].fl), LadderOnePass::data (lp[1].fr), lp[1].bl, lp[1].br);
                kept_kernel (kept, out_l.data(), out_r.data(), src_l, src_r, kBlock);
            }
            benchmark::DoNotOptimize (out_l.data());
            times[k].push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    report_fifth_percentile (state, times, { "each_call_ns", "kept_ns" });
}

// The kept one-pass kernel and the block form of the linear part (which hands a block it cannot
// prove linear to that kernel), a block of each in turn on the same input, each with its own
// filters. Argument: the saws' peak level in dB over full scale (-34: a full-scale note of the
// built-in patch after the slot's input scaling; -20: louder, where the form's bound fails on
// some blocks). Counters: each one's 20th-percentile block time in nanoseconds a stereo sample,
// and the share of the form's blocks it ran itself.
void BM_LadderBlockFormInterleaved (benchmark::State& state)
{
    using namespace ziv::pi::moog1;
    using State = LadderLinearBlock::State;
    const auto path = rsplold::kernel_path();
    if (path == rsplold::KernelPath::sse2)
    {
        state.SkipWithError ("no AVX on this processor");
        return;
    }
    const LadderLinearBlock::Kernel kernel = (path == rsplold::KernelPath::fma && oversampled_avx512_runs())
                                                 ? &process_lowpass_pair_oversampled_fused_avx512_kept<3, 8>
                                             : (path == rsplold::KernelPath::fma) ? &process_lowpass_pair_oversampled_fused_kept<3, 8>
                                                                                  : &process_lowpass_pair_oversampled_kept<3, 8>;
    LadderOnePass lp;
    State kept[2];
    for (auto& k : kept)
        k.load (lp.ul, lp.ur, LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ql, lp.qr);
    LadderLinearBlock form;
    form.new_call (LadderLinearBlock::kWorkAll);
    form.prepare (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ul, lp.ql, 0);
    const Music& in = saws (std::pow (10.0, (double) state.range (0) / 20.0));
    std::vector<float> out_l (kBlock), out_r (kBlock);
    std::vector<double> times[2];
    size_t pos = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 2; ++k)
        {
            const float* src_l = in.left.data() + pos;
            const float* src_r = in.right.data() + pos;
            const auto t0 = std::chrono::steady_clock::now();
            kept[k].update_consts (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br);
            if (k == 0)
                kernel (kept[0], out_l.data(), out_r.data(), src_l, src_r, kBlock);
            else
            {
                form.new_call();
                form.prepare (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ul, lp.ql);
                form.run (kept[1], kernel, out_l.data(), out_r.data(), src_l, src_r, kBlock);
            }
            benchmark::DoNotOptimize (out_l.data());
            times[k].push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    report_fifth_percentile (state, times, { "kernel_ns", "form_ns" });
    const double blocks = (double) state.iterations() * (kBlock / LadderLinearBlock::kLen);
    state.counters["form_share"] = (double) form.linear_blocks() / blocks;
}

// The block form's product alone, by each build this processor runs (argument: 0 the AVX-512
// one, 1 the fused 256-bit one, 2 the AVX one), on a made matrix and a state and inputs of both
// channels; for perf counts of one build (the form itself takes the best). Counter: nanoseconds
// a product.
void BM_LadderBlockProduct (benchmark::State& state)
{
    using namespace ziv::pi::moog1;
    using Build = LadderLinearBlock::ProductBuild;
    const Build build = state.range (0) == 0 ? Build::avx512 : state.range (0) == 1 ? Build::fma : Build::avx;
    const bool fma = rsplold::kernel_path_runs (rsplold::KernelPath::fma);
    const bool runs = build == Build::avx512 ? fma && rsplold::avx512_path_runs()
                      : build == Build::fma  ? fma
                                             : rsplold::kernel_path_runs (rsplold::KernelPath::avx);
    if (! runs)
    {
        state.SkipWithError ("this build does not run on this processor");
        return;
    }
    LadderOnePass lp;
    LadderLinearBlock form;
    form.new_call (LadderLinearBlock::kWorkAll);
    form.prepare (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ul, lp.ql, 0);
    std::vector<double, fstb::AllocAlign<double, 64>> z (2 * LadderLinearBlock::kCols), r (2 * LadderLinearBlock::kRows);
    for (size_t i = 0; i < z.size(); ++i)
        z[i] = 1e-3 * std::sin (0.37 * (double) i);
    for (auto _ : state)
    {
        LadderLinearBlock::product (build, form.matrix(), z.data(), z.data() + LadderLinearBlock::kCols, r.data(), r.data() + LadderLinearBlock::kRows);
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What a change of cutoff costs the block form: its matrices and bounds made again (two cutoffs
// in turn, so that every call makes them). Counter: microseconds a build.
void BM_LadderBlockFormBuild (benchmark::State& state)
{
    using namespace ziv::pi::moog1;
    LadderOnePass lp;
    LadderLinearBlock form;
    float cutoff = 2000.0f;
    for (auto _ : state)
    {
        cutoff = (cutoff == 2000.0f) ? 2100.0f : 2000.0f;
        for (auto* f : { &lp.fl, &lp.fr })
        {
            f->set_param (cutoff, 0.3f, 0.5f);
            f->update_coef_if_needed();
        }
        form.new_call (LadderLinearBlock::kWorkAll);
        benchmark::DoNotOptimize (form.prepare (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ul, lp.ql, 0));
    }
    state.counters["builds"] = (double) form.builds();
}

// The same build spread over calls as the processor runs it (each call allowed its share of the
// work; range 0: the units a call, 0 for the processor's own share). Counters: the longest single
// call of a build (each call of the build taken at its median over the builds, in microseconds,
// so that a descheduled call does not set it), the longest of all calls, and the calls a build
// takes. Under callgrind (--collect-atstart=no) each call of the first build is counted alone and
// dumped as "form-build-<work>-call-<c>" ("form-plain-build-..." for the plain scalar build,
// which BM_LadderBlockFormBuildSpreadPlain runs for comparison).
void form_build_spread (benchmark::State& state, bool plain)
{
    using namespace ziv::pi::moog1;
    const int work = state.range (0) > 0 ? (int) state.range (0) : LadderLinearBlock::kWorkPerCall;
    LadderOnePass lp;
    LadderLinearBlock form;
    form.use_plain_build (plain);
    float cutoff = 2000.0f;
    const int calls = LadderLinearBlock::calls_for (work);
    std::vector<std::vector<double>> times ((size_t) calls);
    double top = 0;
    const CallgrindBlock callgrind;
    bool counted = false;
    for (auto _ : state)
    {
        cutoff = (cutoff == 2000.0f) ? 2100.0f : 2000.0f;
        for (auto* f : { &lp.fl, &lp.fr })
        {
            f->set_param (cutoff, 0.3f, 0.5f);
            f->update_coef_if_needed();
        }
        for (int c = 0; c < calls; ++c)
        {
            const auto t0 = std::chrono::steady_clock::now();
            if (! counted)
                callgrind.begin();
            form.new_call (work);
            const bool ready = form.prepare (LadderOnePass::data (lp.fl), LadderOnePass::data (lp.fr), lp.bl, lp.br, lp.ul, lp.ql, 0);
            if (! counted)
            {
                callgrind.end();
                callgrind.dump ((plain ? "form-plain-build-" : "form-build-") + std::to_string (work) + "-call-" + std::to_string (c));
            }
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count() * 1e6;
            benchmark::DoNotOptimize (ready);
            if (ready != (c + 1 == calls))
            {
                state.SkipWithError ("the build took other calls than its plan");
                return;
            }
            times[(size_t) c].push_back (t);
            top = std::max (top, t);
        }
        counted = true;
    }
    double longest = 0;
    for (auto& t : times)
    {
        std::sort (t.begin(), t.end());
        longest = std::max (longest, t[t.size() / 2]);
    }
    state.counters["longest_call_us"] = longest;
    state.counters["longest_call_max_us"] = top;
    state.counters["calls_per_build"] = calls;
}

void BM_LadderBlockFormBuildSpread (benchmark::State& state) { form_build_spread (state, false); }
void BM_LadderBlockFormBuildSpreadPlain (benchmark::State& state) { form_build_spread (state, true); }

// The processor of a type alone on blocks of a stereo mix; monoInput: its left channel on both
// inputs, as the built-in patch's chain carries one signal on both sides.
void run_bare_processor (benchmark::State& state, bool monoInput)
{
    const int type = (int) state.range (0);
    ziv::PluginPoolHostMini host;
    auto proc = make_bare (type, host);
    int latency = 0;
    proc->reset (kRate, kBlock, latency);
    proc->reset (kRate, kBlock, latency);
    auto events = bare_events (type);
    std::vector<const ziv::piapi::EventTs*> pointers;
    for (const auto& ev : events)
        pointers.push_back (&ev);
    std::vector<float, fstb::AllocAlign<float, 16>> inL (kBlock), inR (kBlock), outL (kBlock), outR (kBlock);
    float* dst[2] = { outL.data(), outR.data() };
    const float* src[2] = { inL.data(), inR.data() };
    bool first = true;
    size_t pos = 0;
    const BudgetClock clock;
    for (auto _ : state)
    {
        std::copy_n (music().left.begin() + (long) pos, kBlock, inL.begin());
        std::copy_n ((monoInput ? music().left : music().right).begin() + (long) pos, kBlock, inR.begin());
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst;
        info.src_arr = src;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 2;
        info.nbr_spl = kBlock;
        info.evt_arr = first ? pointers.data() : nullptr;
        info.nbr_evt = first ? (int) pointers.size() : 0;
        first = false;
        proc->process_block (info);
        benchmark::DoNotOptimize (outL.data());
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    clock.report (state);
}

void BM_BareProcessor (benchmark::State& state) { run_bare_processor (state, false); }
void BM_BareProcessorMonoInput (benchmark::State& state) { run_bare_processor (state, true); }

// The compressor's detector on one second of a stereo mix's powers, in blocks of range(0): with
// range(1) = 0 the block's way (follower, filter and gains in one loop where the processor has
// AVX2), with 1 the gain curve alone on the filter's outputs, with 2 the follower and filter's
// loop, then the gain curve over the block. Blocks in a row here overlap more than they do in
// the chain, where other slots' work follows each block.
void BM_CompressorDetector (benchmark::State& state)
{
    using ziv::pi::cpx::Zadoro;
    const int len = (int) state.range (0);
    const int way = (int) state.range (1);
    ziv::PluginPoolHostMini host;
    Zadoro plug (host);
    int latency = 0;
    plug.reset (kRate, kBlock, latency);
    Zadoro::Follower env;
    env.set_atk_coef (0.02f);
    env.set_rls_coef (0.0001f);
    ziv::dsp::iir::Biquad4Simd flt;
    const float b[3] = { 0.0009f, 0.0018f, 0.0009f }, a[3] = { 1.0f, -1.9f, 0.9036f };
    for (int l = 0; l < 4; ++l)
        flt.set_z_eq_one (l, b, a);
    const int total = (int) kRate / len * len;
    std::vector<float> power ((size_t) total);
    for (int i = 0; i < total; ++i)
        power[(size_t) i] = (music().left[(size_t) i] * music().left[(size_t) i] + 1e-30f + music().right[(size_t) i] * music().right[(size_t) i]) * 0.5f;
    if (way == 1)
        for (int pos = 0; pos < total; pos += len)
            Zadoro::follow_and_smooth (env, flt, power.data () + pos, len);
    std::vector<float> buf ((size_t) len), gains ((size_t) len);
    for (auto _ : state)
    {
        for (int pos = 0; pos < total; pos += len)
        {
            std::copy_n (power.begin () + pos, len, buf.begin ());
            if (way == 0)
                plug.detect_gains (env, flt, buf.data (), gains.data (), len, true);
            else
            {
                if (way == 2)
                    Zadoro::follow_and_smooth (env, flt, buf.data (), len);
                plug.compute_gains (buf.data (), len);
            }
            benchmark::DoNotOptimize (buf.data ());
            benchmark::DoNotOptimize (gains.data ());
        }
    }
}
BENCHMARK (BM_CompressorDetector)->ArgsProduct ({ { 31, 64 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);

// ---- JUCE counterparts of types 72, 76, 79, 61 and 62

template <class Setup, class Process>
void run_juce (benchmark::State& state, Setup setup, Process process)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    setup (juce::dsp::ProcessSpec { kRate, (juce::uint32) kBlock, 2 });
    size_t pos = 0;
    const BudgetClock clock;
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, music().left.data() + pos, kBlock);
        buffer.copyFrom (1, 0, music().right.data() + pos, kBlock);
        juce::dsp::AudioBlock<float> block (buffer);
        process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + kBlock) % (kSignalLength - kBlock);
    }
    clock.report (state);
}

void BM_JuceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    run_juce (
        state, [&] (const juce::dsp::ProcessSpec& setup) {
            reverb.prepare (setup);
            juce::Reverb::Parameters p;
            p.roomSize = 0.8f;
            p.wetLevel = 0.5f;
            reverb.setParameters (p);
        },
        [&] (const juce::dsp::ProcessContextReplacing<float>& c) { reverb.process (c); });
}

void BM_JuceLadderFilter (benchmark::State& state)
{
    juce::dsp::LadderFilter<float> ladder;
    run_juce (
        state, [&] (const juce::dsp::ProcessSpec& setup) {
            ladder.prepare (setup);
            ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
            ladder.setCutoffFrequencyHz (1200.0f);
            ladder.setResonance (0.6f);
        },
        [&] (const juce::dsp::ProcessContextReplacing<float>& c) { ladder.process (c); });
}

void BM_JucePhaser (benchmark::State& state)
{
    juce::dsp::Phaser<float> phaser;
    run_juce (
        state, [&] (const juce::dsp::ProcessSpec& setup) {
            phaser.prepare (setup);
            phaser.setRate (0.5f);
            phaser.setDepth (0.8f);
            phaser.setFeedback (0.5f);
            phaser.setMix (1.0f);
        },
        [&] (const juce::dsp::ProcessContextReplacing<float>& c) { phaser.process (c); });
}

void BM_JuceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> comp;
    run_juce (
        state, [&] (const juce::dsp::ProcessSpec& setup) {
            comp.prepare (setup);
            comp.setThreshold (-12.0f);
            comp.setRatio (4.0f);
            comp.setAttack (5.0f);
            comp.setRelease (100.0f);
        },
        [&] (const juce::dsp::ProcessContextReplacing<float>& c) { comp.process (c); });
}

// A stereo feedback delay of 0.25 s built on juce::dsp::DelayLine, as the delay processor is.
void BM_JuceDelayLine (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (48000);
    run_juce (
        state, [&] (const juce::dsp::ProcessSpec& setup) {
            line.prepare (setup);
            line.setDelay (0.25f * (float) kRate);
        },
        [&] (const juce::dsp::ProcessContextReplacing<float>& c) {
            auto& block = c.getOutputBlock();
            for (size_t ch = 0; ch < 2; ++ch)
            {
                float* x = block.getChannelPointer (ch);
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                {
                    const float y = line.popSample ((int) ch);
                    line.pushSample ((int) ch, x[i] + 0.5f * y);
                    x[i] = 0.5f * x[i] + 0.5f * y;
                }
            }
        });
}

// ---- the built-in document's wrapped slots (61, 61, 62, 63, 76, 83, 88)

// As the document sets them: its node values after one block, slots that are off staying off.
// keepCopies: every wrapper takes its dry and output copies, as before processors wrote the
// block directly (the row beside it, for the difference).
void run_document_wrapped_slots (benchmark::State& state, bool keepCopies)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    NIRDAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    NIRDAudioProcessor::Position pos;
    pos.resetToDefault();
    pos.isPlaying = true;
    for (int i = 0; i < 50; ++i)
    {
        buffer.copyFrom (0, 0, music().left.data(), kBlock);
        buffer.copyFrom (1, 0, music().right.data(), kBlock);
        processor.crossfade_gain = 1.0f;
        processor.NIRD_processBlock (pos, buffer, midi);
    }
    std::vector<Engine_FX*> slots;
    for (size_t i = 0; i < processor.chain->numSlots(); ++i)
        if (auto* s = processor.chain->slot (i); s != nullptr && s->fx_type >= 60 && s->fx_type <= 90)
            slots.push_back (s);
    for (auto* s : slots)
        if (auto* w = sorbel::slot::wrapper_of (s->get_module()))
            w->keep_copies (keepCopies);
    int triggers[67] = {};
    std::vector<float> l (kBlock), r (kBlock);
    size_t at = 0;
    const BudgetClock clock;
    for (auto _ : state)
    {
        std::copy_n (music().left.begin() + (long) at, kBlock, l.begin());
        std::copy_n (music().right.begin() + (long) at, kBlock, r.begin());
        for (auto* s : slots)
            s->process_Stereo (l.data(), r.data(), nullptr, nullptr, nullptr, nullptr, triggers, nullptr, nullptr,
                               nullptr, true, nullptr, midi, 0, 0, kBlock, false, false);
        benchmark::DoNotOptimize (l.data());
        at = (at + kBlock) % (kSignalLength - kBlock);
    }
    clock.report (state);
    int on = 0;
    for (auto* s : slots)
        on += s->get_is_active() ? 1 : 0;
    state.counters["slots"] = (double) slots.size();
    state.counters["slots_on"] = on;
}

void BM_DocumentWrappedSlots (benchmark::State& state) { run_document_wrapped_slots (state, false); }
void BM_DocumentWrappedSlotsCopiesKept (benchmark::State& state) { run_document_wrapped_slots (state, true); }

// The same seven types, every one of them on.
void BM_DocumentWrappedTypesAllOn (benchmark::State& state)
{
    std::vector<std::unique_ptr<BenchSlot>> slots;
    for (int type : { 61, 61, 62, 63, 76, 83, 88 })
        slots.push_back (std::make_unique<BenchSlot> (type));
    std::vector<float> l (kBlock), r (kBlock);
    size_t at = 0;
    const BudgetClock clock;
    for (auto _ : state)
    {
        std::copy_n (music().left.begin() + (long) at, kBlock, l.begin());
        std::copy_n (music().right.begin() + (long) at, kBlock, r.begin());
        for (auto& s : slots)
            s->run (l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        at = (at + kBlock) % (kSignalLength - kBlock);
    }
    clock.report (state);
}
}

BENCHMARK (BM_WrappedSlot)->DenseRange (60, 90)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BareProcessor)->DenseRange (60, 90)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BareProcessorMonoInput)->Arg (61)->Arg (83)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceReverb)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceLadderFilter)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderSlotLowPass)->Arg (-1)->Arg (0)->Arg (12)->Arg (24)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderOnePassKernel)->ArgsProduct ({ { -40, -20, 0, 12 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderOnePassKernelBuildsInterleaved)->Arg (-40)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderOnePassKernelKeptInterleaved)->Arg (-40)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderBlockFormInterleaved)->Arg (-40)->Arg (-34)->Arg (-20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderBlockProduct)->DenseRange (0, 2);
BENCHMARK (BM_LadderBlockFormBuild)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderBlockFormBuildSpread)->Arg (0)->Arg (6)->Arg (15)->Arg (ziv::pi::moog1::LadderLinearBlock::kWorkAll)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LadderBlockFormBuildSpreadPlain)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JucePhaser)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceCompressor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceDelayLine)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DocumentWrappedSlots)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DocumentWrappedSlotsCopiesKept)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DocumentWrappedTypesAllOn)->Unit (benchmark::kMicrosecond);
