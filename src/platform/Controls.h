#pragma once
// The controls of a window: the button and the image.

#include "AnsiString.h"
#include "Classes.h"
#include "Graphics.h"

#include <memory>

// The window system's object behind a control (a widget, a window); each backend defines it.
struct TNativeControl;

// A control shown by the window system. Left, Top, Width and Height are in pixels of the parent's
// client area; for a window they are its outer bounds on the screen, frame included.
class TControl : public TObject {
public:
    ~TControl() override;

    AnsiString Name;
    TProperty<int> Left;
    TProperty<int> Top;
    TProperty<int> Width;
    TProperty<int> Height;
    TProperty<bool> Enabled;
    // Position in the tab order among the window's controls; -1 for controls outside it.
    int TabOrder = -1;

    // For the backend's own code.
    TNativeControl& Native() const { return *native_; }

protected:
    explicit TControl(std::unique_ptr<TNativeControl> native);

private:
    const std::unique_ptr<TNativeControl> native_;
};

class TButton : public TControl {
public:
    explicit TButton(TControl& parent);

    TProperty<AnsiString> Caption;
    TNotifyEvent OnClick;
};

class TImage : public TControl {
public:
    explicit TImage(TControl& parent);
    ~TImage() override;

    // The canvas of the image's picture, made at the control's size on first use.
    TReadOnlyProperty<TCanvas*> Canvas;
    // What the picture says, in words, for those who cannot see it: assistive technology (a screen
    // reader) reads it as the image's name. Lines break with sLineBreak; "" until set.
    TProperty<AnsiString> AccessibleName;

private:
    std::unique_ptr<TCanvas> canvas_;
};
