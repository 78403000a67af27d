// The UNC locator's request and reply payloads, read and written without
// trusting anything announced: every length is checked against the bytes
// that arrived before anything is read or allocated.
//
// Index request ("IDXP", "IDXF"): u32 id, u8 all files, u8 recursive, u32 n,
// then n UTF-16LE code units of path.
// Grab request ("GETR"): u32 request id, u32 token-stream length m, then m
// bytes of tokens: Integer k, string path 1 (k >= 1), string path 2 (k >= 2).
// Grab reply: u32 request id, u32 token-stream length, tokens (Cardinal size 1,
// data 1, Boolean second follows, [Cardinal size 2, data 2]), one reserved 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "zvfmsapi/commands.h"

struct TUNCIndexRequest {
  uint32_t fId = 0;
  bool fAllFiles = false;
  bool fRecursive = false;
  std::u16string fPath;
};
// Nothing when the payload is shorter than its record or its path.
std::optional<TUNCIndexRequest> ParseIndexRequest(const uint8_t* aData, size_t aSize);

struct TUNCGrabRequest {
  uint32_t fRequestId = 0;
  std::u16string fFile1;  // empty when k < 1
  std::u16string fFile2;  // empty when k < 2
};
// Nothing when the announced token stream runs past the payload or does not
// decode.
std::optional<TUNCGrabRequest> ParseGrabRequest(const uint8_t* aData, size_t aSize);

// The reply's payload size for the given files (64-bit: it is compared with
// the message limit before anything of that size exists).
uint64_t GrabReplySize(uint64_t aSize1, bool aSecond, uint64_t aSize2);
// The most payload one reply may carry: a message is at most the pipe's
// largest, header included.
uint64_t GrabReplyLimit();
// A reply command with its payload written (code and addresses are the
// sender's). aSecond false ignores aData2/aSize2. The sizes must fit
// GrabReplyLimit (checked; raises otherwise).
TZVFMSCommand* BuildGrabReply(uint32_t aRequestId, const uint8_t* aData1, uint32_t aSize1, bool aSecond,
                              const uint8_t* aData2, uint32_t aSize2);
