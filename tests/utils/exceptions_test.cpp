/*
 * Checks the TObjectEx and TIObjectEx base classes. The TObjectEx tests cover which exception
 * class RaiseError and RaiseClassError throw and with what message, that Assert returns or raises,
 * that Equals and ToString always raise, and which tag log lines carry. The TIObjectEx tests show
 * that only a reference-counted object frees itself when its count drops to zero, and that
 * QueryInterface answers for the root interface alone.
 */
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include "support/tracelines.h"
#include "utils/iobjectex.h"

namespace {

// The exception class TWidget names in ZVF_OBJECT, so RaiseError called on a TWidget must throw
// this type and no other.
ZVF_DECLARE_EXCEPTION(EWidgetException, Exception);

class TWidget : public TObjectEx {
  // The class name given here becomes the prefix that RaiseClassError puts before its message, as
  // in "TWidget.Not connected".
  ZVF_OBJECT("TWidget", EWidgetException)
  ZVF_LOG_TAG("Widget")
 public:
  // Takes a printf-style format, so the message arrives already formatted as "Fail: code 7".
  void Fail() { RaiseError("Fail: code %d", 7); }
  // Works from a const method, and the explicitly chosen EAssertionException wins over the class's
  // own exception class.
  void FailWithClass() const { RaiseClassError<EAssertionException>("Not connected"); }
  // Static: the class tag applies without an instance, and the line must end in " I Widget: said
  // 1".
  static void Say(int aValue) { LogInfo("said %d", aValue); }
};

// No tag of its own: it writes under its base's.
class TGadget : public TWidget {
  ZVF_OBJECT("TGadget", EWidgetException)
 public:
  static void Say() { LogWarning("gadget"); }
};

TEST(TObjectEx, RaiseErrorUsesTheClassExceptionClass) {
  TWidget widget;
  try {
    widget.Fail();
    FAIL() << "no exception";
  } catch (const EWidgetException& e) {
    EXPECT_EQ("Fail: code 7", e.Message());
    EXPECT_STREQ("EWidgetException", e.ClassName());
  }
  try {
    // Called through the base class, this picks the general Exception; the EWidgetException
    // handler comes first so that a derived throw is caught there and fails the test.
    TObjectEx::RaiseError("plain");
  } catch (const EWidgetException&) {
    FAIL() << "base class must raise the general class";
  } catch (const Exception& e) {
    EXPECT_STREQ("Exception", e.ClassName());
  }
}

TEST(TObjectEx, RaiseClassErrorPrefixesClassName) {
  TWidget widget;
  try {
    widget.FailWithClass();
    FAIL() << "no exception";
  } catch (const EAssertionException& e) {
    EXPECT_EQ("TWidget.Not connected", e.Message());
  }
}

TEST(TObjectEx, AssertReturnsConditionOrRaises) {
  // The plain-string overload takes no format arguments and hands back the condition it was given.
  EXPECT_TRUE(TObjectEx::Assert(true, std::string("never")));
  try {
    // The format overload builds its message only when the condition is false.
    TObjectEx::Assert(false, "value %d out of range", 3);
    FAIL() << "no exception";
  } catch (const EAssertionException& e) {
    EXPECT_EQ("value 3 out of range", e.Message());
  }
}

TEST(TObjectEx, EqualsAndToStringAlwaysRaise) {
  TWidget a, b;
  // Even two separate widgets cannot be compared: Equals raises instead of answering.
  EXPECT_THROW(a.Equals(b), EAssertionException);
  try {
    (void)a.ToString();
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionException& e) {
    // The prefix names TObjectEx although the object is a TWidget.
    EXPECT_EQ("TObjectEx.ToString -> This is probably not what you are looking for!", e.Message());
  }
}

// A class's log calls write under the tag it declares; a class without one
// under its base's.
TEST(TObjectEx, LogLinesCarryTheClassTag) {
  // Collects the trace lines written while the lambda runs, so both Say calls can be looked up
  // afterwards.
  const std::vector<std::string> lines = testsupport::TraceLinesOf([] {
    TWidget::Say(1);
    TGadget::Say();
  });
  EXPECT_TRUE(testsupport::HasLineEndingWith(lines, " I Widget: said 1")) << testing::PrintToString(lines);
  EXPECT_TRUE(testsupport::HasLineEndingWith(lines, " W Widget: gadget")) << testing::PrintToString(lines);
}

class TCountedThing : public TIObjectEx {
 public:
  // fRefCounted belongs to the base and is set after construction; with false, _Release reports
  // the count but never deletes.
  explicit TCountedThing(bool aRefCounted, int* aDestroyed) : fDestroyed(aDestroyed) { fRefCounted = aRefCounted; }
  // Each destruction bumps the shared counter, which is how the tests see whether and when the
  // object died.
  ~TCountedThing() override { ++*fDestroyed; }

 private:
  int* fDestroyed;
};

TEST(TIObjectEx, RefCountedObjectDiesAtZeroOthersSurvive) {
  int destroyed = 0;
  // Not reference-counted: the count goes 1 and back to 0, yet the object lives on until the
  // explicit delete.
  auto* owned = new TCountedThing(false, &destroyed);
  owned->_AddRef();
  EXPECT_EQ(0, owned->_Release());
  EXPECT_EQ(0, destroyed);
  delete owned;
  EXPECT_EQ(1, destroyed);

  // Reference-counted: copying the TRef gives a count of 2, and leaving the block drops both
  // references, so the object deletes itself and destroyed goes from 1 to 2 without a delete here.
  auto* counted = new TCountedThing(true, &destroyed);
  {
    TRef<TCountedThing> a(counted);
    TRef<TCountedThing> b = a;
    EXPECT_EQ(2, counted->RefCount());
  }
  EXPECT_EQ(2, destroyed);
}

TEST(TIObjectEx, QueryInterfaceKnowsTheRootOnly) {
  int destroyed = 0;
  TCountedThing thing(false, &destroyed);
  // Preset to a non-null value so that the failed query below is seen to clear it.
  void* out = reinterpret_cast<void*>(1);
  // The root interface is accepted and out receives the object's IInterface base pointer.
  EXPECT_EQ(kS_OK, thing.QueryInterface(IID_IInterface, &out));
  EXPECT_EQ(static_cast<IInterface*>(&thing), out);
  EXPECT_EQ(1, thing.RefCount());
  // An arbitrary GUID that the object does not know.
  const TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(kE_NOINTERFACE, thing.QueryInterface(other, &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
