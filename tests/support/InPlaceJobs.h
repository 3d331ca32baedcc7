// Turns an instance's job worker off, so that every job is done in place where it is asked for,
// as on a processor made without a worker: the twin a worker's results are compared against.
// Call it before the instance is prepared.
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "plugin/PluginProcessor.h"

namespace sorbel_test
{
inline void do_jobs_in_place (NIRDAudioProcessor& p)
{
    p.rings.retire_to (nullptr);
    p.jobs->stop();
    p.chain->jobs = nullptr;
    p.jobs.reset();
}
} // namespace sorbel_test
