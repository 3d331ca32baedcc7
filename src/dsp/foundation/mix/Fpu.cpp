// Plain forms of the block mixing kernels.
#include "dsp/foundation/mix/Fpu.h"

#include <cstddef>
#include <cstring>

namespace ziv::dsp::mix
{

namespace
{

// ---- how the gains run: f (i, gain) for each sample i of a block of n

template <typename G, typename F>
inline void each (int n, const G& g, F f) noexcept
{
    // A zero or negative n runs no pass, so callers that go straight here need no length check of
    // their own. The gain is held by reference, which keeps a StereoLevel from being copied for
    // each sample.
    for (int i = 0; i < n; ++i)
        f (i, g);
}

// s, then one addition of (e - s) / n per sample.
template <typename F>
inline void ramp (int n, float s, float e, F f) noexcept
{
    // Without this return a zero n would divide by zero when the step is computed.
    if (n <= 0)
        return;
    // Dividing by n rather than n - 1 means the block stops one step short of e. From 0 to 1 over
    // 4 samples the gains are 0, 0.25, 0.5 and 0.75; a following block that starts at 1 then
    // continues the line without repeating a value.
    const float step = (e - s) / float (n);
    float g = s;
    for (int i = 0; i < n; ++i)
    {
        // The sample is handled before the addition, so sample 0 gets exactly s. Later gains come
        // from repeated addition and carry its rounding.
        f (i, g);
        g += step;
    }
}

// Two gains ramped with one shared factor r = 1 / n (spread forms).
template <typename F>
inline void ramp2 (int n, float s1, float s2, float e1, float e2, F f) noexcept
{
    if (n <= 0)
        return;
    // Multiplying by a rounded 1 / n may differ in the last bits from the single division in ramp,
    // so swapping one helper for the other can change results slightly.
    const float r = 1.0f / float (n);
    const float d1 = (e1 - s1) * r;
    const float d2 = (e2 - s2) * r;
    float g1 = s1;
    float g2 = s2;
    for (int i = 0; i < n; ++i)
    {
        // Both gains are used before they advance, so the first sample gets s1 and s2 unchanged.
        // With n = 2, s1 = 0, e1 = 1 and s2 = e2 = 0.5, the pairs are (0, 0.5) and (0.5, 0.5).
        f (i, g1, g2);
        g1 += d1;
        g2 += d2;
    }
}

// The four matrix gains ramped with one shared factor r = 1 / n.
template <typename F>
inline void ramp_mat (int n, const StereoLevel& s, const StereoLevel& e, F f) noexcept
{
    if (n <= 0)
        return;
    const float r = 1.0f / float (n);
    // This is an aggregate initialisation by position, so the four differences must stay in the
    // order in which StereoLevel declares its members.
    const StereoLevel d { (e.left_to_left - s.left_to_left) * r, (e.left_to_right - s.left_to_right) * r,
                          (e.right_to_left - s.right_to_left) * r, (e.right_to_right - s.right_to_right) * r };
    StereoLevel g = s;
    for (int i = 0; i < n; ++i)
    {
        // The matrix goes out by reference and is changed only after the sample is done, so one
        // sample sees four gains from the same point of the ramp.
        f (i, g);
        g.left_to_left += d.left_to_left;
        g.left_to_right += d.left_to_right;
        g.right_to_left += d.right_to_left;
        g.right_to_right += d.right_to_right;
    }
}

// A _vlrauto form: its _v form V while the gain holds still, its _vlr form VLR otherwise.
template <auto V, auto VLR, typename G, typename... A>
inline void still_or_ramp (G s, G e, A... a) noexcept
{
    // The comparison is exact: a tiny difference selects the ramp, and so does a NaN gain, which
    // is unequal to itself. The buffers and length come first in the call because V and VLR take
    // their gains last: scale_1_vlrauto (data, n, 0.5, 0.5) becomes scale_1_v (data, n, 0.5).
    if (s == e)
        V (a..., s);
    else
        VLR (a..., s, e);
}

// n must not be negative, since the cast to size_t would turn it into a huge byte count; callers
// return early for such lengths. memmove, unlike memcpy, allows the two ranges to overlap, and an
// in-place call costs nothing.
inline void block_copy (float out[], const float in[], int n) noexcept
{
    if (out != in)
        std::memmove (out, in, size_t (n) * sizeof (float));
}

// Has the same need for a non-negative n as block_copy. Zero bytes are the float value +0, so a
// byte fill does the job.
inline void block_clear (float data[], int n) noexcept
{
    std::memset (data, 0, size_t (n) * sizeof (float));
}

// ---- what a sample of each shape computes; the writer W sets a copy form apart from its mix
// twin: a copy form stores the result, a mix form adds it to what the destination holds.

struct Store
{
    // The old value of o is never read, so a copy form can write to an uninitialised destination.
    static void put (float& o, float x) noexcept { o = x; }
};

struct Add
{
    // The destination is read as well as written, so a mix form needs valid samples there
    // beforehand.
    static void put (float& o, float x) noexcept { o += x; }
};

// out[i] <- in[i] g
template <class W>
struct OneToOne
{
    float* out;
    const float* in;
    // Only index i is touched on either side, so out may be the same buffer as in.
    void operator() (int i, float g) const noexcept { W::put (out[i], in[i] * g); }
};

// out_1[i], out_2[i] <- in[i] g
template <class W>
struct OneToTwo
{
    float* out_1;
    float* out_2;
    const float* in;
    void operator() (int i, float g) const noexcept
    {
        // The product is taken once, before either write, so both outputs receive the same value
        // even when one of them is the input buffer.
        const float x = in[i] * g;
        W::put (out_1[i], x);
        W::put (out_2[i], x);
    }
};

// out[i] <- (in_1[i] + in_2[i]) g
template <class W>
struct TwoToOne
{
    float* out;
    const float* in_1;
    const float* in_2;
    // The inputs are summed before the gain is applied, which takes one multiplication per sample:
    // inputs 1 and 3 with g = 0.5 give 2. Either input may also be the output, as both are read
    // first.
    void operator() (int i, float g) const noexcept { W::put (out[i], (in_1[i] + in_2[i]) * g); }
};

// out_1[i] <- in_1[i] g, out_2[i] <- in_2[i] g
template <class W>
struct TwoToTwo
{
    float* out_1;
    float* out_2;
    const float* in_1;
    const float* in_2;
    void operator() (int i, float g) const noexcept
    {
        // out_1 is written before in_2 is read. Each output may be its own input, but out_1 must
        // not be the same buffer as in_2, or the second line would read the new value.
        W::put (out_1[i], in_1[i] * g);
        W::put (out_2[i], in_2[i] * g);
    }
};

// out_1[i] <- in[i] g_1, out_2[i] <- in[i] g_2
template <class W>
struct Spread
{
    float* out_1;
    float* out_2;
    const float* in;
    void operator() (int i, float g1, float g2) const noexcept
    {
        // The input is read before the first write, so it may share a buffer with either output.
        const float x = in[i];
        W::put (out_1[i], x * g1);
        W::put (out_2[i], x * g2);
    }
};

// The 2x2 matrix; both inputs are read before writing, since they may be the outputs.
template <class W>
struct Matrix
{
    float* out_1;
    float* out_2;
    const float* in_1;
    const float* in_2;
    void operator() (int i, const StereoLevel& m) const noexcept
    {
        const float a = in_1[i];
        const float b = in_2[i];
        // Member names read from input to output, so right_to_left weighs input 2 in output 1.
        // With left_to_left = 1, right_to_left = 0.5, a = 2 and b = 4, output 1 receives 2 + 2 =
        // 4.
        W::put (out_1[i], m.left_to_left * a + m.right_to_left * b);
        W::put (out_2[i], m.left_to_right * a + m.right_to_right * b);
    }
};

// Both floats of stereo frame i <- in[i] g
template <class W>
struct OneToFrame
{
    float* out;
    const float* in;
    void operator() (int i, float g) const noexcept
    {
        // out holds 2 n floats. It must not start at in: frame 0 fills out[0] and out[1], and the
        // latter would replace in[1] before its turn.
        const float x = in[i] * g;
        W::put (out[2 * i], x);
        W::put (out[2 * i + 1], x);
    }
};

// Stereo frame i <- (in_1[i] g, in_2[i] g)
template <class W>
struct TwoToFrame
{
    float* out;
    const float* in_1;
    const float* in_2;
    void operator() (int i, float g) const noexcept
    {
        // Frame i takes floats 2 i and 2 i + 1, so sample 3 lands in out[6] and out[7]. As output
        // runs ahead of input, out must not share storage with the sources.
        W::put (out[2 * i], in_1[i] * g);
        W::put (out[2 * i + 1], in_2[i] * g);
    }
};

// out[i] <- (sum of stereo frame i) g
template <class W>
struct FrameToOne
{
    float* out;
    const float* in;
    // Reading runs ahead of writing: sample i is written after floats 2 i and 2 i + 1 are read,
    // and later frames lie beyond it. A copy form can therefore reduce a buffer to mono in place.
    void operator() (int i, float g) const noexcept { W::put (out[i], (in[2 * i] + in[2 * i + 1]) * g); }
};

// out_1[i], out_2[i] <- stereo frame i times g
template <class W>
struct FrameToTwo
{
    float* out_1;
    float* out_2;
    const float* in;
    void operator() (int i, float g) const noexcept
    {
        // The exact opposite of TwoToFrame: even floats go to out_1 and odd ones to out_2, so in
        // must hold 2 n floats.
        W::put (out_1[i], in[2 * i] * g);
        W::put (out_2[i], in[2 * i + 1] * g);
    }
};

// out[i] <- float 0 of frame i of an nbr_chn-channel interleaved buffer
template <class W>
inline void from_frames (float out[], const float in[], int n, int nbr_chn) noexcept
{
    // With nbr_chn = 6, samples 0, 1 and 2 come from in[0], in[6] and in[12]. To read another
    // channel of the frame, the caller passes in advanced by that channel's index.
    for (int i = 0; i < n; ++i)
        W::put (out[i], in[i * nbr_chn]);
}

} // namespace

// ---- scale ------------------------------------------------------------------------------------

void Fpu::scale_1_v (float data[], int nbr_spl, float vol) noexcept
{
    // Unity gain leaves the buffer unwritten. The length test must come before the clear, which
    // cannot take a negative count.
    if (nbr_spl <= 0 || vol == 1)
        return;
    // Clearing is more than a shortcut: a NaN or infinity in the buffer becomes 0, whereas
    // multiplying it by 0 would give NaN.
    if (vol == 0)
        return block_clear (data, nbr_spl);
    for (int i = 0; i < nbr_spl; ++i)
        data[i] *= vol;
}

void Fpu::scale_1_vlr (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    // The ramp form has no shortcuts for zero or unity, and multiplies every sample, including the
    // first by s_vol.
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) { data[i] *= g; });
}

