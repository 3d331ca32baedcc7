#include "plugin/HostValueReport.h"

namespace sorbel
{
HostValueReport::HostValueReport (const NIRD_HOST_PARAM_LIST* list) : params (list)
{
    if (params != nullptr)
        startTimerHz (30);
}

HostValueReport::~HostValueReport() { stopTimer(); }

void HostValueReport::report_now()
{
    if (params == nullptr)
        return;
    for (auto* p : *params)
        if (p != nullptr)
            p->report_pending_to_host();
}
}
