/*
 * Keeps a fixed table of subcommands, each with its usage forms and one example, and prints either
 * the whole table or one entry. The same table answers whether a word names a command. A forms
 * string may hold several lines separated by '\n'. PrintForms splits it and prefixes each line
 * with "zvfontctl", so the table itself never repeats the program name. Find is shared by
 * PrintCommandHelp and IsCommand, so adding a row to the table makes a name both known and
 * documented.
 */
#include "help.h"

#include "fontlibapi/version.h"

#include <cstdio>

namespace zvfontctl {
namespace {

// The forms field may span several lines. The example field must stay a single line because it is
// printed after a fixed prefix.
struct TCommandHelp {
  const char* name;
  const char* forms;    // one form per line, without "zvfontctl "
  const char* example;  // one line, without "zvfontctl "
};

// Keep in step with the dispatch in main.cpp and the command files.
constexpr TCommandHelp kCommands[] = {
    {"status", "status                 whether the service and the proxy are installed, running, connected",
     "status"},
    {"connect", "connect [--hold-ms N]  connect, wait for the service's answer, stay N ms, disconnect",
     "connect --hold-ms 200"},
    {"settings",
     "settings get SECTION [NAME]       print a section, or one value\n"
     "settings set SECTION NAME VALUE   change one value (shipped to the service)\n"
     "settings watch SECTION NAME [--timeout-ms N]   wait until another client changes it",
     "settings set View Columns 6"},
    {"views",
     "views active | all | resource-errors   the fonts of a built-in view\n"
     "views list [SECTION] | named NAME      saved views, or one by name\n"
     "views group ID [--recursive]           the fonts of a group",
     "views active"},
    {"preview", "preview FONT [TEXT [PIXELS]] [--text T] [--size PIXELS] [--width W] [--height H] [-o OUT.png]   "
                "a preview of TEXT in a font (an id or a family); -o writes the picture the service drew",
     "preview \"DejaVu Sans\" --text Hello --size 48 -o hello.png"},
    {"summary", "summary [FONT_ID...] | summary FAMILY | summary --font FONT   counts over fonts, or what one "
                "font's file says (family, style, glyphs, format, version, embedding)", "summary \"DejaVu Sans\""},
    {"groups",
     "groups list | add NAME [PARENT_ID] | delete ID | move ID PARENT_ID",
     "groups add Favourites"},
    {"tags", "tags list | add FONT_ID TAG... | remove FONT_ID TAG...", "tags add 1 serif display"},
    {"libraries", "libraries list | add NAME PATH | remove ID", "libraries list"},
    {"plugins", "plugins list | install ID | uninstall ID | update ID", "plugins list"},
    {"cycle", "cycle   the service's maintenance cycle information", "cycle"},
    {"registry", "registry list | scan   the registry fixer's findings", "registry scan"},
    {"ignored", "ignored list | unignore ID...   fonts the service ignores", "ignored list"},
    {"index",
     "index FOLDER [--recursive]   offer UNC locating and have the service index FOLDER through it;\n"
     "                             prints progress (folders listed, fonts found, elapsed) and a summary",
     "index \\\\server\\fonts\\ --recursive"},
    {"grab", "grab FILE   offer UNC locating, have the service fetch FILE through it, compare byte for byte",
     "grab \\\\server\\fonts\\a.ttf"},
    {"fonts",
     "fonts list   the fonts this session can enumerate, by family (the snapshot the service is sent)\n"
     "fonts watch [--count N] [--timeout-ms N] [--period-ms N]   offer to pass font changes through, print each change\n"
     "fonts load FILE...     load font files for the session through the service's work queue\n"
     "fonts unload FILE...   unload them again",
     "fonts list"},
    {"watch", "watch [--count N] [--timeout-ms N]   print change notifications as they arrive",
     "watch --count 3"},
    {"report", "report [MESSAGE]   write an error report as the library does and print its path",
     "report \"something looked wrong\""},
    {"sysinfo", "sysinfo   the machine as an error report describes it", "sysinfo"},
};

// A linear scan with an exact, case-sensitive match, where the first row with that name wins. An
// unknown or empty name gives nullptr.
const TCommandHelp* Find(const std::string& aCommand) {
  for (const TCommandHelp& c : kCommands) {
    if (aCommand == c.name) return &c;
  }
  return nullptr;
}

// Prints each line in place with "%.*s" and its length, without copying it. For "a\nb" this prints
// two lines. An empty forms string prints nothing.
void PrintForms(const TCommandHelp& aCommand) {
  const char* line = aCommand.forms;
  while (*line != '\0') {
    const char* end = line;
    while (*end != '\0' && *end != '\n') ++end;
    std::printf("  zvfontctl %.*s\n", static_cast<int>(end - line), line);
    // Steps past a '\n' only. At the terminating '\0' the pointer stays put and the loop ends, so
    // a trailing newline adds no empty line.
    line = *end == '\n' ? end + 1 : end;
  }
}

}  // namespace

void PrintHelp() {
  // ZVFONTLIB_LIBRARY_FILE is joined to the neighbouring literals at compile time, so it has to be
  // a string literal.
  std::printf(
      "zvfontctl: a command-line host of zvfontlib (the library is loaded at run time)\n\n"
      "usage: zvfontctl [--lib PATH] COMMAND [ARGUMENTS]\n"
      "       zvfontctl COMMAND --help\n\n"
      "  --lib PATH   the library to load (default: beside zvfontctl, else the installed one,\n"
      "               else " ZVFONTLIB_LIBRARY_FILE " from the system's library path)\n\n"
      "commands:\n");
  // Commands print in table order, each followed by its example.
  for (const TCommandHelp& c : kCommands) {
    PrintForms(c);
    std::printf("      e.g. zvfontctl %s\n", c.example);
  }
  // Only three exit codes are listed here, although other paths of the program return distinct
  // codes such as kExitNoLibrary and kExitTimedOut.
  std::printf("\nExit code 0 on success, 1 when the service or a request failed, 2 for a usage error.\n");
}

// For an unknown name this prints nothing and returns false, which leaves the error message to the
// caller.
bool PrintCommandHelp(const std::string& aCommand) {
  const TCommandHelp* c = Find(aCommand);
  if (c == nullptr) return false;
  std::printf("usage:\n");
  PrintForms(*c);
  std::printf("example:\n  zvfontctl %s\n", c->example);
  return true;
}

// Membership is decided by the help table alone, so a command missing from kCommands counts as
// unknown even if main dispatches it.
bool IsCommand(const std::string& aCommand) { return Find(aCommand) != nullptr; }

}  // namespace zvfontctl
