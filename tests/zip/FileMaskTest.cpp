#include "zip/FileMask.h"

#include <gtest/gtest.h>

#include <string>

using vakdune::zip::matchesFileMask;

namespace {

TEST(FileMaskTest, MatchesAsTheSelectionRulesSay) {
  const struct {
    std::u16string_view mask;
    std::u16string_view name;
    bool matches;
  } cases[] = {
      {u"", u"a.txt", false},
      {u"*.*", u"a.txt", true},
      {u"*.*", u"README", true},       // the first "*.*" is "*"
      {u"*.*", u"docs\\", true},       // folder entries too
      {u"*.dat", u"sub\\x.dat", true}, // "*" crosses backslashes
      {u"*.dat", u"sub\\x.dat.bak", false},
      {u"*.DAT", u"Sub\\X.dat", true}, // case does not matter
      {u"?.dat", u"x.dat", true},
      {u"?.dat", u"xy.dat", false},
      {u"?.dat", u".dat", false},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbYcZ", false},
      {u"sub\\*", u"sub\\x\\y.dat", true},
      {u"*.*.*", u"a.b", true}, // only the first "*.*" is folded: "*.*"
      {u"*.*.*", u"abc", false},
      {u"*.", u"README", true}, // a final "." asks for no extension
      {u"*.", u"README.", true},
      {u"*.", u"a.txt", false},
      {u"*.", u"dir.d\\README", true}, // the extension is the last component's
      {u"abc.", u"abc", true},
      {u"abc", u"abc.", true}, // a final "." of the name is ignored
      {u"*", u"", true},
      {u"?", u"", false},
      {u"é*", u"É.txt", true},
      {u"数据*.dat", u"数据1.dat", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesFileMask(c.mask, c.name), c.matches)
        << std::string(c.mask.begin(), c.mask.end()) << " vs "
        << std::string(c.name.begin(), c.name.end());
  }
}

// Masks and names come from archives and users; a mask of many stars against a long name
// that almost matches must not take exponential time.
TEST(FileMaskTest, HostileMaskAndNameStayCheap) {
  const std::u16string mask = std::u16string(200, u'*').append(u"b");
  const std::u16string name(20000, u'a');
  EXPECT_FALSE(matchesFileMask(mask, name));
  std::u16string alternating;
  for (int i = 0; i < 100; ++i) {
    alternating += u"*a";
  }
  EXPECT_FALSE(matchesFileMask(alternating + u"b", name));
}

} // namespace
