#pragma once
// The game's names as the Windows program has them: its maker and title make the registry key of the
// install location (Software\<maker>\<title>) and the version strings of every qxupdate.exe.

#include <string_view>

inline constexpr std::u16string_view MakerName = u"Brenvik";
inline constexpr std::u16string_view ProductName = u"Quenvale";
