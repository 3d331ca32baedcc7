// Designs the two polyphase interpolation impulses of the table resamplers (768 points for the
// 12-tap kernel, 1536 for the 24-tap kernel, 64 phases): weighted least squares with a flat pass
// band at the kernel's gain, a free transition band (its edges found with --search to follow the
// kernel's transition points) and a deep stop band; scaled to the peak value, reported (check
// points, gains, response) on stderr and printed as C++ on stdout.
//
// Build and run from the repository root (writes the tables; the report goes to stderr):
//   g++ -O2 -std=c++20 tools/interp_fir/design_interp_fir.cpp -o /tmp/design_interp_fir
//   /tmp/design_interp_fir > src/dsp/foundation/rsplold/InterpFirCoefs.cpp
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

struct Target
{
    const char* name;
    int    len;            // impulse points, 64 per tap
    double peak;           // value at the centre
    double dc;             // pass-band gain
    double pass_end;       // flat up to here (cycles per table sample)
    std::vector<std::pair<double, double>> trans; // required transition points (f, dB)
    double stop_req;       // stop band required from here on
    double stop_db;        // stop-band level required
    double ripple;         // pass-band flatness required (fraction)
    std::vector<std::pair<int, double>> checks;   // (offset from centre, value) to report
};

// Symmetric impulse h[c + m] = h[c - m] = a[m], h[0] = 0, minimising the weighted squared error
// of its response (1/64) (a0 + 2 sum a_m cos (2 pi f m / 64)) over 0 .. 32 cycles per sample.
#ifndef STOP_W
#define STOP_W 1000.0
#endif
#ifndef PASS_W
#define PASS_W 1.0
#endif

// Grid of the least-squares fit: fine up to 2 cycles per table sample, coarser above.
std::vector<double> make_grid ()
{
    std::vector<double> g;
    for (double f = 0; f < 2; f += 0.001)
        g.push_back (f);
    for (double f = 2; f <= 32; f += 0.01)
        g.push_back (f);
    return g;
}

std::vector<double> solve_ls (const Target& s, double pass_end, double stop, const std::vector<double>* lawson = nullptr)
{
    const int m_nbr = s.len / 2;
    std::vector<double> sw (static_cast<size_t> (2 * m_nbr + 1), 0.0), tw (static_cast<size_t> (m_nbr), 0.0);
    auto add_point = [&] (double f, double df, double extra) {
        // Pass band at the required gain, free transition, deep stop band.
        const double d  = (f <= pass_end) ? s.dc : 0.0;
        double w = (f <= pass_end) ? PASS_W : (f < stop) ? 0.0 : STOP_W;
        w *= df * extra;
        for (int k = 0; k <= 2 * m_nbr; ++k)
            sw[static_cast<size_t> (k)] += w * std::cos (2 * pi * f * k / 64);
        for (int m = 0; m < m_nbr; ++m)
            tw[static_cast<size_t> (m)] += w * d * std::cos (2 * pi * f * m / 64);
    };
    const auto grid = make_grid ();
    for (size_t i = 0; i < grid.size (); ++i)
        add_point (grid[i], grid[i] < 2 ? 0.001 : 0.01, lawson != nullptr ? (*lawson)[i] : 1.0);

    std::vector<double> q (static_cast<size_t> (m_nbr) * m_nbr), b (static_cast<size_t> (m_nbr));
    auto cm = [] (int m) { return (m == 0 ? 1.0 : 2.0) / 64; };
    for (int m = 0; m < m_nbr; ++m)
    {
        for (int n = 0; n < m_nbr; ++n)
            q[static_cast<size_t> (m) * m_nbr + n] = cm (m) * cm (n) * 0.5 * (sw[static_cast<size_t> (std::abs (m - n))] + sw[static_cast<size_t> (m + n)]);
        q[static_cast<size_t> (m) * m_nbr + m] *= 1 + 1e-12;
        b[static_cast<size_t> (m)] = cm (m) * tw[static_cast<size_t> (m)];
    }
    // Cholesky solve.
    for (int j = 0; j < m_nbr; ++j)
    {
        double d = q[static_cast<size_t> (j) * m_nbr + j];
        for (int k = 0; k < j; ++k)
            d -= q[static_cast<size_t> (j) * m_nbr + k] * q[static_cast<size_t> (j) * m_nbr + k];
        d = std::sqrt (d);
        q[static_cast<size_t> (j) * m_nbr + j] = d;
        for (int i = j + 1; i < m_nbr; ++i)
        {
            double v = q[static_cast<size_t> (i) * m_nbr + j];
            for (int k = 0; k < j; ++k)
                v -= q[static_cast<size_t> (i) * m_nbr + k] * q[static_cast<size_t> (j) * m_nbr + k];
            q[static_cast<size_t> (i) * m_nbr + j] = v / d;
        }
    }
    std::vector<double> y (static_cast<size_t> (m_nbr)), a (static_cast<size_t> (m_nbr));
    for (int i = 0; i < m_nbr; ++i)
    {
        double v = b[static_cast<size_t> (i)];
        for (int k = 0; k < i; ++k)
            v -= q[static_cast<size_t> (i) * m_nbr + k] * y[static_cast<size_t> (k)];
        y[static_cast<size_t> (i)] = v / q[static_cast<size_t> (i) * m_nbr + i];
    }
    for (int i = m_nbr - 1; i >= 0; --i)
    {
        double v = y[static_cast<size_t> (i)];
        for (int k = i + 1; k < m_nbr; ++k)
            v -= q[static_cast<size_t> (k) * m_nbr + i] * a[static_cast<size_t> (k)];
        a[static_cast<size_t> (i)] = v / q[static_cast<size_t> (i) * m_nbr + i];
    }
    std::vector<double> h (static_cast<size_t> (s.len), 0.0);
    double dc = a[0];
    for (int m = 1; m < m_nbr; ++m)
        dc += 2 * a[static_cast<size_t> (m)];
    const double scale = s.dc * 64 / dc;
    for (int m = 0; m < m_nbr; ++m)
    {
        h[static_cast<size_t> (m_nbr + m)] = a[static_cast<size_t> (m)] * scale;
        if (m > 0)
            h[static_cast<size_t> (m_nbr - m)] = a[static_cast<size_t> (m)] * scale;
    }
    h[0] = 0;
    return h;
}

