#include <gtest/gtest.h>

#include <cerrno>

#include "util/error.hpp"
#include "util/result.hpp"

using namespace velmoranth_core::util;

namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return Error(ErrorKind::InvalidInput, "not positive");
  return value;
}

Result<int> doubled(int value) {
  VM_TRY(const int checked, parse_positive(value));
  return checked * 2;
}

Status check_twice(int value) {
  VM_TRY_STATUS(Status(parse_positive(value).ok() ? Status{} : Error(ErrorKind::Other, "first")));
  return {};
}

}  // namespace

TEST(Error, ContextChainsOutermostFirstAndKeepsKindAndMark) {
  const Error root = Error::io(ErrorKind::UnexpectedEof, "early eof");
  const Error wrapped = root.context("read frame").context("send clip");
  EXPECT_EQ(wrapped.outer(), "send clip");
  EXPECT_EQ(wrapped.full(), "send clip: read frame: early eof");
  EXPECT_EQ(wrapped.kind(), ErrorKind::UnexpectedEof);
  EXPECT_TRUE(wrapped.is_io());
  EXPECT_FALSE(Error(ErrorKind::InvalidData, "bad").context("outer").is_io());
}

TEST(Error, FromOsCarriesCodeKindAndMark) {
  const Error missing = Error::from_errno(ENOENT);
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  EXPECT_TRUE(missing.is_io());
  ASSERT_TRUE(missing.os_code().has_value());
  EXPECT_EQ(missing.os_code()->value(), ENOENT);
  EXPECT_EQ(Error::from_errno(ETIMEDOUT).kind(), ErrorKind::TimedOut);
  EXPECT_EQ(Error::from_errno(EACCES).context("open").kind(), ErrorKind::Other);
}

TEST(Result, TryPropagatesErrorsAndValues) {
  EXPECT_EQ(*doubled(4), 8);
  const auto failed = doubled(-1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().outer(), "not positive");
  EXPECT_EQ(failed.value_or(7), 7);
  EXPECT_TRUE(check_twice(1).ok());
  EXPECT_EQ(check_twice(0).error().outer(), "first");
}

TEST(Result, ContextOnlyTouchesErrors) {
  EXPECT_EQ(*parse_positive(3).context("ignored"), 3);
  EXPECT_EQ(parse_positive(0).context("load").error().full(), "load: not positive");
  EXPECT_TRUE(Status{}.context("ignored").ok());
}
