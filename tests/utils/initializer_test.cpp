/*
 * Checks TUnitInitializerState. Registered procedures run in ascending priority on Initialize and
 * in reverse on Finalize, and a procedure that throws stops neither the others nor the state
 * change. A call made in the wrong state raises an Exception with a fixed message and leaves the
 * registrations and the calls made so far unchanged.
 */
#include "utils/initializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each call is logged as its priority plus "i" or "f", so the order of both passes can be compared
// as one list.
std::vector<std::string> gCalls;

template <int N>
void Proc(TInitializerEvent aEvent) {
  gCalls.push_back(std::to_string(N) + (aEvent == TInitializerEvent::ieInitialize ? "i" : "f"));
}
void Raising(TInitializerEvent) { throw Exception("boom"); }

// Returns the message of the Exception the call raised, or "no exception" when it returned
// normally.
std::string MessageOf(void (*aCall)(TUnitInitializerState&), TUnitInitializerState& aState) {
  try {
    aCall(aState);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no exception";
}

TEST(TUnitInitializer, RunsByPriorityAndFinalizesInReverse) {
  gCalls.clear();
  TUnitInitializerState init;
  init.Register(&Proc<40>, 40);
  init.Register(&Proc<0>, 0);
  init.Register(&Raising, 5);
  init.Register(&Proc<7>, 7);
  init.Initialize();
  EXPECT_EQ(TUnitInitializerStateCode::kInitialized, init.State());
  init.Finalize();
  EXPECT_EQ(TUnitInitializerStateCode::kFinalized, init.State());
  // Raising at priority 5 leaves no entry, yet the others still run on both sides of it and both
  // state changes succeed.
  EXPECT_EQ((std::vector<std::string>{"0i", "7i", "40i", "40f", "7f", "0f"}), gCalls);
}

TEST(TUnitInitializer, StateErrors) {
  gCalls.clear();
  TUnitInitializerState init;
  init.Register(&Proc<1>, 1);
  // Finalize before Initialize is refused.
  EXPECT_EQ("TUnitInitializer.Finalize : State != initialized!",
            MessageOf([](TUnitInitializerState& s) { s.Finalize(); }, init));
  init.Initialize();
  EXPECT_EQ("TUnitInitializer.Initialize : Already initialized!\"",
            MessageOf([](TUnitInitializerState& s) { s.Initialize(); }, init));
  // Registering after Initialize is refused, so Count stays 1 and Proc<2> never runs; the messages
  // are compared character for character, closing quote included.
  EXPECT_EQ("TUnitInitializer.RegisterFinalizer : You are too late, register process already completed!\"",
            MessageOf([](TUnitInitializerState& s) { s.Register(&Proc<2>, 2); }, init));
  EXPECT_EQ("TUnitInitializer.RegisterDone : Invalid State Change!\"",
            MessageOf([](TUnitInitializerState& s) { s.RegisterDone(); }, init));
  EXPECT_EQ(1u, init.Count());
  EXPECT_EQ((std::vector<std::string>{"1i"}), gCalls);
}

}  // namespace
