// String states of the bowed voices: per voice slot a few states, each owned by a key (the wave
// index the voice plays). A state lives while its key keeps being played (acquired in this frame
// or the one before) and is handed to another key once it fell out of use; on legato the string
// of the old key can be copied to the new key so it keeps ringing. All storage is allocated once
// by the constructor; acquire, copySource and process never allocate.
//
// The string is a digital waveguide bowed by the voice. Two delay lines meet at the bow, 0.15 of
// the string from the bridge: the longer one carries the wave to the nut and back, the shorter one
// to the bridge and back, together one period 1 / |increment| long (less the loss filter's delay),
// so the longest period, 9636.47 samples, still fits the nut line in 8192 samples. The nut
// reflects without loss, the bridge through a one-pole loss filter; the bow couples the two by a
// friction table on the velocity difference between bow and string (stick at small differences,
// slip above). The voice's own signal sets the bow's speed through an envelope follower, so the
// string speaks as the voice sounds, sustains while it plays and rings down when it stops. The
// bridge velocity, through a DC blocker and a body resonance, is added to the voice.
#pragma once

#include "dsp/foundation/fstb/ZeroPages.h"
#include "platform/PageCommitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// One direction of travel of the string: two delay lines (neck side and bridge side) and the
// small state of the string process.
struct SORBEL_BowedStringHalf
{
    static constexpr int kLineLength = 8192;

    float line_a[kLineLength];   // neck side, ring buffer
    float line_b[kLineLength];   // bridge side, ring buffer
    // ---- the small part: everything from here on
    float filter_memory[128];    // [0] bridge loss filter, [1] [2] DC blocker, [3] bow envelope,
                                 // [4] [5] body resonance, [6] bow speed
    float output;                // last output sample
    int loop_length;             // samples of each line in use, at most kLineLength
    float groups[4][4];          // [0]: write position, nut-line delay, bridge-line delay, period
    float bow_velocity;          // the bow's speed
    bool started;                // the lines hold a string of the current period
    // Samples from the start of each line that may hold something other than zero: beyond them
    // both lines are zero, so a string that starts or grows there has nothing to clear. A half
    // that never sounded is all zero (zero pages), so its first string writes only where it
    // rings instead of clearing, and faulting in, lines the committer may not have reached.
    // Kept by clear_small: a cleared string leaves its lines as they were.
    int written;

    void clear_small() noexcept
    {
        std::memset (filter_memory, 0, sizeof (filter_memory));
        output = 0.0f;
        loop_length = 0;
        std::memset (groups, 0, sizeof (groups));
        bow_velocity = 0.0f;
        started = false;
    }
};

// The bookkeeping comes first: in the bank's pool of zero pages a state whose string never
// sounded then holds one committed page (the one its bookkeeping is written to).
struct SORBEL_BowedStringState
{
    int key = -1;            // wave index owning the state; -1 = free
    int active_half = 0;     // half that holds the current string
    int64_t last_used = 0;   // frame of the last acquire
    bool side_copied = false; // the second half was copied from the active one in this frame
    SORBEL_BowedStringHalf half[2];
};

template <int Voices, int Keys>
class SORBEL_BowedVoiceBank
{
public:
    static constexpr double kMinPeriod = 16.0;
    static constexpr double kMaxPeriod = 9636.47;

    // The states on zero pages, default-initialised: the halves start as clear_small leaves them
    // (all zero) and their lines as zeros, none of it committed until a string sounds.
    SORBEL_BowedVoiceBank()
    {
        static_assert (std::is_trivially_destructible_v<SORBEL_BowedStringState>);
        auto* pool = static_cast<SORBEL_BowedStringState*> (fstb::zero_pages_allocate (kPoolBytes));
        for (int i = 0; i < Voices * Keys; ++i)
            ::new (static_cast<void*> (pool + i)) SORBEL_BowedStringState;
        states.reset (pool);
        reset_keys();
    }

    // Every key free, frame 1, disabled (the module's light reset).
    void reset_keys() noexcept
    {
        for (int i = 0; i < Voices * Keys; ++i)
        {
            auto& s = states[(size_t) i];
            s.key = -1;
            s.last_used = 0;
            s.side_copied = false;
        }
        frame = 1;
        enabled = false;
    }

