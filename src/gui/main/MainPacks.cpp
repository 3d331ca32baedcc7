// Loading preset packs chosen by hand: every chosen file that names a pack of this product goes to
// the top bar's pack importer.
#include "gui/kit/Prompts.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "gui/topbar/PresetPacks.h"

namespace sorbel::gui
{
bool isPackFileName (const juce::String& name)
{
    return packNameOf (name).isNotEmpty();
}

juce::String packNameOf (const juce::String& name)
{
    const juce::String prefix = packs::kPrefix, suffix = ".zip";
    if (! name.startsWith (prefix) || ! name.endsWith (suffix) || name.length() < prefix.length() + suffix.length())
        return {};
    const auto pack = name.substring (prefix.length(), name.length() - suffix.length());
    // The pack name becomes a folder name: one of dots only, or one with a separator, would land
    // outside the presets folder.
    return pack.length() >= 2 && packs::isUsablePackName (pack) ? pack : juce::String();
}
}

void NIRD_GUI_MAIN::load_packs()
{
    juce::Component::SafePointer<NIRD_GUI_MAIN> self (this);
    sorbel::gui::Prompts::current().chooseFiles (
        juce::translate ("Load Packs"), juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.zip", true,
        [self] (const juce::Array<juce::File>& files) {
            if (self == nullptr)
                return;
            juce::StringArray refused;
            for (const auto& file : files)
            {
                if (file.existsAsFile() && sorbel::gui::isPackFileName (file.getFileName()) && self->import_pack)
                    self->import_pack (file);
                else
                    refused.add (file.getFileName());
            }
            // A file chosen and not taken is said, never dropped in silence.
            if (! refused.isEmpty())
                sorbel::gui::Prompts::current().showMessage (
                    juce::translate ("Load Packs"),
                    juce::translate ("Not loaded (not a preset pack of this version):") + "\n" + refused.joinIntoString ("\n"));
        });
}
