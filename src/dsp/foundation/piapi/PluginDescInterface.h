// Description of a processor kind: information, pin counts and parameter descriptors.
#pragma once

#include "dsp/foundation/piapi/ParamCateg.h"
#include "dsp/foundation/piapi/ParamDescInterface.h"
#include "dsp/foundation/piapi/PluginInfo.h"

namespace ziv::piapi
{

class PluginDescInterface
{
public:
    PluginDescInterface () = default;
    PluginDescInterface (const PluginDescInterface&) = default;
    PluginDescInterface (PluginDescInterface&&) = default;
    virtual ~PluginDescInterface () = default;
    PluginDescInterface& operator= (const PluginDescInterface&) = default;
    PluginDescInterface& operator= (PluginDescInterface&&) = default;

    PluginInfo get_info () const { return do_get_info (); }
    // Numbers of input pins, output pins and a third count (1, 1, 0 for most kinds).
    void get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const { do_get_nbr_io (nbr_i, nbr_o, nbr_s); }
    int get_nbr_param (ParamCateg categ) const { return do_get_nbr_param (categ); }
    // index must be below get_nbr_param (categ). The descriptor lives as long as this object.
    const ParamDescInterface& get_param_info (ParamCateg categ, int index) const
    {
        return do_get_param_info (categ, index);
    }

protected:
    virtual PluginInfo do_get_info () const = 0;
    virtual void do_get_nbr_io (int& nbr_i, int& nbr_o, int& nbr_s) const = 0;
    virtual int do_get_nbr_param (ParamCateg categ) const = 0;
    virtual const ParamDescInterface& do_get_param_info (ParamCateg categ, int index) const = 0;
};

} // namespace ziv::piapi
