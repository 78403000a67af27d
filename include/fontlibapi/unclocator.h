// The UNC locator as a host program sees it: IFontLibUNCLocator, obtained
// from IZVFMSClient::GetInterface(GUID_UNCLOCATOR).
//
// Asking for it is how a host offers UNC locating: the service cannot list
// the user's network shares and mapped drives itself, so it asks a client
// that offered to do it with the user's rights. From then on, until the host
// releases the interface, the library indexes folders and reads font files
// for the service on threads of its own; the host is never called for it.
// Ask for it once connected and ready: the offer made when it is created is
// not repeated.
#pragma once

#include "fontlibapi/fontlibapi.h"

// Folder indexing and font file reading for the service (GUID_UNCLOCATOR).
// It has no operations beyond reference counting: holding it keeps the offer.
struct IFontLibUNCLocator : IInterface {
};
