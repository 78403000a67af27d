// The message of the exception a call raises, for tests that check texts.
#pragma once

#include <exception>
#include <string>

#include "utils/exceptions.h"

namespace testsupport {

// aCall's exception message when it raises E; a marker text when it raises
// something else or nothing (so an expected message never matches by accident).
template <class E = Exception, class F>
std::string MessageOf(F aCall) {
  try {
    aCall();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("wrong exception class: ") + e.what();
  }
  return "no exception";
}

}  // namespace testsupport