void Fpu::scale_1_vlrauto (float data[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    // Through scale_1_v a still gain also gets the unity and zero shortcuts, so a steady gain of 1
    // costs no pass over the data.
    still_or_ramp<scale_1_v, scale_1_vlr> (s_vol, e_vol, data, nbr_spl);
}

void Fpu::scale_2_v (float data_1[], float data_2[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0 || vol == 1)
        return;
    // Both channels share one gain, so one test settles the two of them, with the same effect on
    // NaN and infinity as in scale_1_v.
    if (vol == 0)
    {
        block_clear (data_1, nbr_spl);
        block_clear (data_2, nbr_spl);
        return;
    }
    for (int i = 0; i < nbr_spl; ++i)
    {
        data_1[i] *= vol;
        data_2[i] *= vol;
    }
}

void Fpu::scale_2_vlr (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    // Both channels take the same g at index i, so the ramp keeps their balance.
    ramp (nbr_spl, s_vol, e_vol, [&] (int i, float g) {
        data_1[i] *= g;
        data_2[i] *= g;
    });
}

void Fpu::scale_2_vlrauto (float data_1[], float data_2[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<scale_2_v, scale_2_vlr> (s_vol, e_vol, data_1, data_2, nbr_spl);
}

// ---- copy and mix, planar ---------------------------------------------------------------------
// A zero gain clears a copy's destination and leaves a mix's alone; a unity gain takes the form
// without gain.

void Fpu::copy_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    // Goes through block_copy, so overlapping buffers are copied correctly and out == in does
    // nothing.
    block_copy (out, in, nbr_spl);
}

void Fpu::copy_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    // This check protects the clear and copy branches below; the loop in each would cope with such
    // a length by itself.
    if (nbr_spl <= 0)
        return;
    // The input is not read at zero gain, so a NaN in it cannot reach the output.
    if (vol == 0)
        return block_clear (out, nbr_spl);
    if (vol == 1)
        return block_copy (out, in, nbr_spl);
    each (nbr_spl, vol, OneToOne<Store> { out, in });
}

