// Common part of the parameter descriptors: the name made from a pattern and a group index, the
// unit, the category and the flags, and the display text of a numeric value.
#pragma once

#include "dsp/foundation/piapi/ParamDescInterface.h"
#include "dsp/foundation/pi/param/HelperDispNum.h"

#include <string>

namespace ziv::pi::param
{

class DescCommon : public piapi::ParamDescInterface
{
public:
    void set_flags (int flags) noexcept { _flags = flags; }
    int get_group_index () const noexcept { return _group_index; }

protected:
    // name_0 is a pattern whose integer conversions show group_index; unit_0 is copied.
    DescCommon (const char* name_0, const char* unit_0, int group_index);

    // Category reported to the host (0 unless set); public in the descriptors that offer it.
    void set_categ (int categ) noexcept { _categ = categ; }

    // Display text of nat through disp, at most max_len characters (outside 1 .. 1023: no limit
    // below 1024).
    static std::string conv_disp_to_str (const HelperDispNum& disp, double nat, int max_len);

    std::string do_get_name (int max_len) const override;
    std::string do_get_unit (int max_len) const override;
    int do_get_categ () const override;
    int do_get_flags () const override;

private:
    int _group_index;
    std::string _name;
    std::string _unit;
    int _categ = 0;
    int _flags = 0;
};

} // namespace ziv::pi::param
