/*
 * Parses zvfontctl's command line with CLI11 into a TCommandLine. Define registers each command
 * and its actions, binds their options straight to the line's fields, and attaches callbacks that
 * record which command and action were chosen. ParseCommandLine returns a TParseResult. Help and
 * version requests, and parse errors, set fDone together with the text to print; errors also carry
 * kExitUsage and the usage of the deepest subcommand the parse reached. Otherwise the filled line
 * is left for the caller to run, and NeedsLibrary tells whether that command must load the library
 * first.
 */
#include "cmdline.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>

#include "fontlibapi/version.h"
#include "zvfversion.h"

namespace zvfontctl {

namespace {

// This is the upper bound, 3,600,000 ms, for --hold-ms, --timeout-ms and --period-ms.
constexpr uint32_t kMaxWaitMs = 3600000;  // an hour: longer is a mistake on the command line

const char* const kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the request failed (the service refused it, a file could not be read or written)\n"
    "  2  the command line is wrong (the word and the command's usage are shown)\n"
    "  3  no service to talk to (not installed, not running, refused the handshake, stopped or\n"
    "     dropped the connection, or did not answer within 10 s)\n"
    "  4  the library could not be loaded, or lacks an export\n"
    "  5  a watch saw nothing within its time (watch, fonts watch, settings watch)\n"
    "A failure is one line on stderr that says what failed. Results go to stdout, alone;\n"
    "--verbose adds the connection's steps on stderr; --json prints one JSON document.";

// Adds the options that make the parsed subcommand the command (and its
// action, for the second level).
CLI::App* Command(CLI::App& aParent, const std::string& aName, const std::string& aWhat, TCommandLine& aLine,
                  const std::string& aExample) {
  CLI::App* sub = aParent.add_subcommand(aName, aWhat);
  if (!aExample.empty()) sub->footer("Example: zvfontctl " + aExample);
  // The level is told apart by the parent. A subcommand of the root app sets fCommand, and one
  // under a command sets fAction, so "groups add" gives fCommand "groups" and fAction "add". The
  // lambda holds aLine and aParent by reference, so both must outlive the parse.
  sub->parse_complete_callback([&aLine, sub, &aParent] {
    if (aParent.get_parent() == nullptr) {
      aLine.fCommand = sub->get_name();
    } else {
      aLine.fAction = sub->get_name();
    }
  });
  return sub;
}

CLI::App* Action(CLI::App& aCommand, const std::string& aName, const std::string& aWhat, TCommandLine& aLine) {
  // An action is a command with no example footer.
  return Command(aCommand, aName, aWhat, aLine, "");
}

void AddWaitOptions(CLI::App* aCommand, TCommandLine& aLine, bool aCount, bool aPeriod) {
  // --count accepts 1 to 1,000,000. --timeout-ms is added for every caller, and --period-ms only
  // where it is asked for (fonts watch).
  if (aCount) aCommand->add_option("--count", aLine.fCount, "changes to wait for")->check(CLI::Range(1u, 1000000u));
  aCommand->add_option("--timeout-ms", aLine.fTimeoutMs, "how long to wait")->check(CLI::Range(1u, kMaxWaitMs));
  if (aPeriod) {
    aCommand->add_option("--period-ms", aLine.fPeriodMs, "how often to look at the session's fonts")
        ->check(CLI::Range(1u, kMaxWaitMs));
  }
}

// A word that is a whole decimal number within uint32_t.
bool IsNumber(const std::string& aText) {
  // The limit of ten digits keeps std::stoull from overflowing before the range check.
  // "4294967295" passes, while "4294967296", "12345678901", "" and "-1" fail.
  return !aText.empty() && aText.size() <= 10 && aText.find_first_not_of("0123456789") == std::string::npos &&
         std::stoull(aText) <= UINT32_MAX;
}

void Define(CLI::App& app, TCommandLine& line) {
  Command(app, "status", "whether the service and the proxy are installed, running, connected", line, "status");

  CLI::App* connect = Command(app, "connect", "connect, wait for the service's answer, stay N ms, disconnect", line,
                              "connect --hold-ms 200");
  connect->add_option("--hold-ms", line.fHoldMs, "how long to stay connected")->check(CLI::Range(0u, kMaxWaitMs));

  CLI::App* settings = Command(app, "settings", "the user's settings, as the service keeps them", line,
                               "settings set View Columns 6");
  CLI::App* get = Action(*settings, "get", "whether SECTION exists, or the value of SECTION NAME", line);
  // One word asks whether a section exists; two ask for a value. Both go into fTexts.
  get->add_option("SECTION NAME", line.fTexts, "a section, and a name in it")->required()->expected(1, 2);
  CLI::App* set = Action(*settings, "set", "change one value (shipped to the service)", line);
  set->add_option("SECTION NAME VALUE", line.fTexts, "where, and the new value")->required()->expected(3);
  CLI::App* swatch = Action(*settings, "watch", "wait until another client changes SECTION NAME", line);
  swatch->add_option("SECTION NAME", line.fTexts, "the value to watch")->required()->expected(2);
  AddWaitOptions(swatch, line, false, false);

  CLI::App* views = Command(app, "views", "the fonts of a view, or the saved views", line, "views active");
  Action(*views, "active", "the active fonts", line);
  Action(*views, "all", "every font the service knows", line);
  Action(*views, "resource-errors", "the fonts with resource errors", line);
  Action(*views, "list", "the saved views of a section", line)
      ->add_option("SECTION", line.fSection, "the section (0-255)")
      ->check(CLI::Range(0u, 255u));
  Action(*views, "named", "a saved view by name", line)
      ->add_option("NAME", line.fName, "the view's name")
      ->required();
  CLI::App* vgroup = Action(*views, "group", "the fonts of a group", line);
  vgroup->add_option("ID", line.fId, "the group")->required();
  vgroup->add_flag("--recursive", line.fRecursive, "with its subgroups' fonts");

  CLI::App* preview = Command(app, "preview",
                              "a preview of TEXT in a font; -o writes the picture the service drew", line,
                              "preview \"DejaVu Sans\" --text Hello --size 48 -o hello.png");
  // FONT, TEXT and PIXELS are positional, and --text and --size write the same fields as TEXT and
  // PIXELS, so either form fills the line.
  preview->add_option("FONT", line.fName, "a font id, a family (its regular face) or \"Family Style\"")->required();
  preview->add_option("TEXT", line.fText, "the text to draw");
  preview->add_option("PIXELS", line.fPixelSize, "the size in pixels")->check(CLI::Range(1u, 4096u));
  preview->add_option("--text", line.fText, "the text to draw");
  preview->add_option("--size", line.fPixelSize, "the size in pixels")->check(CLI::Range(1u, 4096u));
  preview->add_option("--width", line.fWidth, "the picture's width (0: what the text needs)")->check(CLI::Range(0u, 16384u));
  preview->add_option("--height", line.fHeight, "the picture's height (0: what the text needs)")
      ->check(CLI::Range(0u, 16384u));
  preview->add_option("-o", line.fOutput, "write the PNG picture to this file");

  CLI::App* summary = Command(app, "summary",
                              "counts over fonts (all when none are named), or what one font's file says "
                              "(family, style, glyphs, format, version, embedding)",
                              line, "summary \"DejaVu Sans\"");
  // The words' meaning depends on all of them: the callback sorts them out.
  // Kept by the option's reference and the callback, which the command owns.
  auto summaryWords = std::make_shared<std::vector<std::string>>();
  summary->add_option("FONT", *summaryWords, "font ids (counts), or one family (its file)");
  CLI::Option* fontFile =
      summary->add_option("--font", line.fName, "a font id, a family or a catalogued font file: what its file says");
  // Runs once summary's words are parsed. --font takes no positional words. Words that are all
  // numbers become ids for counts, and no words count as all numbers, giving counts over every
  // font. A single other word names a font's file. For example, "summary 3 5" gives ids 3 and 5,
  // "summary Arial" gives the file of Arial, and "summary Arial Bold" is refused.
  summary->callback([&line, summaryWords, fontFile] {
    const std::vector<std::string>* words = summaryWords.get();
    if (fontFile->count() > 0) {
      if (!words->empty()) throw CLI::ValidationError("FONT", "summary --font takes no other fonts");
      line.fFontFile = true;
      return;
    }
    bool allNumbers = true;
    for (const std::string& word : *words) allNumbers = allNumbers && IsNumber(word);
    if (allNumbers) {
      for (const std::string& word : *words) line.fIds.push_back(static_cast<uint32_t>(std::stoull(word)));
    } else if (words->size() == 1) {
      line.fFontFile = true;
      line.fName = words->front();
    } else {
      throw CLI::ValidationError("FONT", "either font ids or one family, not " + std::to_string(words->size()) + " words");
    }
  });

  CLI::App* groups = Command(app, "groups", "the user's font groups", line, "groups add Favourites");
  Action(*groups, "list", "every group with its fonts", line);
  CLI::App* gadd = Action(*groups, "add", "a new group (under PARENT_ID)", line);
  gadd->add_option("NAME", line.fName, "its name")->required();
  gadd->add_option("PARENT_ID", line.fParentId, "the group it goes under (0: top level)");
  Action(*groups, "delete", "a group (its subgroups move up)", line)->add_option("ID", line.fId, "the group")->required();
  CLI::App* gmove = Action(*groups, "move", "a group under another (0: top level)", line);
  gmove->add_option("ID", line.fId, "the group")->required();
  gmove->add_option("PARENT_ID", line.fParentId, "its new parent")->required();

  CLI::App* tags = Command(app, "tags", "tags on fonts", line, "tags add 1 serif display");
  Action(*tags, "list", "every tag and how many fonts carry it", line);
  // add and remove fill the same fields; only fAction tells them apart.
  for (const char* change : {"add", "remove"}) {
    CLI::App* tchange = Action(*tags, change, std::string(change) + " tags on a font", line);
    tchange->add_option("FONT_ID", line.fFontId, "the font")->required();
    tchange->add_option("TAG", line.fTexts, "the tags")->required();
  }

  CLI::App* libraries = Command(app, "libraries", "the folders the service indexes", line, "libraries list");
  Action(*libraries, "list", "every library", line);
  CLI::App* ladd = Action(*libraries, "add", "a folder as a new library", line);
  ladd->add_option("NAME", line.fName, "its name")->required();
  ladd->add_option("PATH", line.fPath, "its folder")->required();
  Action(*libraries, "remove", "a library", line)->add_option("ID", line.fId, "the library")->required();

  CLI::App* plugins = Command(app, "plugins", "the service's plug-ins", line, "plugins list");
  Action(*plugins, "list", "every plug-in", line);
  for (const char* change : {"install", "uninstall", "update"}) {
    Action(*plugins, change, std::string(change) + " a plug-in", line)
        ->add_option("ID", line.fId, "the plug-in")
        ->required();
  }

  Command(app, "cycle", "the service's maintenance cycle information", line, "cycle");

  CLI::App* registry = Command(app, "registry", "the registry fixer's findings", line, "registry scan");
  Action(*registry, "list", "the registry problems found", line);
  Action(*registry, "scan", "scan again and list them", line);

  CLI::App* ignored = Command(app, "ignored", "fonts the service ignores", line, "ignored list");
  Action(*ignored, "list", "every ignored font", line);
  Action(*ignored, "unignore", "take ignored fonts back", line)->add_option("ID", line.fIds, "the fonts")->required();

  CLI::App* watch = Command(app, "watch", "print change notifications as they arrive", line, "watch --count 3");
  AddWaitOptions(watch, line, true, false);

  CLI::App* fonts = Command(app, "fonts", "the session's fonts", line, "fonts list");
  Action(*fonts, "list", "the fonts this session can enumerate, by family (the snapshot the service is sent)", line);
  // fonts watch is the one caller with both --count and --period-ms.
  AddWaitOptions(Action(*fonts, "watch", "offer to pass font changes through, print each change", line), line, true,
                 true);
  Action(*fonts, "load", "load font files for the session through the service's work queue", line)
      ->add_option("FILE", line.fTexts, "the font files")
      ->required();
  Action(*fonts, "unload", "unload font files loaded before", line)
      ->add_option("FILE", line.fTexts, "the font files")
      ->required();

  CLI::App* index = Command(app, "index",
                            "offer UNC locating and have the service index FOLDER through it (progress on "
                            "stderr, the summary on stdout)",
                            line, "index \\\\server\\fonts\\ --recursive");
  index->add_option("FOLDER", line.fName, "the folder")->required();
  index->add_flag("--recursive", line.fRecursive, "with its subfolders");

  Command(app, "grab", "offer UNC locating, have the service fetch FILE through it, compare byte for byte", line,
          "grab \\\\server\\fonts\\a.ttf")
      ->add_option("FILE", line.fName, "the file")
      ->required();

  Command(app, "report", "write an error report as the library does and print its path", line,
          "report \"something looked wrong\"")
      ->add_option("MESSAGE", line.fName, "the report's message");

  Command(app, "sysinfo", "the machine as an error report describes it", line, "sysinfo");
}

// The subcommand the parse reached last (the one whose usage to show).
const CLI::App* Deepest(const CLI::App& aApp) {
  const CLI::App* at = &aApp;
  // Follows the first chosen subcommand at each level and stops at the first level with none
  // chosen, which may be the root app itself.
  for (;;) {
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) return at;
    at = chosen.front();
  }
}

std::string CommandPath(const CLI::App* aApp) {
  std::string path;
  // Walks up to the root without including the root's own name, so "add" under "groups" gives
  // "groups add".
  for (const CLI::App* at = aApp; at != nullptr && at->get_parent() != nullptr; at = at->get_parent()) {
    path = at->get_name() + (path.empty() ? "" : " " + path);
  }
  return path;
}

// The words a command wants next, for "groups" alone.
std::string ActionNames(const CLI::App* aApp) {
  std::string names;
  // The predicate accepts every subcommand, chosen or not, so for groups this is "list, add,
  // delete or move".
  const auto subs = aApp->get_subcommands([](const CLI::App*) { return true; });
  for (size_t i = 0; i < subs.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i]->get_name();
  }
  return names;
}

