// Previews drawn by the stand-in service, against FreeType drawing the same
// line directly, in the same run:
//
// 1. One preview: a 48-pixel sample line of DejaVu Sans asked for through
//    the library, answered by zvfmsd (file read, FreeType, PNG, the answer's
//    way back), in ms; the baseline draws the same line with FreeType into a
//    buffer from a face opened once.
// 2. 100 previews asked for at once through one connection, previews per
//    second; the baseline draws the line 100 times the same way.
// 3. The PNG writer of the Windows builds (stored deflate blocks) against
//    libpng at its fast setting (zlib level 1, no filter) and at its default,
//    on the same drawn line: time and size of the file.
//
// zvfmsd runs as a child in a private runtime directory with the font as
// its one --font file; the client is the library's own, in this process.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/libraryinit.h"
#include "fontlibapi/fontlibapi.h"
#include "fontlibapi/previewgenerator.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "pngencoder.h"
#include "support/bench_support.h"
#include "support/connection.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace {

namespace fb = featureblocks;
using namespace zvfbench;

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char16_t kText[] = u"The quick brown fox jumps over the lazy dog";
constexpr uint32_t kPixels = 48;
constexpr int kBurst = 100;

// ---------------------------------------------------------------------------
// The baseline: FreeType straight into an 8-bit buffer, the face kept open.
class DirectRenderer {
 public:
  bool Open() {
    return FT_Init_FreeType(&fLibrary) == 0 && FT_New_Face(fLibrary, kFont, 0, &fFace) == 0 &&
           FT_Set_Pixel_Sizes(fFace, 0, kPixels) == 0;
  }
  ~DirectRenderer() {
    if (fFace != nullptr) FT_Done_Face(fFace);
    if (fLibrary != nullptr) FT_Done_FreeType(fLibrary);
  }
  // Draws the line; returns the ink drawn (so that nothing is optimised away).
  uint64_t Draw() {
    std::vector<uint8_t> pixels;
    return Draw(pixels);
  }
  uint64_t Draw(std::vector<uint8_t>& pixels) {
    pixels.assign(static_cast<size_t>(kWidth) * kHeight, 255);
    uint64_t ink = 0;
    long penX = 0;
    for (const char16_t* c = kText; *c != 0; ++c) {
      if (FT_Load_Char(fFace, *c, FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& bitmap = fFace->glyph->bitmap;
      const long left = (penX >> 6) + fFace->glyph->bitmap_left;
      const long top = kBaseline - fFace->glyph->bitmap_top;
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        for (unsigned x = 0; x < bitmap.width; ++x) {
          const long px = left + x, py = top + y;
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          const uint8_t value = bitmap.buffer[y * bitmap.pitch + x];
          pixels[py * kWidth + px] = static_cast<uint8_t>(255 - value);
          ink += value;
        }
      }
      penX += fFace->glyph->advance.x;
    }
    return ink;
  }

  static constexpr long kWidth = 1400, kHeight = 64, kBaseline = 48;

 private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
};

// Counts answers (each carrying a picture) and wakes the waiter at the last.
class Answers {
 public:
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t, const uint8_t* aData, uint32_t aSize) {
    auto* self = static_cast<Answers*>(aUserData);
    const fb::TPreviewResult result = fb::DecodePreviewResult(std::string(reinterpret_cast<const char*>(aData), aSize));
    std::lock_guard<std::mutex> guard(self->fLock);
    ++self->fCount;
    if (result.fPng.empty()) ++self->fWithoutPicture;
    self->fChanged.notify_all();
  }
  bool WaitFor(int aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(60), [&] { return fCount >= aCount; });
  }
  int WithoutPicture() {
    std::lock_guard<std::mutex> guard(fLock);
    return fWithoutPicture;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  int fCount = 0;           // guarded by fLock
  int fWithoutPicture = 0;  // guarded by fLock
};