    // The rate in Hz, only inside 8000..384000 (else ignored). A changed rate frees every key,
    // since the strings were tuned for the old rate; the loss, envelope and body coefficients
    // follow the rate.
    void set_rate (double r) noexcept
    {
        if (! (r >= 8000.0 && r <= 384000.0) || r == sample_rate)
            return;
        sample_rate = r;
        for (int i = 0; i < Voices * Keys; ++i)
            states[(size_t) i].key = -1;
        constexpr double two_pi = 6.283185307179586;
        loss_pole = (float) std::exp (-two_pi * 9000.0 / r);        // bridge losses above ~9 kHz
        loss_delay = loss_pole / (1.0f - loss_pole);                  // its delay at low frequencies
        attack = (float) (1.0 - std::exp (-1.0 / (0.001 * r)));      // bow envelope: 1 ms up
        release = (float) (1.0 - std::exp (-1.0 / (0.03 * r)));      // 30 ms down
        dc_pole = (float) std::exp (-two_pi * 20.0 / r);
        // Body: one broad resonance near 450 Hz (Q 1.5) mixed under the bridge signal.
        const double w = two_pi * 450.0 / r;
        const double alpha = std::sin (w) / 3.0;
        body_b0 = (float) (alpha / (1.0 + alpha));
        body_a1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
        body_a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
    }

    // Next frame (once per engine block): states not acquired in two frames fall out of use and
    // the side copies of the new frame are still to be made.
    void next_frame() noexcept
    {
        ++frame;
        for (int i = 0; i < Voices * Keys; ++i)
            states[(size_t) i].side_copied = false;
    }

    bool in_use (const SORBEL_BowedStringState& s) const noexcept
    {
        return s.key >= 0 && s.last_used + 1 >= frame;
    }

    // The state of (voice slot v, key k): the one k owns, else the first free or unused one, else
    // null. A state that sat out a whole frame starts its string again.
    SORBEL_BowedStringState* acquire (int v, int k) noexcept
    {
        if ((unsigned) v >= (unsigned) Voices || k < 0)
            return nullptr;
        SORBEL_BowedStringState* row = &states[(size_t) v * Keys];
        for (int i = 0; i < Keys; ++i)
            if (row[i].key == k)
            {
                if (row[i].last_used + 1 < frame)
                    restart (row[i]);
                row[i].last_used = frame;
                return &row[i];
            }
        for (int i = 0; i < Keys; ++i)
            if (! in_use (row[i]))
            {
                restart (row[i]);
                row[i].key = k;
                row[i].last_used = frame;
                return &row[i];
            }
        return nullptr;
    }

    // Legato: the string of the source key continues under the destination key.
    void copySource (int v, int source, int destination) noexcept
    {
        if (source == destination || ! enabled || (unsigned) v >= (unsigned) Voices || source < 0)
            return;
        SORBEL_BowedStringState* row = &states[(size_t) v * Keys];
        SORBEL_BowedStringState* from = nullptr;
        for (int i = 0; i < Keys; ++i)
            if (row[i].key == source)
                from = &row[i];
        if (from == nullptr || from->last_used + 1 < frame)
            return;
        SORBEL_BowedStringState* to = acquire (v, destination);
        if (to == nullptr)
            return;
        const auto& a = from->half[from->active_half];
        auto& d = to->half[0];
        d.clear_small();
        d.output = a.output;
        d.loop_length = a.loop_length;
        const int len = std::clamp (a.loop_length, 0, SORBEL_BowedStringHalf::kLineLength);
        std::memcpy (d.line_a, a.line_a, sizeof (float) * (size_t) len);
        std::memcpy (d.line_b, a.line_b, sizeof (float) * (size_t) len);
        mark_written (d, len);
        std::memcpy (d.filter_memory, a.filter_memory, sizeof (d.filter_memory));
        std::memcpy (d.groups, a.groups, sizeof (d.groups));
        d.bow_velocity = a.bow_velocity;
        d.started = a.started;
        to->active_half = 0;
        to->side_copied = false;
    }

