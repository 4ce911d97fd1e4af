#pragma once
// Names fixed by the game that this updater patches.

// The product title: it names the registry section and appears in the notice banner.
inline constexpr const char* ProductTitle = "Quenvale";
// The maker's name: the registry key under Software.
inline constexpr const char* MakerName = "Brenvik";
// The data file that the update replaces in the game directory.
inline constexpr const char* TargetFileName = "qx_scr2.mbl";
// The resource that carries the packed payload.
inline constexpr const char* PayloadResourceName = "SCR2";