// libpng at its fast setting: zlib level 1, no row filter, into memory.
std::vector<uint8_t> LibpngFast(const uint8_t* aPixels, uint32_t aWidth, uint32_t aHeight) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp aPng, png_bytep aData, size_t aSize) {
        auto* into = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(aPng));
        into->insert(into->end(), aData, aData + aSize);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, aWidth, aHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < aHeight; ++y) png_write_row(png, aPixels + static_cast<size_t>(y) * aWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

int main() {
  if (!std::ifstream(kFont)) {
    std::printf("bench_previews: %s is missing (package fonts-dejavu-core)\n", kFont);
    return 1;
  }
  DirectRenderer direct;
  if (!direct.Open()) {
    std::printf("bench_previews: FreeType cannot open %s\n", kFont);
    return 1;
  }
  TStandInService service;
  if (!service.Start("previews", {"--font", kFont})) {
    std::printf("bench_previews: zvfmsd did not start\n");
    return 1;
  }

  TBenchHost host;
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"KMCL", 8);
  info.Version = {11, 0, 0, 1};
  const char16_t name[] = u"bench_previews";
  std::memcpy(info.Name, name, sizeof name);
  IZVFMSClient* client = nullptr;
  int rc = 1;
  if (fontlib::GetClientInterface(&info, &host, &client) == kGetClientOk && client->Connect() == kConnectOk &&
      host.WaitReady()) {
    IInterface* intf = nullptr;
    client->GetInterface(GUID_PREVIEWGENERATOR, &intf);
    auto* previews = static_cast<IFontLibPreviewGenerator*>(intf);
    const std::string request =
        fb::EncodePreviewRequest({fb::StableFontId(platform::Utf8ToUtf16(kFont)), kText, kPixels, 0, 0});
    const auto ask = [&](Answers& aAnswers) {
      previews->RequestPreview(&Answers::Ready, &aAnswers, request.data(), static_cast<int32_t>(request.size()));
    };
    volatile uint64_t sink = 0;
    const double directOne = MedianOf(21, [&] {
      const Clock::time_point start = Clock::now();
      sink = sink + direct.Draw();
      return Seconds(Clock::now() - start);
    });
    const double serviceOne = MedianOf(21, [&] {
      Answers answers;
      const Clock::time_point start = Clock::now();
      ask(answers);
      answers.WaitFor(1);
      return Seconds(Clock::now() - start);
    });
    const double directBurst = MedianOf(5, [&] {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < kBurst; ++i) sink = sink + direct.Draw();
      return Seconds(Clock::now() - start);
    });
    int withoutPicture = 0;
    const double serviceBurst = MedianOf(5, [&] {
      Answers answers;
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < kBurst; ++i) ask(answers);
      answers.WaitFor(kBurst);
      withoutPicture += answers.WithoutPicture();
      return Seconds(Clock::now() - start);
    });
    zvfbench::Report("previews: a %u-px line of %zu characters", kPixels, std::char_traits<char16_t>::length(kText));
    zvfbench::Report("  one preview through the service: %.2f ms; FreeType directly: %.3f ms (ratio %.1f)",
                serviceOne * 1e3, directOne * 1e3, serviceOne / directOne);
    zvfbench::Report("  %d previews at once through one connection: %.0f previews/s; FreeType directly: %.0f lines/s "
                "(ratio %.2f)",
                kBurst, kBurst / serviceBurst, kBurst / directBurst, directBurst / serviceBurst);
    if (withoutPicture != 0) std::printf("  %d answers carried no picture\n", withoutPicture);
    // 3. The two PNG writers on the line's pixels.
    std::vector<uint8_t> pixels;
    sink = sink + direct.Draw(pixels);
    const uint32_t width = DirectRenderer::kWidth, height = DirectRenderer::kHeight;
    std::string stored;
    const double storedTime = MedianOf(21, [&] {
      const Clock::time_point start = Clock::now();
      stored = zvfmsd::png::EncodeGrey(pixels.data(), width, height);
      return Seconds(Clock::now() - start);
    });
    std::vector<uint8_t> compressed(size_t{width} * height * 2);
    png_alloc_size_t compressedSize = 0;
    const double libpngTime = MedianOf(21, [&] {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = width;
      image.height = height;
      image.format = PNG_FORMAT_GRAY;
      compressedSize = compressed.size();
      const Clock::time_point start = Clock::now();
      png_image_write_to_memory(&image, compressed.data(), &compressedSize, 0, pixels.data(), 0, nullptr);
      const double seconds = Seconds(Clock::now() - start);
      png_image_free(&image);
      return seconds;
    });
    std::vector<uint8_t> fast;
    const double fastTime = MedianOf(21, [&] {
      const Clock::time_point start = Clock::now();
      fast = LibpngFast(pixels.data(), width, height);
      return Seconds(Clock::now() - start);
    });
    Report("  PNG of the %ux%u line: stored-block writer (Windows builds) %.3f ms, %zu bytes; libpng fast setting "
           "(zlib level 1, no filter) %.3f ms, %zu bytes (time ratio %.2f, size ratio %.1f); libpng default %.3f ms, "
           "%zu bytes",
           width, height, storedTime * 1e3, stored.size(), fastTime * 1e3, fast.size(), storedTime / fastTime,
           fast.empty() ? 0.0 : static_cast<double>(stored.size()) / static_cast<double>(fast.size()),
           libpngTime * 1e3, static_cast<size_t>(compressedSize));
    rc = withoutPicture == 0 ? 0 : 1;
    if (previews != nullptr) previews->Release();
  } else {
    std::printf("bench_previews: no ready connection to zvfmsd\n");
  }
  if (client != nullptr) {
    client->Disconnect(&TBenchHost::Stopped, reinterpret_cast<uintptr_t>(&host));
    host.WaitStopped();
    client->Release();
  }
  fontlib::FinalizeLibrary();
  return rc;
}