void Fpu::copy_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    // No special case for gains that start or end at zero: a ramp from 0 to 1 writes in[0] * 0
    // first and never reaches the full level within the block.
    ramp (nbr_spl, s_vol, e_vol, OneToOne<Store> { out, in });
}

void Fpu::copy_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<copy_1_1_v, copy_1_1_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::mix_1_1 (float out[], const float in[], int nbr_spl) noexcept
{
    // Multiplying by 1.0f leaves the sample unchanged, so the same functor serves the form without
    // gain.
    each (nbr_spl, 1.0f, OneToOne<Add> { out, in });
}

void Fpu::mix_1_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    // No length check is needed here, as both remaining branches end in each, which does nothing
    // for n <= 0. At zero gain even a NaN input leaves the destination as it was.
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_1_1 (out, in, nbr_spl);
    each (nbr_spl, vol, OneToOne<Add> { out, in });
}

void Fpu::mix_1_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, OneToOne<Add> { out, in });
}

void Fpu::mix_1_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<mix_1_1_v, mix_1_1_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::copy_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    // Either output may be the input: its own copy is then skipped, and the other copy leaves the
    // source intact. Partial overlap between out_1 and in is different, since the first copy could
    // alter what the second reads.
    block_copy (out_1, in, nbr_spl);
    block_copy (out_2, in, nbr_spl);
}

