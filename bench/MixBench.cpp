// Mixing kernels: the SSE form, the plain form and the nearest JUCE call (FloatVectorOperations,
// or AudioBuffer's ramped calls where FloatVectorOperations has no ramp) timed on the same
// buffers in one run. Counters: ns per call of each and the ratios plain/sse and juce/sse.
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/DataAlign.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Simd.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <vector>

namespace
{

using namespace ziv::dsp::mix;
using SimdA = Simd<fstb::DataAlign<true>, fstb::DataAlign<true>>;
using FVO = juce::FloatVectorOperations;
using AlignedVec = std::vector<float, fstb::AllocAlign<float, 16>>;

// The channels that all three forms of a kernel work on. The raw pointers and the JUCE buffers
// refer to the vectors held here, so the vectors must not be resized after construction, and a
// copied object would still point into the first one's storage.
struct Bufs
{
    explicit Bufs (int n)
        : _n (n)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Twice the length, because o[0] also receives two interleaved channels: at n = 64
            // that is 128 floats. Each channel has its own constant value, 0.25, 0.26 and so on
            // for the outputs and 0.5, 0.48 and so on for the inputs.
            _o[k].assign (size_t (2 * n), 0.25f + 0.01f * float (k));
            _i[k].assign (size_t (2 * n), 0.5f - 0.02f * float (k));
            o[k] = _o[k].data ();
            i[k] = _i[k].data ();
        }
        _tmp.assign (size_t (n), 0.0f);
        tmp = _tmp.data ();
        // The pointers in o must be set before this, since the buffer takes them over as they are
        // now.
        buf_o2 = juce::AudioBuffer<float> (o, 2, n);   // refers to o[0], o[1]; no copy
        buf_o1 = juce::AudioBuffer<float> (o, 1, n);
        src2[0] = i[0];
        src2[1] = i[1];
    }

    // The JUCE interleaving call for two planar channels.
    void juce_interleave (int n)
    {
        using Fmt = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;
        juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Fmt> { src2, 2 },
                                            juce::AudioData::InterleavedDest<Fmt> { o[0], 2 }, n);
    }

    int _n;
    float* o[4] {};
    float* i[4] {};
    // Scratch channel for the JUCE form of add_sub_ip_2_2, which needs the old o[0] after
    // overwriting it.
    float* tmp = nullptr;
    // The first two inputs as an array of const pointers, the shape that the interleaving call and
    // the sum_square kernels take.
    const float* src2[2] {};
    juce::AudioBuffer<float> buf_o1;
    juce::AudioBuffer<float> buf_o2;
    AlignedVec _o[4];
    AlignedVec _i[4];
    AlignedVec _tmp;
};

// Times the three forms in turn, each repeated so that one timed batch holds about 16k samples.
template <class SSE, class PLAIN, class JUCE>
void run_forms (benchmark::State& state, int n, SSE sse, PLAIN plain, JUCE juce_form)
{
    using Clock = std::chrono::steady_clock;
    // The buffers are not refilled between calls, so scale_1_v multiplies the same samples by
    // 0.9999 over and over. In a long run they would sink into the denormal range, and the time
    // would then show slow arithmetic instead of the kernel.
    const juce::ScopedNoDenormals no_denormals; // as on the audio thread
    // 256 calls at n = 64 and 4 at n = 4096. Above 16384 samples the division gives 0, and the
    // lower bound keeps one call.
    const int reps = std::max (1, 16384 / n);
    double t[3] = {};
    auto time_batch = [reps] (auto& f) {
        const auto t0 = Clock::now ();
        for (int r = 0; r < reps; ++r)
        {
            f ();
            // Makes the compiler treat the memory as read and changed after each call, so it can't
            // drop a repetition whose result the next one overwrites.
            benchmark::ClobberMemory ();
        }
        return std::chrono::duration<double, std::nano> (Clock::now () - t0).count ();
    };
    for (auto _ : state)
    {
        // Forward then backward order, so that no form always runs first after another.
        t[0] += time_batch (sse);
        t[1] += time_batch (plain);
        t[2] += time_batch (juce_form);
        // In the six batches the forms hold places 1 and 6, 2 and 5, 3 and 4. Each pair adds up to
        // 7, so a steady drift in clock speed weighs equally on all three.
        t[2] += time_batch (juce_form);
        t[1] += time_batch (plain);
        t[0] += time_batch (sse);
    }
    // Each form runs two batches per iteration: 1000 iterations at n = 64 make 2 * 1000 * 256 =
    // 512000 calls.
    const double calls = 2.0 * double (state.iterations ()) * reps;
    state.counters["sse_ns"] = t[0] / calls;
    state.counters["plain_ns"] = t[1] / calls;
    state.counters["juce_ns"] = t[2] / calls;
    // Both totals cover the same number of calls, so it cancels out. Above 1 the SSE form is the
    // faster one.
    state.counters["plain/sse"] = t[1] / t[0];
    state.counters["juce/sse"] = t[2] / t[0];
}

