// A top chain outside the plug-in's processor, as the data generators, benchmarks and tests use it:
// it makes its role processors, and it frees what a processor would otherwise own (the
// host-parameter list and the parameters in it).
#pragma once

#include "engine/chain/Engine_FX_Chain.h"
#include "shapes/FastBezier.h"

#include <memory>
#include <vector>

class SG_Processor;

namespace sorbel::chain
{
// Frees the chain's host-parameter list and its parameters, which no processor took over.
void delete_detached_host_params (Engine_FX_Chain& chain);

struct DetachedChain
{
    fast_Bezier bezier;
    // The role list (it owns nothing: the chain puts an edited node's substitutes there, its own)
    // and the placeholders it names until then, which outlive the chain.
    std::vector<std::unique_ptr<SG_Processor>> role_placeholders;
    std::vector<SG_Processor*> roles;
    Engine_FX_Chain chain { 0, 0, -1, &bezier, &roles };

    // Makes the role processors and prepares the empty chain for `rate` Hz.
    explicit DetachedChain (double rate);
    ~DetachedChain();
    DetachedChain (const DetachedChain&) = delete;
    DetachedChain& operator= (const DetachedChain&) = delete;

    // Reads the built-in structure document into the chain and rebuilds it; false (the chain left
    // empty) when the document does not decode.
    bool load_built_in();
};
}