void Fpu::copy_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    // Both destinations are cleared without reading in, so the result is silence whatever the
    // input holds.
    if (vol == 0)
    {
        block_clear (out_1, nbr_spl);
        block_clear (out_2, nbr_spl);
        return;
    }
    if (vol == 1)
        return copy_1_2 (out_1, out_2, in, nbr_spl);
    each (nbr_spl, vol, OneToTwo<Store> { out_1, out_2, in });
}

void Fpu::copy_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, OneToTwo<Store> { out_1, out_2, in });
}

void Fpu::copy_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    still_or_ramp<copy_1_2_v, copy_1_2_vlr> (s_vol, e_vol, out_1, out_2, in, nbr_spl);
}

void Fpu::mix_1_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, OneToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    // Leaves both destinations untouched, so the call is a plain no-op for a muted source.
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_1_2 (out_1, out_2, in, nbr_spl);
    each (nbr_spl, vol, OneToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                       float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, OneToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                           float e_vol) noexcept
{
    still_or_ramp<mix_1_2_v, mix_1_2_vlr> (s_vol, e_vol, out_1, out_2, in, nbr_spl);
}

void Fpu::copy_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    // The two inputs have to be added, so unlike copy_1_1 there is no block copy to fall back on.
    // Full-scale inputs can sum to 2, as nothing here halves or limits them.
    each (nbr_spl, 1.0f, TwoToOne<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    // The clear comes after the length check for the same reason as in copy_1_1_v, and neither
    // input is read.
    if (vol == 0)
        return block_clear (out, nbr_spl);
    if (vol == 1)
        return copy_2_1 (out, in_1, in_2, nbr_spl);
    each (nbr_spl, vol, TwoToOne<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, TwoToOne<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    still_or_ramp<copy_2_1_v, copy_2_1_vlr> (s_vol, e_vol, out, in_1, in_2, nbr_spl);
}

void Fpu::mix_2_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, TwoToOne<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_1_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_2_1 (out, in_1, in_2, nbr_spl);
    each (nbr_spl, vol, TwoToOne<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_1_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                       float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, TwoToOne<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_1_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                           float e_vol) noexcept
{
    still_or_ramp<mix_2_1_v, mix_2_1_vlr> (s_vol, e_vol, out, in_1, in_2, nbr_spl);
}

void Fpu::copy_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    // The pairs are copied one after the other, so out_1 must not overlap in_2; each output may
    // overlap its own input.
    block_copy (out_1, in_1, nbr_spl);
    block_copy (out_2, in_2, nbr_spl);
}

void Fpu::copy_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                      float vol) noexcept
{
    if (nbr_spl <= 0)
        return;
    // One gain covers both channels, so a zero silences the pair. Separate gains per channel need
    // the matrix forms.
    if (vol == 0)
    {
        block_clear (out_1, nbr_spl);
        block_clear (out_2, nbr_spl);
        return;
    }
    if (vol == 1)
        return copy_2_2 (out_1, out_2, in_1, in_2, nbr_spl);
    each (nbr_spl, vol, TwoToTwo<Store> { out_1, out_2, in_1, in_2 });
}

void Fpu::copy_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                        float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, TwoToTwo<Store> { out_1, out_2, in_1, in_2 });
}

void Fpu::copy_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                            float s_vol, float e_vol) noexcept
{
    still_or_ramp<copy_2_2_v, copy_2_2_vlr> (s_vol, e_vol, out_1, out_2, in_1, in_2, nbr_spl);
}

void Fpu::mix_2_2 (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, TwoToTwo<Add> { out_1, out_2, in_1, in_2 });
}

void Fpu::mix_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                     float vol) noexcept
{
    if (vol == 0)
        return;
    if (vol == 1)
        return mix_2_2 (out_1, out_2, in_1, in_2, nbr_spl);
    each (nbr_spl, vol, TwoToTwo<Add> { out_1, out_2, in_1, in_2 });
}

void Fpu::mix_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                       float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, TwoToTwo<Add> { out_1, out_2, in_1, in_2 });
}

void Fpu::mix_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                           float s_vol, float e_vol) noexcept
{
    still_or_ramp<mix_2_2_v, mix_2_2_vlr> (s_vol, e_vol, out_1, out_2, in_1, in_2, nbr_spl);
}