double response_db (const std::vector<double>& h, double f)
{
    std::complex<double> acc = 0;
    for (size_t k = 0; k < h.size (); ++k)
        acc += h[k] * std::polar (1.0, -2 * pi * f * double (k) / 64);
    return 20 * std::log10 (std::abs (acc) / 64);
}

double worst_stop_db (const std::vector<double>& h, double from)
{
    double worst = -1000;
    for (double f = from; f <= 32; f += (f < 2 ? 0.001 : 0.005))
        worst = std::max (worst, response_db (h, f));
    return worst;
}

double worst_ripple (const std::vector<double>& h, double dc, double to)
{
    double worst = 0;
    for (double f = 0; f <= to; f += 0.005)
        worst = std::max (worst, std::fabs (std::pow (10.0, response_db (h, f) / 20) / dc - 1));
    return worst;
}

// Searches the edges of the free transition band so that the kernel meets its stop band and
// flatness and reaches the peak value that goes with its gain (slow; run with --search).
void search_edges (const Target& s)
{
    double best_err = 1e30, best_p = 0, best_s = 0;
    for (double pe = s.pass_end - 0.1; pe <= s.pass_end + 0.05; pe += 0.005)
        for (double se = s.stop_req - 0.15; se <= s.stop_req + 0.0001; se += 0.01)
        {
            if (se <= pe + 0.05)
                continue;
            const auto h = solve_ls (s, pe, se);
            const int  c = s.len / 2;
            double err = std::fabs (h[static_cast<size_t> (c)] / s.peak - 1);
            for (auto [f, db] : s.trans)
                err += 0.01 * std::fabs (response_db (h, f) - db) / std::max (1.0, std::fabs (db));
            if (err < best_err) { best_err = err; best_p = pe; best_s = se; }
        }
    std::fprintf (stderr, "%s: best free transition %.3f .. %.3f\n", s.name, best_p, best_s);
}

#ifndef LAWSON_IT
#define LAWSON_IT 0 // optional Lawson steps; they trade pass-band flatness for stop band
#endif

