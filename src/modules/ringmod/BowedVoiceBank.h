// String states of the bowed voices: per voice slot a few states, each owned by a key (the wave
// index the voice plays). A state lives while its key keeps being played (acquired in this frame
// or the one before) and is handed to another key once it fell out of use; on legato the string
// of the old key can be copied to the new key so it keeps ringing. All storage is allocated once
// by the constructor; acquire, copySource and process never allocate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// One direction of travel of the string: two delay lines (neck side and bridge side) and the
// small state of the string process.
struct SORBEL_BowedStringHalf
{
    static constexpr int kLineLength = 8192;

    float line_a[kLineLength];   // neck side, ring buffer
    float line_b[kLineLength];   // bridge side, ring buffer
    // ---- the small part: everything from here on
    float filter_memory[128];    // [0] loop low-pass, [1] body high-pass input, [2] its output
    float output;                // last output sample
    int loop_length;             // samples of each line in use, at most kLineLength
    float groups[4][4];          // [0] write position, neck delay, bridge delay, period
    float bow_velocity;          // smoothed bow velocity
    bool started;                // the lines hold a string of the current period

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

struct SORBEL_BowedStringState
{
    SORBEL_BowedStringHalf half[2];
    int key = -1;            // wave index owning the state; -1 = free
    int active_half = 0;     // half that holds the current string
    int64_t last_used = 0;   // frame of the last acquire
    bool side_copied = false; // the second half was copied from the active one in this frame
};

template <int Voices, int Keys>
class SORBEL_BowedVoiceBank
{
public:
    static constexpr double kMinPeriod = 16.0;
    static constexpr double kMaxPeriod = 9636.47;

