#include "plugin/Vst3ListFlags.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <algorithm>

namespace sorbel
{
namespace
{
using Steinberg::Vst::EditController;
using Steinberg::Vst::ParameterContainer;
using Steinberg::Vst::ParameterInfo;

// The SDK's controller keeps its list as a protected member.
struct ListAccess : EditController
{
    static ParameterContainer& of (EditController& c) noexcept { return c.*(&ListAccess::parameters); }
};
}

void Vst3ListFlags::listener_added (juce::AudioProcessorListener* listener)
{
    // Only the interface is asked of the listener's type: its type information lives in every
    // file that uses it, while the SDK's controller class has its own in the wrapper alone.
    auto* controller = dynamic_cast<Steinberg::Vst::IEditController*> (listener);
    if (controller == nullptr)
        return;
    watched.push_back ({ static_cast<EditController*> (controller), listener, 0 });
}

void Vst3ListFlags::listener_removed (juce::AudioProcessorListener* listener)
{
    watched.erase (std::remove_if (watched.begin(), watched.end(), [listener] (const Watched& w) { return w.listener == listener; }),
                   watched.end());
}

void Vst3ListFlags::parameter_info_read()
{
    for (auto& w : watched)
    {
        auto& list = ListAccess::of (*static_cast<EditController*> (w.controller));
        const int count = list.getParameterCount();
        for (; w.marked < count; ++w.marked)
        {
            auto* parameter = list.getParameterByIndex (w.marked);
            if (parameter == nullptr)
                continue;
            ParameterInfo& info = parameter->getInfo();
            const bool special = (info.flags & (ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange)) != 0;
            if (info.stepCount >= 1 && ! special && (info.flags & ParameterInfo::kIsList) == 0)
            {
                info.flags |= ParameterInfo::kIsList;
                ++flagged_count;
            }
        }
    }
}
}
