// Font resources of the user's session: fonts added here are visible to every
// program of the session until they are removed (or the session ends), with
// the add/remove counting GDI has (two adds of one file need two removes).
//
// Windows: AddFontResourceW / RemoveFontResourceW, and WM_FONTCHANGE sent to
// every top-level window with a time-out. POSIX: a directory this layer
// manages inside the user's fontconfig font directory, one link per added
// file plus its add count; the broadcast touches that directory so that other
// programs' fontconfig sees a change, and reloads this process's own
// configuration (docs/design.md, "Font resources on fontconfig").
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Adds the font file aPath; returns the number of fonts the file holds (at
// least 1), or 0 when the file is missing or is not a font (nothing added).
// Every successful call counts once more.
int AddFontResource(const std::u16string& aPath);

// Takes back one add of aPath; false when aPath is not added (any more). The
// fonts stay visible until the last add is taken back.
bool RemoveFontResource(const std::u16string& aPath);

// Tells the session's other programs that its set of fonts changed. Never
// waits for long on a program that does not answer.
void BroadcastFontChange();

// How long the broadcast waits for one window that does not answer (Windows).
// The time-out applies to every top-level window in turn, so the router worker
// that sends it may wait this long times the number of slow windows.
inline constexpr uint32_t kFontChangeBroadcastTimeoutMs = 100;

}  // namespace platform