// The help of aApp, its usage line naming the whole command
// ("Usage: zvfontctl groups add ...", not "Usage: add ...").
std::string HelpOf(const CLI::App* aApp) {
  std::string text = aApp->help();
  // The root app's help already names zvfontctl and is left as it is.
  if (aApp->get_parent() == nullptr) return text;
  const std::string plain = "Usage: " + aApp->get_name();
  const size_t at = text.find(plain);
  // Only the first occurrence is rewritten, which is the usage line at the top of the help.
  if (at != std::string::npos) text.replace(at, plain.size(), "Usage: zvfontctl " + CommandPath(aApp));
  return text;
}

}  // namespace

TParseResult ParseCommandLine(int argc, const char* const* argv, TCommandLine& aLine) {
  TParseResult result;
  CLI::App app("zvfontctl: a command-line host of zvfontlib (the library is loaded at run time)", "zvfontctl");
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("zvfontctl ") + ZVF_VERSION_TEXT);
  app.add_option("--lib", aLine.fLibPath, "the library to load (default: beside zvfontctl, else the installed one, else " ZVFONTLIB_LIBRARY_FILE " from the system's library path)");
  app.add_flag("-v,--verbose", aLine.fVerbose, "the connection's steps on stderr");
  app.add_flag("--json", aLine.fJson, "one JSON document on stdout (listing and describing commands)");
  // One command is required. The loop below makes each command that has actions require one as
  // well, so "groups" alone fails to parse.
  app.require_subcommand(1);
  // Options not known to a subcommand are passed up to its parents, which lets --json, --verbose
  // and --lib follow the command's words.
  app.fallthrough();  // the options above also after the command's words
  app.get_formatter()->column_width(34);
  Define(app, aLine);
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!command->get_subcommands([](const CLI::App*) { return true; }).empty()) command->require_subcommand(1);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.fDone = result.fToStdout = true;
    result.fText = HelpOf(Deepest(app));
    return result;
  } catch (const CLI::CallForAllHelp&) {
    result.fDone = result.fToStdout = true;
    result.fText = app.help("", CLI::AppFormatMode::All);
    return result;
  } catch (const CLI::CallForVersion&) {
    result.fDone = result.fToStdout = true;
    result.fText = app.version() + "\n";
    return result;
  } catch (const CLI::ParseError& e) {
    // The usage shown is that of the deepest subcommand the parse reached, not always the whole
    // program's.
    const CLI::App* at = Deepest(app);
    std::string what = e.what();
    if (at == &app) {
      // The first word that is not an option: the command that is not one.
      for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--lib") {
          ++i;
        } else if (!word.empty() && word[0] != '-') {
          what = "unknown command \"" + word + "\"";
          break;
        }
      }
    }
    // Applies only if the message was not already replaced. A missing subcommand is reworded: at
    // the top it reads "no command given", and under groups it reads "groups wants list, add,
    // delete or move".
    if (what == e.what() && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && at->get_require_subcommand_min() > 0 &&
               at->get_subcommands().empty()) {
      what = at == &app ? "no command given" : CommandPath(at) + " wants " + ActionNames(at);
    }
    result.fDone = true;
    result.fExitCode = kExitUsage;
    // A top-level failure points to --help instead of printing the whole help.
    result.fText = "zvfontctl: " + what + "\n" + (at == &app ? "(zvfontctl --help lists the commands)\n" : HelpOf(at));
    return result;
  }
  // A report with no message gets a default one, so fName is never empty for report.
  if (aLine.fCommand == "report" && aLine.fName.empty()) aLine.fName = "zvfontctl report";
  return result;
}

bool NeedsLibrary(const TCommandLine& aLine) {
  // report, sysinfo and fonts list are the only commands that run without loading the library.
  return aLine.fCommand != "report" && aLine.fCommand != "sysinfo" &&
         !(aLine.fCommand == "fonts" && aLine.fAction == "list");
}

}  // namespace zvfontctl
