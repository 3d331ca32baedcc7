// Stand-in for the toolbox's four-float vector: SSE where available, plain floats otherwise.
#pragma once

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
    // Chooses at compile time between SSE registers and a plain float array for four-lane
    // arithmetic, with the same V4 interface on both sides. Data is loaded into V4, combined lane
    // by lane and stored back, with Vf32 as aligned memory for it. Both variants must keep the
    // same lane order and the same set of operations, or calling code would depend on the
    // platform.
    #define ZIV_TBX_SSE 1
    #include <xmmintrin.h>
#else
    #define ZIV_TBX_SSE 0
#endif

namespace ziv::dsp::tbx
{

// Storage form: four floats, 16-byte aligned.
struct alignas (16) Vf32
{
    float v[4];
};

// Register form with the few operations the four-lane filters need.
class V4
{
public:
#if ZIV_TBX_SSE
    // Leaves the lanes uninitialised; use zero () for a cleared start.
    V4 () noexcept = default;
    // Implicit on purpose: the functions below return raw __m128 results that convert through it.
    V4 (__m128 x) noexcept : _x (x) {}
    // p must be 16-byte aligned or the load can fault; loadu takes any float address.
    static V4 load (const float* p) noexcept  { return _mm_load_ps (p); }
    static V4 loadu (const float* p) noexcept { return _mm_loadu_ps (p); }
    static V4 set1 (float a) noexcept         { return _mm_set1_ps (a); }
    // The setr form puts a in lane 0, so set (1, 2, 3, 4) is stored in that order.
    static V4 set (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
    static V4 zero () noexcept                { return _mm_setzero_ps (); }
    void store (float* p) const noexcept      { _mm_store_ps (p, _x); }
    void storeu (float* p) const noexcept     { _mm_storeu_ps (p, _x); }
    friend V4 operator+ (V4 a, V4 b) noexcept { return _mm_add_ps (a._x, b._x); }
    friend V4 operator- (V4 a, V4 b) noexcept { return _mm_sub_ps (a._x, b._x); }
    friend V4 operator* (V4 a, V4 b) noexcept { return _mm_mul_ps (a._x, b._x); }
    float lane0 () const noexcept             { return _mm_cvtss_f32 (_x); }
    // (x, a0, a1, a2): the lanes of a moved up by one, x entering lane 0.
    static V4 shift_in (float x, V4 a) noexcept
    {
        // With x = 9 and a = (1, 2, 3, 4), the shuffle gives (1, 1, 2, 3) and the move then gives
        // (9, 1, 2, 3); the 4 is dropped.
        const __m128 s = _mm_shuffle_ps (a._x, a._x, _MM_SHUFFLE (2, 1, 0, 0));
        return _mm_move_ss (s, _mm_set_ss (x));
    }
    float lane3 () const noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (_x, _x, _MM_SHUFFLE (3, 3, 3, 3)));
    }
private:
    __m128 _x;
#else
    V4 () noexcept = default;
    static V4 load (const float* p) noexcept  { V4 r; for (int i = 0; i < 4; ++i) r._x[i] = p[i]; return r; }
    // Copying float by float needs no 16-byte alignment, so a misaligned load that works here can
    // still fault with SSE.
    static V4 loadu (const float* p) noexcept { return load (p); }
    static V4 set1 (float a) noexcept         { return set (a, a, a, a); }
    static V4 set (float a, float b, float c, float d) noexcept { V4 r; r._x[0] = a; r._x[1] = b; r._x[2] = c; r._x[3] = d; return r; }
    static V4 zero () noexcept                { return set1 (0.0f); }
    void store (float* p) const noexcept      { for (int i = 0; i < 4; ++i) p[i] = _x[i]; }
    void storeu (float* p) const noexcept     { store (p); }
    friend V4 operator+ (V4 a, V4 b) noexcept { for (int i = 0; i < 4; ++i) a._x[i] += b._x[i]; return a; }
    friend V4 operator- (V4 a, V4 b) noexcept { for (int i = 0; i < 4; ++i) a._x[i] -= b._x[i]; return a; }
    friend V4 operator* (V4 a, V4 b) noexcept { for (int i = 0; i < 4; ++i) a._x[i] *= b._x[i]; return a; }
    float lane0 () const noexcept             { return _x[0]; }
    static V4 shift_in (float x, V4 a) noexcept { return set (x, a._x[0], a._x[1], a._x[2]); }
    float lane3 () const noexcept             { return _x[3]; }
private:
    float _x[4];
#endif
};

} // namespace ziv::dsp::tbx
