// The prompt service in use and the real one.
#include "gui/kit/Prompts.h"

namespace sorbel::gui
{
namespace
{
Prompts* installed = nullptr;
}

Prompts& Prompts::current()
{
    // Built on the first call and kept until the program ends, so a file chooser it holds outlives
    // the call that opened it. Ask for the service at each use: a kept reference would miss a
    // later install.
    static RealPrompts real;
    return installed != nullptr ? *installed : real;
}

void Prompts::install (Prompts* service) { installed = service; }

void Prompts::chooseFolder (const juce::String&, const juce::File&, std::function<void (const juce::File&)> done)
{
    // The refusal is posted rather than given at once, so the callback runs after this call has
    // returned, just as with a real dialog. Callers can count on that order with either service.
    juce::MessageManager::callAsync ([done = std::move (done)] { done (juce::File()); });
}

void Prompts::askText (const TextForm&, std::function<void (bool, const juce::String&)> done)
{
    // Posted for the same reason as in chooseFolder.
    juce::MessageManager::callAsync ([done = std::move (done)] { done (false, {}); });
}

int RealPrompts::showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    // This blocking call, like the other modal ones here, exists only when the framework is built
    // with modal loops permitted.
    return menu.showMenu (options);
}

bool Prompts::askOkCancelNow (const juce::String&, const juce::String&) { return false; }

juce::File Prompts::chooseFileNow (const juce::String&, const juce::File&, const juce::String&) { return {}; }

std::optional<juce::String> Prompts::askTextNow (const juce::String&, const juce::String&, const juce::String&,
                                                 const juce::String&)
{
    return std::nullopt;
}

void Prompts::openWebPage (const juce::String&) {}

void Prompts::revealFile (const juce::File&) {}

bool RealPrompts::askOkCancelNow (const juce::String& title, const juce::String& text)
{
    // The last null is the callback. Without one the box blocks and returns the answer itself;
    // with one it would return at once.
    return juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, text, nullptr, nullptr);
}

juce::File RealPrompts::chooseFileNow (const juce::String& title, const juce::File& folder, const juce::String& filter)
{
    juce::FileChooser modal (title, folder, filter, true);
    // The result is read only after a confirmed choice; cancelling gives the empty file.
    return modal.browseForFileToOpen() ? modal.getResult() : juce::File();
}

std::optional<juce::String> RealPrompts::askTextNow (const juce::String& title, const juce::String& message,
                                                     const juce::String& label, const juce::String& initial)
{
    juce::AlertWindow window (title, message, juce::MessageBoxIconType::NoIcon);
    window.addTextEditor ("Name", initial, label);
    // The numbers given to the buttons are what runModalLoop returns, so the test for 0 below
    // depends on them.
    window.addButton ("ok", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (window.runModalLoop() == 0)
        return std::nullopt;
    // OK with an empty field returns an empty string, which is distinct from the missing value
    // that stands for Cancel. The window is still in scope, so its field can be read after the
    // loop.
    return window.getTextEditorContents ("Name");
}

void RealPrompts::openWebPage (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); }

void RealPrompts::revealFile (const juce::File& file) { file.revealToUser(); }

void RealPrompts::showMenuAsync (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                 std::function<void (int)> done)
{
    menu.showMenuAsync (options, std::move (done));
}

void RealPrompts::showMessage (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text);
}

void RealPrompts::askOkCancel (const juce::String& title, const juce::String& text, std::function<void (bool)> done)
{
    // The empty button texts select the framework's default labels. Because a callback is given,
    // the call returns at once and its own return value means nothing; the answer arrives as 0 for
    // Cancel and nonzero for OK.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, text, {}, {}, nullptr,
                                        juce::ModalCallbackFunction::create ([done = std::move (done)] (int result)
                                                                             { done (result != 0); }));
}

void RealPrompts::chooseFiles (const juce::String& title, const juce::File& folder, const juce::String& filter,
                               bool several, std::function<void (const juce::Array<juce::File>&)> done)
{
    // The chooser must outlive this call, because launchAsync returns while the dialog is open and
    // destroying the chooser ends it. The one member also serves chooseFolder, so starting a
    // second dialog of either kind replaces the first.
    chooser = std::make_unique<juce::FileChooser> (title, folder, filter, true);
    auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    if (several)
        flags |= juce::FileBrowserComponent::canSelectMultipleItems;
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResults()); });
}

void RealPrompts::chooseFolder (const juce::String& title, const juce::File& folder,
                                std::function<void (const juce::File&)> done)
{
    chooser = std::make_unique<juce::FileChooser> (title, folder, juce::String(), true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    // As in chooseFiles, the chooser is held by the member while the dialog is open. Cancelling
    // leaves no result, so the callback gets the empty file.
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

void RealPrompts::askText (const TextForm& form, std::function<void (bool, const juce::String&)> done)
{
    // The window deletes itself when it closes; the callback reads the field before that.
    auto* box = new juce::AlertWindow (form.title, form.message, juce::MessageBoxIconType::NoIcon);
    box->addTextEditor (form.field_name, form.initial, form.field_label);
    box->addButton (form.ok_text, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (form.cancel_text, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The pointer turns null if the window is deleted by other means, in which case the callback
    // passes on an empty text.
    juce::Component::SafePointer<juce::AlertWindow> safe (box);
    // Copied because the form is only a reference, and the caller's object may be gone when the
    // box is answered.
    const auto field = form.field_name;
    box->enterModalState (true, juce::ModalCallbackFunction::create ([safe, field, done = std::move (done)] (int result)
                                                                     {
                                                                         const auto text = safe != nullptr ? safe->getTextEditorContents (field) : juce::String();
                                                                         // Only the OK button's 1 counts as acceptance. The
                                                                         // typed text is passed on after Cancel as well, so
                                                                         // receivers must go by the flag and not by whether
                                                                         // the text is empty.
                                                                         done (result == 1, text);
                                                                     }),
                          true);
}
}
