/*
 * Runs the index and grab subcommands. Each one holds the UNC locator feature and opens a separate
 * control connection to the service's pipe, identified as "ZCTL". index sends a folder path,
 * reports running progress as chatter, and maps the final state to an exit code. grab accepts only
 * a regular local file of at most 256 MiB. It asks the service for the file's bytes, checks the
 * reply's length header, decodes the payload and compares it byte for byte with the file read
 * here.
 */
#include "unccmds.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>

#include "../zvfmsd/unccontrolclient.h"
#include "featureholder.h"
#include "json.h"
#include "output.h"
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
  // The library identity is set first. The app identity is a copy of it with only Id replaced.
  TZVFMSCommandSocketHandshake::SetLibIdent(LibraryIdent());
  TZVFMSIdentInfo app = LibraryIdent();
  std::memcpy(app.Id, u"ZCTL", sizeof app.Id);
  TZVFMSCommandSocketHandshake::SetAppIdent(app);
  // The connection goes to the service's pipe and waits at most 10 s.
  if (aControl.Connect(ServiceEndpoint().fPipeName, std::chrono::seconds(10))) return true;
  std::fprintf(stderr, "zvfontctl: the control connection to the service failed\n");
  return false;
}

// The path as the service names it: UTF-16, folders ending with a separator.
std::u16string WirePath(const std::string& aPath, bool aFolder) {
  std::u16string path = platform::Utf8ToUtf16(aPath);
  // A folder "C:\Fonts" becomes "C:\Fonts\". A trailing "/" or "\" is kept, and an empty path
  // stays empty.
  if (aFolder && !path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path;
}

int Index(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const std::string& folder = aLine.fName;
  // The locator feature stays held until Index returns. Without it the command fails before the
  // control connection is opened.
  Feature<IFontLibUNCLocator> locator(aClient, GUID_UNCLOCATOR);
  if (!locator) return kExitFailed;
  zvfmsd::TUNCControlClient control;
  if (!OpenControl(control)) return kExitNoService;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Progress is chatter (stderr): stdout has the summary alone.
  const auto last = control.Index(WirePath(folder, true), aLine.fRecursive, kQuiet, [&](const auto& aProgress) {
    if (aProgress.fState == zvfmsd::kUNCStateRunning) {
      Chatter("indexing: %u folder(s) listed, %u font(s) found, %.1f s", aProgress.fFolders, aProgress.fFonts,
              elapsed());
    }
  });
  // An empty result means no progress arrived within kQuiet.
  if (!last) {
    std::fprintf(stderr, "zvfontctl: no progress from the service for %lld s\n", static_cast<long long>(kQuiet.count()));
    return kExitNoService;
  }
  if (last->fState == zvfmsd::kUNCStateNoLocator) {
    std::fprintf(stderr, "zvfontctl: the locating connection ended before the index was done\n");
    return kExitNoService;
  }
  if (last->fState == zvfmsd::kUNCStateNotListed) {
    std::fprintf(stderr, "zvfontctl: cannot index %s: no such folder, not a folder, or not readable\n", folder.c_str());
    return kExitFailed;
  }
  // Any state besides done, including ones not named above, is printed by number.
  if (last->fState != zvfmsd::kUNCStateDone) {
    std::fprintf(stderr, "zvfontctl: the service could not index %s (state %u)\n", folder.c_str(), last->fState);
    return kExitFailed;
  }
  const double seconds = elapsed();
  if (aLine.fJson) {
    PrintJson({{"folder", folder}, {"recursive", aLine.fRecursive}, {"folders", last->fFolders},
               {"fonts", last->fFonts}, {"seconds", seconds}});
    return kExitOk;
  }
  std::printf("indexed %s: %u folder(s), %u font(s) in %.2f s\n", folder.c_str(), last->fFolders, last->fFonts, seconds);
  return kExitOk;
}

// The largest file grab compares: it is read whole, here and from the reply.
constexpr uintmax_t kMaxGrabBytes = 256u << 20;

int Grab(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const std::string& file = aLine.fName;
  // Only a regular file of bounded size: a folder has no bytes, and a device
  // (/dev/zero) never ends.
  const std::filesystem::path localPath(platform::Utf8ToUtf16(file));
  std::error_code error;
  // The error_code overloads report failure in error instead of throwing.
  if (!std::filesystem::is_regular_file(localPath, error)) {
    std::fprintf(stderr, "zvfontctl: %s is not a file%s%s\n", file.c_str(), error ? ": " : "",
                 error ? error.message().c_str() : "");
    return kExitFailed;
  }
  const uintmax_t localSize = std::filesystem::file_size(localPath, error);
  if (error || localSize > kMaxGrabBytes) {
    std::fprintf(stderr, "zvfontctl: %s: %s\n", file.c_str(),
                 error ? error.message().c_str() : "larger than the 256 MiB grab compares");
    return kExitFailed;
  }
  Feature<IFontLibUNCLocator> locator(aClient, GUID_UNCLOCATOR);
  if (!locator) return kExitFailed;
  zvfmsd::TUNCControlClient control;
  if (!OpenControl(control)) return kExitNoService;
  const auto start = std::chrono::steady_clock::now();
  const auto reply = control.Grab(WirePath(file, false), kQuiet);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The header takes 8 bytes with the payload length at offset 4, so 9 bytes is the shortest reply
  // that is accepted.
  if (!reply || reply->size() < 9) {
    std::fprintf(stderr, "zvfontctl: %s\n", reply ? "the reply is shorter than its header" : "no answer from the service");
    return kExitNoService;
  }
  std::string fetched;
  try {
    const uint32_t length = LoadLE32(reinterpret_cast<const uint8_t*>(reply->data()) + 4);
    // The length must satisfy length ≤ size − 9, so a 20-byte reply allows at most 11 payload
    // bytes.
    if (length > reply->size() - 9) throw EReadException("the reply is shorter than it says");
    // The payload starts right after the 8-byte header. It holds a cardinal byte count followed by
    // the file's bytes.
    TBinaryDeSerializer tokens(reply->data() + 8, length, false);
    const uint32_t size = tokens.ReadCardinal();
    // Checked before allocating, so a bad count cannot size fetched past the payload.
    if (size > tokens.Remaining()) throw EReadException("the file runs past the reply");
    fetched.assign(size, '\0');
    tokens.Read(fetched.data(), static_cast<int64_t>(size));
  } catch (const EReadException& e) {
    std::fprintf(stderr, "zvfontctl: the reply does not decode: %s\n", e.what());
    return kExitFailed;
  }
  std::ifstream in(localPath, std::ios::binary);
  std::string local;
  // Asking for localSize + 1 bytes means a file that grew since file_size yields an extra byte and
  // fails the comparison.
  local.resize(static_cast<size_t>(localSize) + 1);  // one more: a file that grew is noticed
  in.read(local.data(), static_cast<std::streamsize>(local.size()));
  // A short read always sets eof and fail, so only bad() counts as a read error.
  if (in.bad()) {
    std::fprintf(stderr, "zvfontctl: cannot read %s here to compare\n", file.c_str());
    return kExitFailed;
  }
  // Trims to the bytes actually read, so a file that shrank compares with its new length.
  local.resize(static_cast<size_t>(in.gcount()));
  if (fetched != local) {
    std::fprintf(stderr, "zvfontctl: fetched %zu byte(s), but %s holds %zu: not the same bytes\n", fetched.size(),
                 file.c_str(), local.size());
    return kExitFailed;
  }
  std::printf("grabbed %s: %zu byte(s) in %.3f s, identical\n", file.c_str(), fetched.size(), seconds);
  return kExitOk;
}

}  // namespace

bool IsUNCCommand(const std::string& aWord) { return aWord == "index" || aWord == "grab"; }

int UNCCommand(IZVFMSClient* aClient, const TCommandLine& aLine) {
  // Any word other than "index" runs Grab.
  return aLine.fCommand == "index" ? Index(aClient, aLine) : Grab(aClient, aLine);
}

}  // namespace zvfontctl
