#pragma once
// Windows, the application object and the screen.
//
// A form class names its published fields and handlers in a TFormClass, so that the form resource,
// a text file linked into the program under the class's name, can create the controls, bind them to
// the fields and bind events to the handlers, all by name.

#include "AnsiString.h"
#include "Classes.h"
#include "Controls.h"
#include "Exceptions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TForm;
struct TDfmProperty;

struct TPublishedField {
    AnsiString Name;
    // Stores the control in the field; false when the control is not of the field's class.
    std::function<bool(TForm& form, TControl* control)> Bind;
};

struct TPublishedMethod {
    AnsiString Name;
    std::function<void(TForm& form, TObject* sender)> Call;
};

struct TFormClass {
    AnsiString ClassName;  // also the name of the form resource
    std::vector<TPublishedField> Fields;
    std::vector<TPublishedMethod> Methods;
};

template <class F, class C>
TPublishedField PublishedField(const AnsiString& name, C* F::*field)
{
    return {name, [field](TForm& form, TControl* control) {
                C* typed = dynamic_cast<C*>(control);
                if (!typed)
                    return false;
                static_cast<F&>(form).*field = typed;
                return true;
            }};
}

template <class F>
TPublishedMethod PublishedMethod(const AnsiString& name, void (F::*method)(TObject*))
{
    return {name, [method](TForm& form, TObject* sender) { (static_cast<F&>(form).*method)(sender); }};
}

class TForm : public TControl {
public:
    TForm();
    ~TForm() override;

    TProperty<int> ClientWidth;
    TProperty<int> ClientHeight;
    TProperty<AnsiString> Caption;
    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    // Runs OnShow, then makes the window visible unless OnShow closed it.
    void Show();
    // Hides the window; closing the main form ends the application's run.
    void Close();

protected:
    virtual const TFormClass& Published() const = 0;

private:
    friend class TApplication;

    // Builds the window from its form resource.
    void Load();
    void ApplyFormProperty(const TDfmProperty& property);
    void ApplyControlProperty(TControl& control, const TDfmProperty& property);
    TNotifyEvent Handler(const TDfmProperty& property);

    // What the form resource sets through the window system; each backend defines these.
    void SetColor(TColor color);
    void SetFontColor(TColor color);
    // A negative height is the character height without the internal leading.
    void SetFontHeight(int height);
    void SetFontName(const AnsiString& face);
    void SetTabOrder(const std::vector<TControl*>& controls);
    // The control (the form itself, or one of its controls) has been given its Name.
    void Named(TControl& control);
    // Makes the window visible, its first control in the tab order holding the focus; each backend
    // defines it.
    void MakeVisible();
    // The close box, or Close: the run ends when the main form closes.
    void Closed();

    std::vector<std::unique_ptr<TControl>> controls_;
    bool closed_ = false;
};

#pragma push_macro("MessageBox")
#pragma push_macro("MB_OK")
#pragma push_macro("MB_ICONSTOP")
#pragma push_macro("IDOK")
#undef MessageBox
#undef MB_OK
#undef MB_ICONSTOP
#undef IDOK

// The flags of TApplication::MessageBox, valued as Windows values them.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int IDOK = 1;

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // The caption of the exception report: the program file's name up to its first ".", the first
    // letter in upper case and the others in lower case ("qxupdate" gives "Qxupdate").
    AnsiString Title;
    // The first form created; closing it ends the run.
    TForm* MainForm = nullptr;
    bool Terminated = false;

    // Starts the desktop connection and loads the application's icon, MAINICON. On Linux it also reads
    // the publisher's updater that the command line may name, whose payload is then the one installed;
    // one that is refused, in a box, ends the run before it begins: Terminated is then true, else false.
    void Initialize();

    // Creates a form from its resource, stores it in reference and runs its OnCreate. An exception
    // from OnCreate is reported and the window is still made. The application owns the form; a
    // form deleted earlier leaves it by its destructor.
    template <class F>
    void CreateForm(F*& reference)
    {
        F* form = new F();
        Adopt(form);
        reference = form;
        Created(*form);
    }

    // Shows the main form and handles events until it closes. The forms are freed at the end.
    void Run();
    void Terminate();
    // Handles the events waiting now, repaints included.
    void ProcessMessages();

    // A modal box; flags MB_OK, optionally with MB_ICONSTOP. Returns IDOK.
    int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);
    // The standard exception report: the message, with "." appended when it is not empty and its
    // last byte sorts after ".", in a box captioned with Title, with a stop icon and an OK button.
    void ShowException(const Exception* exception);

private:
    friend class TForm;

    // What only the window system does; each backend defines these.
    // The program file's name without its folder.
    static std::string ProgramFileName();
    // Handles events until Terminate.
    void HandleEvents();

    void Adopt(TForm* form);
    void Created(TForm& form);
    void Forget(TForm* form);

    std::vector<TForm*> forms_;
};

#pragma pop_macro("IDOK")
#pragma pop_macro("MB_ICONSTOP")
#pragma pop_macro("MB_OK")
#pragma pop_macro("MessageBox")

class TScreen : public TObject {
public:
    TScreen();
    // The primary display's size in pixels.
    TReadOnlyProperty<int> Width;
    TReadOnlyProperty<int> Height;
};

extern TApplication* Application;
extern TScreen* Screen;

// Runs an event handler the way the message dispatch does: an exception that leaves it is shown
// with the standard exception report and the run goes on.
void CallHandler(const TNotifyEvent& handler, TObject* sender);

// The program's command line, from which the window system may take options of its own (Qt's -display,
// -platform); an entry that gets it as arguments hands it over before anything else runs.
void SetProcessArguments(int argc, char** argv);
