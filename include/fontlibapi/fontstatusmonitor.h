// The font status monitor as a host program sees it: IFontLibFontStatusMonitor,
// obtained from IZVFMSClient::GetInterface(GUID_FONTSTATMONITOR).
//
// The service cannot see the fonts of the user's session nor tell the
// session's programs that fonts changed, so it makes one connected client
// responsible for both. A host that can pass font changes through announces
// it; once the service has made this client responsible, the library sends
// the service a snapshot of every font the session can enumerate each time
// the host reports a font change, and on its own when its periodic check
// finds that the fonts changed without a report. On the service's request
// the library tells the session's programs that fonts changed.
#pragma once

#include "fontlibapi/fontlibapi.h"

// The session's fonts as the service sees them (GUID_FONTSTATMONITOR).
struct IFontLibFontStatusMonitor : IInterface {
  // Tells the service that this client can pass font changes through; the
  // service may then make it responsible for them.
  virtual void ZVF_STDCALL AnnouncePassthrough() = 0;
  // The host calls this whenever one of its windows receives WM_FONTCHANGE
  // (or its platform's counterpart). While this client is responsible, the
  // library sends the service a fresh snapshot of the session's fonts;
  // otherwise nothing happens.
  virtual void ZVF_STDCALL WMFontChangeReceived() = 0;
};
