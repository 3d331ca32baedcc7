// The one host class of the system: holds only a plug-in id (-1 for every caller).
#pragma once

#include "dsp/foundation/piapi/HostInterface.h"

namespace ziv
{

class PluginPoolHostInterface : public piapi::HostInterface
{
public:
    void set_plugin_id (int id) { do_set_plugin_id (id); }
    int get_plugin_id () const { return do_get_plugin_id (); }

protected:
    virtual void do_set_plugin_id (int id) = 0;
    virtual int do_get_plugin_id () const = 0;
};

class PluginPoolHostMini final : public PluginPoolHostInterface
{
public:
    PluginPoolHostMini () = default;

protected:
    void do_set_plugin_id (int id) override { _plugin_id = id; }
    int do_get_plugin_id () const override { return _plugin_id; }

private:
    int _plugin_id = -1;
};

} // namespace ziv
