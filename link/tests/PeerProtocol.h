// What link_test_peer answers: the helper and the tests share these numbers.
#pragma once

#include "platform/Messages.h"

// Method numbers the helper answers (in the remote range, unused by the system).
namespace PeerMsg {
inline constexpr UINT Echo = 0x3001;        // 10 Integer, 11 WideString, 12 Double -> 20, 21, 22
inline constexpr UINT RaiseLocal = 0x3002;  // ELocal 183
inline constexpr UINT RaisePlain = 0x3003;  // a plain exception
inline constexpr UINT Grow = 0x3004;        // 10 n -> 21 n characters, 20 the answer's buffer
inline constexpr UINT CallBack = 0x3005;    // 10 v -> calls Callee(30 = v*10) back, 20 = 31 + 1
inline constexpr UINT Callee = 0x3006;      // handled by the test's object: 30 -> 31 = 30 + 5
inline constexpr UINT Die = 0x3007;         // the helper kills itself
inline constexpr UINT RaiseAbort = 0x3008;  // a silent abort after writing 20
inline constexpr UINT BadStatus = 0x3009;   // answers status 7
inline constexpr UINT Hostile = 0x300A;     // 10 case -> a malformed answer
inline constexpr UINT Unhandled = 0x3010;   // nobody handles it
// Ordinary window messages.
inline constexpr UINT Quit = WM_USER + 1;      // PostQuitMessage(wParam)
inline constexpr UINT SendBack = WM_USER + 2;  // SendMessage(wParam window, SendBackTo, lParam, 0)
inline constexpr UINT SendBackTo = WM_USER + 5;
// Posted: wParam window, lParam n -> the helper posts n FloodItem and then
// one FloodDone to that window at once, without reading in between.
inline constexpr UINT Flood = WM_USER + 6;
inline constexpr UINT FloodItem = WM_USER + 7;
inline constexpr UINT FloodDone = WM_USER + 8;
// Sent: answers the number of FloodItem the helper has received.
inline constexpr UINT FloodCount = WM_USER + 9;
// Sent: sleeps wParam ms, then answers 1.
inline constexpr UINT SleepThenAnswer = WM_USER + 10;
// Sent: waits for the file kDeadlinePassed in the runtime folder, posts
// LateSign to the wParam window, makes the file kSignPosted, and answers 1
// after 100 ms.
inline constexpr UINT SignAtDeadline = WM_USER + 11;
inline constexpr UINT LateSign = WM_USER + 12;
inline constexpr const char* kDeadlinePassed = "deadline-passed";
inline constexpr const char* kSignPosted = "sign-posted";
}  // namespace PeerMsg
