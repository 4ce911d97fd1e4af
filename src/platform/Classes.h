#pragma once
// The root of the class library's object family and its properties.

#include <functional>
#include <utility>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A value read and written through its owner, like the class library's properties: reading calls
// the getter, assigning calls the setter, so `Button1->Enabled = false` greys the button at once.
template <class T>
class TProperty {
public:
    TProperty(std::function<T()> get, std::function<void(const T&)> set)
        : get_(std::move(get)), set_(std::move(set))
    {
    }
    TProperty(const TProperty&) = delete;

    operator T() const { return get_(); }
    T operator()() const { return get_(); }
    // For properties that hold an object: `Image1->Canvas->FillRect(...)`.
    T operator->() const { return get_(); }

    TProperty& operator=(const T& value)
    {
        set_(value);
        return *this;
    }
    TProperty& operator=(const TProperty& other)
    {
        set_(other.get_());
        return *this;
    }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

// A property that can only be read, like the screen's size.
template <class T>
class TReadOnlyProperty {
public:
    explicit TReadOnlyProperty(std::function<T()> get) : get_(std::move(get)) {}
    TReadOnlyProperty(const TReadOnlyProperty&) = delete;

    operator T() const { return get_(); }
    T operator()() const { return get_(); }
    T operator->() const { return get_(); }

private:
    std::function<T()> get_;
};

// The type of an event handler: the sender, not used by this program's handlers.
using TNotifyEvent = std::function<void(TObject* Sender)>;