constexpr float kG = 0.9999f; // neither 0 nor 1: no shortcut
constexpr float kS = 0.999f;
constexpr float kE = 1.001f;
// The JUCE forms of the matrix entries show the order: input 0 to output 0, input 0 to output 1,
// input 1 to output 0, input 1 to output 1. They repeat these gains as literals, so a change here
// must be made there too.
const StereoLevel kMatA { 0.7f, 0.3f, 0.2f, 0.8f };
const StereoLevel kMatB { 0.6f, 0.4f, 0.3f, 0.7f };

// clang-format off
#define MIX_BENCH(op, sse_call, plain_call, juce_call) \
    void BM_Mix_##op (benchmark::State& state) \
    { \
        const int n = int (state.range (0)); \
        Bufs b (n); \
        run_forms (state, n, [&] { sse_call; }, [&] { plain_call; }, [&] { juce_call; }); \
    } \
    BENCHMARK (BM_Mix_##op)->Arg (64)->Arg (4096)

// Each entry defines one benchmark function and registers it at 64 and 4096 samples. The calls are
// pasted into lambda bodies, so one argument may hold several statements separated by semicolons,
// but a comma outside parentheses would split it.
MIX_BENCH (scale_1_v,
    SimdA::scale_1_v (b.o[0], n, kG), Fpu::scale_1_v (b.o[0], n, kG), FVO::multiply (b.o[0], kG, n));
MIX_BENCH (scale_1_vlr,
    SimdA::scale_1_vlr (b.o[0], n, kS, kE), Fpu::scale_1_vlr (b.o[0], n, kS, kE),
    b.buf_o1.applyGainRamp (0, 0, n, kS, kE));
MIX_BENCH (scale_1_vlrauto,
    SimdA::scale_1_vlrauto (b.o[0], n, kS, kE), Fpu::scale_1_vlrauto (b.o[0], n, kS, kE),
    b.buf_o1.applyGainRamp (0, 0, n, kS, kE));
MIX_BENCH (scale_2_v,
    SimdA::scale_2_v (b.o[0], b.o[1], n, kG), Fpu::scale_2_v (b.o[0], b.o[1], n, kG),
    FVO::multiply (b.o[0], kG, n); FVO::multiply (b.o[1], kG, n));
// Without a channel argument applyGainRamp covers every channel of the buffer, hence the
// two-channel view here.
MIX_BENCH (scale_2_vlr,
    SimdA::scale_2_vlr (b.o[0], b.o[1], n, kS, kE), Fpu::scale_2_vlr (b.o[0], b.o[1], n, kS, kE),
    b.buf_o2.applyGainRamp (0, n, kS, kE));
MIX_BENCH (copy_1_1,
    SimdA::copy_1_1 (b.o[0], b.i[0], n), Fpu::copy_1_1 (b.o[0], b.i[0], n), FVO::copy (b.o[0], b.i[0], n));
MIX_BENCH (copy_1_1_v,
    SimdA::copy_1_1_v (b.o[0], b.i[0], n, kG), Fpu::copy_1_1_v (b.o[0], b.i[0], n, kG),
    FVO::copyWithMultiply (b.o[0], b.i[0], kG, n));
MIX_BENCH (copy_1_1_vlr,
    SimdA::copy_1_1_vlr (b.o[0], b.i[0], n, kS, kE), Fpu::copy_1_1_vlr (b.o[0], b.i[0], n, kS, kE),
    b.buf_o1.copyFromWithRamp (0, 0, b.i[0], n, kS, kE));
MIX_BENCH (copy_1_1_vlrauto,
    SimdA::copy_1_1_vlrauto (b.o[0], b.i[0], n, kS, kE), Fpu::copy_1_1_vlrauto (b.o[0], b.i[0], n, kS, kE),
    b.buf_o1.copyFromWithRamp (0, 0, b.i[0], n, kS, kE));
// The three-pointer add overwrites the output with the sum, unlike the two-pointer one in mix_2_1,
// which accumulates.
MIX_BENCH (copy_2_1,
    SimdA::copy_2_1 (b.o[0], b.i[0], b.i[1], n), Fpu::copy_2_1 (b.o[0], b.i[0], b.i[1], n),
    FVO::add (b.o[0], b.i[0], b.i[1], n));
MIX_BENCH (copy_2_2_vlrauto,
    SimdA::copy_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kS, kE),
    Fpu::copy_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kS, kE),
    b.buf_o2.copyFromWithRamp (0, 0, b.i[0], n, kS, kE); b.buf_o2.copyFromWithRamp (1, 0, b.i[1], n, kS, kE));
