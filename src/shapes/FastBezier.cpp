// Building and reading the curve tables of fast_Bezier.
#include "shapes/FastBezier.h"
#include "shapes/SegmentLookup.h"
#include "shapes/EditShape.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
constexpr int kTableFloats = fast_Bezier::kCells * fast_Bezier::kCells * fast_Bezier::kPoints;

using sorbel::shapes::safe_control;
using sorbel::shapes::clamp01_or_zero;
}

std::shared_ptr<const float[]> fast_Bezier::shared_tables()
{
    // Built by the first instance and kept for the process: a host that closes its last instance
    // and opens another does not pay for the tables again.
    static std::mutex lock;
    static std::shared_ptr<const float[]> shared;
    const std::lock_guard<std::mutex> hold (lock);
    if (shared != nullptr)
        return shared;

    std::shared_ptr<float[]> built (new float[kTableFloats]);
    // u advances by the float nearest 1/(16 * 1023); a table point is written the first time the
    // curve's x passes it, so entry n holds the curve's y at x = n / 1023. The curve's x depends
    // on the first control alone, so the steps where x passes the points are found once per row
    // of cells and every curve of the row takes its y at those same steps.
    constexpr float du = 6.10948191e-05f;
    std::vector<float> passes;
    passes.reserve ((size_t) kPoints);
    for (int i = 0; i < kCells; ++i)
    {
        const float A = (static_cast<float> (i) / 15.0f) * 3.0f;
        passes.clear();
        float u = 0.0f;
        // The curve's x always reaches 1 a little past u = 1; the bound only guards the loop.
        while ((int) passes.size() < kPoints - 1 && u < 2.0f)
        {
            const float X = A * (1.0f - u) * u + u * u * u;
            if (std::floor (1023.0f * X) > static_cast<float> (passes.size()))
                passes.push_back (u);
            u += du;
        }
        for (int j = 0; j < kCells; ++j)
        {
            float* out = built.get() + (i * kCells + j) * kPoints;
            const float B = (static_cast<float> (j) / 15.0f) * 3.0f;
            out[0] = 0.0f;
            const int n = (int) passes.size();
            for (int k = 0; k < n; ++k)
            {
                const float v = passes[(size_t) k];
                out[k + 1] = B * (1.0f - v) * v + v * v * v;
            }
            for (int k = n + 1; k < kPoints; ++k) // never reached for controls in 0..1
                out[k] = 1.0f;
            out[kPoints - 1] = 1.0f;
        }
    }
    shared = built;
    return built;
}

fast_Bezier::fast_Bezier()
    : tables (shared_tables())
{
}

fast_Bezier::fast_Bezier (const fast_Bezier& other)
    : tables (other.tables)
{
}

fast_Bezier::~fast_Bezier() = default;

void fast_Bezier::reset_cache() noexcept
{
    last_c1 = last_c2 = -1.0f;
    frac1 = frac2 = 0.0f;
    t00 = t01 = t10 = t11 = nullptr;
    last_index = -1;
    pair[0] = pair[1] = 0.0f;
}

void fast_Bezier::select_cell (float c1, float c2) noexcept
{
    if (c1 == last_c1 && c2 == last_c2)
        return;

    float a = c1 * 15.0f;
    if (a >= 15.0f)
        a = 14.999999f;
    float b = c2 * 15.0f;
    if (b >= 15.0f)
        b = 14.999999f;
    const int i = std::clamp (static_cast<int> (std::floor (a)), 0, kCells - 2);
    const int j = std::clamp (static_cast<int> (std::floor (b)), 0, kCells - 2);
    frac1 = a - static_cast<float> (i);
    frac2 = b - static_cast<float> (j);
    t00 = table (i, j);
    t01 = table (i, j + 1);
    t10 = table (i + 1, j);
    t11 = table (i + 1, j + 1);
    last_c1 = c1;
    last_c2 = c2;
    // The pair belongs to the previous cell; whichever lookup moved the cell must drop it, or a
    // later lookup at the same index would blend values of another curve.
    last_index = -1;
}

float fast_Bezier::blended (int k) const noexcept
{
    return (1.0f - frac1) * ((1.0f - frac2) * t00[k] + frac2 * t01[k])
         + frac1 * ((1.0f - frac2) * t10[k] + frac2 * t11[k]);
}

float fast_Bezier::cell_value (float t) noexcept
{
    const float p = t * 1023.0f;
    const int k = std::min (static_cast<int> (p), kPoints - 1);
    const float f = p - static_cast<float> (k);
    return (1.0f - f) * blended (k) + f * blended (std::min (k + 1, kPoints - 1));
}

inline float fast_Bezier::cached_value (float t, float y1, float height) noexcept
{
    const float p = t * 1023.0f;
    const int k = static_cast<int> (p); // t >= 0, so truncation is floor
    const float f = p - static_cast<float> (k);

    if (k == last_index)
    {
        if (f > 0.0f)
            return y1 + height * ((1.0f - f) * pair[0] + f * pair[1]);
        last_index = -1;
        return y1 + height * pair[0];
    }

    last_index = k;
    if (f > 0.0f)
    {
        pair[0] = blended (k);
        pair[1] = blended (std::min (k + 1, kPoints - 1));
        return y1 + height * ((1.0f - f) * pair[0] + f * pair[1]);
    }
    last_index = -1;
    return y1 + height * blended (k);
}

