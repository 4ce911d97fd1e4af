#pragma once
// The notice banner as both backends must paint it, checked through a reader of its pixels, and the
// text it shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

// The notice's five lines, top to bottom, as assistive technology must read them.
inline const wchar_t* const NoticeLines[] = {
    L"『Quenvale』をお買い求めいただき、まことにありがとうございます。",
    L"このたびは、製品の不具合により、お客様各位に多大なご迷惑を",
    L"おかけしましたこと、深くお詫び申し上げます。",
    L"本プログラムは製品の不具合を修正するものです。",
    L"[アップデート開始] ボタンで自動的にアップデートを開始します。",
};

// Reads the banner's pixel at (x, y) as 0x00RRGGBB.
using BannerPixel = std::function<uint32_t(int x, int y)>;

// The banner of 593 by 193 pixels: the blue gradient exact in every row, five lines of white text
// over it without a background box, and the gradient untouched below the last line.
inline void ExpectNoticeBanner(const BannerPixel& pixel)
{
    auto band = [](int row) { return static_cast<uint32_t>((193 - row) * 255 / 193); };

    // Full blue at the top, half at the middle row, almost black at the bottom.
    EXPECT_EQ(pixel(2, 0), 0x0000FFu);
    EXPECT_EQ(pixel(2, 96), 0x000080u);
    EXPECT_EQ(pixel(2, 192), 0x000001u);
    // Every row, left of the text and at the right edge.
    for (int row = 0; row < 193; ++row)
        for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 590, 591, 592})
            ASSERT_EQ(pixel(x, row), band(row)) << "row " << row << " x " << x;

    // Each line: white letters, and between them the band colours, not a box.
    for (int top : {10, 50, 70, 95, 130}) {
        SCOPED_TRACE(top);
        int white = 0;
        int gradient = 0;
        for (int row = top; row < top + 16; ++row)
            for (int x = 10; x < 300; ++x) {
                uint32_t value = pixel(x, row);
                white += value == 0xFFFFFFu;
                gradient += value == band(row);
            }
        EXPECT_GT(white, 20);
        EXPECT_GT(gradient, 290 * 16 / 4);
    }
    // Below the last line the gradient is untouched.
    for (int x = 0; x < 593; ++x)
        ASSERT_EQ(pixel(x, 170), band(170)) << x;
}
