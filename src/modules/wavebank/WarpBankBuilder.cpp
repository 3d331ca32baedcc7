// The builder thread: polls for requests, turns a snapshot of a node's shapes into a bank of
// waves (key frames, pair morphs and curve frames), publishes it, and frees retired banks.
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/CurveOperations.h"
#include "modules/wavebank/WarpBankError.h"
#include "modules/wavebank/WarpBankImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace sorbel::wavebank;
using sorbel::warpmath::Curve;

namespace
{
// These bits are read from a shape's SMP field. Where close and normalize are both set, close runs
// first, at the key shapes and in the morphs alike, so that normalize works on the closed curve.
constexpr int kCloseFlag = 0x4000;
constexpr int kOwnSourceFlag = 0x8000; // do not share the operation's source with the previous shape
constexpr int kNormalizeFlag = 0x10000;
constexpr int kProcessedShapes = 10; // only the first ten shapes take curve processing

// An operation number outside this range counts as none instead of failing the build: the shape
// then keeps its own sampled curve.
bool valid_operation (int op) noexcept { return op >= 1 && op < SORBEL_kCurveOperationCount; }

// A shape record that can be read at all: its segments inside the used pool, its header finite.
void check_record (const SORBEL_WarpSnapshot& snap, const SORBEL_WarpShape& shape)
{
    // The pool's real size bounds the declared count, and the sums are taken in 64 bits so that a
    // large first segment plus a large count cannot wrap past the test.
    const int64_t used = std::min<int64_t> (snap.segments_used, int64_t (snap.segment_pool.size()));
    const int64_t first = shape.first_segment, count = shape.segment_count;
    if (first < 0 || count < 1 || first + count > used || ! std::isfinite (shape.ST) || ! std::isfinite (shape.SP))
        fail ("MATH source invalide");
}

// Everything the wave loop needs to know about the shapes and their processed curves.
struct ShapePlan
{
    // Held by reference, so the snapshot must outlive the plan and stay unwritten while it is
    // read.
    const SORBEL_WarpSnapshot& snap;
    int count;

    const SORBEL_WarpShape& shape (int k) const { return snap.warp_shapes[k]; }
    int flags (int k) const { return shape (k).SMP; }
    int op (int k) const { return shape (k).SMM; }
    bool has_flag (int k, int flag) const { return (flags (k) & flag) != 0; }
    // Shape 0 never applies an operation, whatever its SMM says, as there is no earlier curve for
    // it to work on.
    bool applies (int k) const { return k >= 1 && k < kProcessedShapes && k < count && valid_operation (op (k)); }
    bool post_processed (int k) const { return has_flag (k, kCloseFlag) || has_flag (k, kNormalizeFlag); }
    bool processed (int k) const { return k < count && k < kProcessedShapes && (applies (k) || post_processed (k)); }
};

// close(A) or normalize(A) blended by how much of the morph lies on the flagged side.
void post_blend (Curve& a, bool first_has, bool second_has, float s, float t, void (*process) (Curve&))
{
    if (! first_has && ! second_has)
        return;
    // The processing works in place, so it takes a copy: the blend below still needs the
    // unprocessed heights.
    Curve done = a;
    process (done);
    if (first_has && second_has)
    {
        a = std::move (done);
        return;
    }
    // With only the second shape flagged, t = 0.25 gives a quarter of the processed curve; with
    // only the first flagged it gives three quarters. The effect thus fades in or out toward the
    // flagged shape without a step.
    const float u = second_has ? t : s;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = u * done[i] + (1.0f - u) * a[i];
}
}

