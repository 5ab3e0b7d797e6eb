/*
 * Pins down how errors are built, wrapped and passed on. An Error comes from a kind and text, an
 * errno value or a caught exception, then gains context and marks while keeping its kind and OS
 * code. Result and Status carry it to the caller, and the small functions below exist to run the
 * two VM_TRY macros over success and failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "util/error.hpp"
#include "util/result.hpp"

using namespace velmoranth_core::util;

namespace {

// Zero counts as a failure too, so 0 is the boundary input the tests below use.
Result<int> parse_positive(int value) {
  if (value <= 0) return Error(ErrorKind::InvalidInput, "not positive");
  return value;
}

// VM_TRY either binds the value or returns the error from this function at once: 4 gives 8, while
// -1 leaves with "not positive" before the multiplication.
Result<int> doubled(int value) {
  VM_TRY(const int checked, parse_positive(value));
  return checked * 2;
}

// A failure is replaced, not wrapped: for 0 the caller sees "first" and nothing of "not positive".
// A good Status lets control run on to the empty return.
Status check_twice(int value) {
  VM_TRY_STATUS(Status(parse_positive(value).ok() ? Status{} : Error(ErrorKind::Other, "first")));
  return {};
}

}  // namespace

TEST(Error, ContextChainsOutermostFirstAndKeepsKindAndMarks) {
  const Error root = Error::io(ErrorKind::UnexpectedEof, "early eof");
  const Error wrapped = root.context("read frame").context("send clip");
  // outer() gives just the newest context, full() the whole chain down to the root text.
  EXPECT_EQ(wrapped.outer(), "send clip");
  EXPECT_EQ(wrapped.full(), "send clip: read frame: early eof");
  EXPECT_EQ(wrapped.kind(), ErrorKind::UnexpectedEof);
  EXPECT_TRUE(wrapped.is_io());
  EXPECT_FALSE(wrapped.is_transport());
  // Wrapping adds no mark of its own, so an error that began without the io mark stays without it.
  EXPECT_FALSE(Error(ErrorKind::InvalidData, "bad").context("outer").is_io());

  // The two marks are independent: a connection's OS error has both, a time-out only the transport mark.
  const Error reset = Error::from_errno(ECONNRESET).mark_transport().context("send chunk");
  EXPECT_TRUE(reset.is_transport());
  EXPECT_TRUE(reset.is_io());
  EXPECT_EQ(reset.os_code()->value(), ECONNRESET);
  const Error timed_out = Error::transport(ErrorKind::TimedOut, "응답 시간 초과").context("history");
  EXPECT_TRUE(timed_out.is_transport());
  EXPECT_FALSE(timed_out.is_io());
  EXPECT_EQ(timed_out.kind(), ErrorKind::TimedOut);
}

TEST(Error, FromExceptionKeepsWhatTheExceptionSays) {
  struct Case {
    const char* name;
    std::exception_ptr thrown;
    std::string text;
    ErrorKind kind;
    // Expected both of is_io() and of os_code() being present, as the two go together for
    // exceptions.
    bool io;
  };
  // The wording of what() belongs to the standard library, so the expected text is taken from the
  // exception itself. A reset connection has no kind of its own here and comes out as Other,
  // unlike the time-out.
  const std::system_error reset(std::make_error_code(std::errc::connection_reset), "write");
  const Case cases[] = {
      {"system error", std::make_exception_ptr(reset), reset.what(), ErrorKind::Other, true},
      {"time-out", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::timed_out))),
       std::system_error(std::make_error_code(std::errc::timed_out)).what(), ErrorKind::TimedOut, true},
      {"other exception", std::make_exception_ptr(std::length_error("too long")), "too long",
       ErrorKind::Other, false},
      {"not an exception", std::make_exception_ptr(42), "unknown exception", ErrorKind::Other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = Error::from_exception(c.thrown);
    EXPECT_EQ(error.full(), c.text);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.is_io(), c.io);
    EXPECT_EQ(error.os_code().has_value(), c.io);
    EXPECT_FALSE(error.is_transport());
    EXPECT_EQ(exception_text(c.thrown), c.text);
  }
}

TEST(Error, FromOsCarriesCodeKindAndMark) {
  const Error missing = Error::from_errno(ENOENT);
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  EXPECT_TRUE(missing.is_io());
  ASSERT_TRUE(missing.os_code().has_value());
  EXPECT_EQ(missing.os_code()->value(), ENOENT);
  EXPECT_EQ(Error::from_errno(ETIMEDOUT).kind(), ErrorKind::TimedOut);
  // EACCES maps to Other, and the added context leaves that kind alone.
  EXPECT_EQ(Error::from_errno(EACCES).context("open").kind(), ErrorKind::Other);
}

TEST(Result, TryPropagatesErrorsAndValues) {
  EXPECT_EQ(*doubled(4), 8);
  const auto failed = doubled(-1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().outer(), "not positive");
  // value_or() falls back to its argument because the Result holds an error.
  EXPECT_EQ(failed.value_or(7), 7);
  EXPECT_TRUE(check_twice(1).ok());
  EXPECT_EQ(check_twice(0).error().outer(), "first");
}

TEST(Result, ContextAndTheTransportMarkOnlyTouchErrors) {
  EXPECT_EQ(*parse_positive(3).context("ignored"), 3);
  EXPECT_EQ(parse_positive(0).context("load").error().full(), "load: not positive");
  EXPECT_TRUE(Status{}.context("ignored").ok());

  EXPECT_EQ(*parse_positive(3).mark_transport(), 3);
  // The mark changes how the error is classed, not what it says: the text below is still the bare
  // "not positive".
  const auto marked = parse_positive(0).mark_transport();
  EXPECT_TRUE(marked.error().is_transport());
  EXPECT_EQ(marked.error().full(), "not positive");
  EXPECT_TRUE(Status{}.mark_transport().ok());
  EXPECT_TRUE(Status(Error(ErrorKind::Other, "refused")).mark_transport().error().is_transport());
}