// Input 1 rises from 0.2 to 0.8 while input 0 falls from 0.8 to 0.2, so the gains add up to 1
// throughout. The JUCE copy must come before the add, or it would wipe out the added part.
MIX_BENCH (copy_xfade_2_1_vlrauto,
    SimdA::copy_xfade_2_1_vlrauto (b.o[0], b.i[0], b.i[1], n, 0.2f, 0.8f),
    Fpu::copy_xfade_2_1_vlrauto (b.o[0], b.i[0], b.i[1], n, 0.2f, 0.8f),
    b.buf_o1.copyFromWithRamp (0, 0, b.i[1], n, 0.2f, 0.8f); b.buf_o1.addFromWithRamp (0, 0, b.i[0], n, 0.8f, 0.2f));
MIX_BENCH (copy_mat_2_2_vlrauto,
    SimdA::copy_mat_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kMatA, kMatB),
    Fpu::copy_mat_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kMatA, kMatB),
    b.buf_o2.copyFromWithRamp (0, 0, b.i[0], n, 0.7f, 0.6f); b.buf_o2.addFromWithRamp (0, 0, b.i[1], n, 0.2f, 0.3f);
    b.buf_o2.copyFromWithRamp (1, 0, b.i[0], n, 0.3f, 0.4f); b.buf_o2.addFromWithRamp (1, 0, b.i[1], n, 0.8f, 0.7f));
// Writes 2 * n floats to o[0], the reason for the doubled channel length in Bufs.
MIX_BENCH (copy_2_2i,
    SimdA::copy_2_2i (b.o[0], b.i[0], b.i[1], n), Fpu::copy_2_2i (b.o[0], b.i[0], b.i[1], n),
    b.juce_interleave (n));
MIX_BENCH (mix_1_1,
    SimdA::mix_1_1 (b.o[0], b.i[0], n), Fpu::mix_1_1 (b.o[0], b.i[0], n), FVO::add (b.o[0], b.i[0], n));
MIX_BENCH (mix_1_1_v,
    SimdA::mix_1_1_v (b.o[0], b.i[0], n, kG), Fpu::mix_1_1_v (b.o[0], b.i[0], n, kG),
    FVO::addWithMultiply (b.o[0], b.i[0], kG, n));
MIX_BENCH (mix_1_1_vlrauto,
    SimdA::mix_1_1_vlrauto (b.o[0], b.i[0], n, kS, kE), Fpu::mix_1_1_vlrauto (b.o[0], b.i[0], n, kS, kE),
    b.buf_o1.addFromWithRamp (0, 0, b.i[0], n, kS, kE));
