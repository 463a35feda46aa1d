// Tests of the process-wide return-code flag and of the empty result-handling
// types the typed layer builds on.
#include <zezurir/marshal.h>
#include <zezurir/type.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Vorn;

// The typed layer holds and copies a Marshal<void> in every void emission and
// names Trait<T> for its types; none of them carries anything.
static_assert(std::is_empty<Marshal<void>>::value, "");
static_assert(!std::is_polymorphic<Marshal<void>>::value, "");
static_assert(std::is_default_constructible<Marshal<void>>::value, "");
static_assert(std::is_copy_constructible<Marshal<void>>::value, "");
static_assert(std::is_copy_assignable<Marshal<void>>::value, "");
static_assert(std::is_destructible<Marshal<void>>::value, "");
static_assert(std::is_empty<Trait<int>>::value, "");
static_assert(std::is_empty<Trait<void>>::value, "");
static_assert(std::is_base_of<Trait<int>, Trait<void>>::value, "");
static_assert(std::is_convertible<Trait<void>*, Trait<int>*>::value, "the base is public");
static_assert(std::is_empty<RetCode>::value, "");

// The flag as the library came up, read before any test can touch it.
const int flag_at_load = RetCode::check_ignore();

TEST(RetCodeTest, FlagIsZeroWhenTheLibraryLoads) {
  EXPECT_EQ(flag_at_load, 0);
}

// One operation on the flag and what it must return.
enum class Op { Ignore, Check, Store };

struct Step {
  Op op;
  int value;    // stored by Store
  int expected; // returned by Check and Store
};

struct FlagCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
  *os << c.name;
}

class RetCodeFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RetCodeFlagTest, EachStepReturnsWhatTheFlagHeld) {
  ignore_(0); // the flag is shared by the whole process: start every case clear
  const std::vector<Step>& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    switch (step.op) {
    case Op::Ignore:
      RetCode::ignore();
      break;
    case Op::Check:
      EXPECT_EQ(RetCode::check_ignore(), step.expected);
      break;
    case Op::Store:
      EXPECT_EQ(ignore_(step.value), step.expected);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetCodeFlagTest,
    ::testing::Values(
        FlagCase{"CheckOnAClearFlagGivesZero", {{Op::Check, 0, 0}}},
        FlagCase{"IgnoreThenCheckGivesOneThenZero",
                 {{Op::Ignore, 0, 0}, {Op::Check, 0, 1}, {Op::Check, 0, 0}}},
        FlagCase{"IgnoreTwiceDoesNotCount",
                 {{Op::Ignore, 0, 0}, {Op::Ignore, 0, 0}, {Op::Check, 0, 1}}},
        FlagCase{"StoredValueComesBackUnchanged", {{Op::Store, 5, 0}, {Op::Check, 0, 5}}},
        FlagCase{"StoreReturnsThePreviousValue", {{Op::Store, 7, 0}, {Op::Store, 0, 7}}},
        FlagCase{"IgnoreReplacesAStoredValue",
                 {{Op::Store, 5, 0}, {Op::Ignore, 0, 0}, {Op::Check, 0, 1}}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

} // namespace
