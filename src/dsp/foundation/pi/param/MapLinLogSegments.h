// Map made of segments over the normalised range, each linear or logarithmic in the natural
// domain.
#pragma once

#include <vector>

namespace ziv::pi::param
{

class MapPiecewiseLinLog
{
public:
    // Natural range used by gen_log (the descriptor clamps to it).
    void config (double val_min, double val_max) noexcept;

    // Empties the list and sets the natural value at normalised 0.
    void set_first_value (double val);
    // Appends a segment from the previous end point to (norm_end, nat_end). A logarithmic
    // segment interpolates ln |value| and must not span 0; nat_end < 0 gives negative values.
    void add_segment (double norm_end, double nat_end, bool log_flag);
    // nbr_seg (>= 3) equal normalised steps whose ends lie on min (max / min)^(k / nbr_seg),
    // joined linearly; with min = 0 the first step runs from 0 to max curve^(1 - nbr_seg) and the
    // point k >= 2 sits at max curve^(k - nbr_seg).
    void gen_log (int nbr_seg, double curve = 10);

    double conv_norm_to_nat (double norm) const noexcept;
    double conv_nat_to_norm (double nat) const noexcept;

    int get_nbr_seg () const noexcept { return _first_only_flag ? 0 : int (_seg_list.size ()); }

private:
    struct Segment
    {
        double _norm_beg = 0;
        double _nat_beg = 0;
        double _norm_end = 0;
        double _nat_end = 0;
        double _scale = 0;
        double _offset = 0;
        double _scale_inv = 0;
        bool _log_flag = false;
        bool _neg_flag = false;
    };

    std::vector<Segment> _seg_list;
    bool _first_only_flag = false; // the list holds only the zero-length start point
    double _val_min = 0;
    double _val_max = 1;
};

} // namespace ziv::pi::param
