/*
 * Builds windows from form definitions and runs the application around them. Created has Load find
 * and parse the resource, apply the form's own properties, then make, bind and fill each control;
 * OnCreate runs only after that. A bad definition raises an exception out of Load, while a
 * standard or library exception from an event handler stops at CallHandler and becomes a message
 * box. Forms and the application share the forms_ list and MainForm: a form enters through Adopt
 * and leaves through Forget in its destructor.
 */
#include "Forms.h"

#include "Boxes.h"
#include "FormReader.h"
#include "Resources.h"

#include <algorithm>

namespace {

// Only ASCII letters change case, so the bytes of a multi-byte UTF-8 character pass through
// untouched. "qxUpdate.v2.exe" is cut to "qxUpdate" and becomes "Qxupdate".
AnsiString TitleFromProgramName(std::string name)
{
    // Without a dot, find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (i == 0 && c >= 'a' && c <= 'z')
            name[i] = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z')
            name[i] = static_cast<char>(c - 'A' + 'a');
    }
    return TryUtf8ToAnsi(name).value_or(name);  // a name with no Shift-JIS form is shown as it is
}

// The problem text follows the property's name in the message, so callers pass the rest of a
// sentence. It never returns, which lets callers use the value right after their check.
[[noreturn]] void BadProperty(const TDfmProperty& property, const AnsiString& problem)
{
    throw Exception(FormatMessage("フォーム定義の %s 行目: %s %s",
                                  {std::to_string(property.Line), property.Name, problem}));
}

// The reference points into the property and is valid only as long as the property is.
const TDfmValue& Expect(const TDfmProperty& property, TDfmValue::Kind kind)
{
    if (property.Value.Type != kind)
        BadProperty(property, "の値の種類が違います");
    return property.Value;
}

int IntegerOf(const TDfmProperty& property)
{
    return Expect(property, TDfmValue::Integer).Number;
}

// The match is exact, so "true" in lower case is rejected.
bool BooleanOf(const TDfmProperty& property)
{
    const AnsiString& word = Expect(property, TDfmValue::Identifier).Text;
    if (word != "True" && word != "False")
        BadProperty(property, "の値は True か False です");
    return word == "True";
}

// An integer is taken unchanged as a 0x00BBGGRR value, so 255 is pure red; anything else must be a
// known colour name.
TColor ColorOf(const TDfmProperty& property)
{
    if (property.Value.Type == TDfmValue::Integer)
        return property.Value.Number;
    TColor color = 0;
    if (!IdentToColor(Expect(property, TDfmValue::Identifier).Text, color))
        BadProperty(property, "の色の名前が不明です");
    return color;
}

// Null means an unknown class; Load turns it into an error that names the line.
std::unique_ptr<TControl> CreateControl(const AnsiString& className, TControl& parent)
{
    if (className == "TButton")
        return std::make_unique<TButton>(parent);
    if (className == "TImage")
        return std::make_unique<TImage>(parent);
    return nullptr;
}

TApplication application;
TScreen screen;

} // namespace

TApplication* Application = &application;
TScreen* Screen = &screen;

void CallHandler(const TNotifyEvent& handler, TObject* sender)
{
    // The second handler wraps other standard exceptions in an Exception, the type ShowException
    // takes. Anything not caught by these two passes through to the caller.
    try {
        handler(sender);
    } catch (const Exception& exception) {
        Application->ShowException(&exception);
    } catch (const std::exception& exception) {
        Exception report(exception.what());
        Application->ShowException(&report);
    }
}

// ---- TForm

// The controls go first, while their window still stands; the window goes with TControl.
TForm::~TForm()
{
    // From here on neither the application's list nor MainForm points at the form being destroyed.
    Application->Forget(this);
    controls_.clear();
}

