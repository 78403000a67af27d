// Nested functions that end in a fault, built optimised without frame
// pointers as a Release x86 build is (see tests/CMakeLists.txt): the crash
// report's stack must name them innermost first. The exports let the test
// tell which function holds each of the report's offsets.
//
// ZvfFramesOuter first calls the decoy pair, whose return addresses stay
// behind on the stack where ZvfFramesMiddle's scratch block later lies
// unwritten: a walk that takes every return-address-like value on the stack
// for a frame names the decoy between the middle and the outer function.
#include <cstdint>

#define ZVF_FRAMES_API extern "C" __declspec(dllexport) __attribute__((noipa))

namespace {
volatile int gSink = 0;
}

ZVF_FRAMES_API int ZvfFramesDecoyLeaf(int aValue) {
  volatile char block[32];
  block[0] = static_cast<char>(aValue);
  return block[0] + gSink;
}

ZVF_FRAMES_API int ZvfFramesDecoy(int aValue) {
  volatile char block[32];
  block[0] = static_cast<char>(aValue);
  return ZvfFramesDecoyLeaf(block[0]) + block[0];
}

ZVF_FRAMES_API int ZvfFramesFault(int aValue) {
  // Not null: the sanitizers check stores through null themselves.
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = aValue;
  return gSink;
}

ZVF_FRAMES_API int ZvfFramesMiddle(int aValue) {
  volatile char scratch[96];  // only its first byte is written
  scratch[0] = static_cast<char>(aValue);
  return ZvfFramesFault(scratch[0]) + scratch[0];
}

ZVF_FRAMES_API int ZvfFramesOuter(int aValue) {
  const int decoy = ZvfFramesDecoy(aValue);
  return ZvfFramesMiddle(decoy) + decoy;
}
