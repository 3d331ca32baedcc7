// The host object a processor is constructed with. No processor calls it.
#pragma once

namespace ziv::piapi
{

class HostInterface
{
public:
    HostInterface () = default;
    HostInterface (const HostInterface&) = delete;
    HostInterface& operator= (const HostInterface&) = delete;
    virtual ~HostInterface () = default;
};

} // namespace ziv::piapi
