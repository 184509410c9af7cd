// The message of the error that a call raises, for tables of refusals.
#pragma once

#include <string>

#include "platform/SysUtils.h"

// The message of the E that `call` raises; "(no error)" when it returns.
template <class E = Exception>
std::string ErrorOf(auto&& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error)";
}