    // Runs the bowed string of (v, key) in place on n samples: the buffer's signal drives the bow,
    // the string's sound is added to it. Side 1 plays a copy of side 0's string (taken once per
    // frame), so both sides start alike and may drift with their own pitch. increment: cycles per
    // sample (the string period is 1 / |increment| samples, 16..9636.47, else the string is
    // cleared and nothing is added). Returns the block's string energy and its last sample.
    std::pair<double, double> process (int v, int key, bool side, float* buffer, int n, double phase,
                                       double increment) noexcept
    {
        (void) phase;
        if (n < 1 || buffer == nullptr || ! enabled)
            return { 0.0, 0.0 };
        SORBEL_BowedStringState* s = acquire (v, key);
        if (s == nullptr)
            return { 0.0, 0.0 };
        int h = s->active_half;
        if (side)
        {
            h = 1 - s->active_half;
            if (! s->side_copied)
            {
                copy_half (s->half[s->active_half], s->half[h]);
                s->side_copied = true;
            }
        }
        SORBEL_BowedStringHalf& st = s->half[h];
        const double period = increment != 0.0 ? 1.0 / std::abs (increment) : 0.0;
        if (! (period >= kMinPeriod && period <= kMaxPeriod))
        {
            st.clear_small();
            return { 0.0, 0.0 };
        }
        return run (st, buffer, n, period);
    }

    // ---- pages ahead of a new voice layout: the audio thread names them, a committer commits
    // them (PageCommitter), so the strings the layout starts find their lines committed.
    // The samples of each line a string of `period` samples rings over.
    int line_need (double period) const noexcept
    {
        constexpr int L = SORBEL_BowedStringHalf::kLineLength;
        return need_of (std::min ((float) L, string_total (period) * (1.0f - kBowPosition)));
    }

    // The states the strings of voice slot v take when it plays `keys` (count of them): the state
    // a key owns, and for the keys that own none the first states not in use (those acquire
    // hands them), at most `room`; returns how many were written.
    int string_states (int v, const int* keys, int count, const SORBEL_BowedStringState** out, int room) const noexcept
    {
        if ((unsigned) v >= (unsigned) Voices || out == nullptr || keys == nullptr)
            return 0;
        const SORBEL_BowedStringState* row = &states[(size_t) v * Keys];
        int written = 0, fresh = 0;
        for (int k = 0; k < count; ++k)
        {
            const SORBEL_BowedStringState* owner = nullptr;
            for (int i = 0; i < Keys && owner == nullptr; ++i)
                if (keys[k] >= 0 && row[i].key == keys[k])
                    owner = &row[i];
            if (owner == nullptr)
                ++fresh;
            else if (written < room)
                out[written++] = owner;
        }
        for (int i = 0; i < Keys && fresh > 0 && written < room; ++i)
            if (! in_use (row[i]))
            {
                out[written++] = &row[i];
                --fresh;
            }
        return written;
    }

    // The same as the ranges those strings write with lines of `need` samples.
    int string_ranges (int v, const int* keys, int count, int need, sorbel::PageCommitter::Range* out, int room) const noexcept
    {
        const SORBEL_BowedStringState* taken[(size_t) Keys];
        const int n = string_states (v, keys, count, taken, std::min (Keys, room / kStateRanges));
        int written = 0;
        for (int i = 0; i < n; ++i)
            written += state_ranges (*taken[i], need, out + written);
        return written;
    }

    // The state a bank whose keys were all freed hands voice slot v's first string (its first).
    const SORBEL_BowedStringState& first_state (int v) const noexcept { return states[(size_t) std::clamp (v, 0, Voices - 1) * Keys]; }