std::unique_ptr<SORBEL_WarpOscBank::Impl::Bank> SORBEL_WarpOscBank::Impl::build_bank (const SORBEL_WarpSnapshot& snap,
                                                                                      const Maker& maker)
{
    const int count = snap.shape_count;
    if (count < 1 || count > kMaxShapes)
        fail ("MATH source invalide");
    const Sampler& sampler = *maker.sampler;

    auto bank = std::make_unique<Bank>();
    bank->key = { snap.warp_source_id, snap.warp_revision };
    bank->shape_count = count;
    // One key frame per shape and 63 morphs between neighbours: one shape gives 1 wave, three give
    // 129, with the key frames at 0, 64 and 128.
    const int wave_count = 64 * count - 63;
    bank->waves.reserve (size_t (wave_count));

    const ShapePlan plan { snap, count };
    // Every key shape is checked before any segment is read, as the loops below index the pool
    // without further tests.
    for (int k = 0; k < count; ++k)
        check_record (snap, plan.shape (k));
    bank->curve_path = takes_curve_path (snap);

    // ---- the processed curve of every shape (curve path only)
    std::vector<Curve> raw, curve, prenorm;
    // source[k] is the shape whose finished curve the operation of k works on, or k itself without
    // an operation; rv[k] is the repeat the curve is played with.
    std::vector<int> source;
    std::vector<float> rv;
    if (bank->curve_path)
    {
        raw.resize (size_t (count));
        curve.resize (size_t (count));
        prenorm.resize (size_t (count));
        source.assign (size_t (count), 0);
        rv.assign (size_t (count), 1.0f);
        // Ascending order matters: an operation reads the curve of an earlier shape, which must
        // already be closed and normalized by then.
        for (int k = 0; k < count; ++k)
        {
            check_stop (maker.stop);
            const auto& sh = plan.shape (k);
            const bool applied = plan.applies (k);
            const bool repeat_flag = applied && ! SORBEL_curve_operation_takes_count (sh.SMM);
            const SORBEL_WarpSegment* segs = snap.segment_pool.data() + sh.first_segment;
            raw[size_t (k)] = math_sample_geometry (sampler, { segs, segs + sh.segment_count }, sh.ST, sh.SP, repeat_flag);
            if (! applied)
            {
                source[size_t (k)] = k;
                curve[size_t (k)] = raw[size_t (k)];
                rv[size_t (k)] = sh.SP;
            }
            else
            {
                // Consecutive shapes with one operation all apply it to the same source curve.
                int src = k - 1;
                // If shapes 1, 2 and 3 have the same operation, all three work on curve 0. With
                // the own-source flag on shape 2, it works on curve 1 instead, and shape 3 then
                // shares that source.
                if (k >= 2 && plan.applies (k - 1) && plan.op (k - 1) == sh.SMM && ! plan.has_flag (k, kOwnSourceFlag))
                    src = source[size_t (k - 1)];
                source[size_t (k)] = src;
                curve[size_t (k)] = sorbel::warpmath::math_apply (curve[size_t (src)], raw[size_t (k)], sh.SMM, sh.SP);
                // An applied shape's SP has served as the operation's parameter, so the repeat is
                // inherited from the source curve.
                rv[size_t (k)] = rv[size_t (src)];
            }
            if (k < kProcessedShapes && plan.has_flag (k, kCloseFlag))
                sorbel::warpmath::math_close_curve (curve[size_t (k)]);
            if (k < kProcessedShapes && plan.has_flag (k, kNormalizeFlag))
            {
                // Kept after closing but before normalizing, for morphs between two normalized
                // shapes. It stays empty for shapes without the flag.
                prenorm[size_t (k)] = curve[size_t (k)];
                sorbel::warpmath::math_normalize_curve (curve[size_t (k)]);
            }
        }
    }

    // ---- the waves
    std::vector<SORBEL_WarpSegment> blended;
    for (int w = 0; w < wave_count; ++w)
    {
        check_stop (maker.stop);
        // A bank that finished fading out while this one is being built goes now, not after.
        if (maker.retired != nullptr)
            delete maker.retired->exchange (nullptr, std::memory_order_acq_rel);
        // Wave 130 gives k = 2 and j = 2, so t = 0.03125 toward shape 3. The last wave always has
        // j = 0, so a morph always has a shape k + 1.
        const int k = w / 64, j = w % 64;
        const float t = float (j) / 64.0f, s = 1.0f - t;

        enum class Path { key_frame, pair_morph, curve_frame } path;
        // The wave limits follow from the ten processed shapes: 639 = 64 * 9 + 63 is the last wave
        // starting from shape 9, and 575 = 64 * 8 + 63 the last one leading to it. Beyond 575 the
        // next shape's flags and operation no longer count.
        if (! bank->curve_path)
            path = j == 0 ? Path::key_frame : Path::pair_morph;
        else if (plan.applies (k) || (w <= 639 && plan.post_processed (k)))
            path = Path::curve_frame;
        else if (j == 0)
            path = Path::key_frame;
        else if (w > 575 || k + 1 >= count)
            path = Path::pair_morph;
        else if (valid_operation (plan.op (k + 1)) || plan.post_processed (k + 1))
            path = Path::curve_frame;
        else
            path = Path::pair_morph;

        if (path == Path::key_frame)
        {
            const auto& sh = plan.shape (k);
            const SegmentView segs { snap.segment_pool.data() + sh.first_segment, sh.segment_count, nullptr };
            bank->waves.push_back (shared_wave (maker, segs, sh.ST, sh.SP));
        }
        else if (path == Path::pair_morph)
        {
            const auto& a = snap.warp_morph_a[k];
            const auto& b = snap.warp_morph_b[k];
            if (k + 1 >= count || a.segment_count != b.segment_count || a.segment_count < 1)
                fail ("WARP paire incompatible");
            // The morph records are separate from the key shapes checked at the start, so their
            // segment ranges need their own check before the pool is indexed.
            check_record (snap, a);
            check_record (snap, b);
            blended.resize (size_t (a.segment_count));
            for (int i = 0; i < a.segment_count; ++i)
                blended[size_t (i)] = blend_segments (snap.segment_pool[size_t (a.first_segment + i)],
                                                      snap.segment_pool[size_t (b.first_segment + i)], t);
            // The view only borrows the buffer, which the next pair morph overwrites.
            const SegmentView segs { blended.data(), a.segment_count, nullptr };
            bank->waves.push_back (shared_wave (maker, segs, s * a.ST + t * b.ST, s * a.SP + t * b.SP));
        }
        else
        {
            Curve a;
            float repeat = rv[size_t (k)];
            if (j == 0)
                a = curve[size_t (k)];
            else
            {
                repeat = s * rv[size_t (k)] + t * rv[size_t (k + 1)];
                const int op = plan.op (k);
                // The operation can be morphed only while both shapes apply it to the same source.
                // An own-source flag on the second shape breaks that, and the finished curves are
                // blended instead.
                const bool op_morph = plan.applies (k) && w <= 575 && k + 1 < count && plan.op (k + 1) == op
                                   && ! plan.has_flag (k + 1, kOwnSourceFlag);
                if (op_morph)
                {
                    // The operation applied to a blend of the two shapes' geometries.
                    Curve b;
                    const bool repeat_flag = ! SORBEL_curve_operation_takes_count (op);
                    // When the segments cannot be blended one by one, the heights of the two
                    // sampled geometries are blended, position by position.
                    if (! math_morph_instruction (sampler, snap, plan.shape (k), plan.shape (k + 1), t, b, repeat_flag))
                    {
                        b.resize (2049);
                        for (size_t i = 0; i < b.size(); ++i)
                            b[i] = s * raw[size_t (k)][i] + t * raw[size_t (k + 1)][i];
                    }
                    const float param = s * plan.shape (k).SP + t * plan.shape (k + 1).SP;
                    // The source curve stays fixed through the morph; only the operand and the
                    // parameter move from shape k to shape k + 1.
                    a = sorbel::warpmath::math_apply (curve[size_t (source[size_t (k)])], b, op, param);
                    post_blend (a, plan.has_flag (k, kCloseFlag), plan.has_flag (k + 1, kCloseFlag), s, t,
                                sorbel::warpmath::math_close_curve);
                    post_blend (a, plan.has_flag (k, kNormalizeFlag), plan.has_flag (k + 1, kNormalizeFlag), s, t,
                                sorbel::warpmath::math_normalize_curve);
                }
                else
                {
                    // A blend of two normalized curves need not be normalized itself, so the
                    // curves from before that step are blended and the result is normalized once.
                    const bool both_normalized = plan.has_flag (k, kNormalizeFlag) && k + 1 < kProcessedShapes
                                              && k + 1 < count && plan.has_flag (k + 1, kNormalizeFlag);
                    const auto& c0 = both_normalized ? prenorm[size_t (k)] : curve[size_t (k)];
                    const auto& c1 = both_normalized ? prenorm[size_t (k + 1)] : curve[size_t (k + 1)];
                    a.resize (2049);
                    for (size_t i = 0; i < a.size(); ++i)
                        a[i] = s * c0[i] + t * c1[i];
                    if (both_normalized)
                        sorbel::warpmath::math_normalize_curve (a);
                }
            }
            // The grid view reads heights 0 to 2048 without knowing the array's length, so any
            // other size must stop here.
            if (a.size() != 2049)
                fail ("MATH taille invalide");
            // The bend is passed as 0 because each shape's ST already went into the sampling of
            // its geometry.
            bank->waves.push_back (shared_wave (maker, SegmentView { nullptr, 0, a.data() }, 0.0f, repeat));
        }
    }
    return bank;
}