// ---- spread, crossfade and matrix -------------------------------------------------------------

void Fpu::copy_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                             float vol_2) noexcept
{
    // each hands its functor a single gain, so two fixed gains need a loop of their own. There are
    // no zero or unity shortcuts here: a gain of 0 still reads and multiplies the input.
    const Spread<Store> f { out_1, out_2, in };
    for (int i = 0; i < nbr_spl; ++i)
        f (i, vol_1, vol_2);
}

void Fpu::copy_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                               float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    ramp2 (nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2, Spread<Store> { out_1, out_2, in });
}

void Fpu::copy_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                   float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    // still_or_ramp compares one start with one end, so this test is written out. Both gains must
    // hold still to take the fixed form; if only one moves, ramp2 gives the other a step of 0 and
    // it stays constant.
    if (s_vol_1 == e_vol_1 && s_vol_2 == e_vol_2)
        copy_spread_1_2_v (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2);
    else
        copy_spread_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2);
}

void Fpu::mix_spread_1_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol_1,
                            float vol_2) noexcept
{
    // With Add, a zero gain for one side adds zero products, and that destination is still read
    // and rewritten.
    const Spread<Add> f { out_1, out_2, in };
    for (int i = 0; i < nbr_spl; ++i)
        f (i, vol_1, vol_2);
}

void Fpu::mix_spread_1_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                              float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    ramp2 (nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2, Spread<Add> { out_1, out_2, in });
}

void Fpu::mix_spread_1_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol_1,
                                  float s_vol_2, float e_vol_1, float e_vol_2) noexcept
{
    // Same choice as the copy form, on both gains together: (0.5, 0.2) to (0.5, 0.4) takes the
    // ramp, although the first gain does not change.
    if (s_vol_1 == e_vol_1 && s_vol_2 == e_vol_2)
        mix_spread_1_2_v (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2);
    else
        mix_spread_1_2_vlr (out_1, out_2, in, nbr_spl, s_vol_1, s_vol_2, e_vol_1, e_vol_2);
}

void Fpu::copy_xfade_2_1_v (float out[], const float in_0[], const float in_1[], int nbr_spl, float xf) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_0[i];
        // xf = 0 yields in_0 and xf = 1 yields in_1 up to rounding; in_0 = 2, in_1 = 6 and xf =
        // 0.25 give 4 * 0.25 + 2 = 3. Values outside 0 to 1 are not clamped and extrapolate.
        out[i] = (in_1[i] - a) * xf + a;
    }
}

void Fpu::copy_xfade_2_1_vlr (float out[], const float in_0[], const float in_1[], int nbr_spl, float s_xf,
                              float e_xf) noexcept
{
    // The ramp carries the crossfade position instead of a gain. As e_xf is not reached inside the
    // block, a fade to 1 is completed by the first sample of a next block that starts at 1.
    ramp (nbr_spl, s_xf, e_xf, [&] (int i, float x) {
        const float a = in_0[i];
        out[i] = (in_1[i] - a) * x + a;
    });
}

void Fpu::copy_xfade_2_1_vlrauto (float out[], const float in_0[], const float in_1[], int nbr_spl, float s_xf,
                                  float e_xf) noexcept
{
    still_or_ramp<copy_xfade_2_1_v, copy_xfade_2_1_vlr> (s_xf, e_xf, out, in_0, in_1, nbr_spl);
}

void Fpu::copy_xfade_3_1 (float out[], const float in_0[], const float in_1[], const float xf[],
                          int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float a = in_0[i];
        // The position is read per sample, so xf needs nbr_spl values. Everything at index i is
        // read before the write, so out may be any of the three source buffers.
        out[i] = (in_1[i] - a) * xf[i] + a;
    }
}

void Fpu::copy_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                          const StereoLevel& mat) noexcept
{
    // The matrix takes the place of the gain in each. Zero or identity matrices get no shortcut
    // and run the full four products per sample.
    each (nbr_spl, mat, Matrix<Store> { out_1, out_2, in_1, in_2 });
}

void Fpu::copy_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                            const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    // Each of the four entries follows its own line over the same n samples, so intermediate
    // matrices are straight blends of s_mat and e_mat.
    ramp_mat (nbr_spl, s_mat, e_mat, Matrix<Store> { out_1, out_2, in_1, in_2 });
}

void Fpu::copy_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                                int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    // Here the gain type is StereoLevel, so its equality operator decides between the fixed and
    // the ramped form.
    still_or_ramp<copy_mat_2_2_v, copy_mat_2_2_vlr> (s_mat, e_mat, out_1, out_2, in_1, in_2, nbr_spl);
}

