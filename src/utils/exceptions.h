// The roots of the library: the exception hierarchy and TObjectEx.
//
// Class-level services (log tag, exception class, class name) are per-class
// static traits. A class declares them with ZVF_OBJECT at the top of its body;
// name lookup then finds the most derived class's RaiseError, ExceptionClass
// and LogTag, the way a class-level virtual call would.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "debug/trace.h"
#include "utils/safeformat.h"

// ---------------------------------------------------------------------------
// Exceptions. `Exception` is the general exception class; every family derives
// from it and reports its own class name (used in error reports).
class Exception : public std::exception {
 public:
  explicit Exception(std::string aMessage) : fMessage(std::move(aMessage)) {}
  const char* what() const noexcept override { return fMessage.c_str(); }
  const std::string& Message() const noexcept { return fMessage; }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string fMessage;
};

#define ZVF_DECLARE_EXCEPTION(Name, Base)                                      \
  class Name : public Base {                                                   \
   public:                                                                     \
    using Base::Base;                                                          \
    const char* ClassName() const noexcept override { return #Name; }          \
  }

ZVF_DECLARE_EXCEPTION(EAssertionException, Exception);
ZVF_DECLARE_EXCEPTION(EConvertError, Exception);
ZVF_DECLARE_EXCEPTION(EArgumentOutOfRangeException, Exception);

// The class name of any exception, for reports: ours name themselves.
const char* ExceptionClassName(const std::exception& aException) noexcept;

// ---------------------------------------------------------------------------
// The logging operations of a class, under its log tag name. They send nothing
// anywhere unless the opt-in trace is on (debug/trace.h): then the line goes
// to the trace file; otherwise a call is one relaxed load and formats nothing.
// One argument is a text; more are a SafeFormat format and its arguments.
#define ZVF_LOGGING_ENTRY_POINTS_TAGGED(TagLiteral)                                                      \
  template <class Text, class... Args> static void LogNotice(const Text& aText, const Args&... aArgs) noexcept {   \
    ::trace::Log(::trace::TTraceKind::tkNotice, TagLiteral, aText, aArgs...);                            \
  }                                                                                                      \
  template <class Text, class... Args> static void LogInfo(const Text& aText, const Args&... aArgs) noexcept {     \
    ::trace::Log(::trace::TTraceKind::tkInfo, TagLiteral, aText, aArgs...);                              \
  }                                                                                                      \
  template <class Text, class... Args> static void LogError(const Text& aText, const Args&... aArgs) noexcept {    \
    ::trace::Log(::trace::TTraceKind::tkError, TagLiteral, aText, aArgs...);                             \
  }                                                                                                      \
  template <class Text, class... Args> static void LogFatal(const Text& aText, const Args&... aArgs) noexcept {    \
    ::trace::Log(::trace::TTraceKind::tkFatal, TagLiteral, aText, aArgs...);                             \
  }                                                                                                      \
  template <class Text, class... Args> static void LogWarning(const Text& aText, const Args&... aArgs) noexcept {  \
    ::trace::Log(::trace::TTraceKind::tkWarning, TagLiteral, aText, aArgs...);                           \
  }                                                                                                      \
  template <class Text, class... Args> static void LogCommand(const Text& aText, const Args&... aArgs) noexcept {  \
    ::trace::Log(::trace::TTraceKind::tkCommand, TagLiteral, aText, aArgs...);                           \
  }                                                                                                      \
  template <class Text, class... Args> static void LogInfoFmt(const Text& aText, const Args&... aArgs) noexcept {  \
    ::trace::Log(::trace::TTraceKind::tkInfo, TagLiteral, aText, aArgs...);                              \
  }                                                                                                      \
  template <class Text, class... Args> static void LogWarningFmt(const Text& aText, const Args&... aArgs) noexcept { \
    ::trace::Log(::trace::TTraceKind::tkWarning, TagLiteral, aText, aArgs...);                           \
  }

// Class-level traits; put at the top of a class body. Leaves access public.
#define ZVF_OBJECT(ClassLiteral, ExceptionType)                                          \
 public:                                                                                 \
  using ExceptionClass = ExceptionType;                                                  \
  [[maybe_unused]] static constexpr const char* kClassName = ClassLiteral;                                \
  const char* ClassName() const noexcept override { return ClassLiteral; }               \
  [[noreturn]] static void RaiseError(const std::string& aMessage) { throw ExceptionType(aMessage); } \
  template <class... Args>                                                               \
  [[noreturn]] static void RaiseError(std::string_view aFormat, const Args&... aArgs) {  \
    throw ExceptionType(SafeFormat(aFormat, aArgs...));                                  \
  }

// A class with its own log tag name; one cached tag per class (0 = not yet
// registered). RegLogTag gives 0 in this library, so the cache stays 0. The
// class's logging operations write under this name.
#define ZVF_LOG_TAG(TagLiteral)                                                          \
 public:                                                                                 \
  ZVF_LOGGING_ENTRY_POINTS_TAGGED(TagLiteral)                                            \
  [[maybe_unused]] static constexpr const char* kLogTagName = TagLiteral;                                 \
  static uint32_t GetLogTag() noexcept {                                                 \
    static std::atomic<uint32_t> sTag{0};                                                \
    uint32_t tag = sTag.load(std::memory_order_relaxed);                                 \
    if (tag == 0) {                                                                      \
      tag = RegLogTag(TagLiteral);                                                       \
      sTag.store(tag, std::memory_order_relaxed);                                        \
    }                                                                                    \
    return tag;                                                                          \
  }

// ---------------------------------------------------------------------------
class TObjectEx {
 public:
  using ExceptionClass = Exception;
  static constexpr const char* kClassName = "TObjectEx";

  TObjectEx() = default;
  virtual ~TObjectEx() = default;
  TObjectEx(const TObjectEx&) = delete;
  TObjectEx& operator=(const TObjectEx&) = delete;

  virtual const char* ClassName() const noexcept { return kClassName; }

  static uint32_t RegLogTag(std::string_view /*aName*/) noexcept { return 0; }
  ZVF_LOG_TAG("Default")

  // Returns aCondition; false raises EAssertionException with the message.
  // A literal message costs nothing unless the check fails (checks sit on
  // every read and write of a pipe).
  static bool Assert(bool aCondition, const char* aMessage) {
    if (!aCondition) throw EAssertionException(aMessage);
    return true;
  }
  static bool Assert(bool aCondition, const std::string& aMessage) {
    if (!aCondition) throw EAssertionException(aMessage);
    return true;
  }
  template <class... Args>
  static bool Assert(bool aCondition, std::string_view aFormat, const Args&... aArgs) {
    if (!aCondition) throw EAssertionException(SafeFormat(aFormat, aArgs...));
    return true;
  }

  [[noreturn]] static void RaiseError(const std::string& aMessage) { throw Exception(aMessage); }
  template <class... Args>
  [[noreturn]] static void RaiseError(std::string_view aFormat, const Args&... aArgs) {
    throw Exception(SafeFormat(aFormat, aArgs...));
  }

  // "<ClassName>.<message>", logged as an error, raised as E.
  template <class E>
  [[noreturn]] void RaiseClassError(const std::string& aMessage) const {
    const std::string text = std::string(ClassName()) + "." + aMessage;
    LogError(text);
    throw E(text);
  }

  // Object identity is not value equality: comparing or printing an object
  // this way is a programming error and always raises.
  [[noreturn]] bool Equals(const TObjectEx& aOther) const;
  [[noreturn]] std::string ToString() const;

  // Kept callable and cheap: accepts every instance.
  void CheckValidInstance() const noexcept {}
};
