// The time limits of the ministry session and its page operations. The
// defaults are the production values; tests shorten them through
// Session::limits. A plain value; copy freely.
#pragma once

#include <chrono>

namespace korvane::ministry {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

inline constexpr milliseconds navTimeout = 45s;       // one navigation
inline constexpr milliseconds looseSettle = 15s;      // gotoAndURLLoose keeps looking this long
inline constexpr milliseconds postbackTimeout = 45s;  // an asynchronous postback stays busy at most
inline constexpr milliseconds commitSettleWait = 8s;  // waitRowClosed of the form steps

struct Limits {
  milliseconds nav = navTimeout;
  milliseconds looseSettle = ministry::looseSettle;
  milliseconds currentURL = 5s;       // reading the address
  milliseconds loginPoll = 2s;        // WaitForLogin looks at the address this often
  milliseconds looseProbe = 1s;       // gotoAndURLLoose looks at the address this often
  milliseconds lockRelease = 1200ms;  // a closed browser lets go of its profile within

  // waitPostbackCore
  milliseconds postback = postbackTimeout;
  milliseconds postbackProbe = 250ms;  // between probes
  int postbackProbes = 10;             // probes before giving up on seeing a postback
  milliseconds noManagerWait = 3s;     // a page without PageRequestManager
  milliseconds afterPostback = 600ms;  // redraw time after a postback ended
  milliseconds afterIdle = 400ms;      // when no probe saw a postback

  // popups and the network watch
  milliseconds settleAfterAnswer = 800ms;  // after a popup's answer or close
  milliseconds netEnable = 1500ms;         // enabling the popup's network events
};

}  // namespace korvane::ministry