void Fpu::mix_mat_2_2_v (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                         const StereoLevel& mat) noexcept
{
    // Adds to both destinations even when the matrix is all zeros, so a NaN input still reaches
    // them, unlike the planar mix forms at zero gain.
    each (nbr_spl, mat, Matrix<Add> { out_1, out_2, in_1, in_2 });
}

void Fpu::mix_mat_2_2_vlr (float out_1[], float out_2[], const float in_1[], const float in_2[], int nbr_spl,
                           const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    ramp_mat (nbr_spl, s_mat, e_mat, Matrix<Add> { out_1, out_2, in_1, in_2 });
}

void Fpu::mix_mat_2_2_vlrauto (float out_1[], float out_2[], const float in_1[], const float in_2[],
                               int nbr_spl, const StereoLevel& s_mat, const StereoLevel& e_mat) noexcept
{
    still_or_ramp<mix_mat_2_2_v, mix_mat_2_2_vlr> (s_mat, e_mat, out_1, out_2, in_1, in_2, nbr_spl);
}

// ---- copy and mix, stereo-interleaved ---------------------------------------------------------

void Fpu::copy_1_2i (float out[], const float in[], int nbr_spl) noexcept
{
    // nbr_spl counts frames in the interleaved forms, not floats: 64 samples fill 128 floats of
    // out.
    each (nbr_spl, 1.0f, OneToFrame<Store> { out, in });
}

void Fpu::copy_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    // The interleaved forms skip the zero and unity tests of the planar ones. A zero gain
    // multiplies instead of clearing, so a NaN or infinite input gives NaN in the output.
    each (nbr_spl, vol, OneToFrame<Store> { out, in });
}

void Fpu::copy_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, OneToFrame<Store> { out, in });
}

void Fpu::copy_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<copy_1_2i_v, copy_1_2i_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::mix_1_2i (float out[], const float in[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, OneToFrame<Add> { out, in });
}

void Fpu::mix_1_2i_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    // At zero gain this still adds the products, so the destination is not guarded from a NaN
    // input as it is in mix_1_2_v.
    each (nbr_spl, vol, OneToFrame<Add> { out, in });
}

void Fpu::mix_1_2i_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, OneToFrame<Add> { out, in });
}

void Fpu::mix_1_2i_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<mix_1_2i_v, mix_1_2i_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::copy_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, TwoToFrame<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, TwoToFrame<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                         float e_vol) noexcept
{
    // The gain moves once per frame, not per float, so both channels of a frame carry the same
    // level.
    ramp (nbr_spl, s_vol, e_vol, TwoToFrame<Store> { out, in_1, in_2 });
}

void Fpu::copy_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                             float e_vol) noexcept
{
    still_or_ramp<copy_2_2i_v, copy_2_2i_vlr> (s_vol, e_vol, out, in_1, in_2, nbr_spl);
}

void Fpu::mix_2_2i (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, TwoToFrame<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_2i_v (float out[], const float in_1[], const float in_2[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, TwoToFrame<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_2i_vlr (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, TwoToFrame<Add> { out, in_1, in_2 });
}

void Fpu::mix_2_2i_vlrauto (float out[], const float in_1[], const float in_2[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    still_or_ramp<mix_2_2i_v, mix_2_2i_vlr> (s_vol, e_vol, out, in_1, in_2, nbr_spl);
}

void Fpu::copy_2i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    // The two channels are added at full level; a caller that wants their average passes a gain of
    // 0.5 to the _v form.
    each (nbr_spl, 1.0f, FrameToOne<Store> { out, in });
}

void Fpu::copy_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, FrameToOne<Store> { out, in });
}

void Fpu::copy_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, FrameToOne<Store> { out, in });
}

void Fpu::copy_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<copy_2i_1_v, copy_2i_1_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::mix_2i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, FrameToOne<Add> { out, in });
}

void Fpu::mix_2i_1_v (float out[], const float in[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, FrameToOne<Add> { out, in });
}

void Fpu::mix_2i_1_vlr (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, FrameToOne<Add> { out, in });
}

void Fpu::mix_2i_1_vlrauto (float out[], const float in[], int nbr_spl, float s_vol, float e_vol) noexcept
{
    still_or_ramp<mix_2i_1_v, mix_2i_1_vlr> (s_vol, e_vol, out, in, nbr_spl);
}

void Fpu::copy_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, FrameToTwo<Store> { out_1, out_2, in });
}

void Fpu::copy_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, FrameToTwo<Store> { out_1, out_2, in });
}

void Fpu::copy_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                         float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, FrameToTwo<Store> { out_1, out_2, in });
}