bool SORBEL_WarpOscBank::Impl::takes_curve_path (const SORBEL_WarpSnapshot& snap) noexcept
{
    // This may run on a count not yet validated, so the clamp keeps the loop within the shape
    // limit.
    const ShapePlan plan { snap, std::clamp (snap.shape_count, 0, kMaxShapes) };
    for (int k = 0; k < plan.count; ++k)
        if (plan.processed (k))
            return true;
    return false;
}

void SORBEL_WarpOscBank::Impl::builder_main()
{
    const Maker maker { &sampler, &stop, kit.mip_impulse, &library, &retired };
    while (! stop.load (std::memory_order_acquire))
    {
        // Done on every pass, even without a request, so a retired bank does not wait for the next
        // build.
        delete retired.exchange (nullptr, std::memory_order_acq_rel);

        if (request_state.load (std::memory_order_acquire) == 1)
        {
            // State 2 keeps the snapshot from being rewritten while the build reads it.
            request_state.store (2, std::memory_order_release);
            // A bank published but never adopted is for a key no longer wanted: free it before
            // building another, so no more than three banks are alive at once.
            delete published.exchange (nullptr, std::memory_order_acq_rel);

            // After the two frees above, waves that only those banks held have expired and drop
            // out of the library here.
            library.prune();
            Bank* made = nullptr;
            try
            {
                made = build_bank (snapshot, maker).release();
            }
            catch (...)
            {
                // Any failure ends this build only; the playing bank stays and the thread goes on.
                made = nullptr;
            }
            if (made != nullptr)
            {
                // The bank is stored before the notify flag is raised, so whoever sees the flag
                // can find the bank. A failed build does neither.
                delete published.exchange (made, std::memory_order_acq_rel);
                if (notify != nullptr)
                    notify->store (true, std::memory_order_release);
            }
            // Set last, on success and failure alike: from here on the snapshot may be overwritten
            // by a new request.
            request_state.store (0, std::memory_order_release);
        }
        // Counted after the state returns to 0, so a waiter woken by it sees the outcome of this
        // pass.
        builder_passes.fetch_add (1, std::memory_order_release);
        builder_passes.notify_all();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // A render waiting for this builder must not wait for a thread that has ended.
    builder_passes.fetch_add (1, std::memory_order_release);
    builder_passes.notify_all();
}
