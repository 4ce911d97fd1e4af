#include "LibrarySearch.h"

#include "Win32.h"

#include <string>

namespace {

// Libraries that Windows' own code loads by name while the program runs, after start-up: the theme
// library loads msimg32.dll to draw the themed buttons, and looks beside the program first whatever
// the search order says. Once the system's copy is loaded, every later load by that name finds it.
constexpr const wchar_t* LibrariesLoadedOnDemand[] = {L"msimg32.dll"};

} // namespace

void RestrictLibrarySearch()
{
    // The current folder leaves the search order.
    SetDllDirectoryW(L"");
    // The program's own folder leaves it too, where the system offers the call (Windows 8 on, and
    // Windows 7 with its update for it): looked up by name so that the program starts without it.
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories)
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    // Loaded by full path: with or without the call above, nothing but the system folder is looked at.
    for (const wchar_t* name : LibrariesLoadedOnDemand)
        LoadLibraryW((std::wstring(system, length) + L"\\" + name).c_str());
}
