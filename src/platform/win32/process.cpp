// Running another program and waiting for it, on Windows.
#include <windows.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

namespace platform {

namespace {

// Quotes one argument so that the C runtime's command-line parser (the rules
// of CommandLineToArgvW) gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& aArg) {
  if (!aArg.empty() && aArg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return aArg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : aArg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  quoted.push_back(L'"');
  return quoted;
}

std::wstring Wide(const std::string& aUtf8) {
  const std::u16string text = Utf8ToUtf16(aUtf8);
  return std::wstring(text.begin(), text.end());
}

}  // namespace

std::string CurrentExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Utf16ToUtf8(std::u16string(buffer.begin(), buffer.begin() + n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

int ProcessRun(const std::string& aExecutable, const std::vector<std::string>& aArgs, uint32_t aTimeoutMs) {
  const std::wstring executable = Wide(aExecutable);
  std::wstring commandLine = QuoteArgument(executable);
  for (const std::string& arg : aArgs) commandLine += L" " + QuoteArgument(Wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return kProcessRunFailed;
  }
  CloseHandle(process.hThread);
  int result = kProcessRunFailed;
  if (WaitForSingleObject(process.hProcess, aTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result = kProcessRunTimedOut;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result = static_cast<int>(code);
  }
  CloseHandle(process.hProcess);
  return result;
}

// ---------------------------------------------------------------------------
// Children in the background.

struct ChildProcess {
  HANDLE process = nullptr;
  DWORD id = 0;
};

ChildStartResult ChildStart(const std::string& aExecutable, const std::vector<std::string>& aArgs) {
  ChildStartResult result;
  const std::wstring executable = Wide(aExecutable);
  std::wstring commandLine = QuoteArgument(executable);
  for (const std::string& arg : aArgs) commandLine += L" " + QuoteArgument(Wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Its own process group, so that a Ctrl+Break can be sent to it alone.
  if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &process)) {
    result.error = GetLastError();
    return result;
  }
  CloseHandle(process.hThread);
  result.child = new ChildProcess{process.hProcess, process.dwProcessId};
  return result;
}

uint32_t ChildProcessId(const ChildProcess* aChild) { return aChild != nullptr ? aChild->id : 0; }

bool ChildRequestStop(ChildProcess* aChild) {
  if (aChild == nullptr || WaitForSingleObject(aChild->process, 0) == WAIT_OBJECT_0) return false;
  if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, aChild->id)) return true;
  // No console to carry the request (a program without one, a service):
  // the child is ended at once instead.
  return TerminateProcess(aChild->process, 1) != FALSE;
}

int ChildWait(ChildProcess* aChild, uint32_t aTimeoutMs) {
  if (aChild == nullptr) return kProcessRunFailed;
  if (WaitForSingleObject(aChild->process, aTimeoutMs) != WAIT_OBJECT_0) return kProcessRunTimedOut;
  DWORD code = 0;
  return GetExitCodeProcess(aChild->process, &code) ? static_cast<int>(code) : kProcessRunFailed;
}

void ChildClose(ChildProcess* aChild) {
  if (aChild == nullptr) return;
  if (WaitForSingleObject(aChild->process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(aChild->process, 1);
    WaitForSingleObject(aChild->process, INFINITE);
  }
  CloseHandle(aChild->process);
  delete aChild;
}

// ---------------------------------------------------------------------------
// The environment: the process's block (what children inherit) and the C
// runtime's copy (what getenv reads).

bool EnvironmentSet(const std::string& aName, const std::string& aValue) {
  if (aName.empty() || aName.find('=') != std::string::npos) return false;
  const std::wstring name = Wide(aName);
  const std::wstring value = Wide(aValue);
  if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) return false;
  return _wputenv((name + L"=" + value).c_str()) == 0;
}

bool EnvironmentGet(const std::string& aName, std::string& aValue) {
  if (aName.empty()) return false;
  const std::wstring name = Wide(aName);
  std::wstring buffer(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      aValue.clear();  // set, but empty
      return true;
    }
    if (n < buffer.size()) {
      aValue = Utf16ToUtf8(std::u16string(buffer.begin(), buffer.begin() + n));
      return true;
    }
    if (n > 32768) return false;  // larger than any variable can be
    buffer.resize(n);
  }
}

// ---------------------------------------------------------------------------
// Termination requests.

namespace {

HANDLE gTerminationEvent = nullptr;  // set once by TerminationRequestEvent, before the handler is installed

BOOL WINAPI OnConsoleControl(DWORD aControl) {
  switch (aControl) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      SetEvent(gTerminationEvent);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Handle TerminationRequestEvent() {
  static const Handle sEvent = [] {
    gTerminationEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gTerminationEvent != nullptr) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return static_cast<Handle>(gTerminationEvent);
  }();
  return sEvent;
}

void ProcessTerminate(uint32_t aExitCode) {
  TerminateProcess(GetCurrentProcess(), aExitCode);
  // Not reached: terminating the own process does not return.
  for (;;) Sleep(INFINITE);
}

}  // namespace platform
