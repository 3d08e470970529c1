/*
 * Tests that InstallJournal::serialize and InstallJournal::parse round-trip a journal, and that
 * parse refuses text that is not one complete, well-formed journal. The first test sets every
 * field to awkward values and compares each field after parse(serialize()). The second feeds texts
 * that are cut short, carry another version, lack or misname the state, use an unknown key, escape
 * badly, leave the engine folder or run past the end line; none may yield a journal.
 */
#include "app/InstallJournal.h"

#include <gtest/gtest.h>

using namespace vakdune::app;

namespace {

TEST(InstallJournal, ReadsBackWhatItWrote) {
  InstallJournal journal;
  journal.state = InstallJournal::State::Done;
  journal.datVersion = "5000";
  // The literal holds a real backslash then '0', so the value must come back unchanged rather than
  // be read as an escape.
  journal.engineVersion = "4.4\\0";
  journal.newFolders = {"new", "new/deeper"};
  // A newline inside a name must not split its record line, and non-ASCII bytes must survive the
  // round trip.
  journal.added = {"new/a\nb.dat", "病毒库.dat"};
  journal.replaced = {"back\\slash.dat", "cr\r.dat"};

  const std::optional<InstallJournal> read = InstallJournal::parse(journal.serialize());

  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, journal.state);
  EXPECT_EQ(read->datVersion, journal.datVersion);
  EXPECT_EQ(read->engineVersion, journal.engineVersion);
  EXPECT_EQ(read->newFolders, journal.newFolders);
  EXPECT_EQ(read->added, journal.added);
  EXPECT_EQ(read->replaced, journal.replaced);
}

// A journal that is not whole, or names a place outside the engine folder, is not used.
TEST(InstallJournal, RefusesWhatIsNotAWholeJournal) {
  // A valid version line and state line, used only by the control check after the loop.
  const std::string head = "vakdune-install-journal 1\nstate switching\n";
  const char* const cases[] = {
      "",
      "vakdune-install-journal 2\nstate switching\nend\n",
      "vakdune-install-journal 1\nend\n",                // no state
      "vakdune-install-journal 1\nstate switching\n",    // no end
      "vakdune-install-journal 1\nstate switching\nend", // the end line cut
      "vakdune-install-journal 1\nstate halfway\nend\n",
      "vakdune-install-journal 1\nstate switching\nsize 3\nend\n",
      "vakdune-install-journal 1\nstate switching\nadd a\\x\nend\n",
      "vakdune-install-journal 1\nstate switching\nadd ../outside.dat\nend\n",
      "vakdune-install-journal 1\nstate switching\nreplace /etc/passwd\nend\n",
      "vakdune-install-journal 1\nstate switching\nfolder a//b\nend\n",
      "vakdune-install-journal 1\nstate switching\nend\nadd late.dat\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(InstallJournal::parse(text));
  }
  // Control case: the same head with a relative subfolder path and an end line parses, so the
  // refusals above come from their own lines and not from the head.
  EXPECT_TRUE(InstallJournal::parse(head + "add sub/ok.dat\nend\n"));
}

} // namespace
