#include "lists/methodlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TOnEvent = TMethodRef<void(int aEvent)>;

class TRecorder {
 public:
  void OnEvent(int aEvent) { fSeen.push_back(aEvent); }
  void OnOther(int aEvent) { fSeen.push_back(-aEvent); }
  std::vector<int> fSeen;
};

// Puts TRecorder at a non-zero offset inside the object, so a derived
// pointer and its base pointer differ in value.
class TPadding {
 public:
  virtual ~TPadding() = default;
  int fPad = 0;
};
class TDerivedRecorder : public TPadding, public TRecorder {};

int gPlainCalls = 0;
void PlainHandler(int aEvent) { gPlainCalls += aEvent; }

TEST(TMethodRef, ComparesAsCodeAndObjectPair) {
  TRecorder a, b;
  const TOnEvent aEvent = TOnEvent::Of<&TRecorder::OnEvent>(&a);
  EXPECT_EQ(aEvent, TOnEvent::Of<&TRecorder::OnEvent>(&a));
  EXPECT_NE(aEvent, TOnEvent::Of<&TRecorder::OnEvent>(&b));  // other object
  EXPECT_NE(aEvent, TOnEvent::Of<&TRecorder::OnOther>(&a));  // other method
  EXPECT_NE(aEvent, TOnEvent());
  EXPECT_EQ(TOnEvent::Of<&PlainHandler>(), TOnEvent::Of<&PlainHandler>());
  EXPECT_FALSE(TOnEvent().Assigned());
  EXPECT_TRUE(aEvent.Assigned());

  TDerivedRecorder derived;
  ASSERT_NE(static_cast<void*>(&derived), static_cast<void*>(static_cast<TRecorder*>(&derived)));
  EXPECT_EQ(TOnEvent::Of<&TRecorder::OnEvent>(&derived),
            TOnEvent::Of<&TRecorder::OnEvent>(static_cast<TRecorder*>(&derived)));
}

TEST(TMethodRef, CallsTheBoundObject) {
  TDerivedRecorder derived;
  TRecorder other;
  TOnEvent::Of<&TRecorder::OnEvent>(&derived)(3);
  TOnEvent::Of<&TRecorder::OnOther>(&other)(4);
  gPlainCalls = 0;
  TOnEvent::Of<&PlainHandler>()(5);
  EXPECT_EQ(std::vector<int>({3}), derived.fSeen);
  EXPECT_EQ(std::vector<int>({-4}), other.fSeen);
  EXPECT_EQ(5, gPlainCalls);
}

class TMethodListTest : public ::testing::Test {
 protected:
  TOnEvent Ref(TRecorder& aRecorder) { return TOnEvent::Of<&TRecorder::OnEvent>(&aRecorder); }
  TRecorder fA, fB, fC;
  TMethodList<TOnEvent> fList;
};

TEST_F(TMethodListTest, AddRemoveAndIndexOf) {
  EXPECT_EQ(0, fList.Add(Ref(fA)));
  EXPECT_EQ(1, fList.Add(Ref(fB)));
  EXPECT_EQ(2, fList.Add(Ref(fA)));
  EXPECT_EQ(3, fList.Count());
  EXPECT_EQ(1, fList.IndexOf(Ref(fB)));
  EXPECT_EQ(-1, fList.IndexOf(Ref(fC)));

  EXPECT_EQ(-1, fList.Remove(Ref(fC)));
  EXPECT_EQ(3, fList.Count());
  EXPECT_EQ(0, fList.Remove(Ref(fA)));  // the first equal one only
  EXPECT_EQ(2, fList.Count());
  EXPECT_EQ(Ref(fB), fList.GetItem(0));
  EXPECT_EQ(Ref(fA), fList.GetItem(1));

  fList.SetItem(1, Ref(fC));
  fList.Delete(0);
  EXPECT_EQ(1, fList.Count());
  EXPECT_EQ(Ref(fC), fList.GetItem(0));
}

TEST_F(TMethodListTest, IndexOutsideTheListRaises) {
  fList.Add(Ref(fA));
  for (int32_t index : {-1, 1, 1000}) {
    EXPECT_THROW(fList.GetItem(index), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(fList.SetItem(index, Ref(fB)), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(fList.Delete(index), EArgumentOutOfRangeException) << index;
  }
  EXPECT_EQ(1, fList.Count());
  EXPECT_EQ(Ref(fA), fList.GetItem(0));
}

TEST_F(TMethodListTest, HandlersRunInOrderOfAdding) {
  fList.Add(Ref(fA));
  fList.Add(TOnEvent::Of<&TRecorder::OnOther>(&fA));
  fList.Add(Ref(fB));
  for (int32_t i = 0; i < fList.Count(); ++i) fList.GetItem(i)(i + 1);
  EXPECT_EQ(std::vector<int>({1, -2}), fA.fSeen);
  EXPECT_EQ(std::vector<int>({3}), fB.fSeen);
}

}  // namespace