void TForm::Load()
{
    // Published is pure virtual, so Load can run only once the derived form is fully constructed,
    // as CreateForm ensures.
    const TFormClass& formClass = Published();
    std::optional<std::span<const uint8_t>> data = FindResourceData(HInstance, formClass.ClassName, RT_RCDATA);
    if (!data)
        throw EResNotFound(FormatMessage("%s リソースが見つかりません", {formClass.ClassName}));
    TDfmObject root = ReadFormDefinition(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (root.ClassName != formClass.ClassName)
        throw Exception(FormatMessage("フォーム定義のクラス %s は %s ではありません", {root.ClassName, formClass.ClassName}));

    Name = root.Name;
    Named(*this);
    for (const TDfmProperty& property : root.Properties)
        ApplyFormProperty(property);

    for (const TDfmObject& child : root.Children) {
        std::unique_ptr<TControl> control = CreateControl(child.ClassName, *this);
        if (!control)
            throw Exception(FormatMessage("フォーム定義の %s 行目: クラス %s は登録されていません",
                                          {std::to_string(child.Line), child.ClassName}));
        // Controls sit directly on the form; a definition nested one level deeper is refused.
        if (!child.Children.empty())
            throw Exception(FormatMessage("フォーム定義の %s 行目: %s は他のコントロールを持てません",
                                          {std::to_string(child.Line), child.Name}));
        control->Name = child.Name;
        Named(*control);
        // A missing field and a field of another control class end in the same error, as Bind
        // returns false for the latter.
        auto field = std::find_if(formClass.Fields.begin(), formClass.Fields.end(),
                                  [&](const TPublishedField& f) { return f.Name == child.Name; });
        if (field == formClass.Fields.end() || !field->Bind(*this, control.get()))
            throw Exception(FormatMessage("フォーム定義の %s 行目: %s に合うフィールドが %s にありません",
                                          {std::to_string(child.Line), child.Name, formClass.ClassName}));
        for (const TDfmProperty& property : child.Properties)
            ApplyControlProperty(*control, property);
        // Moving the owner leaves the control at its address, so the pointer Bind stored in the
        // form's field stays valid as controls_ grows.
        controls_.push_back(std::move(control));
    }

    // The order can be settled only after the last child, since definitions may list controls in
    // any order. Controls with a negative TabOrder are left out.
    std::vector<TControl*> tabbed;
    for (const auto& control : controls_)
        if (control->TabOrder >= 0)
            tabbed.push_back(control.get());
    // Equal numbers keep their order in the definition: TabOrder 1, 0, 1 gives the second control,
    // then the first, then the third.
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
    SetTabOrder(tabbed);
}

TNotifyEvent TForm::Handler(const TDfmProperty& property)
{
    const AnsiString& name = Expect(property, TDfmValue::Identifier).Text;
    const std::vector<TPublishedMethod>& methods = Published().Methods;
    auto method = std::find_if(methods.begin(), methods.end(),
                               [&](const TPublishedMethod& m) { return m.Name == name; });
    if (method == methods.end())
        BadProperty(property, FormatMessage("のハンドラ %s がありません", {name}));
    // The callable is copied into the closure, which also holds this, so the handler must not be
    // called after the form is gone.
    auto call = method->Call;
    return [this, call](TObject* sender) { call(*this, sender); };
}

// Names are compared whole, dots included. A property whose value has no effect here still has its
// kind checked, and an unknown name is an error rather than being skipped.
void TForm::ApplyFormProperty(const TDfmProperty& property)
{
    const AnsiString& name = property.Name;
    if (name == "Left")
        Left = IntegerOf(property);
    else if (name == "Top")
        Top = IntegerOf(property);
    else if (name == "ClientWidth")
        ClientWidth = IntegerOf(property);
    else if (name == "ClientHeight")
        ClientHeight = IntegerOf(property);
    else if (name == "Caption")
        Caption = Expect(property, TDfmValue::String).Text;
    else if (name == "Color")
        SetColor(ColorOf(property));
    else if (name == "Font.Color")
        SetFontColor(ColorOf(property));
    else if (name == "Font.Height")
        SetFontHeight(IntegerOf(property));
    else if (name == "Font.Name")
        SetFontName(Expect(property, TDfmValue::String).Text);
    else if (name == "Font.Charset") {
        // Every text of the program is Shift-JIS already.
        const AnsiString& charset = Expect(property, TDfmValue::Identifier).Text;
        if (charset != "SHIFTJIS_CHARSET" && charset != "DEFAULT_CHARSET")
            BadProperty(property, "の文字セットには対応していません");
    } else if (name == "Font.Style") {
        if (!Expect(property, TDfmValue::Set).Items.empty())
            BadProperty(property, "の書体スタイルには対応していません");
    } else if (name == "OnCreate")
        OnCreate = Handler(property);
    else if (name == "OnShow")
        OnShow = Handler(property);
    else if (name == "OldCreateOrder" || name == "Scaled")
        BooleanOf(property);  // OnCreate runs once the window is complete; the layout is never scaled
    else if (name == "PixelsPerInch" || name == "TextHeight")
        IntegerOf(property);  // the layout is in pixels as designed, at 96 pixels per inch
    else
        BadProperty(property, "は不明なプロパティです");
}

void TForm::ApplyControlProperty(TControl& control, const TDfmProperty& property)
{
    const AnsiString& name = property.Name;
    // Null for a control that is not a button, so Caption or OnClick on an image ends as an
    // unknown property.
    TButton* button = dynamic_cast<TButton*>(&control);
    if (name == "Left")
        control.Left = IntegerOf(property);
    else if (name == "Top")
        control.Top = IntegerOf(property);
    else if (name == "Width")
        control.Width = IntegerOf(property);
    else if (name == "Height")
        control.Height = IntegerOf(property);
    else if (name == "TabOrder")
        control.TabOrder = IntegerOf(property);
    else if (button && name == "Caption")
        button->Caption = Expect(property, TDfmValue::String).Text;
    else if (button && name == "OnClick")
        button->OnClick = Handler(property);
    else
        BadProperty(property, "は不明なプロパティです");
}

// ---- TApplication

TApplication::TApplication() : Title(TitleFromProgramName(ProgramFileName())) {}

void TApplication::Adopt(TForm* form)
{
    forms_.push_back(form);
}

void TApplication::Created(TForm& form)
{
    form.Load();
    // Set before OnCreate runs, so the handler already sees the main form. A form whose Load
    // throws never gets this far.
    if (!MainForm)
        MainForm = &form;
    if (form.OnCreate)
        CallHandler(form.OnCreate, &form);
}

void TApplication::Forget(TForm* form)
{
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    if (MainForm == form)
        MainForm = nullptr;
}

void TForm::Show()
{
    // Cleared before OnShow, so that only a close made during this call keeps the window hidden,
    // and a form closed earlier can be shown again.
    closed_ = false;
    if (OnShow)
        CallHandler(OnShow, this);
    if (!closed_)
        MakeVisible();
}

void TForm::Closed()
{
    closed_ = true;
    if (Application->MainForm == this)
        Application->Terminate();
}

void TApplication::Run()
{
    Terminated = false;
    if (MainForm) {
        MainForm->Show();
        // OnShow may already have closed the main form, and then there is no event loop to enter.
        if (!Terminated)
            HandleEvents();
    }
    // Each delete shortens the list through the destructor's call to Forget, which is what ends
    // this loop. Forms go in reverse order of creation.
    while (!forms_.empty())
        delete forms_.back();
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags)
{
    // Only the stop bit is examined; MB_OK is 0 and adds nothing.
    ShowBox(text, caption, (flags & MB_ICONSTOP) ? TBoxIcon::Stop : TBoxIcon::None, true);
    return IDOK;
}

// "Done" gains a full stop because "e" sorts after "."; "Done!" stays, as "!" sorts before it. The
// cast to unsigned char makes bytes from 0x80 up, common in Shift-JIS, compare as high values
// instead of negative ones.
void TApplication::ShowException(const Exception* exception)
{
    AnsiString text = exception->Message;
    // The last byte decides, even when it is the trail byte of a double-byte character.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBox(text, Title, MB_OK | MB_ICONSTOP);
}