void Fpu::copy_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                             float e_vol) noexcept
{
    // A still gain leads to the plain multiplying loop, since copy_2i_2_v has no shortcut for 0 or
    // 1.
    still_or_ramp<copy_2i_2_v, copy_2i_2_vlr> (s_vol, e_vol, out_1, out_2, in, nbr_spl);
}

void Fpu::mix_2i_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    each (nbr_spl, 1.0f, FrameToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_2i_2_v (float out_1[], float out_2[], const float in[], int nbr_spl, float vol) noexcept
{
    each (nbr_spl, vol, FrameToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_2i_2_vlr (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                        float e_vol) noexcept
{
    ramp (nbr_spl, s_vol, e_vol, FrameToTwo<Add> { out_1, out_2, in });
}

void Fpu::mix_2i_2_vlrauto (float out_1[], float out_2[], const float in[], int nbr_spl, float s_vol,
                            float e_vol) noexcept
{
    still_or_ramp<mix_2i_2_v, mix_2i_2_vlr> (s_vol, e_vol, out_1, out_2, in, nbr_spl);
}

// ---- other interleavings ----------------------------------------------------------------------

void Fpu::copy_4_4i (float out[], const float in_1[], const float in_2[], const float in_3[], const float in_4[],
                     int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Frame i starts at float 4 i, so sample 2 of the four inputs goes to out[8] to out[11];
        // out needs 4 nbr_spl floats.
        out[4 * i] = in_1[i];
        out[4 * i + 1] = in_2[i];
        out[4 * i + 2] = in_3[i];
        out[4 * i + 3] = in_4[i];
    }
}

void Fpu::copy_2_4i2 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Floats 2 and 3 of each frame keep their contents. A second call with out advanced by 2
        // can fill them from another pair.
        out[4 * i] = in_1[i];
        out[4 * i + 1] = in_2[i];
    }
}

void Fpu::copy_1_ni1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    // Writes one float per frame and leaves the rest, so calls with out advanced by 0, 1, 2 and so
    // on build a frame channel by channel.
    for (int i = 0; i < nbr_spl; ++i)
        out[i * nbr_chn] = in[i];
}

void Fpu::copy_4i_1 (float out[], const float in[], int nbr_spl) noexcept
{
    // The additions run left to right, which fixes their rounding; a form that adds in pairs could
    // differ in the last bits. The sum is not scaled: 1, 2, 3 and 4 give 10.
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = ((in[4 * i] + in[4 * i + 1]) + in[4 * i + 2]) + in[4 * i + 3];
}

void Fpu::copy_4i_4 (float out_1[], float out_2[], float out_3[], float out_4[], const float in[],
                     int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        out_1[i] = in[4 * i];
        out_2[i] = in[4 * i + 1];
        out_3[i] = in[4 * i + 2];
        out_4[i] = in[4 * i + 3];
    }
}

void Fpu::copy_4i2_2 (float out_1[], float out_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Reads only the first pair of each four-float frame; with in advanced by 2 the same loop
        // extracts the second pair.
        out_1[i] = in[4 * i];
        out_2[i] = in[4 * i + 1];
    }
}

void Fpu::copy_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    from_frames<Store> (out, in, nbr_spl, nbr_chn);
}

void Fpu::mix_ni1_1 (float out[], const float in[], int nbr_spl, int nbr_chn) noexcept
{
    from_frames<Add> (out, in, nbr_spl, nbr_chn);
}

void Fpu::copy_nip_mip (float out[], const float in[], int nbr_spl, int pitch_out, int pitch_in,
                        int nbr_chn) noexcept
{
    // Both counts are checked one by one, because two negative values would multiply to a positive
    // length.
    if (nbr_spl <= 0 || nbr_chn <= 0)
        return;
    // Pitches are the distances in floats between frame starts. When both equal the channel count
    // there are no gaps, so the whole block is one contiguous run and can be moved at once.
    if (pitch_out == nbr_chn && pitch_in == nbr_chn)
        return block_copy (out, in, nbr_spl * nbr_chn);
    for (int i = 0; i < nbr_spl; ++i)
    {
        // The offset is computed in pointer width, so i * pitch does not overflow an int. With
        // pitch_out = 4, nbr_chn = 2 and i = 3, floats 12 and 13 are written while 14 and 15 keep
        // their values.
        float* o = out + std::ptrdiff_t (i) * pitch_out;
        const float* s = in + std::ptrdiff_t (i) * pitch_in;
        for (int c = 0; c < nbr_chn; ++c)
            o[c] = s[c];
    }
}

// ---- products ---------------------------------------------------------------------------------