MIX_BENCH (mix_2_1,
    SimdA::mix_2_1 (b.o[0], b.i[0], b.i[1], n), Fpu::mix_2_1 (b.o[0], b.i[0], b.i[1], n),
    FVO::add (b.o[0], b.i[0], n); FVO::add (b.o[0], b.i[1], n));
MIX_BENCH (mix_2_1_vlrauto,
    SimdA::mix_2_1_vlrauto (b.o[0], b.i[0], b.i[1], n, kS, kE), Fpu::mix_2_1_vlrauto (b.o[0], b.i[0], b.i[1], n, kS, kE),
    b.buf_o1.addFromWithRamp (0, 0, b.i[0], n, kS, kE); b.buf_o1.addFromWithRamp (0, 0, b.i[1], n, kS, kE));
MIX_BENCH (mix_2_2_vlrauto,
    SimdA::mix_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kS, kE),
    Fpu::mix_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, kS, kE),
    b.buf_o2.addFromWithRamp (0, 0, b.i[0], n, kS, kE); b.buf_o2.addFromWithRamp (1, 0, b.i[1], n, kS, kE));
// The gains stay at kMatA for the whole block, so the JUCE side needs four plain multiply-adds and
// no ramp.
MIX_BENCH (mix_mat_2_2_v,
    SimdA::mix_mat_2_2_v (b.o[0], b.o[1], b.i[0], b.i[1], n, kMatA),
    Fpu::mix_mat_2_2_v (b.o[0], b.o[1], b.i[0], b.i[1], n, kMatA),
    FVO::addWithMultiply (b.o[0], b.i[0], 0.7f, n); FVO::addWithMultiply (b.o[0], b.i[1], 0.2f, n);
    FVO::addWithMultiply (b.o[1], b.i[0], 0.3f, n); FVO::addWithMultiply (b.o[1], b.i[1], 0.8f, n));
MIX_BENCH (clear,
    SimdA::clear (b.o[0], n), Fpu::clear (b.o[0], n), FVO::clear (b.o[0], n));
// The first add destroys o[0], so its old value is kept in tmp for the difference. From 0.25 and
// 0.26 one call gives 0.51 and -0.01. The extra copy counts in the JUCE time.
MIX_BENCH (add_sub_ip_2_2,
    SimdA::add_sub_ip_2_2 (b.o[0], b.o[1], n), Fpu::add_sub_ip_2_2 (b.o[0], b.o[1], n),
    FVO::copy (b.tmp, b.o[0], n); FVO::add (b.o[0], b.o[1], n); FVO::subtract (b.o[1], b.tmp, b.o[1], n));
// Squares of both inputs plus a small offset: 0.5 * 0.5 + 0.48 * 0.48 gives about 0.4804. The
// first multiply overwrites the output, so nothing builds up from call to call.
MIX_BENCH (sum_square_n_1,
    SimdA::sum_square_n_1 (b.o[0], b.src2, n, 2, 1e-9f), Fpu::sum_square_n_1 (b.o[0], b.src2, n, 2, 1e-9f),
    FVO::multiply (b.o[0], b.i[0], b.i[0], n); FVO::addWithMultiply (b.o[0], b.i[1], b.i[1], n);
    FVO::add (b.o[0], 1e-9f, n));
// The gain comes last and so scales the offset as well: about 0.4804 * 0.5 = 0.2402.
MIX_BENCH (sum_square_n_1_v,
    SimdA::sum_square_n_1_v (b.o[0], b.src2, n, 2, 1e-9f, 0.5f),
    Fpu::sum_square_n_1_v (b.o[0], b.src2, n, 2, 1e-9f, 0.5f),
    FVO::multiply (b.o[0], b.i[0], b.i[0], n); FVO::addWithMultiply (b.o[0], b.i[1], b.i[1], n);
    FVO::add (b.o[0], 1e-9f, n); FVO::multiply (b.o[0], 0.5f, n));
// clang-format on

} // namespace
