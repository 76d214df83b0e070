// Forms and the application object, realised on Qt 6 Widgets.
//
// A form's components and settings come from its form resource; the form
// class declares which components it keeps in fields and which handlers the
// resource may name. The application object runs the event loop and is the
// one place that shows errors.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Controls.h"
#include "platform/FormResource.h"
#include "platform/Graphics.h"

class QApplication;
class QWidget;

namespace platform {

class FormWindow;
class TextDecoder;

class TForm : public TControl {
public:
    ~TForm() override;

    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const String& ClassName() const { return className_; }

    // Settings, as the resource gives them, beside the place and size of a
    // control. Width and Height are the outer size on the platform the form
    // was designed on: the client area is FrameWidth and FrameHeight pixels smaller.
    static constexpr int FrameWidth = 8;
    static constexpr int FrameHeight = 34;
    String Caption;
    TColor Color = clBtnFace;
    TFont Font;
    TNotifyEvent OnCreate;

    void Show();
    void Close();
    bool Visible() const;
    // The form's window on screen; exists from the form's creation on.
    QWidget* Window() const;

    TComponent* FindComponent(const String& name) const;
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }

    // The code page of the form's 8-bit texts, used to show them.
    const String& CodePage() const { return codePage_; }

    // Creates the components and settings that resource text describes, binds
    // the declared fields and handlers by name, shows the components in the
    // form's window, then runs OnCreate. Raises Exception naming the line and
    // the unknown class, property or handler.
    void LoadResourceText(const String& text, const String& source);

protected:
    // className: the class that the resource's root object must name.
    // codePage: the code page (iconv name) its 8-bit texts are written in.
    TForm(const String& className, const String& codePage);

    // Loads the resource embedded at path (":/forms/Unit1.dfm").
    void LoadFromResource(const String& path);

    // The component of this name is kept in field once the resource is loaded.
    template <typename T>
    void DeclareField(const String& name, T*& field) {
        fields_[name] = [&field](TComponent* c) {
            field = dynamic_cast<T*>(c);
            return field != nullptr;
        };
    }
    // The resource may name this handler for an event.
    void DeclareHandler(const String& name, TNotifyEvent handler) { handlers_[name] = std::move(handler); }

private:
    friend class FormLoader;

    String className_;
    String codePage_;
    std::map<String, std::function<bool(TComponent*)>> fields_;
    std::map<String, TNotifyEvent> handlers_;
    std::vector<std::unique_ptr<TComponent>> components_;  // in the resource's order
    std::map<const TComponent*, String> componentClasses_;
    std::unique_ptr<TextDecoder> decoder_;
    std::unique_ptr<FormWindow> window_;  // declared last: goes first, before the components it shows
};

// The application object. main makes one, in its own scope, as Qt's examples
// keep their QApplication; Application points to it while it lives. It owns
// the toolkit and the forms, and ends them, forms first, on every path.
class TApplication : public TComponent {
public:
    // Raises Exception when another application object lives.
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Sets up the GUI toolkit. The program's command line is not read.
    void Initialize();

    // Creates a form of class T into reference; the first one becomes the main form.
    template <typename T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        AdoptForm(std::move(form), [&reference] { reference = nullptr; });
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until it closes; then the
    // forms are destroyed, and the toolkit after them.
    void Run();

    // The caption of the error box: the executable's name.
    String Title() const;

    // The error box: an error icon, the title as caption, and the message with
    // a full stop added when its last character sorts after '.'.
    void ShowException(const Exception& error);
    // Shows the exception being handled (inside a catch block): a platform
    // Exception with its message, anything else with an empty message.
    void HandleException();
    // Runs an event handler; an error it raises is shown and the loop goes on.
    // No C++ exception crosses the toolkit's event loop.
    void RunEvent(const std::function<void()>& handler);

    // The text the error box shows for a message.
    static String BoxText(const String& message);

private:
    void AdoptForm(std::unique_ptr<TForm> form, std::function<void()> forget);
    // Ends the forms, then the toolkit (if this object started it).
    void Finish();

    std::unique_ptr<QApplication> qt_;
    std::vector<std::pair<std::unique_ptr<TForm>, std::function<void()>>> forms_;
    TForm* mainForm_ = nullptr;
};

// The application object of the program, while it lives (else null).
extern TApplication* Application;

}  // namespace platform
