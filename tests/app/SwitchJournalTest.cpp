/*
 * Checks that SwitchJournal::parse reads back every field SwitchJournal::serialize wrote. It also
 * checks that parse returns an empty optional for text without the current header, a known state
 * or a closing end line, or with a malformed size, file or folder line.
 */
#include "app/install/SwitchJournal.h"

#include <gtest/gtest.h>

using namespace vakdune::app;

namespace {

// The file names mix characters a line-based format can trip on: a newline, a carriage return, a
// backslash, a space and non-ASCII text. The numbers run from 0 to UINT64_MAX, so the round trip
// holds only if serialize writes them in a form parse turns back unchanged.
TEST(SwitchJournal, ReadsBackWhatItWrote) {
  SwitchJournal journal;
  journal.state = SwitchJournal::State::Done;
  journal.datVersion = "5000";
  // The C++ literal holds a real backslash followed by the character 0, which must come back as
  // those two characters.
  journal.engineVersion = "4.4\\0";
  journal.descriptorSha256 = std::string(64, 'a');
  journal.newFolders = {"new", "new/deeper"};
  journal.files = {{12, "new/a\nb.dat"},
                   {UINT64_MAX, "病毒库.dat"},
                   {0, "back\\slash.dat"},
                   {7, "with space.dat"},
                   {8, "cr\r.dat"}};

  // parse only ever sees serialize's own output here, so this test pins the agreement of the two,
  // not the exact text layout.
  const std::optional<SwitchJournal> read = SwitchJournal::parse(journal.serialize());

  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, journal.state);
  EXPECT_EQ(read->datVersion, journal.datVersion);
  EXPECT_EQ(read->engineVersion, journal.engineVersion);
  EXPECT_EQ(read->descriptorSha256, journal.descriptorSha256);
  EXPECT_EQ(read->newFolders, journal.newFolders);
  EXPECT_EQ(read->files, journal.files);
}

// A journal that is not whole, or names a place outside the engine folder, is not used.
TEST(SwitchJournal, RefusesWhatIsNotAWholeJournal) {
  // head is used only by the accepting check below; every refused case spells out its whole text.
  const std::string head = "vakdune-install-journal 2\nstate switching\n";
  // Besides the noted cases, the list refuses an unknown state and a size line. It refuses a
  // backslash followed by x in a name, a path climbing out with .., and an absolute path. It
  // refuses -1 and 2^64 as the number, an empty step in a folder path, and any line after end.
  const char* const cases[] = {
      "",
      "vakdune-install-journal 1\nstate switching\nend\n", // a journal of another layout
      "vakdune-install-journal 2\nend\n",                  // no state
      "vakdune-install-journal 2\nstate switching\n",      // no end
      "vakdune-install-journal 2\nstate switching\nend",   // the end line cut
      "vakdune-install-journal 2\nstate halfway\nend\n",
      "vakdune-install-journal 2\nstate switching\nsize 3\nend\n",
      "vakdune-install-journal 2\nstate switching\nfile 1 a\\x\nend\n",
      "vakdune-install-journal 2\nstate switching\nfile 1 ../outside.dat\nend\n",
      "vakdune-install-journal 2\nstate switching\nfile 1 /etc/passwd\nend\n",
      "vakdune-install-journal 2\nstate switching\nfile a.dat\nend\n",  // no inode
      "vakdune-install-journal 2\nstate switching\nfile  a.dat\nend\n", // an empty inode
      "vakdune-install-journal 2\nstate switching\nfile -1 a.dat\nend\n",
      "vakdune-install-journal 2\nstate switching\nfile 18446744073709551616 a.dat\nend\n",
      "vakdune-install-journal 2\nstate switching\nfolder a//b\nend\n",
      "vakdune-install-journal 2\nstate switching\nend\nfile 1 late.dat\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // parse returns std::optional, so EXPECT_FALSE asserts it is empty; SCOPED_TRACE prints the
    // offending text on failure.
    EXPECT_FALSE(SwitchJournal::parse(text));
  }
  // UINT64_MAX, 18446744073709551615, is accepted one folder deep, so the refusal of
  // 18446744073709551616 above comes from the value passing 64 bits, not from the length of its
  // digits.
  EXPECT_TRUE(SwitchJournal::parse(head + "file 18446744073709551615 sub/ok.dat\nend\n"));
}

} // namespace