    // The ranges a string with lines of `need` samples writes in state s (both halves, their small
    // parts and the bookkeeping), appended to out; returns how many (kStateRanges). Reads nothing
    // but addresses, so any thread may ask.
    static constexpr int kStateRanges = 5;
    static int state_ranges (const SORBEL_BowedStringState& s, int need, sorbel::PageCommitter::Range* out) noexcept
    {
        const size_t line = sizeof (float) * (size_t) std::clamp (need, 0, SORBEL_BowedStringHalf::kLineLength);
        const auto* base = reinterpret_cast<const char*> (&s);
        const auto& h0 = s.half[0];
        const auto& h1 = s.half[1];
        const auto from = [] (const void* p) { return reinterpret_cast<const char*> (p); };
        out[0] = { base, (size_t) (from (h0.line_a) - base) + line };
        out[1] = { h0.line_b, line };
        out[2] = { h0.filter_memory, (size_t) (from (h1.line_a) - from (h0.filter_memory)) + line };
        out[3] = { h1.line_b, line };
        out[4] = { h1.filter_memory, (size_t) (from (&s + 1) - from (h1.filter_memory)) };
        return kStateRanges;
    }

    double sample_rate = 0.0;
    float loss_pole = 0.0f, loss_delay = 0.0f, attack = 1.0f, release = 1.0f, dc_pole = 0.0f;
    float body_b0 = 0.0f, body_a1 = 0.0f, body_a2 = 0.0f;
    int64_t frame = 1;
    bool enabled = false;

    SORBEL_BowedStringState& state (int v, int i) noexcept { return states[(size_t) v * Keys + (size_t) i]; }

private:
    static void restart (SORBEL_BowedStringState& s) noexcept
    {
        s.half[0].clear_small();
        s.half[1].clear_small();
        s.active_half = 0;
        s.side_copied = false;
    }

    // Lines [from, to) zeroed: only the part below what was ever written needs it, and the lines'
    // first kFirstCleared samples, where a string starts: it reads there before it writes, and
    // an uncommitted page read before it is written faults twice.
    static constexpr int kFirstCleared = 1024;
    static void clear_lines (SORBEL_BowedStringHalf& st, int from, int to) noexcept
    {
        const int end = std::min (to, std::max (kFirstCleared, std::clamp (st.written, 0, SORBEL_BowedStringHalf::kLineLength)));
        if (end > from)
        {
            std::memset (st.line_a + from, 0, sizeof (float) * (size_t) (end - from));
            std::memset (st.line_b + from, 0, sizeof (float) * (size_t) (end - from));
        }
        // Cleared from its start up to what was written: the whole line is zero.
        if (from == 0 && end >= std::clamp (st.written, 0, SORBEL_BowedStringHalf::kLineLength))
            st.written = 0;
    }

    static void mark_written (SORBEL_BowedStringHalf& st, int len) noexcept { st.written = std::max (st.written, len); }

    static void copy_half (const SORBEL_BowedStringHalf& a, SORBEL_BowedStringHalf& d) noexcept
    {
        const int len = std::clamp (a.loop_length, 0, SORBEL_BowedStringHalf::kLineLength);
        std::memcpy (d.line_a, a.line_a, sizeof (float) * (size_t) len);
        std::memcpy (d.line_b, a.line_b, sizeof (float) * (size_t) len);
        mark_written (d, len);
        std::memcpy (d.filter_memory, a.filter_memory, sizeof (d.filter_memory));
        d.output = a.output;
        d.loop_length = a.loop_length;
        std::memcpy (d.groups, a.groups, sizeof (d.groups));
        d.bow_velocity = a.bow_velocity;
        d.started = a.started;
    }

    // Friction of the bow against the string: the share of the velocity difference dv that the
    // bow passes on. Near 1 while the bow sticks (small dv), falling fast as it slips.
    static float bow_table (float dv) noexcept
    {
        const float x = std::abs (dv * 2.0f + 0.001f) + 0.75f;
        const float x2 = x * x;
        return std::min (1.0f, 1.0f / (x2 * x2));
    }

    static constexpr float kBowPosition = 0.15f; // from the bridge

    // The string's two delays together for a period of `period` samples (less the loss filter's).
    float string_total (double period) const noexcept { return std::max (4.0f, (float) period - loss_delay); }
    // The lines ring over what the nut line needs; they only grow (whatever rings stays).
    static int need_of (float nut_delay) noexcept
    {
        return std::min (SORBEL_BowedStringHalf::kLineLength, (int) std::ceil (nut_delay) + 2);
    }

