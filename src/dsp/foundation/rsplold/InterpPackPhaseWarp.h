// The two interpolation kernels of the phase-warp resampler and its phase-warped reading loops.
#pragma once

#include "dsp/foundation/rsplold/BaseVoiceState.h"
#include "dsp/foundation/rsplold/InterpFlt.h"

namespace rsplold
{

class InterpPackPhaseWarp
{
public:
    InterpPackPhaseWarp ();
    virtual ~InterpPackPhaseWarp () = default;

    // Warped sample of a voice at its current position: the kernel at the position moved by
    // warp periods, blended with the unwarped reading by the mix value when mix_ptr is given.
    // The kernel is the 12-tap one when ovr_kernel is set, else the 24-tap one.
    float warped_sample (BaseVoiceState& voice, float warp, const float* mix_ptr, bool ovr_kernel) const noexcept;
    float warped_sample_at (const BaseVoiceState& voice, int64_t x, float warp, const float* mix_ptr,
                            bool ovr_kernel) const noexcept;

    // Four warped samples of successive positions: lane k is the k-th of four rounds of
    // { warped_sample (voice, warp[k * stride], mix ? &mix[k * stride] : nullptr, ovr_kernel);
    // voice position += step } to the bit, and the voice is left where the fourth round leaves it.
    __m128 warped_samples_x4 (BaseVoiceState& voice, const float warp[], const float mix[], int stride,
                              bool ovr_kernel) const noexcept;
    // warped_samples_x4 with the 12-tap kernel through InterpFlt::interpolate_records_x4_avx, for processors
    // with AVX (the caller checks): the same lanes to the bit, the voice left in the same place.
    __m128 warped_samples_x4_avx (BaseVoiceState& voice, const float warp[], const float mix[], int stride) const noexcept;
    // warped_samples_x4_avx over the first count / 4 groups of four (stride 1), each value times
    // `scale` into dst (AVX only, the same values to the bit); returns the samples done, count
    // rounded down to a multiple of 4.
    long warped_block_avx (BaseVoiceState& voice, const float warp[], const float mix[], long count, float scale,
                           float dst[]) const noexcept;

    // n samples at the output rate, 24 taps, warp and mix read at every second value.
    void interp_norm_phase_warp (float dst[], long n, BaseVoiceState& voice, const float warp[], const float mix[]) const noexcept;
    // n samples, 12 taps; dst[i] += sample * g_i, g_0 = 0.5 gain, g += 0.5 gain_step.
    void interp_ovrspl_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& voice, float gain, float gain_step,
                                            const float warp[], const float mix[]) const noexcept;
    // Every second slot of n at the output rate, 24 taps; g starts at gain, += 2 gain_step.
    void interp_norm_ramp_add_phase_warp (float dst[], long n, BaseVoiceState& voice, float gain, float gain_step,
                                          const float warp[], const float mix[]) const noexcept;
    // n samples at factor times the output rate, positions computed from the start value.
    void interp_external_oversampled_ramp_add_phase_warp (float dst[], long n, int factor, BaseVoiceState& voice,
                                                          float gain, float gain_step, const float warp[],
                                                          const float mix[], bool store_flag = false) const noexcept;

private:
    // What a voice's table lends every group of four reads (its length in 32.32 units, whether
    // and how positions wrap), found once for a block of them.
    struct TableGeometry;
    __m128 warped_x4_avx (BaseVoiceState& voice, const TableGeometry& table, const float warp[], const float mix[],
                          int stride) const noexcept;
    // warped_block_avx's groups for a looping table of a power-of-two length without mix values;
    // returns the samples done (it stops at a group whose positions cannot be found side by side).
    long looped_warped_block_avx (BaseVoiceState& voice, const TableGeometry& table, const float warp[], long count,
                                  float scale, float dst[]) const noexcept;
    // looped_warped_block_avx for processors with AVX2 (looped_avx2): the same values, count and
    // voice, the warps checked as the eight-read steps take them.
    long looped_warped_block_avx2 (BaseVoiceState& voice, const TableGeometry& table, const float warp[], long count,
                                   float scale, float dst[]) const noexcept;
    // looped_warped_block_avx2 built for processors with AVX-512 (looped_avx512): the same 256-bit
    // work to the bit, its step held in the 32 vector registers.
    long looped_warped_block_avx512 (BaseVoiceState& voice, const TableGeometry& table, const float warp[], long count,
                                     float scale, float dst[]) const noexcept;

public:
    // The 12-tap kernel's phase records laid out for the looped block's reads: each 128 bytes, so
    // that a read's record offset is two operations on its fraction and none of its loads crosses
    // a cache line; the same weights as the kernel's records.
    struct LoopedRecords
    {
        static constexpr int kDif = 0, kImp = 8, kDif4 = 16, kImp4 = 20; // taps 0-7, then 8-11
        static constexpr int kFloats = 32;
        explicit LoopedRecords (const InterpFlt<1>& kernel) noexcept;
        // The byte offsets of the records of four 32-bit fractions (their top 6 bits).
        [[gnu::target ("avx")]] static inline __m128i offsets_x4 (__m128i f) noexcept
        {
            static_assert (kFloats * sizeof (float) == 128, "(f >> 26) << 7");
            return _mm_and_si128 (_mm_srli_epi32 (f, 26 - 7), _mm_set1_epi32 (63 << 7));
        }
        alignas (64) float rec[InterpFlt<1>::nbr_phases][kFloats] {};
    };

    InterpFlt<2> _interp_1x; // 24 taps
    InterpFlt<1> _interp_2x; // 12 taps

    // Whether the looped block finds its reads' addresses and blends eight at a time with 256-bit
    // integer work (the processor has AVX2; the same reads): asked once, when the pack is made.
    static bool looped_avx2_runs () noexcept;
    bool looped_avx2 = looped_avx2_runs ();
    // And whether it does so in the build for AVX-512 (F and VL; the same reads), which is taken
    // before the one for AVX2.
    static bool looped_avx512_runs () noexcept;
    bool looped_avx512 = looped_avx512_runs ();

    static const double _fir_2x_coef_arr [InterpFlt<1>::imp_len];
    static const double _fir_1x_coef_arr [InterpFlt<2>::imp_len];

    // The 12-tap kernel's records in the looped block's layout (built once, shared read-only):
    // the plain group's reads take them too, as none of their record loads crosses a line there.
    const LoopedRecords& looped_records () const noexcept { return *_looped_records; }

private:
    const LoopedRecords* _looped_records = nullptr;
};

} // namespace rsplold
