// Choice parameters offered to VST3 hosts as lists. JUCE's VST3 wrapper reports a choice
// parameter's steps and each step's text, but not the list flag, which tells a host to show the
// texts as a menu and to hold only a choice; without it a host shows a stepped slider that can
// rest between choices. The wrapper's edit controller registers itself as a listener of the
// processor just before it builds its list of parameters, and reads every parameter's label right
// after: the flag is set on that list there.
#pragma once

#include "engine/chain/NIRD_HOST_PARAM.h"

#include <vector>

namespace sorbel
{
class Vst3ListFlags final : public HostInfoWatch
{
public:
    // Message thread, as the framework calls the processor's listener hooks. A listener that is
    // not a VST3 edit controller is passed over.
    void listener_added (juce::AudioProcessorListener* listener);
    void listener_removed (juce::AudioProcessorListener* listener);

    // Sets the list flag on every discrete parameter of the watched controllers that has more than
    // one step (the host bypass excepted). Controllers whose lists are marked are not read again.
    void parameter_info_read() override;

    // Discrete parameters flagged so far (for tests).
    int flagged() const noexcept { return flagged_count; }

private:
    struct Watched
    {
        void* controller = nullptr; // the edit controller (its SDK type stays in the .cpp)
        juce::AudioProcessorListener* listener = nullptr;
        int marked = 0; // parameters of its list already looked at
    };
    std::vector<Watched> watched;
    int flagged_count = 0;
};
}
