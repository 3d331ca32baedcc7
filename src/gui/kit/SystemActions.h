// What the interface asks of the desktop beyond prompts: opening a web page, showing a file in the
// file browser and moving a file to the trash. Each is a replaceable function, so tests see what
// was asked without a browser, a file manager or a trash folder.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace sorbel::gui::system_actions
{
// Opens the page in the system's browser.
inline std::function<void (const juce::String&)> open_url = [] (const juce::String& url) {
    juce::URL (url).launchInDefaultBrowser();
};

// Shows the file in the system's file browser.
inline std::function<void (const juce::File&)> reveal = [] (const juce::File& file) { file.revealToUser(); };

// Moves a file to the user's trash (the desktop's trash folder under the data home, made when it is
// missing, with the record that lets a file manager put the file back); false when the file is
// still where it was.
bool move_to_desktop_trash (const juce::File& file);

// Moves the file to the trash; false when it is still where it was.
inline std::function<bool (const juce::File&)> move_to_trash = [] (const juce::File& file) {
    return move_to_desktop_trash (file);
};
}