void Fpu::mult_1_1 (float out[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    // Index i is read from both inputs before it is written, so out may be either of them.
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in_1[i] * in_2[i];
}

void Fpu::mult_ip_1_1 (float data[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] *= in[i];
}

void Fpu::mult_ip_1_2 (float data_1[], float data_2[], const float in[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // A local copy keeps the factor intact when in is also data_1; otherwise data_2 would be
        // multiplied by the squared value.
        const float x = in[i];
        data_1[i] *= x;
        data_2[i] *= x;
    }
}

void Fpu::mult_ip_2_2 (float data_1[], float data_2[], const float in_1[], const float in_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // data_1 is updated before in_2 is read, so in_2 must not be data_1 if the original
        // samples are wanted as the factor.
        data_1[i] *= in_1[i];
        data_2[i] *= in_2[i];
    }
}

// ---- clear and fill ---------------------------------------------------------------------------

void Fpu::clear (float data[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
        return;
    block_clear (data, nbr_spl);
}

void Fpu::clear_nim (float data[], int nbr_spl, int nbr_chn, int skip) noexcept
{
    if (nbr_spl <= 0 || nbr_chn <= 0)
        return;
    // Without gaps the frames are contiguous and one clear covers them all.
    if (skip == 0)
        return block_clear (data, nbr_spl * nbr_chn);
    // skip counts the floats left alone after each frame. With nbr_chn = 2 and skip = 1 the pitch
    // is 3, so floats 0, 1, 3 and 4 are cleared and 2 and 5 survive.
    const int pitch = nbr_chn + skip;
    for (int i = 0; i < nbr_spl; ++i)
        block_clear (data + std::ptrdiff_t (i) * pitch, nbr_chn);
}

void Fpu::fill (float data[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] = val;
}

void Fpu::fill_lr (float data[], int nbr_spl, float s_val, float e_val) noexcept
{
    // Stores the ramp's own values: 0 to 1 over 4 samples writes 0, 0.25, 0.5 and 0.75, leaving
    // e_val to the start of the next block. Such a buffer can serve as xf in copy_xfade_3_1.
    ramp (nbr_spl, s_val, e_val, [&] (int i, float g) { data[i] = g; });
}

void Fpu::fill_lrauto (float data[], int nbr_spl, float s_val, float e_val) noexcept
{
    // Equal ends give every sample exactly s_val.
    still_or_ramp<fill, fill_lr> (s_val, e_val, data, nbr_spl);
}

// ---- constants and linear maps ----------------------------------------------------------------

void Fpu::add_cst_1_1 (float data[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] += val;
}

void Fpu::add_cst_1_2 (float data_1[], float data_2[], int nbr_spl, float val) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        data_1[i] += val;
        data_2[i] += val;
    }
}

void Fpu::linop_cst_1_1 (float out[], const float in[], int nbr_spl, float mul, float add) noexcept
{
    // The product comes before the addition, so mul = 2 and add = -1 map the range 0 to 1 onto -1
    // to 1.
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = in[i] * mul + add;
}

void Fpu::linop_cst_ip_1 (float data[], int nbr_spl, float mul, float add) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
        data[i] = data[i] * mul + add;
}

void Fpu::add_sub_ip_2_2 (float data_1[], float data_2[], int nbr_spl) noexcept
{
    for (int i = 0; i < nbr_spl; ++i)
    {
        // Both values are read first, because the difference needs the old data_1. For 3 and 1 the
        // results are 4 and 2; a second pass gives 6 and 2, so two passes double the originals and
        // a gain of 0.5 restores them.
        const float a = data_1[i];
        const float b = data_2[i];
        data_1[i] = a + b;
        data_2[i] = a - b;
    }
}

// ---- sum of squares ---------------------------------------------------------------------------

void Fpu::sum_square_n_1 (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                          float init_val) noexcept
{
    // With no channels the sum is just its starting value, and src_ptr_arr is not read, so it may
    // be null in that case.
    if (nbr_chn <= 0)
        return fill (out, nbr_spl, init_val);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = sum_square_one (src_ptr_arr, i, nbr_chn, init_val);
}

void Fpu::sum_square_n_1_v (float out[], const float* const src_ptr_arr[], int nbr_spl, int nbr_chn,
                            float init_val, float vol) noexcept
{
    // vol scales the starting value too, as it multiplies the whole result in the loop below:
    // init_val = 2 and vol = 0.5 fill the output with 1.
    if (nbr_chn <= 0)
        return fill (out, nbr_spl, init_val * vol);
    for (int i = 0; i < nbr_spl; ++i)
        out[i] = sum_square_one (src_ptr_arr, i, nbr_chn, init_val) * vol;
}

} // namespace ziv::dsp::mix