    SORBEL_BowedVoiceBank() : states (new SORBEL_BowedStringState[(size_t) Voices * Keys])
    {
        for (int i = 0; i < Voices * Keys; ++i)
        {
            states[(size_t) i].half[0].clear_small();
            states[(size_t) i].half[1].clear_small();
        }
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
    // since the strings were tuned for the old rate; the loop coefficients follow the rate.
    void set_rate (double r) noexcept
    {
        if (! (r >= 8000.0 && r <= 384000.0) || r == sample_rate)
            return;
        sample_rate = r;
        for (int i = 0; i < Voices * Keys; ++i)
            states[(size_t) i].key = -1;
        // Loop low-pass around 5 kHz, bow-velocity smoothing around 200 Hz.
        loop_lowpass = (float) std::exp (-2.0 * 3.14159265358979 * 5000.0 / r);
        bow_smoothing = (float) std::exp (-2.0 * 3.14159265358979 * 200.0 / r);
        body_highpass = (float) std::exp (-2.0 * 3.14159265358979 * 30.0 / r);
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
        std::memcpy (d.filter_memory, a.filter_memory, sizeof (d.filter_memory));
        std::memcpy (d.groups, a.groups, sizeof (d.groups));
        d.bow_velocity = a.bow_velocity;
        d.started = a.started;
        to->active_half = 0;
        to->side_copied = false;
    }

    // Runs the bowed string of (v, key) in place on n samples: the buffer's signal drives the bow
    // velocity, the string's bridge output replaces it. Side 1 plays a copy of side 0's string
    // (taken once per frame), so both sides start alike and may drift with their own pitch.
    // increment: cycles per sample (the string period is 1 / |increment| samples). Returns the
    // block's output energy and its last sample.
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

    double sample_rate = 0.0;
    float loop_lowpass = 0.0f, bow_smoothing = 0.0f, body_highpass = 0.0f;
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

    static void copy_half (const SORBEL_BowedStringHalf& a, SORBEL_BowedStringHalf& d) noexcept
    {
        const int len = std::clamp (a.loop_length, 0, SORBEL_BowedStringHalf::kLineLength);
        std::memcpy (d.line_a, a.line_a, sizeof (float) * (size_t) len);
        std::memcpy (d.line_b, a.line_b, sizeof (float) * (size_t) len);
        std::memcpy (d.filter_memory, a.filter_memory, sizeof (d.filter_memory));
        d.output = a.output;
        d.loop_length = a.loop_length;
        std::memcpy (d.groups, a.groups, sizeof (d.groups));
        d.bow_velocity = a.bow_velocity;
        d.started = a.started;
    }

    // Friction of the bow against the string: the reflection for a relative velocity dv.
    static float bow_table (float dv) noexcept
    {
        const float x = std::abs (dv * 3.0f + 0.001f) + 0.75f;
        const float x2 = x * x;
        return std::min (1.0f, 1.0f / (x2 * x2));
    }

    static float read_line (const float* line, int len, float write_pos, float delay) noexcept
    {
        float p = write_pos - delay;
        while (p < 0.0f)
            p += (float) len;
        const int i0 = (int) p;
        const float f = p - (float) i0;
        const int a = i0 % len;
        const int b = (a + 1) % len;
        return line[a] + (line[b] - line[a]) * f;
    }

    // Two delay lines closed by the nut and the bridge, the bow between them (one eighth of the
    // string from the bridge), a low-pass in the loop and a DC-blocked bridge output.
    std::pair<double, double> run (SORBEL_BowedStringHalf& st, float* buffer, int n, double period) noexcept
    {
        constexpr float beta = 0.127f;
        const float total = (float) std::max (4.0, period - 2.0);
        if (! st.started || std::abs (st.groups[0][3] - (float) period) > 1e-3f)
        {
            // New period: lines sized to the string; keep whatever vibration fits.
            const int len = std::min (SORBEL_BowedStringHalf::kLineLength, (int) std::ceil (total) + 4);
            if (! st.started || len > st.loop_length)
            {
                const int from = st.started ? std::max (0, st.loop_length) : 0;
                for (int i = from; i < len; ++i)
                    st.line_a[i] = st.line_b[i] = 0.0f;
                if (! st.started)
                    st.groups[0][0] = 0.0f;
            }
            st.loop_length = len;
            if (st.groups[0][0] >= (float) len)
                st.groups[0][0] = 0.0f;
            st.groups[0][1] = total * (1.0f - beta);
            st.groups[0][2] = total * beta;
            st.groups[0][3] = (float) period;
            st.started = true;
        }
        const int len = st.loop_length;
        float pos = st.groups[0][0];
        const float neck = st.groups[0][1], bridge = st.groups[0][2];
        float lp = st.filter_memory[0], hx = st.filter_memory[1], hy = st.filter_memory[2];
        float bv = st.bow_velocity;
        double energy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float drive = std::isfinite (buffer[i]) ? buffer[i] : 0.0f;
            bv = bow_smoothing * bv + (1.0f - bow_smoothing) * (0.2f + 0.15f * drive);
            const float from_bridge = read_line (st.line_b, len, pos, bridge);
            const float from_neck = read_line (st.line_a, len, pos, neck);
            lp = loop_lowpass * lp + (1.0f - loop_lowpass) * from_bridge;
            const float bridge_refl = -0.97f * lp;
            const float nut_refl = -from_neck;
            const float dv = bv - (bridge_refl + nut_refl);
            const float push = dv * bow_table (dv);
            const int w = (int) pos;
            st.line_a[w] = bridge_refl + push + 1e-18f - 1e-18f;
            st.line_b[w] = nut_refl + push;
            pos += 1.0f;
            if (pos >= (float) len)
                pos -= (float) len;
            // Bridge output, DC removed.
            const float y = from_bridge - hx + body_highpass * hy;
            hx = from_bridge;
            hy = y;
            buffer[i] = 2.5f * y;
            energy += (double) y * y;
        }
        st.groups[0][0] = pos;
        st.filter_memory[0] = lp;
        st.filter_memory[1] = hx;
        st.filter_memory[2] = hy;
        st.bow_velocity = bv;
        st.output = buffer[n - 1];
        return { energy, (double) st.output };
    }

    std::unique_ptr<SORBEL_BowedStringState[]> states;
};
