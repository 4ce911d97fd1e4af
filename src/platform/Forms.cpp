#include "Forms.h"

#include "FormReader.h"
#include "QtBridge.h"
#include "Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace {

// The window's face, which Debian does not have; IPA P Gothic has the same proportional design.
const char* const WindowFace = "ＭＳ Ｐゴシック";
const char* const WindowFaceStandIn = "IPAPGothic";

int processArgc = 0;
char** processArgv = nullptr;

// Hands the close box, and Close, over to the form.
class FormWidget : public QWidget {
public:
    explicit FormWidget(std::function<void()> closing) : closing_(std::move(closing)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        closing_();
    }

private:
    std::function<void()> closing_;
};

AnsiString TitleFromProgramName()
{
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    name = name.substr(0, name.find('.'));
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (i == 0 && c >= 'a' && c <= 'z')
            name[i] = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z')
            name[i] = static_cast<char>(c - 'A' + 'a');
    }
    try {
        return Utf8ToAnsi(name);
    } catch (const Exception&) {
        return name;  // a name with no Shift-JIS form is shown as it is
    }
}

[[noreturn]] void BadProperty(const TDfmProperty& property, const AnsiString& problem)
{
    throw Exception(FormatMessage(Sjis("フォーム定義の %s 行目: %s %s"),
                                  {std::to_string(property.Line), property.Name, problem}));
}

const TDfmValue& Expect(const TDfmProperty& property, TDfmValue::Kind kind)
{
    if (property.Value.Type != kind)
        BadProperty(property, Sjis("の値の種類が違います"));
    return property.Value;
}

int IntegerOf(const TDfmProperty& property)
{
    return Expect(property, TDfmValue::Integer).Number;
}

bool BooleanOf(const TDfmProperty& property)
{
    const AnsiString& word = Expect(property, TDfmValue::Identifier).Text;
    if (word != "True" && word != "False")
        BadProperty(property, Sjis("の値は True か False です"));
    return word == "True";
}

TColor ColorOf(const TDfmProperty& property)
{
    if (property.Value.Type == TDfmValue::Integer)
        return property.Value.Number;
    TColor color = 0;
    if (!IdentToColor(Expect(property, TDfmValue::Identifier).Text, color))
        BadProperty(property, Sjis("の色の名前が不明です"));
    return color;
}

std::unique_ptr<TControl> CreateControl(const AnsiString& className, QWidget* parent)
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

void SetProcessArguments(int argc, char** argv)
{
    processArgc = argc;
    processArgv = argv;
}

