// The one guard of every call that crosses the library boundary (exports and
// IZVFMSClient operations): nothing the library raises reaches the host. What
// was caught is recorded and the call returns its fallback result.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "debug/exceptionrecorder.h"

namespace fontlib {

// How a boundary call records what it caught.
enum class TBoundaryRecord : uint8_t {
  brCaught,  // a caught exception, with the call's name as its context
  brStored,  // the exception's message handed to the store-exception operation
};

namespace detail {
// What a caught non-standard exception is recorded as (allocates nothing).
struct TUnknownException final : std::exception {
  const char* what() const noexcept override { return "unknown exception"; }
};

inline void RecordAtBoundary(std::string_view aWhere, TBoundaryRecord aRecord, const std::exception* aError) noexcept {
  if (aRecord == TBoundaryRecord::brStored) {
    exceptionrecorder::StoreException(aError != nullptr ? std::string_view(aError->what()) : aWhere);
  } else if (aError != nullptr) {
    exceptionrecorder::HandleCaughtException(*aError, aWhere);
  } else {
    exceptionrecorder::HandleCaughtException(TUnknownException(), aWhere);
  }
}
}  // namespace detail

// Runs aBody; when it raises, records that as aRecord says and returns
// aFallback instead.
template <class R, class F>
R Guarded(std::string_view aWhere, R aFallback, F&& aBody,
          TBoundaryRecord aRecord = TBoundaryRecord::brCaught) noexcept {
  try {
    return std::forward<F>(aBody)();
  } catch (const std::exception& e) {
    detail::RecordAtBoundary(aWhere, aRecord, &e);
  } catch (...) {
    detail::RecordAtBoundary(aWhere, aRecord, nullptr);
  }
  return aFallback;
}

// The same for a call without a result.
template <class F>
void Guarded(std::string_view aWhere, F&& aBody, TBoundaryRecord aRecord = TBoundaryRecord::brCaught) noexcept {
  try {
    std::forward<F>(aBody)();
  } catch (const std::exception& e) {
    detail::RecordAtBoundary(aWhere, aRecord, &e);
  } catch (...) {
    detail::RecordAtBoundary(aWhere, aRecord, nullptr);
  }
}

}  // namespace fontlib
