/*
 * Names any exception for reports, and makes TObjectEx's Equals and ToString always raise
 * EAssertionException.
 */
#include "utils/exceptions.h"

#include <typeinfo>

const char* ExceptionClassName(const std::exception& aException) noexcept {
  if (const auto* own = dynamic_cast<const Exception*>(&aException)) return own->ClassName();
  // Other exceptions give typeid's name, whose spelling depends on the compiler.
  return typeid(aException).name();
}

bool TObjectEx::Equals(const TObjectEx& /*aOther*/) const {
  Assert(false, "TObjectEx.Equals -> This is probably not what you are looking for!");
  throw EAssertionException("unreachable");
}

std::string TObjectEx::ToString() const {
  Assert(false, "TObjectEx.ToString -> This is probably not what you are looking for!");
  throw EAssertionException("unreachable");
}
