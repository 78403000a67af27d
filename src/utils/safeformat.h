// SafeFormat: printf-style formatting with typed arguments that never throws.
//
// The format language is the classic one of this code base: %[index:][-][width][.prec]type
// with types d (signed), u (unsigned), x (upper-case hex), e f g n m (floating
// point), p (pointer), s (text) and %% for a percent sign. An argument of the
// wrong type, or a missing one, is a conversion error; SafeFormat turns any
// error into a descriptive text instead of raising.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class TFormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kFloat, kText, kPointer };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  TFormatArg(T aValue) : fKind(Kind::kSigned), fSigned(aValue) {}  // NOLINT(runtime/explicit)
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TFormatArg(T aValue) : fKind(Kind::kUnsigned), fUnsigned(aValue) {}  // NOLINT
  TFormatArg(bool aValue) : fKind(Kind::kSigned), fSigned(aValue ? 1 : 0) {}  // NOLINT
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  TFormatArg(T aValue) : TFormatArg(static_cast<std::underlying_type_t<T>>(aValue)) {}  // NOLINT
  TFormatArg(double aValue) : fKind(Kind::kFloat), fFloat(aValue) {}  // NOLINT
  TFormatArg(long double aValue) : fKind(Kind::kFloat), fFloat(static_cast<double>(aValue)) {}  // NOLINT
  TFormatArg(const char* aValue) : fKind(Kind::kText), fText(aValue ? aValue : "") {}  // NOLINT
  TFormatArg(const std::string& aValue) : fKind(Kind::kText), fText(aValue) {}  // NOLINT
  TFormatArg(std::string_view aValue) : fKind(Kind::kText), fText(aValue) {}  // NOLINT
  TFormatArg(const std::u16string& aValue);  // NOLINT: converted to UTF-8
  TFormatArg(const void* aValue) : fKind(Kind::kPointer), fPointer(aValue) {}  // NOLINT

  // Arguments live only inside one SafeFormat call (they may point into it).
  TFormatArg(const TFormatArg&) = delete;
  TFormatArg& operator=(const TFormatArg&) = delete;

  Kind kind() const { return fKind; }
  int64_t AsSigned() const { return fSigned; }
  uint64_t AsUnsigned() const { return fUnsigned; }
  double AsFloat() const { return fFloat; }
  std::string_view AsText() const { return fText; }
  const void* AsPointer() const { return fPointer; }

 private:
  Kind fKind;
  union {
    int64_t fSigned;
    uint64_t fUnsigned;
    double fFloat;
    const void* fPointer;
  };
  std::string_view fText;
  std::string fOwnedText;  // for converted UTF-16 arguments
};

// Formats; on a conversion error returns "Format raised an EConvertError
// exception for <format> Message: <error>", on any other error the same with
// "an Exception". Never throws.
std::string SafeFormatArgs(std::string_view aFormat, const TFormatArg* aArgs, size_t aCount) noexcept;

// Formats; a bad format or argument raises EConvertError.
std::string FormatArgs(std::string_view aFormat, const TFormatArg* aArgs, size_t aCount);

template <class... Args>
std::string SafeFormat(std::string_view aFormat, const Args&... aArgs) noexcept {
  if constexpr (sizeof...(Args) == 0) {
    return SafeFormatArgs(aFormat, nullptr, 0);
  } else {
    const TFormatArg args[] = {TFormatArg(aArgs)...};
    return SafeFormatArgs(aFormat, args, sizeof...(Args));
  }
}
