#pragma once
// The controls of a window: the button and the image.

#include "AnsiString.h"
#include "Classes.h"
#include "Graphics.h"

#include <memory>

class QWidget;

// A control shown by a widget. Left, Top, Width and Height are in pixels of the parent's client
// area; for a window they are its outer bounds on the screen, frame included.
class TControl : public TObject {
public:
    AnsiString Name;
    TProperty<int> Left;
    TProperty<int> Top;
    TProperty<int> Width;
    TProperty<int> Height;
    TProperty<bool> Enabled;
    // Position in the tab order among the window's controls; -1 for controls outside it.
    int TabOrder = -1;

protected:
    explicit TControl(QWidget* widget);

    QWidget* const widget_;

    friend class TForm;
};

class TButton : public TControl {
public:
    explicit TButton(QWidget* parent);

    TProperty<AnsiString> Caption;
    TNotifyEvent OnClick;
};

class TImage : public TControl {
public:
    explicit TImage(QWidget* parent);
    ~TImage() override;

    // The canvas of the image's picture, made at the control's size on first use.
    TReadOnlyProperty<TCanvas*> Canvas;

private:
    std::unique_ptr<QImage> picture_;
    std::unique_ptr<TCanvas> canvas_;
};
