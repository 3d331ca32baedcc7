// The plain low-pass of both channels (up-samplers, ladders, blockers, down-samplers) while no
// stage input leaves its saturator's linear part: there the chain is one linear system of 44
// states a channel, and a block of kLen host samples is a single matrix product, in double, from
// the state and the block's inputs to the outputs and the next state (and that state's
// coordinates along the directions the next block's bound reads). The form holds the one-pass
// kernel's state variables (ladder_oversampled::OnePassState) but the four that copy others, in
// groups by the chain's order and with the ladder's own in an orthogonal basis of their own (see
// build_basis); a block it cannot prove linear is handed to that kernel from its own start state.
#pragma once

#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/iir/detail/PolyphaseStage2.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace ziv::pi::moog1
{

// The block form's build plan, as counted at compile time: the work of its phases' units, and
// the calls it takes when each may spend work on whole units.
namespace ladder_block_build
{
template <std::size_t N>
constexpr int work_of_build (const int (&units)[N], const int (&cost)[N])
{
    int w = 0;
    for (std::size_t p = 0; p < N; ++p)
        w += units[p] * cost[p];
    return w;
}

template <std::size_t N>
constexpr int calls_of_build (const int (&units)[N], const int (&cost)[N], int work)
{
    int calls = 0;
    std::size_t p = 0;
    int at = 0;
    while (p < N)
    {
        ++calls;
        int left = work;
        while (p < N && cost[p] <= left)
        {
            left -= cost[p];
            if (++at == units[p])
            {
                ++p;
                at = 0;
            }
        }
    }
    return calls;
}

// The block product's ranges of columns, each with the vectors of width rows it reaches (a bit
// each) where the outputs (len rows) come first, then the next held state (held rows: the
// ladder's variables, then the blocker's and down-samplers'), the coordinates (8 rows): see
// LadderLinearBlock::kColumnRanges.
struct ColumnRange
{
    int from, to;
    unsigned rows;
};

template <int N>
struct ColumnRanges
{
    ColumnRange r[std::size_t (N)];
    constexpr const ColumnRange& operator[] (int k) const noexcept { return r[k]; }
    constexpr const ColumnRange* begin () const noexcept { return r; }
    constexpr const ColumnRange* end () const noexcept { return r + N; }
};

// The held state: the model's variables but the copies (see LadderLinearBlock::kCopies), in
// groups placed so that a group's columns reach few vectors of the next state's rows. Over a
// block a group's variables reach only itself and the groups it feeds (kGroupReach), later in
// the chain. In the held order: the ladder's own (integrators, differences, feedback,
// estimator), the second up-sampler stage, the first stage's odd and even paths, the last host
// input (both first-stage paths read it); then, after the ladder, the down-samplers' last
// stage's odd path, the blocker, the down-samplers' first stage, the last stage's even path (so
// that each path of the last stage, which reaches only itself, lies within a vector of 8 rows).
enum HeldGroup : int
{
    kLadderGroup,
    kUp42Group,
    kUp21OddGroup,
    kUp21EvenGroup,
    kLastInputGroup,
    kDn21OddGroup,
    kBlockerGroup,
    kDn42Group,
    kDn21EvenGroup,
    kGroupCount
};
// Each held variable's model variable (see LadderLinearBlock.cpp for the model's order), and
// the groups' sizes in that order.
inline constexpr int kHeldVar[40] = { 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,    // the ladder's
                                      11, 12, 14,                                        // up-sampler, second stage (its last inputs are copies)
                                      6, 7, 8, 9,                                        // first stage, odd path
                                      1, 2, 3, 4,                                        // even path
                                      0,                                                 // the last host input
                                      39, 40, 41, 42, 43,                                // down-sampler, last stage, odd path
                                      27, 28,                                            // the blocker
                                      30, 31, 32, 33,                                    // first stage (the even path's last input: a copy)
                                      34, 35, 36, 37, 38 };                              // last stage, even path
inline constexpr int kGroupSize[kGroupCount] = { 12, 3, 4, 4, 1, 5, 2, 4, 5 };
// The groups each group reaches in the next state, a bit each.
inline constexpr unsigned kGroupReach[kGroupCount] = {
    1u << kLadderGroup,
    1u << kLadderGroup | 1u << kUp42Group,
    1u << kLadderGroup | 1u << kUp42Group | 1u << kUp21OddGroup,
    1u << kLadderGroup | 1u << kUp42Group | 1u << kUp21EvenGroup,
    1u << kLadderGroup | 1u << kUp42Group | 1u << kUp21OddGroup | 1u << kUp21EvenGroup | 1u << kLastInputGroup,
    1u << kDn21OddGroup,
    1u << kDn21OddGroup | 1u << kBlockerGroup | 1u << kDn42Group | 1u << kDn21EvenGroup,
    1u << kDn21OddGroup | 1u << kDn42Group | 1u << kDn21EvenGroup,
    1u << kDn21EvenGroup,
};
// The ladder's own variables are the ones the held basis turns (see LadderLinearBlock::build_basis):
// in it their block of the next state is upper Hessenberg.
inline constexpr int kTurned = 12;

constexpr int group_start (int g)
{
    int at = 0;
    for (int k = 0; k < g; ++k)
        at += kGroupSize[k];
    return at;
}

constexpr int group_of (int h)
{
    int g = 0;
    while (h >= group_start (g + 1))
        ++g;
    return g;
}

// The vectors column j may be nonzero in: a held variable's column reaches every output, the
// groups its group reaches (within the turned variables, only up to the sub-diagonal), every
// variable after the ladder if it is the ladder's (its output drives them) and the coordinates
// (they are the ladder's part's); the block's input t reaches the outputs from t on, all the next
// state and the coordinates.
constexpr unsigned column_vectors (int len, int held, int ladder, int vectors, int width, int j)
{
    const int coord_row = len + held;
    const int rows = coord_row + 8;
    const auto span = [&] (int from, int to) {
        unsigned bits = 0;
        for (int q = 0; q < vectors; ++q)
            bits |= (width * q < to && width * q + width > from) ? 1u << q : 0u;
        return bits;
    };
    if (j >= held)
        return span (j - held, len) | span (len, len + held) | span (coord_row, rows);
    const int g = group_of (j);
    unsigned bits = span (0, len);
    for (int k = 0; k < kGroupCount; ++k)
        if ((kGroupReach[g] >> k) & 1u)
        {
            const int to = (k == kLadderGroup && j < kTurned) ? std::min (j + 2, kTurned) : group_start (k) + kGroupSize[k];
            bits |= span (len + group_start (k), len + to);
        }
    if (j < ladder)
        bits |= span (len + ladder, len + held) | span (coord_row, rows);
    return bits;
}

// The columns in runs of the same vectors.
constexpr int column_range_count (int len, int held, int ladder, int vectors, int width)
{
    int n = 0;
    for (int j = 0; j < held + len; ++j)
        n += (j == 0 || column_vectors (len, held, ladder, vectors, width, j) != column_vectors (len, held, ladder, vectors, width, j - 1));
    return n;
}

template <int N>
constexpr ColumnRanges<N> column_ranges (int len, int held, int ladder, int vectors, int width)
{
    ColumnRanges<N> c {};
    int k = -1;
    for (int j = 0; j < held + len; ++j)
    {
        const unsigned rows = column_vectors (len, held, ladder, vectors, width, j);
        if (k < 0 || rows != c.r[k].rows)
            c.r[++k] = { j, j, rows };
        c.r[k].to = j + 1;
    }
    return c;
}
} // namespace ladder_block_build

class LadderLinearBlock
{
public:
    static constexpr int kLen = 32;                 // host samples a block
    static constexpr int kStates = 44;              // a channel's state variables (the model's, the kernel's)
    // Four of them are copies of others wherever the chain has run, the kernel or the model: both
    // first up-sampler paths' last input (the host input), both second-stage paths' last input
    // and the first stage's odd output, the even down-sampler path's last input and the
    // blocker's last output. The form holds each value once: its state has kHeld variables, in
    // groups (ladder_block_build::kHeldVar; a state whose copies differ is not taken).
    struct Copy
    {
        int var, of;
    };
    static constexpr Copy kCopies[] = { { 5, 0 }, { 10, 9 }, { 13, 9 }, { 29, 28 } };
    static constexpr int kHeld = kStates - int (std::size (kCopies));
    static constexpr int kCols = kHeld + kLen;      // the held state, then the block's inputs
    static constexpr int kStages = 20;              // stage inputs a host sample: 5 at each of 4 steps
    // A stage input is proved linear when its bound stays below this (the saturator bends above
    // 0.5; the margin covers the float kernel's rounding, far smaller).
    static constexpr double kLinearLimit = 0.499;
    // Directions of the state the bound takes apart (see build_gram), and the steps of the
    // white input their spread is measured on.
    static constexpr int kDirs = 8;
    // The block's outputs, the next state, and (from a 64-byte boundary) the next state's
    // coordinates along the bound's directions, so that the next block's bound reads them.
    static constexpr int kCoordRow = (kLen + kHeld + 7) / 8 * 8;
    static constexpr int kRows = kCoordRow + kDirs;
    static constexpr int kVectors = kRows / 8;      // the product's vectors of 8 rows
    static_assert (kLen % 8 == 0 && kDirs == 8 && kVectors <= 12 && kRows / 4 <= 32 && kCoordRow == kLen + kHeld);
    // The up-samplers' and ladder's held variables, first in the held state: the only ones the
    // stage inputs depend on (bound_states is never more).
    static constexpr int kLadderStates = 24;
    // Where the matrix is zero, in vectors of 8 rows (q: rows 8q..8q+7; first the outputs', then
    // the next state's, last the coordinates'): by the chain's order, a group of the held
    // variables reaches only the groups after it (those after the ladder neither the ladder's
    // part nor the coordinates), and none of the block's inputs an output before it; by the held
    // basis (see build_basis), the ladder's own block is upper Hessenberg. Each range of columns
    // with the vectors it reaches (a bit each); the products skip the rest, which leaves every
    // sum as it was (a zero product added to a sum started at +0 changes nothing).
    using ColumnRange = ladder_block_build::ColumnRange;
    static constexpr int kColumnRangeCount = ladder_block_build::column_range_count (kLen, kHeld, kLadderStates, kVectors, 8);
    static constexpr auto kColumnRanges = ladder_block_build::column_ranges<kColumnRangeCount> (kLen, kHeld, kLadderStates, kVectors, 8);
    // The same in vectors of 4 rows, as the 256-bit products run them.
    static constexpr int kQuads = kRows / 4;
    static constexpr int kQuadRangeCount = ladder_block_build::column_range_count (kLen, kHeld, kLadderStates, kQuads, 4);
    static constexpr auto kQuadRanges = ladder_block_build::column_ranges<kQuadRangeCount> (kLen, kHeld, kLadderStates, kQuads, 4);
    static constexpr int kGramSteps = 256;
    static constexpr int kSubspaceSteps = 12;
    static constexpr int kPRows = kLen * kStages;

    using State = ladder_oversampled::OnePassState<3, 8>;
    using Stage42 = dsp::iir::detail::PolyphaseStage2<3>;
    using Stage21 = dsp::iir::detail::PolyphaseStage2<8>;
    using Kernel = void (*) (State&, float*, float*, const float*, const float*, int) noexcept;

    // The one channel's linear system at double precision, from the float coefficients the
    // kernel runs on. Its state: the rate changers' memories, the ladder's integrator,
    // difference, feedback and estimator states, the blocker's memories (see the .cpp).
    struct Model
    {
        double ce21[4], co21[4], ce42[2], co42[1];
        double c_in, gs, g, s_inv, k, comp, d[4], e[4], b0, b1, a1;

        // One host sample x through the chain on the state s; the 20 stage inputs to stages
        // when not null. Returns the output.
        double step (double* s, double x, double* stages) const noexcept;
    };

    LadderLinearBlock () = default;

    // The matrices and bounds made for the coefficients of both ladders (D), blockers (B) and the
    // rate changers (U up-, W down-samplers: only their coefficients are read), unless they are
    // made for these already; true when the form is ready for them. A whole build costs a few
    // hundred microseconds (see the benchmark BM_LadderBlockFormBuild) without allocating, so it
    // waits until the coefficients have stayed the same for settle calls in a row (coefficients
    // that move from block to block keep the kernel, and cost only the comparison), and then runs
    // in slices: each call does at most the work new_call last allowed (kWorkPerCall units: a
    // few tens of microseconds), started so that it completes as they settle, and the form is
    // taken only once the build is complete.
    // Coefficients that change during a build start it again. False while they settle or the
    // build runs, and when the two channels' coefficients differ, or the up- and down-samplers'.
    static constexpr int kSettleCalls = 12;
    // The build's plan runs in phases of units: a state variable's response, the input's impulse
    // response, an eighth of the inputs' gains, 16 steps of the directions' white input, one
    // subspace iteration, 32 rows' gains... Each unit's cost, as first measured in microseconds;
    // a call spends at most its work on whole units, and the plan fixes the call the form is
    // ready on (so also the call the processor's sound takes it from). What the build does in a
    // call is cut finer (kPieceUnits).
    enum BuildPhase : int
    {
        kColumns,
        kInput,
        kBasis,
        kInputDirs,
        kGram,
        kSubspaceStart,
        kSubspace,
        kOrthonormal,
        kDirGains,
        kFinish,
        kDone
    };
    static constexpr int kGramUnit = 16;    // white-input steps a unit
    static constexpr int kGainRows = 32;    // rows' gains a unit
    static constexpr int kInDirUnits = 8;   // the inputs' gains in eight parts of the block's steps
    static constexpr int kBasisUnits = ladder_block_build::kTurned - 2;   // a reflection each
    static constexpr int kPhaseUnits[kDone] = { kHeld, 1, kBasisUnits, kInDirUnits, kGramSteps / kGramUnit, 1, kSubspaceSteps, 1, kPRows / kGainRows, 1 };
    static constexpr int kUnitCost[kDone] = { 4, 4, 1, 7, 3, 1, 3, 1, 5, 4 };
    // The units an audio call may spend, all of a build, and the calls a build takes at the
    // processor's rate.
    static constexpr int kMaxUnitCost = 7;
    static constexpr int kWorkPerCall = 36;
    static constexpr int kWorkAll = ladder_block_build::work_of_build (kPhaseUnits, kUnitCost);
    static constexpr int kBuildCalls = ladder_block_build::calls_of_build (kPhaseUnits, kUnitCost, kWorkPerCall);
    // The build's own work, in the same phases: pieces (four state variables' responses, a step
    // of the inputs' gains, four white-input steps, eight rows' gains, the finish's directions,
    // then the columns' coordinates...), each with its cost (about its instructions
    // in hundreds, with the processor's 256-bit lanes: see BM_LadderBlockFormBuildSpread under
    // callgrind). The pieces done are those the plan's work spent so far in this build allows,
    // in proportion to all of it, so that a call does about its share of the build whichever
    // phases the plan's units of that call are in, and the last pieces fall on the call the plan
    // completes on.
    static constexpr int kInDirPiece = 1;   // steps of the inputs' gains a piece
    static constexpr int kGramPiece = 4;    // white-input steps a piece
    static constexpr int kGainPiece = 8;    // rows' gains a piece
    static constexpr int kCoordPiece = kCols;   // columns' coordinates a piece (after the finish's directions)
    static constexpr int kPieceUnits[kDone] = { kHeld / 4, 1, kBasisUnits, kLen / kInDirPiece, kGramSteps / kGramPiece, 1,
                                                kSubspaceSteps, 1, kPRows / kGainPiece, 1 + kCols / kCoordPiece };
    static constexpr int kPieceCost[kDone] = { 344, 392, 93, 62, 48, 51, 176, 80, 48, 233 };
    static constexpr int kPieceTotal = ladder_block_build::work_of_build (kPieceUnits, kPieceCost);
    // The work the calls to prepare until the next new_call may spend on a build between them
    // (the processor gives each of its audio calls kWorkPerCall; kWorkAll: a build at once).
    // (Never less than the dearest unit, so that a build always moves on.)
    void new_call (int work = kWorkPerCall) noexcept { _work_left = std::max (work, kMaxUnitCost); }
    // The calls a build takes when each may spend work.
    static constexpr int calls_for (int work) noexcept
    {
        return ladder_block_build::calls_of_build (kPhaseUnits, kUnitCost, std::max (work, kMaxUnitCost));
    }
    // The calls with the same coefficients a build waits for before it starts, when it takes
    // calls and the form may be used after settle such calls: late enough to complete just on the
    // call the form may first be used (no build is spent on coefficients that move on before
    // they could be used), and, when settling is asked for, never on the first call that sees
    // them, so that coefficients moving from call to call start none however long a build is.
    static constexpr int start_wait (int settle, int calls) noexcept
    {
        return std::max (std::min (settle, 1), settle - calls + 1);
    }
    bool building () const noexcept { return _phase != kIdle; }
    // The build's phases in plain scalar code, each call doing the plan's units (plain), else
    // with the processor's 256-bit lanes where it has them (as at construction), each call doing
    // the pieces its share allows: the same form either way, byte for byte.
    void use_plain_build (bool plain) noexcept { _plain_build_asked = plain; }
    // The build's work (units) spent since the form was constructed, on builds completed or not.
    int64_t build_work () const noexcept { return _build_work; }
    template <class D, class B, class U, class W>
    bool prepare (const D& dl, const D& dr, const B& bl, const B& br, U& us, W& ds, int settle = kSettleCalls) noexcept;

    // n samples of both channels, src to dst (dst may equal src), from the kernel state ps (its
    // constants up to date, prepare called for its coefficients and true): whole blocks of kLen
    // through the form while each is proved linear, the rest through kernel from the state
    // reached. ps's state is up to date afterwards only if flush is called; the form keeps its
    // own (double) state from call to call while live.
    void run (State& ps, Kernel kernel, float* dst_l, float* dst_r, const float* src_l, const float* src_r, int n) noexcept;

    // The form's state rounded to the kernel's layout in ps, if the form holds it and has run a
    // block since it took it from ps (else ps holds it still); after this ps is the state again.
    void flush (State& ps) noexcept;
    // The kernel state ps taken into the form, if the form does not hold it already and its
    // copies (kCopies) hold the values they copy, bit for bit (else the form stays without it, and
    // run hands every sample to the kernel).
    void take (const State& ps) noexcept;
    // The form's state given up without being written (the kernel state was reset).
    void drop () noexcept { _live = false; }
    bool live () const noexcept { return _live; }
    // Channel c's rows of the last block's product (kRows: its outputs, the next state and that
    // state's coordinates), as the next block reads them; valid until the next block or take.
    const double* last_rows (int c) const noexcept { return _b.r (c); }

    // Blocks run through the form, runs (blocks and tails) handed to the kernel, and builds,
    // since the form was constructed.
    int64_t linear_blocks () const noexcept { return _linear_blocks; }
    int64_t kernel_runs () const noexcept { return _kernel_runs; }
    int64_t builds () const noexcept { return _builds; }

    // The plain bound of the made form: a stage input's magnitude within a block is at most
    // state_gain |s| + input_gain |x| (Euclidean norms of a channel's start state, its first
    // bound_states held variables, and of its inputs). The form takes the smaller of it and the one
    // that splits the state and the inputs along a few directions (build_gram).
    double state_gain () const noexcept { return _state_gain; }
    double input_gain () const noexcept { return _input_gain; }
    int bound_states () const noexcept { return _bound_states; }

    // The kernel state's variables to kStates doubles a channel, and back (rounded to float);
    // exact both ways for values a float holds. After prepare (its rate changers' coefficients).
    void read_state (const State& ps, double* sl, double* sr) noexcept;
    void write_state (State& ps, const double* sl, const double* sr) noexcept;
    // A channel's kStates variables (whose copies hold what they copy) to its kHeld coordinates
    // in the held basis, as take makes them; and back, each copy given the value it copies, as
    // flush does (both rounded as the products are).
    void to_held (const double* vars, double* z) const noexcept;
    void from_held (const double* z, double* vars) const noexcept;
    // The held basis (kHeld x kHeld, see Buffers::q), and the bound's directions in the plain
    // held variables (kDirs x kHeld: the unused ones zero).
    const double* basis () const noexcept { return _b.q; }
    const double* directions () const noexcept { return _b.dir; }

    // Whether the next kLen inputs of each channel, from the state the form holds (live), are
    // proved to keep every stage input within kLinearLimit (never while it holds none); and the
    // model the form was made from.
    // (The state's coordinates along the directions are those the last block's product or take
    // left beside it.)
    bool block_is_linear (const float* src_l, const float* src_r) const noexcept;
    // The bound itself: the larger channel's bound on the block's stage inputs (NaN if either is,
    // or if the form holds no state).
    double block_bound (const float* src_l, const float* src_r) const noexcept;
    const Model& model () const noexcept { return _model; }
    // The made matrix, column-major (kRows x kCols).
    const double* matrix () const noexcept { return _b.m; }
    // The block product r = M z of both channels (z: kCols, r: kRows values a channel, 64-byte
    // aligned) by one of its builds; each must run on this processor. run takes the best.
    enum class ProductBuild
    {
        avx512,
        fma,
        avx
    };
    static void product (ProductBuild build, const double* m, const double* zl, const double* zr, double* rl, double* rr) noexcept;
    // Whether o's matrices, directions and bounds are this form's, byte for byte (both made).
    bool made_alike (const LadderLinearBlock& o) const noexcept;

private:
    // The build's next units, at most work of them (work is lowered by those done); true once
    // the build is complete.
    bool build_some (int& work) noexcept;
    // A build started afresh: the plan and the pieces from their first unit.
    void start_build () noexcept;
    // Unit u of a phase of the plan, as the plain build does it; piece u of a phase, as the
    // lanes' build does it.
    void build_unit (int phase, int u) noexcept;
    void build_piece (int phase, int u) noexcept;
    void build_columns (int i) noexcept;
    void build_input () noexcept;
    void build_basis (int u) noexcept;
    // The basis the build made taken for the held state (a state held across the build in the
    // old one taken back to its plain variables first).
    void adopt_basis () noexcept;
    // The inputs' gains of steps from..to; the white-input steps from..from + steps.
    void build_input_dirs (int from, int to) noexcept;
    void build_gram (int from, int steps) noexcept;
    void build_subspace_start () noexcept;
    void build_subspace_step () noexcept;
    void build_orthonormal () noexcept;
    void build_dir_gains (int from, int rows) noexcept;
    // The same phases with 256-bit lanes where the processor has them: the same sums, each in
    // the same order, so the same values (see plain_build).
    void columns_avx (int from) noexcept;
    void input_dirs_avx (int from, int to) noexcept;
    void dir_gains_avx (int from, int rows) noexcept;
    void coords_avx (int from, int to) noexcept;
    void gram_add_avx (const double* h, int nb) noexcept;
    void gram_times_avx (const double* x, double* w, int nb) const noexcept;
    bool plain_build () const noexcept;
    // The finish: the directions' gains and their coordinates a variable, then the coordinates'
    // rows of columns from..to.
    void build_finish_dirs () noexcept;
    void build_finish_coords (int from, int to) noexcept;
    // The coordinates of each channel's held state along the directions, beside it.
    void project_state () noexcept;
    // Both channels' held state turned from the plain variables into the held basis.
    void turn_held () noexcept;
    // A channel's bound in its parts: the state's (the smaller of its bound along the directions
    // and its plain one), the inputs' squared norm, and the inputs' bound along their directions
    // (given that norm). The bound is the state's part plus the smaller of the last and the plain
    // input_gain |x|.
    double state_part (int c) const noexcept;
    static double input_sq (const float* src) noexcept;
    double input_dirs_part (const float* src, double xx) const noexcept;
    double channel_bound (int c, const float* src) const noexcept;
    // Whether channel_bound (c, src) <= kLinearLimit, the inputs' directions read only when the
    // plain input part does not prove it already.
    bool channel_within (int c, const float* src) const noexcept;
    void run_block (float* dst_l, float* dst_r, const float* src_l, const float* src_r) noexcept;

    // The matrix (column-major kRows x kCols) and the work vectors in one aligned buffer made
    // once; a copy points into its own.
    // A channel's product vectors overlap so that the next state lands where the next block's
    // product reads it: a slot holds the outputs (kLen), then the state and inputs (kCols); its
    // product rows r are the slot from its start (outputs, next state, padding, coordinates) and
    // its z the slot from kLen. Each block reads the half in use and writes the other, then
    // they swap: no copy of the state. The coordinates (rows past the state) share the next
    // inputs' place; the bound reads them before the inputs are written.
    static constexpr int kSlot = (kLen + kCols + 7) / 8 * 8;
    static_assert (kRows <= kSlot && kLen + kCols <= kSlot && kLen + kHeld <= kCoordRow);
    struct Buffers
    {
        Buffers ();
        Buffers (const Buffers& o) : mem (o.mem), half (o.half) { point (); }
        Buffers& operator= (const Buffers& o)
        {
            mem = o.mem;
            half = o.half;
            point ();
            return *this;
        }
        void point () noexcept;
        // The product rows and the state and inputs of channel c in the half in use, and the
        // rows of the half the next product writes.
        double* r (int c) const noexcept { return now + c * kSlot; }
        double* z (int c) const noexcept { return now + c * kSlot + kLen; }
        double* r_next (int c) const noexcept { return next + c * kSlot; }
        void swap () noexcept
        {
            std::swap (now, next);
            half = 1 - half;
        }

        std::vector<double, fstb::AllocAlign<double, 64>> mem;
        int half = 0;
        double* m = nullptr;    // the matrix
        double* zr = nullptr;   // 2 halves x 2 channels x kSlot: the product vectors
        double* now = nullptr;  // the half in use (half), and the other
        double* next = nullptr;
        double* dir = nullptr;  // kDirs x kHeld: the bound's directions
        double* dirt = nullptr; // kHeld x kDirs: the same in the held basis, a variable's coordinates together
        double* dirp = nullptr; // kHeld x kDirs: the same in the plain held variables
        double* p = nullptr;    // kPRows x kHeld: each stage input's row (build only)
        double* gram = nullptr; // kHeld x kHeld (build only)
        double* eig = nullptr;  // kHeld x kHeld (build only)
        // The held state's basis: q[r kHeld + c] is plain variable r's part of basis vector c
        // (plain: the variables as read from the kernel, scaled); orthogonal, the identity but
        // for the first kTurned variables. qn: the one the build under way makes.
        double* q = nullptr;
        double* qn = nullptr;
        double* qt = nullptr;   // q transposed
    };
    Buffers _b;

    static constexpr int kLadderKey = State::kLadderKey;
    static constexpr int kBlockerKey = State::kBlockerKey;
    uint32_t _ladder_key[kLadderKey] = {};
    uint32_t _blocker_key[kBlockerKey] = {};
    uint32_t _stage_key[8 + 3] = {};
    uint32_t _seen_ladder_key[kLadderKey] = {};
    uint32_t _seen_blocker_key[kBlockerKey] = {};
    uint32_t _seen_stage_key[8 + 3] = {};
    int _same_calls = 0;
    // The build under way: its phase and the unit within it, and what it carries from call to call.
    static constexpr int kIdle = -1;
    int _phase = kIdle;
    int _at = 0;
    int _work_left = kWorkPerCall;
    // The plan's work spent in this build, and the next piece (its phase and unit) and the
    // pieces' cost spent.
    int _plan_done = 0;
    int _piece_phase = kDone;
    int _piece_at = 0;
    int _piece_spent = 0;
    bool _plain_build_asked = false;
    double _in_rest_sq = 0;
    double _row_sq[kLen][kStages] = {};
    alignas (32) double _h[kLen][kStages] = {};
    alignas (32) double _dir_t[kHeld][kDirs] = {};   // the directions a variable at a time (the lanes' gains)
    double _gram_s[kStates] = {};
    uint32_t _gram_rnd = 0;
    double _rest_sq = 0;
    Model _model {};
    bool _made = false;
    bool _live = false;
    // The held state is still in the plain held variables (as taken: turned into the basis only
    // when a block runs, so that a state taken and handed back at once costs no turn).
    bool _plain = false;
    // A block has run since the state was taken (else the kernel state still holds it, and a
    // flush leaves it as it is).
    bool _moved = false;
    int _bound_states = kHeld;      // the leading held variables the stage inputs depend on
    double _state_gain = 0;
    double _input_gain = 0;
    static constexpr int kInDirs = 4;
    alignas (32) double _in_dir[kInDirs][kLen] = {};
    double _in_dir_gain[kInDirs] = {};
    double _in_rest_gain = 0;
    int _dirs = 0;
    double _dir_gain[kDirs] = {};
    double _rest_gain = 0;
    int64_t _linear_blocks = 0;
    int64_t _kernel_runs = 0;
    int64_t _builds = 0;
    int64_t _build_work = 0;
    // Scratch stages the kernel state's paired rate changers are read and written through.
    Stage21 _up21[2], _dn21[2];
    Stage42 _up42[2], _dn42[2];
};

template <class D, class B, class U, class W>
bool LadderLinearBlock::prepare (const D& dl, const D& dr, const B& bl, const B& br, U& us, W& ds, int settle) noexcept
{
    using ladder_oversampled::same_words;
    const Stage21& s21 = us.stage_21 ();
    const Stage42& s42 = us.stage_42 ();
    const void* kl = State::ladder_coefs (dl);
    const void* kr = State::ladder_coefs (dr);
    const void* bkl = State::blocker_coefs (bl);
    const void* bkr = State::blocker_coefs (br);
    // Made for these already: both channels' coefficients and both rate changers' the made ones
    // (then also the same as each other, as the checks below ask).
    const auto made_stages = [this] (const Stage21& t21, const Stage42& t42) {
        return same_words<4> (_stage_key, t21.even_coefs ()) && same_words<4> (_stage_key + 4, t21.odd_coefs ())
               && same_words<2> (_stage_key + 8, t42.even_coefs ()) && same_words<1> (_stage_key + 10, t42.odd_coefs ());
    };
    if (_made && same_words<kLadderKey> (_ladder_key, kl) && same_words<kLadderKey> (_ladder_key, kr)
        && same_words<kBlockerKey> (_blocker_key, bkl) && same_words<kBlockerKey> (_blocker_key, bkr)
        && made_stages (s21, s42) && made_stages (ds.stage_21 (), ds.stage_42 ())) [[likely]]
        return true;
    if (std::memcmp (kl, kr, sizeof (_ladder_key)) != 0 || std::memcmp (bkl, bkr, sizeof (_blocker_key)) != 0)
        return false;
    uint32_t stage_key[8 + 3];
    std::memcpy (stage_key, s21.even_coefs (), 4 * sizeof (float));
    std::memcpy (stage_key + 4, s21.odd_coefs (), 4 * sizeof (float));
    std::memcpy (stage_key + 8, s42.even_coefs (), 2 * sizeof (float));
    std::memcpy (stage_key + 10, s42.odd_coefs (), 1 * sizeof (float));
    uint32_t down_key[8 + 3];
    std::memcpy (down_key, ds.stage_21 ().even_coefs (), 4 * sizeof (float));
    std::memcpy (down_key + 4, ds.stage_21 ().odd_coefs (), 4 * sizeof (float));
    std::memcpy (down_key + 8, ds.stage_42 ().even_coefs (), 2 * sizeof (float));
    std::memcpy (down_key + 10, ds.stage_42 ().odd_coefs (), 1 * sizeof (float));
    if (std::memcmp (stage_key, down_key, sizeof (stage_key)) != 0)
        return false;
    // Settling: the same coefficients as at the last call, settle times over. A build under way
    // for other coefficients is given up.
    if (std::memcmp (_seen_ladder_key, kl, sizeof (_seen_ladder_key)) != 0
        || std::memcmp (_seen_blocker_key, bkl, sizeof (_seen_blocker_key)) != 0
        || std::memcmp (_seen_stage_key, stage_key, sizeof (_seen_stage_key)) != 0)
    {
        std::memcpy (_seen_ladder_key, kl, sizeof (_seen_ladder_key));
        std::memcpy (_seen_blocker_key, bkl, sizeof (_seen_blocker_key));
        std::memcpy (_seen_stage_key, stage_key, sizeof (_seen_stage_key));
        _same_calls = 0;
        _phase = kIdle;
    }
    // The build is started so that it completes at the call the coefficients have settled by,
    // and the form is taken from there (not before: a patch whose coefficients move keeps the
    // kernel as long as they do). Never on coefficients first seen in this call, though, when
    // settling is asked for: a build longer than the settling calls then starts on the second
    // call and finishes later (see start_wait).
    const int waited = _same_calls;
    if (_same_calls < settle)
        ++_same_calls;
    if (_phase == kIdle)
    {
        const int calls = _work_left == kWorkPerCall ? kBuildCalls : calls_for (_work_left);
        if (waited < start_wait (settle, calls))
            return false;
        Model m;
        for (int k = 0; k < 4; ++k)
        {
            m.ce21[k] = s21.even_coefs ()[k];
            m.co21[k] = s21.odd_coefs ()[k];
        }
        m.ce42[0] = s42.even_coefs ()[0];
        m.ce42[1] = s42.even_coefs ()[1];
        m.co42[0] = s42.odd_coefs ()[0];
        m.c_in = dl._c_in;
        m.gs = dl._gs;
        m.g = dl._g;
        m.s_inv = dl._scale_inv;
        m.k = dl._k;
        m.comp = dl._comp;
        for (int j = 0; j < 4; ++j)
        {
            m.d[j] = dl._d[j];
            m.e[j] = dl._e[j];
        }
        for (int c = 0; c < 2; ++c)
        {
            _up21[c] = s21;
            _up42[c] = s42;
            _dn21[c] = ds.stage_21 ();
            _dn42[c] = ds.stage_42 ();
        }
        m.b0 = bl._b0;
        m.b1 = bl._b1;
        m.a1 = bl._a1;
        // A form that held the state keeps it: the state variables do not depend on the
        // coefficients, only the matrices do (overwritten from here on).
        _model = m;
        _made = false;
        start_build ();
    }
    if (! build_some (_work_left) || waited < settle)
        return false;
    _phase = kIdle;
    ++_builds;
    std::memcpy (_ladder_key, kl, sizeof (_ladder_key));
    std::memcpy (_blocker_key, bkl, sizeof (_blocker_key));
    std::memcpy (_stage_key, stage_key, sizeof (_stage_key));
    _made = true;
    // A state held across the build is taken back to its plain variables (turned into the new
    // basis at its next block) and given its coordinates along the new directions.
    adopt_basis ();
    if (_live)
        project_state ();
    return true;
}

} // namespace ziv::pi::moog1
