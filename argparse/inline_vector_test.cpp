/*
 * Exercises the vector with room for four ints on both sides of the point where its values move to
 * the heap. One test follows a single vector through growth and removal, the other copies and
 * moves short and long ones.
 */
#include "argparse/inline_vector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace argparse {
namespace {

std::vector<int> contents(const InlineVector<int, 4>& values) {
  return std::vector<int>(values.begin(), values.end());
}

TEST(InlineVector, KeepsItsFirstValuesInsideAndTheRestOnTheHeap) {
  InlineVector<int, 4> values;
  for (int i = 0; i < 4; ++i) {
    values.push_back(i);
  }
  EXPECT_FALSE(values.uses_heap());
  values.push_back(4);
  EXPECT_TRUE(values.uses_heap());
  const int more[] = {5, 6, 7, 8, 9};
  // The fifth value grew the capacity to max(5, 8) = 8; ten values exceed that, so this grows from
  // one heap block to another.
  values.append(more, std::size(more));
  EXPECT_EQ(contents(values), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  values.erase(values.begin() + 2);
  // After 2 is erased, this drops 0, 3, 6 and 9.
  values.keep_if([](int value) { return value % 3 != 0; });
  EXPECT_EQ(contents(values), (std::vector<int>{1, 4, 5, 7, 8}));
  values.clear();
  EXPECT_TRUE(values.empty());
}

TEST(InlineVector, CopiesAndMovesFromTheRoomAndFromTheHeap) {
  // Three values stay inside and nine go to the heap, so both branches of a move run.
  for (const int count : {3, 9}) {
    InlineVector<int, 4> original;
    for (int i = 0; i < count; ++i) {
      original.push_back(i);
    }
    const std::vector<int> expected = contents(original);

    InlineVector<int, 4> copy = original;
    copy.push_back(100);
    EXPECT_EQ(contents(original), expected);

    InlineVector<int, 4> moved = std::move(original);
    EXPECT_EQ(contents(moved), expected);
    EXPECT_EQ(moved.uses_heap(), count > 4);
    EXPECT_TRUE(original.empty());  // NOLINT: a moved-from vector is empty and usable
    original.push_back(7);
    EXPECT_EQ(contents(original), std::vector<int>{7});

    InlineVector<int, 4> assigned;
    assigned.push_back(-1);
    assigned = copy;
    EXPECT_EQ(contents(assigned), contents(copy));
    assigned = std::move(moved);
    EXPECT_EQ(contents(assigned), expected);
    const InlineVector<int, 4>& same = assigned;  // a self-assignment, not spelled as one
    assigned = same;
    EXPECT_EQ(contents(assigned), expected);
  }
}

}  // namespace
}  // namespace argparse