    static float read_line (const float* line, int len, int write, float delay) noexcept
    {
        float p = (float) write - delay;
        while (p < 0.0f)
            p += (float) len;
        int i0 = (int) p;
        const float f = p - (float) i0;
        if (i0 >= len)
            i0 -= len;
        const int i1 = i0 + 1 < len ? i0 + 1 : 0; // the newer neighbour
        return line[i0] + (line[i1] - line[i0]) * f;
    }

    std::pair<double, double> run (SORBEL_BowedStringHalf& st, float* buffer, int n, double period) noexcept
    {
        constexpr int L = SORBEL_BowedStringHalf::kLineLength;
        const float total = string_total (period);
        const float nut_delay = std::min ((float) L, total * (1.0f - kBowPosition));
        const float bridge_delay = total * kBowPosition;
        const int need = need_of (nut_delay);
        if (! st.started)
        {
            clear_lines (st, 0, need);
            st.loop_length = need;
            st.groups[0][0] = 0.0f;
            st.started = true;
        }
        else if (need > st.loop_length)
        {
            clear_lines (st, std::clamp (st.loop_length, 0, L), need);
            st.loop_length = need;
        }
        const int len = std::clamp (st.loop_length, 2, L);
        mark_written (st, len);
        int write = std::clamp ((int) st.groups[0][0], 0, len - 1);
        st.groups[0][1] = nut_delay;
        st.groups[0][2] = bridge_delay;
        st.groups[0][3] = (float) period;

        // Bridge reflection: the string rings down by 60 dB in about 0.3 s whatever its period
        // (the lowest strings, whose period nears that time, lose at most 15 % per trip).
        const float reflect = std::clamp ((float) std::pow (10.0, -3.0 * period / (0.3 * sample_rate)), 0.85f, 0.998f);
        float* m = st.filter_memory;
        float lp = m[0], dx = m[1], dy = m[2], env = m[3], b1 = m[4], b2 = m[5];
        float speed = st.bow_velocity;
        double energy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float x = std::isfinite (buffer[i]) ? buffer[i] : 0.0f;
            // Bow speed from the voice's envelope: 0 when silent, about 0.25 at full level.
            const float level = std::min (std::abs (x), 2.0f);
            env += (level - env) * (level > env ? attack : release);
            const float target = env > 1e-4f ? 0.03f + 0.2f * std::min (env, 1.0f) : 0.0f;
            speed += (target - speed) * attack;

            const float nut = -read_line (st.line_a, len, write, nut_delay);
            const float arrive = read_line (st.line_b, len, write, bridge_delay);
            lp = (1.0f - loss_pole) * arrive + loss_pole * lp + 1e-18f - 1e-18f;
            const float bridge = -reflect * lp;
            const float dv = speed - (bridge + nut);
            const float push = speed > 0.0f ? dv * bow_table (dv) : 0.0f;
            st.line_a[write] = bridge + push;
            st.line_b[write] = nut + push;
            if (++write >= len)
                write = 0;

            // Bridge velocity out through a DC blocker and the body.
            const float y = arrive - dx + dc_pole * dy;
            dx = arrive;
            dy = y + 1e-18f - 1e-18f;
            const float body = body_b0 * y + b1;
            b1 = -body_a1 * body + b2 + 1e-18f - 1e-18f;
            b2 = -body_b0 * y - body_a2 * body;
            const float out = 2.0f * y + 1.5f * body;
            if (! std::isfinite (out))
            {
                // A string that blew up starts again rather than poisoning the voice.
                st.clear_small();
                return { energy, 0.0 };
            }
            buffer[i] = x + out;
            energy += (double) out * out;
        }
        st.groups[0][0] = (float) write;
        m[0] = lp;
        m[1] = dx;
        m[2] = dy;
        m[3] = env;
        m[4] = b1;
        m[5] = b2;
        st.bow_velocity = speed;
        st.output = buffer[n - 1];
        return { energy, (double) st.output };
    }

    static constexpr size_t kPoolBytes = sizeof (SORBEL_BowedStringState) * (size_t) Voices * Keys;
    struct PoolFree
    {
        void operator() (SORBEL_BowedStringState* pool) const noexcept { fstb::zero_pages_free (pool, kPoolBytes); }
    };
    std::unique_ptr<SORBEL_BowedStringState[], PoolFree> states;
};