void CallHandler(const TNotifyEvent& handler, TObject* sender)
{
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

TForm::TForm()
    : TControl(new FormWidget([this] {
          closed_ = true;
          if (Application->MainForm == this)
              Application->Terminate();
      })),
      ClientWidth([this] { return widget_->width(); },
                  [this](const int& value) { widget_->resize(value, widget_->height()); }),
      ClientHeight([this] { return widget_->height(); },
                   [this](const int& value) { widget_->resize(widget_->width(), value); }),
      Caption([this] { return ToAnsi(widget_->windowTitle()); },
              [this](const AnsiString& value) { widget_->setWindowTitle(ToQString(value)); })
{
}

TForm::~TForm()
{
    Application->Forget(this);
    controls_.clear();
    delete widget_;
}

void TForm::Show()
{
    closed_ = false;
    if (OnShow)
        CallHandler(OnShow, this);
    if (!closed_)
        widget_->show();
}

void TForm::Close()
{
    widget_->close();
}

void TForm::Load()
{
    const TFormClass& formClass = Published();
    std::optional<std::span<const uint8_t>> data = FindResourceData(HInstance, formClass.ClassName, RT_RCDATA);
    if (!data)
        throw EResNotFound(FormatMessage(Sjis("%s リソースが見つかりません"), {formClass.ClassName}));
    TDfmObject root = ReadFormDefinition(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (root.ClassName != formClass.ClassName)
        throw Exception(FormatMessage(Sjis("フォーム定義のクラス %s は %s ではありません"), {root.ClassName, formClass.ClassName}));

    Name = root.Name;
    widget_->setObjectName(ToQString(root.Name));
    for (const TDfmProperty& property : root.Properties)
        ApplyFormProperty(property);

    for (const TDfmObject& child : root.Children) {
        std::unique_ptr<TControl> control = CreateControl(child.ClassName, widget_);
        if (!control)
            throw Exception(FormatMessage(Sjis("フォーム定義の %s 行目: クラス %s は登録されていません"),
                                          {std::to_string(child.Line), child.ClassName}));
        if (!child.Children.empty())
            throw Exception(FormatMessage(Sjis("フォーム定義の %s 行目: %s は他のコントロールを持てません"),
                                          {std::to_string(child.Line), child.Name}));
        control->Name = child.Name;
        control->widget_->setObjectName(ToQString(child.Name));
        auto field = std::find_if(formClass.Fields.begin(), formClass.Fields.end(),
                                  [&](const TPublishedField& f) { return f.Name == child.Name; });
        if (field == formClass.Fields.end() || !field->Bind(*this, control.get()))
            throw Exception(FormatMessage(Sjis("フォーム定義の %s 行目: %s に合うフィールドが %s にありません"),
                                          {std::to_string(child.Line), child.Name, formClass.ClassName}));
        for (const TDfmProperty& property : child.Properties)
            ApplyControlProperty(*control, property);
        controls_.push_back(std::move(control));
    }

    std::vector<TControl*> tabbed;
    for (const auto& control : controls_)
        if (control->TabOrder >= 0)
            tabbed.push_back(control.get());
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
    for (size_t i = 1; i < tabbed.size(); ++i)
        QWidget::setTabOrder(tabbed[i - 1]->widget_, tabbed[i]->widget_);
}

TNotifyEvent TForm::Handler(const TDfmProperty& property)
{
    const AnsiString& name = Expect(property, TDfmValue::Identifier).Text;
    const std::vector<TPublishedMethod>& methods = Published().Methods;
    auto method = std::find_if(methods.begin(), methods.end(),
                               [&](const TPublishedMethod& m) { return m.Name == name; });
    if (method == methods.end())
        BadProperty(property, FormatMessage(Sjis("のハンドラ %s がありません"), {name}));
    auto call = method->Call;
    return [this, call](TObject* sender) { call(*this, sender); };
}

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
    else if (name == "Color") {
        QPalette palette = widget_->palette();
        palette.setColor(QPalette::Window, ToQColor(ColorOf(property)));
        widget_->setPalette(palette);
    } else if (name == "Font.Color") {
        // Only the enabled colours: disabled controls keep the desktop's grey.
        QPalette palette = widget_->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, ToQColor(ColorOf(property)));
            palette.setColor(group, QPalette::ButtonText, ToQColor(ColorOf(property)));
        }
        widget_->setPalette(palette);
    } else if (name == "Font.Height") {
        // A negative height is the character height without the internal leading: Qt's pixel size.
        int height = IntegerOf(property);
        QFont font = widget_->font();
        font.setPixelSize(height < 0 ? -height : height);
        widget_->setFont(font);
    } else if (name == "Font.Name") {
        QFont font = widget_->font();
        font.setFamilies({ToQString(Expect(property, TDfmValue::String).Text)});
        widget_->setFont(font);
    } else if (name == "Font.Charset") {
        // Every text of the program is Shift-JIS already.
        const AnsiString& charset = Expect(property, TDfmValue::Identifier).Text;
        if (charset != "SHIFTJIS_CHARSET" && charset != "DEFAULT_CHARSET")
            BadProperty(property, Sjis("の文字セットには対応していません"));
    } else if (name == "Font.Style") {
        if (!Expect(property, TDfmValue::Set).Items.empty())
            BadProperty(property, Sjis("の書体スタイルには対応していません"));
    } else if (name == "OnCreate")
        OnCreate = Handler(property);
    else if (name == "OnShow")
        OnShow = Handler(property);
    else if (name == "OldCreateOrder" || name == "Scaled")
        BooleanOf(property);  // OnCreate runs once the window is complete; the layout is never scaled
    else if (name == "PixelsPerInch" || name == "TextHeight")
        IntegerOf(property);  // the layout is in pixels as designed, at 96 pixels per inch
    else
        BadProperty(property, Sjis("は不明なプロパティです"));
}

void TForm::ApplyControlProperty(TControl& control, const TDfmProperty& property)
{
    const AnsiString& name = property.Name;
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
        BadProperty(property, Sjis("は不明なプロパティです"));
}

// ---- TApplication

TApplication::TApplication() : Title(TitleFromProgramName()) {}

// The forms go at the end of Run. The desktop connection is never torn down: by the time static
// objects are destroyed, Qt's own globals are gone, and destroying QApplication then crashes.
TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    if (!QApplication::instance()) {
        // The layout is in pixels at 96 per inch, whatever the display's density.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        static int fallbackArgc = 1;
        static char fallbackName[] = "qxupdate";
        static char* fallbackArgv[] = {fallbackName, nullptr};
        if (processArgc > 0)
            new QApplication(processArgc, processArgv);
        else
            new QApplication(fallbackArgc, fallbackArgv);
    }
    // The run ends when the main form closes, not when the last window does: a message box shown
    // while the main form is still hidden is the last window, too.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QString::fromUtf8(WindowFace), QString::fromUtf8(WindowFaceStandIn));

    if (std::optional<std::span<const uint8_t>> icon = FindResourceData(HInstance, "MAINICON", RT_GROUP_ICON)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(icon->data(), static_cast<uint>(icon->size()), "ICO"))
            QApplication::setWindowIcon(QIcon(pixmap));
    }
}

void TApplication::Adopt(TForm* form)
{
    forms_.push_back(form);
}

void TApplication::Created(TForm& form)
{
    form.Load();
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

void TApplication::Run()
{
    Terminated = false;
    if (MainForm) {
        MainForm->Show();
        if (!Terminated)
            QApplication::exec();
    }
    while (!forms_.empty())
        delete forms_.back();
}

void TApplication::Terminate()
{
    Terminated = true;
    QApplication::quit();
}

void TApplication::ProcessMessages()
{
    QApplication::processEvents();
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags)
{
    QMessageBox box;
    box.setWindowTitle(ToQString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    box.setIcon((flags & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
    return IDOK;
}

void TApplication::ShowException(const Exception* exception)
{
    AnsiString text = exception->Message;
    // The last byte decides, even when it is the trail byte of a double-byte character.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBox(text, Title, MB_OK | MB_ICONSTOP);
}

// ---- TScreen

TScreen::TScreen()
    : Width([] { return QGuiApplication::primaryScreen()->geometry().width(); }),
      Height([] { return QGuiApplication::primaryScreen()->geometry().height(); })
{
}
