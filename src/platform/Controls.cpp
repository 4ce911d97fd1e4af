#include "Controls.h"

#include "QtBridge.h"

#include <QImage>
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

} // namespace

TControl::TControl(QWidget* widget)
    : Left([this] { return Bounds(widget_).left(); },
           [this](const int& value) { widget_->move(value, Bounds(widget_).top()); }),
      Top([this] { return Bounds(widget_).top(); },
          [this](const int& value) { widget_->move(Bounds(widget_).left(), value); }),
      Width([this] { return Bounds(widget_).width(); },
            [this](const int& value) {
                int frame = Bounds(widget_).width() - widget_->width();
                widget_->resize(value - frame, widget_->height());
            }),
      Height([this] { return Bounds(widget_).height(); },
             [this](const int& value) {
                 int frame = Bounds(widget_).height() - widget_->height();
                 widget_->resize(widget_->width(), value - frame);
             }),
      Enabled([this] { return widget_->isEnabled(); },
              [this](const bool& value) { widget_->setEnabled(value); }),
      widget_(widget)
{
}

TButton::TButton(QWidget* parent)
    : TControl(new QPushButton(parent)),
      Caption([this] { return ToAnsi(static_cast<QPushButton*>(widget_)->text()); },
              [this](const AnsiString& value) { static_cast<QPushButton*>(widget_)->setText(ToQString(value)); })
{
    QObject::connect(static_cast<QPushButton*>(widget_), &QPushButton::clicked, [this] {
        if (OnClick)
            CallHandler(OnClick, this);
    });
}

TImage::TImage(QWidget* parent)
    : TControl(new ImageWidget(parent)),
      Canvas([this] {
          if (!canvas_) {
              picture_ = std::make_unique<QImage>(widget_->size(), QImage::Format_RGB32);
              picture_->fill(Qt::white);
              static_cast<ImageWidget*>(widget_)->Picture = picture_.get();
              canvas_ = std::make_unique<TCanvas>(*picture_, [this] { widget_->update(); });
          }
          return canvas_.get();
      })
{
}

TImage::~TImage()
{
    // The widget may outlive this object by a moment, until its window goes.
    static_cast<ImageWidget*>(widget_)->Picture = nullptr;
}
