// The one way the interface asks the user something: menus, message boxes and file choosers all
// go through the prompt service in use. The real service shows the framework's windows; tests put
// in a service that answers from a script, so no test depends on a window it cannot see.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace sorbel::gui
{
// A box with one text field: its texts as shown (already translated), the field's name and
// starting text, and the two buttons (OK answers on Return, Cancel on Escape).
struct TextForm
{
    juce::String title, message, field_name, field_label, initial, ok_text, cancel_text;
};

class Prompts
{
public:
    virtual ~Prompts() = default;

    // Shows the menu and returns the chosen item id, 0 when dismissed (a nested modal loop).
    virtual int showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options& options) = 0;
    // Shows the menu and calls `done` with the chosen item id (0 when dismissed) later.
    virtual void showMenuAsync (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                std::function<void (int)> done) = 0;
    // A box with no icon and no parent, title and text as given (already translated); returns at
    // once, the box stays until the user dismisses it.
    virtual void showMessage (const juce::String& title, const juce::String& text) = 0;
    // An OK/Cancel box with no icon and no parent; `done` gets true for OK, after the box closed.
    virtual void askOkCancel (const juce::String& title, const juce::String& text, std::function<void (bool)> done) = 0;

    // Modal forms, for a flow that acts on the answer before it goes on. Other messages, timers and
    // the editor's exchange keep running while they wait, so a caller re-checks what it points to.
    // A service that shows no window answers "Cancel" and "cancelled".
    // The OK/Cancel box as above; true for OK.
    virtual bool askOkCancelNow (const juce::String& title, const juce::String& text);
    // One existing file to open, or a default (empty) file when cancelled.
    virtual juce::File chooseFileNow (const juce::String& title, const juce::File& folder, const juce::String& filter);
    // A box with one text field (named "Name", labelled `label`, holding `initial`) and the
    // buttons "ok" (Return) and "cancel" (Escape): the typed text, or nothing when cancelled.
    virtual std::optional<juce::String> askTextNow (const juce::String& title, const juce::String& message,
                                                    const juce::String& label, const juce::String& initial);

    // The text form, without icon or parent; `done` gets true and the field's text for OK, false
    // for Cancel, after the box closed. A service that shows no window answers "cancelled".
    virtual void askText (const TextForm& form, std::function<void (bool, const juce::String&)> done);

    // The system services beside the prompts: a page in the web browser, a file shown in the file
    // manager (a service without a system does neither).
    virtual void openWebPage (const juce::String& url);
    virtual void revealFile (const juce::File& file);

    // Files to open, chosen in a native dialog that starts in `folder`; `done` gets the chosen
    // files (empty when cancelled).
    virtual void chooseFiles (const juce::String& title, const juce::File& folder, const juce::String& filter,
                              bool several, std::function<void (const juce::Array<juce::File>&)> done) = 0;
    // One folder, chosen in a native dialog that starts in `folder`; `done` gets it, or a default
    // (empty) file when cancelled. A service that shows no dialog answers "cancelled".
    virtual void chooseFolder (const juce::String& title, const juce::File& folder,
                               std::function<void (const juce::File&)> done);

    // The service in use: the real one unless another was installed.
    static Prompts& current();
    // Installs a service (not owned; null restores the real one). Message thread only.
    static void install (Prompts* service);
};

// The framework's own windows.
class RealPrompts : public Prompts
{
public:
    int showMenu (juce::PopupMenu& menu, const juce::PopupMenu::Options& options) override;
    void showMenuAsync (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                        std::function<void (int)> done) override;
    void showMessage (const juce::String& title, const juce::String& text) override;
    void askOkCancel (const juce::String& title, const juce::String& text, std::function<void (bool)> done) override;
    void askText (const TextForm& form, std::function<void (bool, const juce::String&)> done) override;
    bool askOkCancelNow (const juce::String& title, const juce::String& text) override;
    juce::File chooseFileNow (const juce::String& title, const juce::File& folder, const juce::String& filter) override;
    std::optional<juce::String> askTextNow (const juce::String& title, const juce::String& message,
                                            const juce::String& label, const juce::String& initial) override;
    void openWebPage (const juce::String& url) override;
    void revealFile (const juce::File& file) override;
    void chooseFiles (const juce::String& title, const juce::File& folder, const juce::String& filter, bool several,
                      std::function<void (const juce::Array<juce::File>&)> done) override;
    void chooseFolder (const juce::String& title, const juce::File& folder,
                       std::function<void (const juce::File&)> done) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
}
