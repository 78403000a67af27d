// The settings feature as a host program sees it: IFontLibSettings, obtained
// from IZVFMSClient::GetInterface(GUID_SETTINGS).
//
// The library keeps a local copy of the user's settings: Load asks the
// service for the whole content (Loaded turns true once it arrived; a later
// content sent by the service replaces the copy again). Reads answer from the
// local copy at once. Writes change the local copy and are shipped to the
// service as one delta at the end of the outermost BeginUpdate/EndUpdate
// batch, or on Flush; after shipping, with notifications enabled, the
// registered change callbacks run on the thread that ended the batch.
//
// Section and value names are zero-terminated UTF-16 texts (a null pointer
// counts as an empty text) compared exactly. Booleans are one byte; typed
// values are stored as text: Boolean "-1"/"0", integers in decimal, floating
// point with "." whatever the host's locale.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// Called after local changes were shipped; aUserData as registered.
using TSettingsChangedCallback = void(ZVF_STDCALL*)(void* aUserData);

// The user's settings (GUID_SETTINGS): a local copy read at once, written in
// batches shipped to the service.
struct IFontLibSettings : IInterface {
  // Asks the service for the whole settings content; returns at once.
  virtual void ZVF_STDCALL Load() = 0;
  // True once the service's content has arrived.
  virtual bool ZVF_STDCALL Loaded() = 0;
  // Always true; the same pair may be added more than once.
  virtual bool ZVF_STDCALL AddChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) = 0;
  // Removes the first entry with both equal; false when there is none.
  virtual bool ZVF_STDCALL RemoveChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) = 0;
  // Whether shipping changes calls the change callbacks (off at first).
  virtual bool ZVF_STDCALL GetNotificationsEnabled() = 0;
  // Turns the change callbacks on or off.
  virtual void ZVF_STDCALL SetNotificationsEnabled(bool aValue) = 0;
  // Opens a batch; batches nest.
  virtual void ZVF_STDCALL BeginUpdate() = 0;
  // The outermost one ships the changes.
  virtual void ZVF_STDCALL EndUpdate() = 0;
  // True when the local copy has the section.
  virtual bool ZVF_STDCALL SectionExists(const WideChar* aSection) = 0;
  // Removes the section with its values (shipped like any change).
  virtual void ZVF_STDCALL DeleteSection(const WideChar* aSection) = 0;
  // Ships the changes now, whatever the batch depth.
  virtual void ZVF_STDCALL Flush() = 0;
  // Typed reads: the stored value converted, or aDefault for a missing value
  // or a text that does not convert.
  //@{
  virtual bool ZVF_STDCALL ReadBool(const WideChar* aSection, const WideChar* aName, bool aDefault) = 0;
  virtual double ZVF_STDCALL ReadFloat(const WideChar* aSection, const WideChar* aName, double aDefault) = 0;
  virtual int32_t ZVF_STDCALL ReadInteger(const WideChar* aSection, const WideChar* aName, int32_t aDefault) = 0;
  virtual int64_t ZVF_STDCALL ReadInt64(const WideChar* aSection, const WideChar* aName, int64_t aDefault) = 0;
  //@}
  // Copies the stored text, or aDefault when there is none or it is longer
  // than aBufferLength, into aBuffer (no terminator); returns the code units
  // copied (at most aBufferLength).
  virtual int32_t ZVF_STDCALL ReadString(const WideChar* aSection, const WideChar* aName, const WideChar* aDefault,
                                         WideChar* aBuffer, int32_t aBufferLength) = 0;
  // Typed reads that say whether there was a value: false (aValue
  // untouched) for a missing value or a text that does not convert.
  //@{
  virtual bool ZVF_STDCALL ReadBoolEx(const WideChar* aSection, const WideChar* aName, bool& aValue) = 0;
  virtual bool ZVF_STDCALL ReadFloatEx(const WideChar* aSection, const WideChar* aName, double& aValue) = 0;
  virtual bool ZVF_STDCALL ReadIntegerEx(const WideChar* aSection, const WideChar* aName, int32_t& aValue) = 0;
  virtual bool ZVF_STDCALL ReadInt64Ex(const WideChar* aSection, const WideChar* aName, int64_t& aValue) = 0;
  //@}
  // aLength: capacity of aBuffer in code units. True, the text copied (no
  // terminator) and aLength set to its length when it exists and fits; false,
  // both untouched, otherwise.
  virtual bool ZVF_STDCALL ReadStringEx(const WideChar* aSection, const WideChar* aName, WideChar* aBuffer,
                                        int32_t& aLength) = 0;
  // Stores aValue as text ("-1"/"0" for Booleans) in the local copy.
  virtual void ZVF_STDCALL WriteBool(const WideChar* aSection, const WideChar* aName, bool aValue) = 0;
  // Stores aValue in decimal.
  virtual void ZVF_STDCALL WriteInteger(const WideChar* aSection, const WideChar* aName, int32_t aValue) = 0;
  // Stores exactly aLength code units of aValue.
  virtual void ZVF_STDCALL WriteString(const WideChar* aSection, const WideChar* aName, const WideChar* aValue,
                                       int32_t aLength) = 0;
  // Stores aValue in decimal.
  virtual void ZVF_STDCALL WriteInt64(const WideChar* aSection, const WideChar* aName, int64_t aValue) = 0;
  // Stores aValue with "." as the decimal separator, whatever the locale.
  virtual void ZVF_STDCALL WriteFloat(const WideChar* aSection, const WideChar* aName, double aValue) = 0;
};