float fast_Bezier::get_Y_01_from_X_01_DATA (float x, float x1, float x2, float y1, float y2,
                                            float c1, float c2, float width, float height)
{
    if (x1 == x2)
        return y2;
    if (x < x1 || x > x2 || x != x)
        return 0.5f;
    if (x1 == y1 && x2 == y2 && c1 == c2)
        return x;

    const float t = clamp01_or_zero ((x - x1) / width);
    if (x2 - x1 > 0.0001f && std::fabs (c1 - c2) < 0.0001f)
        return (1.0f - t) * y1 + t * y2;

    select_cell (safe_control (c1), safe_control (c2));
    return cached_value (t, y1, height);
}

namespace
{
float straight_value (float x, float x1, float x2, float y1, float y2, float width, bool identity) noexcept
{
    if (x < x1 || x > x2 || x != x)
        return 0.5f;
    if (identity)
        return x;
    const float t = clamp01_or_zero ((x - x1) / width);
    return (1.0f - t) * y1 + t * y2;
}
}

void sorbel::shapes::straight_run_scalar (const float* xs, float* ys, int count, float x1, float x2, float y1, float y2,
                                          float width, bool identity) noexcept
{
    for (int i = 0; i < count; ++i)
        ys[i] = straight_value (xs[i], x1, x2, y1, y2, width, identity);
}

[[gnu::target ("avx")]] void sorbel::shapes::straight_run_avx (const float* xs, float* ys, int count, float x1,
                                                               float x2, float y1, float y2, float width,
                                                               bool identity) noexcept
{
    const __m256 lo = _mm256_set1_ps (x1), hi = _mm256_set1_ps (x2);
    const __m256 from = _mm256_set1_ps (y1), to = _mm256_set1_ps (y2), w = _mm256_set1_ps (width);
    const __m256 one = _mm256_set1_ps (1.0f), half = _mm256_set1_ps (0.5f), zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (xs + i);
        // Inside: not below x1, not above x2 (both true against a NaN bound, as the scalar
        // tests are false), and a number.
        const __m256 within = _mm256_and_ps (_mm256_cmp_ps (x, lo, _CMP_NLT_UQ), _mm256_cmp_ps (x, hi, _CMP_NGT_UQ));
        const __m256 inside = _mm256_and_ps (within, _mm256_cmp_ps (x, x, _CMP_ORD_Q));
        __m256 v = x;
        if (! identity)
        {
            // t held to 0..1: +0 unless t >= 0 (NaN too), else 1 above 1; -0 stays -0.
            const __m256 t = _mm256_div_ps (_mm256_sub_ps (x, lo), w);
            const __m256 above = _mm256_cmp_ps (t, one, _CMP_GT_OQ);
            const __m256 capped = _mm256_or_ps (_mm256_and_ps (above, one), _mm256_andnot_ps (above, t));
            const __m256 held = _mm256_and_ps (capped, _mm256_cmp_ps (t, zero, _CMP_GE_OQ));
            v = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (one, held), from), _mm256_mul_ps (held, to));
        }
        // (Selections by mask as and, and-not and or: the compiler writes blends of such masks
        // out lane by lane under this target.)
        _mm256_storeu_ps (ys + i, _mm256_or_ps (_mm256_and_ps (inside, v), _mm256_andnot_ps (inside, half)));
    }
    for (; i < count; ++i)
        ys[i] = straight_value (xs[i], x1, x2, y1, y2, width, identity);
}

void fast_Bezier::get_Y_01_run (const float* xs, float* ys, int count, float x1, float x2, float y1, float y2,
                                float c1, float c2, float width, float height)
{
    if (x1 == x2)
    {
        std::fill (ys, ys + count, y2);
        return;
    }
    const bool identity = x1 == y1 && x2 == y2 && c1 == c2;
    const bool line = x2 - x1 > 0.0001f && std::fabs (c1 - c2) < 0.0001f;
    // The straight forms leave the lookup cache as it is.
    if (identity || line)
    {
        if (count >= 8 && rsplold::avx_path_runs())
            sorbel::shapes::straight_run_avx (xs, ys, count, x1, x2, y1, y2, width, identity);
        else
            sorbel::shapes::straight_run_scalar (xs, ys, count, x1, x2, y1, y2, width, identity);
        return;
    }
    bool selected = false;
    for (int i = 0; i < count; ++i)
    {
        const float x = xs[i];
        if (x < x1 || x > x2 || x != x)
        {
            ys[i] = 0.5f;
            continue;
        }
        const float t = clamp01_or_zero ((x - x1) / width);
        // The cell is the same for the whole run; a run that never reaches a curve value leaves
        // the cache as it found it, as the single lookups would.
        if (! selected)
        {
            select_cell (safe_control (c1), safe_control (c2));
            selected = true;
        }
        ys[i] = cached_value (t, y1, height);
    }
}

float fast_Bezier::get_Y_01_from_X_01 (NIRD_SHAPE_SEGMENT* s, float x)
{
    if (! std::isfinite (s->c1))
        s->c1 = 0.5f;
    if (! std::isfinite (s->c2))
        s->c2 = 0.5f;

    const float t = clamp01_or_zero ((x - s->x1) / s->width);
    if (s->x2 - s->x1 > 0.0001f && s->c1 == s->c2)
        return t;

    select_cell (safe_control (s->c1), safe_control (s->c2));
    return cell_value (t);
}

float fast_Bezier::get_Y_01_from_X_01_for_testing_mouse (const NIRD_SHAPE_SEGMENT* s, float x)
{
    if (x < s->x1 || x >= s->x2)
        return -1.0f;

    const float t = clamp01_or_zero ((x - s->x1) / s->width);
    if (s->x2 - s->x1 > 0.0001f && s->c1 == s->c2)
        return t;

    select_cell (safe_control (s->c1), safe_control (s->c2));
    return cell_value (t);
}
