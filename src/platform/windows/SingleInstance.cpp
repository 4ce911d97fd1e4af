// The named mutex on Windows: a named Win32 mutex, made owned by the process that creates it.
#include "SingleInstance.h"

#include "Win32.h"

// The mutex handle. It is never closed: the system lets go of the mutex when the process ends.
struct TNamedMutex::Hold {
    HANDLE mutex;
};

TNamedMutex::TNamedMutex(const AnsiString& name, const char*)
{
    // Owned only when this call made the mutex: "already exists", or any other code, counts as
    // another copy running. Even then the handle stays open until the process ends.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    if (mutex && GetLastError() == 0)
        held_ = std::make_unique<Hold>(Hold{mutex});
}

TNamedMutex::~TNamedMutex()
{
    Release();
}

void TNamedMutex::Release()
{
    if (held_)
        ReleaseMutex(held_->mutex);
    held_.reset();
}
