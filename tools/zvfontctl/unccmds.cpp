#include "unccmds.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "../zvfmsd/unccontrolclient.h"
#include "featureholder.h"
#include "fontlib/client.h"
#include "fontlibapi/unclocator.h"
#include "platform/platform.h"
#include "utils/serialization.h"
#include "zvfmsapi/commands/handshake.h"

namespace zvfontctl {

namespace {

constexpr std::chrono::seconds kQuiet{30};  // no progress for this long: give up

// The control connection identifies itself as this program, with the
// library's identity (this program's own copy of the core sets it up).
bool OpenControl(zvfmsd::TUNCControlClient& aControl) {
  TZVFMSCommandSocketHandshake::SetLibIdent(LibraryIdent());
  TZVFMSIdentInfo app = LibraryIdent();
  std::memcpy(app.Id, u"ZCTL", sizeof app.Id);
  TZVFMSCommandSocketHandshake::SetAppIdent(app);
  if (aControl.Connect(ServiceEndpoint().fPipeName, std::chrono::seconds(10))) return true;
  std::fprintf(stderr, "zvfontctl: the control connection to the service failed\n");
  return false;
}

// The path as the service names it: UTF-16, folders ending with a separator.
std::u16string WirePath(const std::string& aPath, bool aFolder) {
  std::u16string path = platform::Utf8ToUtf16(aPath);
  if (aFolder && !path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path;
}

int Index(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() < 2 || aArgs.size() > 3 || (aArgs.size() == 3 && aArgs[2] != "--recursive")) {
    std::fprintf(stderr, "zvfontctl: index FOLDER [--recursive]\n");
    return 2;
  }
  const bool recursive = aArgs.size() == 3;
  Feature<IFontLibUNCLocator> locator(aClient, GUID_UNCLOCATOR);
  if (!locator) return 1;
  zvfmsd::TUNCControlClient control;
  if (!OpenControl(control)) return 1;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto last = control.Index(WirePath(aArgs[1], true), recursive, kQuiet, [&](const auto& aProgress) {
    if (aProgress.fState == zvfmsd::kUNCStateRunning) {
      std::printf("indexing: %u folder(s) listed, %u font(s) found, %.1f s\n", aProgress.fFolders, aProgress.fFonts,
                  elapsed());
      std::fflush(stdout);
    }
  });
  if (!last) {
    std::fprintf(stderr, "zvfontctl: no progress from the service for %lld s\n", static_cast<long long>(kQuiet.count()));
    return 1;
  }
  if (last->fState == zvfmsd::kUNCStateNoLocator) {
    std::fprintf(stderr, "zvfontctl: the locating connection ended before the index was done\n");
    return 1;
  }
  if (last->fState == zvfmsd::kUNCStateNotListed) {
    std::fprintf(stderr, "zvfontctl: cannot index %s: no such folder, not a folder, or not readable\n",
                 aArgs[1].c_str());
    return 1;
  }
  std::printf("indexed %s: %u folder(s), %u font(s) in %.2f s\n", aArgs[1].c_str(), last->fFolders, last->fFonts,
              elapsed());
  return 0;
}

int Grab(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 2) {
    std::fprintf(stderr, "zvfontctl: grab FILE\n");
    return 2;
  }
  Feature<IFontLibUNCLocator> locator(aClient, GUID_UNCLOCATOR);
  if (!locator) return 1;
  zvfmsd::TUNCControlClient control;
  if (!OpenControl(control)) return 1;
  const auto start = std::chrono::steady_clock::now();
  const auto reply = control.Grab(WirePath(aArgs[1], false), kQuiet);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!reply || reply->size() < 9) {
    std::fprintf(stderr, "zvfontctl: %s\n", reply ? "the reply is shorter than its header" : "no answer from the service");
    return 1;
  }
  std::string fetched;
  try {
    const uint32_t length = LoadLE32(reinterpret_cast<const uint8_t*>(reply->data()) + 4);
    if (length > reply->size() - 9) throw EReadException("the reply is shorter than it says");
    TBinaryDeSerializer tokens(reply->data() + 8, length, false);
    const uint32_t size = tokens.ReadCardinal();
    if (size > tokens.Remaining()) throw EReadException("the file runs past the reply");
    fetched.assign(size, '\0');
    tokens.Read(fetched.data(), static_cast<int64_t>(size));
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the reply does not decode: %s\n", e.what());
    return 1;
  }
  std::ifstream in(std::filesystem::path(platform::Utf8ToUtf16(aArgs[1])), std::ios::binary);
  const std::string local(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "zvfontctl: cannot read %s here to compare\n", aArgs[1].c_str());
    return 1;
  }
  if (fetched != local) {
    std::fprintf(stderr, "zvfontctl: fetched %zu byte(s), but %s holds %zu: not the same bytes\n", fetched.size(),
                 aArgs[1].c_str(), local.size());
    return 1;
  }
  std::printf("grabbed %s: %zu byte(s) in %.3f s, identical\n", aArgs[1].c_str(), fetched.size(), seconds);
  return 0;
}

}  // namespace

bool IsUNCCommand(const std::string& aWord) { return aWord == "index" || aWord == "grab"; }

int UNCCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  return aArgs[0] == "index" ? Index(aClient, aArgs) : Grab(aClient, aArgs);
}

}  // namespace zvfontctl
