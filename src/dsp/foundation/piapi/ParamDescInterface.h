// Description of one parameter: texts, range and the conversions between normalised, natural and
// display values.
#pragma once

#include <string>

namespace ziv::piapi
{

class ParamDescInterface
{
public:
    enum Range : int
    {
        Range_CONTINUOUS = 0,
        Range_DISCRETE = 1 // integer natural values
    };

    ParamDescInterface () = default;
    ParamDescInterface (const ParamDescInterface&) = default;
    ParamDescInterface (ParamDescInterface&&) = default;
    virtual ~ParamDescInterface () = default;
    ParamDescInterface& operator= (const ParamDescInterface&) = default;
    ParamDescInterface& operator= (ParamDescInterface&&) = default;

    // max_len 0 gives the whole stored text (every variant with its line feeds); otherwise the
    // longest variant of at most max_len characters.
    std::string get_name (int max_len) const { return do_get_name (max_len); }
    std::string get_unit (int max_len) const { return do_get_unit (max_len); }
    Range get_range () const { return Range (do_get_range ()); }
    int get_categ () const { return do_get_categ (); }
    int get_flags () const { return do_get_flags (); }
    double get_nat_min () const { return do_get_nat_min (); }
    double get_nat_max () const { return do_get_nat_max (); }
    // Display text of at most max_len characters (outside 1 to 1023: no limit below 1024).
    std::string conv_nat_to_str (double nat, int max_len) const { return do_conv_nat_to_str (nat, max_len); }
    // False when the text cannot be read.
    bool conv_str_to_nat (double& nat, const std::string& txt) const { return do_conv_str_to_nat (nat, txt); }
    double conv_nrm_to_nat (double nrm) const { return do_conv_nrm_to_nat (nrm); }
    double conv_nat_to_nrm (double nat) const { return do_conv_nat_to_nrm (nat); }

protected:
    virtual std::string do_get_name (int max_len) const = 0;
    virtual std::string do_get_unit (int max_len) const = 0;
    virtual int do_get_range () const = 0;
    virtual int do_get_categ () const = 0;
    virtual int do_get_flags () const = 0;
    virtual double do_get_nat_min () const = 0;
    virtual double do_get_nat_max () const = 0;
    virtual std::string do_conv_nat_to_str (double nat, int max_len) const = 0;
    virtual bool do_conv_str_to_nat (double& nat, const std::string& txt) const = 0;
    virtual double do_conv_nrm_to_nat (double nrm) const = 0;
    virtual double do_conv_nat_to_nrm (double nat) const = 0;
};

} // namespace ziv::piapi
