#pragma once
// Ownership of an object whose type only a backend completes (the surface behind a canvas, an opened
// registry key): the backend that makes it also says how it goes, so the shared classes can hold it and
// let it go without knowing what it is.

#include <memory>
#include <utility>

template <class T>
struct BackendDeleter {
    void (*destroy)(T*) = nullptr;
    void operator()(T* object) const { destroy(object); }
};

template <class T>
using BackendPtr = std::unique_ptr<T, BackendDeleter<T>>;

// Called by the backend, where T is complete.
template <class T, class... Args>
BackendPtr<T> MakeBackendPtr(Args&&... args)
{
    return BackendPtr<T>(new T(std::forward<Args>(args)...), BackendDeleter<T>{[](T* object) { delete object; }});
}
