// Form1 as it was designed: its texts and its layout in twips. Both windows
// build from this one description. Texts are UTF-8.
#pragma once

struct TwipsRect {
    int left, top, width, height;
};

inline constexpr int TwipsPerInch = 1440;
inline constexpr int Form1ClientWidth = 4110;
inline constexpr int Form1ClientHeight = 2610;

inline constexpr const char* Label1Text = "Sleep精度:";
inline constexpr TwipsRect Label1Twips{180, 135, 1455, 240};
inline constexpr const char* Label1FontFace = "SimSun"; // 宋体
inline constexpr int Label1FontPoints = 9;

inline constexpr const char* Check1Text = "使用timeBeginPeriod";
inline constexpr TwipsRect Check1Twips{1485, 120, 2400, 240};

inline constexpr TwipsRect Picture1Twips{135, 405, 2490, 2040};

inline constexpr const char* Command1Text = "开始";
inline constexpr TwipsRect Command1Twips{2745, 405, 1185, 2040};

// The message shown before a failure ends the program, above what failed.
inline constexpr const char* FatalErrorTitle = "Sleep精度";
inline constexpr const char* FatalErrorIntro = "测试无法继续，程序将关闭。";