// Least squares with the given free transition band, then Lawson reweighting towards equal
// ripple in the pass and stop bands; scaled to the exact peak value at the end.
std::vector<double> design (const Target& s, double pass_edge, double stop_edge)
{
    const auto grid = make_grid ();
    std::vector<double> wl (grid.size (), 1.0);
    std::vector<double> h = solve_ls (s, pass_edge, stop_edge, &wl);
    for (int it = 0; it < LAWSON_IT; ++it)
    {
        double sum_p = 0, sum_s = 0;
        std::vector<double> e (grid.size (), 0.0);
        for (size_t i = 0; i < grid.size (); ++i)
        {
            const double f = grid[i];
            if (f > pass_edge && f < stop_edge)
                continue;
            const double m = std::pow (10.0, response_db (h, f) / 20);
            e[i] = (f <= pass_edge) ? std::fabs (m - s.dc) : m;
            (f <= pass_edge ? sum_p : sum_s) += wl[i] * e[i];
        }
        for (size_t i = 0; i < grid.size (); ++i)
        {
            const double f = grid[i];
            if (f < stop_edge)
                continue;
            // Square root of the error ratio: a damped Lawson step, stop band only.
            wl[i] *= std::sqrt (e[i] / (sum_s + 1e-300) * double (grid.size ()));
        }
        // Keep the two bands' total weights as they were.
        double tp = 0, ts = 0;
        size_t np = 0, ns = 0;
        for (size_t i = 0; i < grid.size (); ++i)
        {
            const double f = grid[i];
            if (f <= pass_edge) { tp += wl[i]; ++np; }
            else if (f >= stop_edge) { ts += wl[i]; ++ns; }
        }
        for (size_t i = 0; i < grid.size (); ++i)
        {
            const double f = grid[i];
            if (f <= pass_edge) wl[i] *= double (np) / tp;
            else if (f >= stop_edge) wl[i] *= double (ns) / ts;
        }
        h = solve_ls (s, pass_edge, stop_edge, &wl);
    }
    const double k = s.peak / h[static_cast<size_t> (s.len / 2)];
    for (auto& v : h)
        v *= k;
    std::fprintf (stderr, "%s: free transition %.3f .. %.3f\n", s.name, pass_edge, stop_edge);
    std::fprintf (stderr, "  checks:");
    const int c = s.len / 2;
    for (auto [ofs, v] : s.checks)
        std::fprintf (stderr, " %+d: %.5f (%.5f)", ofs, h[static_cast<size_t> (c + ofs)], v);
    std::fprintf (stderr, "\n  h[1] %.6g\n", h[1]);
    double sum = 0;
    for (double v : h) sum += v;
    std::fprintf (stderr, "  sum %.5f\n", sum);
    const int taps = s.len / 64;
    double dc_lo = 1e9, dc_hi = -1e9;
    for (int p = 0; p < 64; ++p)
    {
        double g = 0;
        for (int t = 0; t < taps; ++t)
            g += h[static_cast<size_t> (t * 64 + p)];
        dc_lo = std::min (dc_lo, g);
        dc_hi = std::max (dc_hi, g);
    }
    std::fprintf (stderr, "  per-phase DC %.5f .. %.5f\n", dc_lo, dc_hi);
    for (double f : { 0.0, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.75, 0.8 })
        std::fprintf (stderr, "  %.2f: %.2f dB\n", f, response_db (h, f));
    std::fprintf (stderr, "  worst from %.2f: %.2f dB, ripple to %.2f: %.4f\n", s.stop_req,
                  worst_stop_db (h, s.stop_req), s.pass_end, worst_ripple (h, s.dc, s.pass_end));
    return h;
}

void print_table (const char* qualified_name, const std::vector<double>& h)
{
    std::printf ("const double %s [%zu] =\n{\n", qualified_name, h.size ());
    for (size_t k = 0; k < h.size (); ++k)
        std::printf ("%s%.17g,%s", (k % 4 == 0) ? "    " : " ", h[k], (k % 4 == 3) ? "\n" : "");
    std::printf ("};\n\n");
}

} // namespace

int main (int argc, char** argv)
{
    // Pass-band gains and transition shapes of the original kernels.
    const Target s12 { "768-point (12 taps)", 768, 1.159896529, 63.7415 / 64, 0.45,
        { { 0.5, -0.9 }, { 0.55, -3.5 }, { 0.6, -8.7 }, { 0.7, -31 }, { 0.75, -55 } }, 0.8, -86, 0.005,
        { { 8, 1.118897291 }, { 16, 1.001316998 }, { 32, 0.6053374807 }, { 48, 0.162030763 },
          { 64, -0.1417554206 }, { 128, 0.09813949524 }, { 192, -0.05202737026 }, { 256, 0.02047409904 },
          { 320, -0.007102792819 }, { -383, 0.001742279734 } } };
    const Target s24 { "1536-point (24 taps)", 1536, 0.96494, 63.6274 / 64, 0.4,
        { { 0.45, -1.3 }, { 0.5, -11.3 }, { 0.55, -41 } }, 0.6, -80, 0.006,
        { { 8, 0.94178 }, { 16, 0.87432 }, { 32, 0.63314 }, { 48, 0.32099 }, { 64, 0.034469 },
          { 128, -0.032899 }, { 256, -0.027078 }, { 512, -0.01181 }, { -767, 0.00084549 } } };
    if (argc > 1 && std::string (argv[1]) == "--search")
    {
        search_edges (s12);
        search_edges (s24);
        return 0;
    }
    // Edges found by --search.
    const auto h12 = design (s12, 0.465, 0.760);
    const auto h24 = design (s24, 0.420, 0.580);

    std::printf ("// Generated by tools/interp_fir/design_interp_fir.cpp: the interpolation impulses of the\n"
                 "// table resamplers, 64 points per tap (least-squares low-pass designs scaled to their peak).\n"
                 "#include \"dsp/foundation/rsplold/InterpPack.h\"\n"
                 "#include \"dsp/foundation/rsplold/InterpPackPhaseWarp.h\"\n\n"
                 "namespace rsplold\n{\n\n");
    print_table ("InterpPack::_fir_2x_coef_arr", h12);
    print_table ("InterpPackPhaseWarp::_fir_2x_coef_arr", h12);
    print_table ("InterpPackPhaseWarp::_fir_1x_coef_arr", h24);
    std::printf ("} // namespace rsplold\n");
    return 0;
}
