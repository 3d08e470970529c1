#include "net/LineParser.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vakdune;
using namespace vakdune::net;

namespace {

TEST(LineParserTest, LinesEndAtTheirLfAndTheLimitCountsNoLineEnd) {
  struct Case {
    std::vector<std::string> pieces; // fed one after the other
    ParseState state;
    std::string line; // the line taken, when complete
    size_t taken;     // bytes of the last piece taken
  };
  // A limit of 8 characters.
  const Case cases[] = {
      {{"12345678\n"}, ParseState::Complete, "12345678", 9},
      {{"12345678\r", "\n"}, ParseState::Complete, "12345678", 1},
      {{"12345678\r"}, ParseState::Incomplete, "", 9}, // the CR may begin the line end
      {{"12345678\r", "X"}, ParseState::LineTooLong, "", 1},
      {{"123456789"}, ParseState::LineTooLong, "", 9}, // certain before any line end
      {{"1234", "56789\n"}, ParseState::LineTooLong, "", 5},
      {{"12\r45\n"}, ParseState::Complete, "12\r45", 6}, // a CR inside the line stays
      {{"ab\ncd"}, ParseState::Complete, "ab", 3},       // nothing past the LF is taken
      {{"\r\n"}, ParseState::Complete, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    LineParser parser(8);
    size_t taken = 0;
    for (const std::string& piece : c.pieces) {
      taken = parser.feed(asBytes(piece));
    }
    EXPECT_EQ(parser.state(), c.state);
    EXPECT_EQ(taken, c.taken);
    if (c.state == ParseState::Complete) {
      EXPECT_EQ(parser.take(), c.line);
      EXPECT_EQ(parser.state(), ParseState::Incomplete); // ready for the next line
    }
  }
}

} // namespace
