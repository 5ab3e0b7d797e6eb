/*
 * Checks the Korean sentence that refusal_text builds from a peer's name and its refusal: the
 * error kind picks the sentence, and the peer's own words follow in brackets, without the context
 * added on this side and cut to refusal_words_chars characters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/failure_text.hpp"

namespace {

namespace vm = velmoranth_core;
using vm::util::Error;
using vm::util::ErrorKind;

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(RefusalText, NamesThePeerAndQuotesItsOwnAnswerCutShort) {
  // At 9 + 300 characters this is longer than the limit, so the cut has to show.
  const std::string long_answer = "internal " + std::string(300, 'x');
  struct Case {
    const char* name;
    Error refusal;
    std::string text;
  };
  // The limit counts characters, not bytes: "internal " uses up 9 of them, which leaves
  // refusal_words_chars - 9 for Hangul syllables of three UTF-8 bytes each.
  const Case cases[] = {
      {"a refusal", Error(ErrorKind::Refused, "bad_request unexpected message"),
       "Laptop에서 받지 않았습니다 (bad_request unexpected message)"},
      {"inside a context",
       Error(ErrorKind::Refused, "internal writer stopped").context("clip").context("send"),
       "Laptop에서 받지 않았습니다 (internal writer stopped)"},
      {"for room",
       Error(ErrorKind::RefusedForRoom, "internal 저장 공간이 부족합니다 (No space left on device)"),
       "Laptop의 저장 공간이 부족합니다 (internal 저장 공간이 부족합니다 (No space left on device))"},
      {"a long answer", Error(ErrorKind::Refused, long_answer),
       "Laptop에서 받지 않았습니다 (" + long_answer.substr(0, vm::engine::refusal_words_chars) + ")"},
      {"a long answer in Hangul", Error(ErrorKind::Refused, "internal " + repeated("가", 300)),
       "Laptop에서 받지 않았습니다 (internal " + repeated("가", vm::engine::refusal_words_chars - 9) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vm::engine::refusal_text("Laptop", c.refusal), c.text);
  }
}

}  // namespace
