#include "Controls.h"

#include "Forms.h"
#include "QtBridge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

namespace {

// A window's geometry counts its frame; a child's is its place in the parent's client area.
QRect Bounds(const QWidget* widget)
{
    return widget->isWindow() ? widget->frameGeometry() : widget->geometry();
}

// Shows the image's picture, which the canvas draws into.
class ImageWidget : public QWidget {
public:
    using QWidget::QWidget;
    const QImage* Picture = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!Picture)
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, *Picture);
    }
};

QWidget* WidgetOf(const TControl& control)
{
    return control.Native().widget;
}

// To assistive technology an image is a static text whose name says what the picture shows, as a
// static control is on Windows; otherwise Qt would present a bare widget. Qt owns what this makes.
QAccessibleInterface* AccessibleImage(const QString&, QObject* object)
{
    auto* image = dynamic_cast<ImageWidget*>(object);
    return image ? new QAccessibleWidget(image, QAccessible::StaticText) : nullptr;
}

} // namespace

TControl::TControl(std::unique_ptr<TNativeControl> native)
    : Left([this] { return Bounds(WidgetOf(*this)).left(); },
           [this](const int& value) { WidgetOf(*this)->move(value, Bounds(WidgetOf(*this)).top()); }),
      Top([this] { return Bounds(WidgetOf(*this)).top(); },
          [this](const int& value) { WidgetOf(*this)->move(Bounds(WidgetOf(*this)).left(), value); }),
      Width([this] { return Bounds(WidgetOf(*this)).width(); },
            [this](const int& value) {
                QWidget* widget = WidgetOf(*this);
                int frame = Bounds(widget).width() - widget->width();
                widget->resize(value - frame, widget->height());
            }),
      Height([this] { return Bounds(WidgetOf(*this)).height(); },
             [this](const int& value) {
                 QWidget* widget = WidgetOf(*this);
                 int frame = Bounds(widget).height() - widget->height();
                 widget->resize(widget->width(), value - frame);
             }),
      Enabled([this] { return WidgetOf(*this)->isEnabled(); },
              [this](const bool& value) { WidgetOf(*this)->setEnabled(value); }),
      native_(std::move(native))
{
}

TControl::~TControl()
{
    // A control's widget goes with its parent's; a window's has no parent and goes with its control.
    QWidget* widget = WidgetOf(*this);
    if (!widget->parentWidget())
        delete widget;
}

TButton::TButton(TControl& parent)
    : TControl(std::make_unique<TNativeControl>(TNativeControl{new QPushButton(WidgetOf(parent))})),
      Caption([this] { return ToAnsi(static_cast<QPushButton*>(WidgetOf(*this))->text()); },
              [this](const AnsiString& value) { static_cast<QPushButton*>(WidgetOf(*this))->setText(ToQString(value)); })
{
    QObject::connect(static_cast<QPushButton*>(WidgetOf(*this)), &QPushButton::clicked, [this] {
        if (OnClick)
            CallHandler(OnClick, this);
    });
}

TImage::TImage(TControl& parent)
    : TControl(std::make_unique<TNativeControl>(TNativeControl{new ImageWidget(WidgetOf(parent))})),
      Canvas([this] {
          if (!canvas_) {
              auto* widget = static_cast<ImageWidget*>(WidgetOf(*this));
              auto surface = MakeBackendPtr<TNativeCanvas>(
                  TNativeCanvas{QImage(widget->size(), QImage::Format_RGB32), [widget] { widget->update(); }});
              surface->image.fill(Qt::white);
              widget->Picture = &surface->image;
              canvas_ = std::make_unique<TCanvas>(std::move(surface));
          }
          return canvas_.get();
      }),
      // Qt breaks lines with "\n".
      AccessibleName([this] { return ToAnsi(WidgetOf(*this)->accessibleName().replace('\n', sLineBreak)); },
                     [this](const AnsiString& value) {
                         WidgetOf(*this)->setAccessibleName(ToQString(value).replace(sLineBreak, "\n"));
                     })
{
    QAccessible::installFactory(AccessibleImage);  // once: Qt keeps a factory only once
}

TImage::~TImage()
{
    // The widget may outlive this object by a moment, until its window goes.
    static_cast<ImageWidget*>(WidgetOf(*this))->Picture = nullptr;
}
