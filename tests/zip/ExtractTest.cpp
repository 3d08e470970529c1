/*
 * Tests ExtractByMasks of TZipArchiver by what it writes, reports and asks. Each test builds an
 * archive from EntrySpec lists with buildZip, or has zip write one, then opens it from
 * temp/test.zip and extracts it into temp/out. The dialogs are scripted: queued answers are given
 * to each box in turn, and each box shown is recorded. Progress and failure handlers record what
 * they see, and the progress handlers can set Cancel at a chosen event. After a run, the tests
 * compare LastResult, the boxes shown, the progress trace and the extracted tree with what each
 * case expects. SetUp's defaults apply to every test until a case changes them.
 */
#include "ExtractTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "testing/ScriptedDialogs.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace vakdune;
using namespace vakdune::zip;
using namespace vakdune::ziptest;

namespace {

// This is the exact text a failure handler gets for a failed size or CRC check, with native error
// 8. The failure box adds its own sentence to it.
constexpr std::string_view kCheckFailedText =
    "Archiver: Invalid size or check sum of file or unsupported compression format - Native "
    "error: 00008";

// One progress event as a handler saw it.
struct ProgressEvent {
  // The letter is also the first character of this event's part of progressTrace.
  char kind; // 'O' overall, 'F' file
  std::string name;
  double progress;
  TZFProgressPhase phase;
};

class ExtractTest : public ::testing::Test {
protected:
  // The name matches the "Archiver:" that starts every expected message. With the scripted dialogs
  // the component's boxes are answered from the queue. The masks select every entry, and the base
  // folder need not exist before extraction.
  void SetUp() override {
    archiver.Name = "Archiver";
    archiver.DialogsForDefaults = &dialogs;
    archiver.FileMasks = {u"*.*"};
    archiver.BaseDir = codepage::utf8ToUtf16(base().string());
  }

  [[nodiscard]] stdfs::path base() const { return temp / "out"; }

  // Every call rewrites the same temp/test.zip, so an archive that is already open must be
  // released first, as at the top of each case of the failed-entry test.
  void openBytes(const std::string& bytes) {
    writeFile(temp / "test.zip", bytes);
    openFile(temp / "test.zip");
  }
  void openFile(const stdfs::path& path) {
    archiver.FileName = codepage::utf8ToUtf16(path.string());
    archiver.OpenForReading();
  }
  void openEntries(const std::vector<EntrySpec>& entries) { openBytes(buildZip(entries)); }

  // Records progress; `cancelWhen` may ask for Cancel at one event.
  void recordProgress(const std::function<bool(const ProgressEvent&)>& cancelWhen = nullptr) {
    // cancelWhen is captured by copy, so the handler keeps it after recordProgress returns. It is
    // asked about the event just recorded, so the cancelling event still appears in the trace.
    archiver.OnOverallProgress = [this, cancelWhen](TZFBaseArchiver&, double progress,
                                                    TZFProcessOperation operation,
                                                    TZFProgressPhase phase, bool& cancel) {
      // Every overall event of an extraction must name the extract operation.
      EXPECT_EQ(operation, poExtract);
      progress_.push_back({'O', "", progress, phase});
      if (cancelWhen && cancelWhen(progress_.back())) {
        cancel = true;
      }
    };
    archiver.OnFileProgress = [this, cancelWhen](TZFBaseArchiver&, const std::u16string& name,
                                                 double progress, TZFProcessOperation,
                                                 TZFProgressPhase phase, bool& cancel) {
      progress_.push_back({'F', codepage::utf16ToUtf8(name), progress, phase});
      if (cancelWhen && cancelWhen(progress_.back())) {
        cancel = true;
      }
    };
  }

  // The recorded events in a compact form: "O0s F:a.txt0s F:a.txt100e O100e".
  [[nodiscard]] std::string progressTrace() const {
    std::string trace;
    for (const ProgressEvent& e : progress_) {
      if (!trace.empty()) {
        trace += ' ';
      }
      trace += e.kind;
      if (e.kind == 'F') {
        trace += ":" + e.name;
      }
      // Progress is rounded to whole percent, so 100/3 shows as 33 and 400/9 as 44.
      trace += std::to_string(static_cast<int>(std::lround(e.progress)));
      // The phase's value picks its letter: the string holds start, process and end in that order.
      trace += "spe"[e.phase];
    }
    return trace;
  }

  // Records each failure offered to the failure event: its native error and its text.
  void recordFailures() {
    // The handler leaves the action as offered, so the component's default decides what follows
    // each failure.
    archiver.OnProcessFileFailure = [this](TZFBaseArchiver&, const std::u16string&,
                                           TZFProcessOperation, int32_t native, int32_t,
                                           const std::u16string& text, TZFAction&) {
      failures.emplace_back(native, codepage::utf16ToUtf8(text));
    };
  }

  // This maps each extracted file's path, relative to the base folder with '/' separators, to its
  // contents. Maps keep names sorted, which the expected lists rely on.
  [[nodiscard]] std::map<std::string, std::string> extracted() const { return treeOf(base()); }

  TempFolder temp;
  ScriptedDialogs dialogs;
  TZipArchiver archiver;
  std::vector<ProgressEvent> progress_;
  std::vector<std::pair<int32_t, std::string>> failures;
};

TEST_F(ExtractTest, WritesStoredDeflatedEmptyFolderAndNestedEntries) {
  const std::string text(70000, 'x');
  // 0x10 is the directory attribute, so docs/ is made as a folder with no file.
  openEntries({
      {.name = "stored.txt", .data = "plain bytes"},
      {.name = "sub/deep/deflated.bin", .data = text, .method = 8},
      {.name = "empty.txt", .data = ""},
      {.name = "docs/", .data = "", .externalAttributes = 0x10},
  });
  recordProgress();
  archiver.ExtractByMasks();

  const std::map<std::string, std::string> expected = {
      {"stored.txt", "plain bytes"}, {"sub/deep/deflated.bin", text}, {"empty.txt", ""}};
  EXPECT_EQ(extracted(), expected);
  EXPECT_TRUE(stdfs::is_directory(base() / "docs"));
  // The file carries the DOS time buildZip gives each entry, with the date in the high 16 bits and
  // the time in the low ones.
  EXPECT_EQ(fs::lastWriteDosTime((base() / "stored.txt").string()),
            static_cast<int32_t>((uint32_t{kDosDate2025} << 16) | kDosTimeNoon));
  // Entries with data get a file process event at 0 before their first chunk, followed by an
  // overall process event. The overall value counts finished entries: 0 before the first, and 25
  // once 1 of 4 is done. The empty file and the folder get only start and end. Names show with
  // backslashes.
  EXPECT_EQ(progressTrace(), "O0s F:stored.txt0s F:stored.txt0p O0p F:stored.txt100e "
                             "F:sub\\deep\\deflated.bin0s F:sub\\deep\\deflated.bin0p O25p "
                             "F:sub\\deep\\deflated.bin100e F:empty.txt0s F:empty.txt100e "
                             "F:docs\\0s F:docs\\100e O100e");
  const OperationResult& result = archiver.LastResult();
  // The folder entry counts as selected and finished like the files.
  EXPECT_EQ(result.SelectedCount, 4);
  EXPECT_EQ(result.FinishedCount, 4);
  EXPECT_TRUE(result.complete());
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ExtractTest, NotOpenRaisesErrArchiveNotOpenBeforeAnyEvent) {
  recordProgress();
  try {
    archiver.ExtractByMasks();
    FAIL() << "extracted from a closed component";
  } catch (const EZFException& e) {
    // Native error 13 is raised before the walk starts, so not even the overall start event is
    // sent.
    EXPECT_EQ(e.NativeError, 13);
    EXPECT_EQ(e.message(), "Archiver: Archive is not open - Native error: 00013");
  }
  EXPECT_TRUE(progress_.empty());
}

TEST_F(ExtractTest, MasksExclusionsAndSearchAttributesSelect) {
  // hidden.dat carries 0x02 among its attributes. The fourth case clears that bit from SearchAttr,
  // and the entry is then not selected.
  const std::vector<EntrySpec> entries = {
      {.name = "sub/x.dat", .data = "1"},
      {.name = "y.dat", .data = "2"},
      {.name = "keep.txt", .data = "3"},
      {.name = "hidden.dat", .data = "4", .externalAttributes = 0x22},
  };
  // In these cases "*.dat" also matches sub/x.dat, and masks match regardless of letter case.
  // Exclusions use backslash paths and remove entries the masks chose. An empty mask list selects
  // nothing.
  const struct {
    std::vector<std::u16string> masks;
    std::vector<std::u16string> exclusions;
    uint32_t searchAttr;
    std::vector<std::string> files;
  } cases[] = {
      {{u"*.dat"}, {}, 0x28BF, {"hidden.dat", "sub/x.dat", "y.dat"}},
      {{u"*.dat"}, {u"sub\\*"}, 0x28BF, {"hidden.dat", "y.dat"}},
      {{u"*.DAT", u"keep.txt"}, {u"y.*"}, 0x28BF, {"hidden.dat", "keep.txt", "sub/x.dat"}},
      {{u"*.*"}, {}, 0x28BF & ~0x02u, {"keep.txt", "sub/x.dat", "y.dat"}},
      {{}, {}, 0x28BF, {}},
  };
  openEntries(entries);
  for (const auto& c : cases) {
    // Each case starts from an empty base folder, so extracted() lists only that case's files.
    stdfs::remove_all(base());
    archiver.FileMasks = c.masks;
    archiver.ExclusionMasks = c.exclusions;
    archiver.Options.SearchAttr = c.searchAttr;
    archiver.ExtractByMasks();
    std::vector<std::string> files;
    for (const auto& [name, content] : extracted()) {
      files.push_back(name);
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(archiver.LastResult().SelectedCount, static_cast<int32_t>(c.files.size()));
  }
  // No mask: only the overall start and end arrive.
  recordProgress();
  archiver.ExtractByMasks();
  EXPECT_EQ(progressTrace(), "O0s O100e");
}

TEST_F(ExtractTest, NamesLeadingOutOfTheBaseFolderWriteNothing) {
  // Parent references, a drive letter, a doubled leading slash and "sub/.." are each skipped, five
  // in all. A single leading slash is dropped and the entry lands inside the base folder as x.dat.
  openEntries({
      {.name = "../x.dat", .data = "evil"},
      {.name = "a/../../x.dat", .data = "evil"},
      {.name = "D:/x.dat", .data = "evil"},
      {.name = "//host/share/x.dat", .data = "evil"},
      {.name = "sub/..", .data = "evil"},
      {.name = "/x.dat", .data = "root"},
      {.name = "ok.txt", .data = "fine"},
  });
  archiver.ExtractByMasks();
  const std::map<std::string, std::string> expected = {{"x.dat", "root"}, {"ok.txt", "fine"}};
  EXPECT_EQ(extracted(), expected);
  // Nothing next to the base folder: it and the archive are all there is.
  std::vector<std::string> beside;
  // Only the base folder and the archive may exist in temp, which proves no escaping name wrote
  // anything.
  for (const auto& item : stdfs::directory_iterator(temp.path())) {
    beside.push_back(item.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"out", "test.zip"}));
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_EQ(archiver.LastResult().SkippedCount, 5);
  EXPECT_EQ(archiver.LastResult().FinishedCount, 2);
}

TEST_F(ExtractTest, ANameChangedByTheHandlerIsCheckedToo) {
  openEntries({{.name = "a.txt", .data = "evil"}});
  // The handler may rename an entry; the new name must pass the same containment check as names
  // from the archive.
  archiver.OnExtractFile = [](TZFBaseArchiver&, std::u16string& name, uint32_t&,
                              const std::string&) { name = u"x/../../escaped.txt"; };
  archiver.ExtractByMasks();
  EXPECT_FALSE(stdfs::exists(temp / "escaped.txt"));
  EXPECT_TRUE(extracted().empty());
}

// The first entry fails its CRC check; the failure box offers Abort, Retry and Ignore.
TEST_F(ExtractTest, FailedCheckIsOfferedToTheFailureBox) {
  // bad.dat declares a CRC that its data does not have, so its check fails after decoding.
  const std::vector<EntrySpec> entries = {
      {.name = "bad.dat", .data = std::string(3000, 'b'), .method = 8, .crc = 0x12345678},
      {.name = "good.dat", .data = std::string(3000, 'g'), .method = 8},
  };
  // Retry decodes the entry again and fails the same way, which shows a second box. A case with no
  // queued answer sees the box as closed.
  const struct {
    std::vector<DialogButton> answers;
    size_t boxes;
    bool goodWritten;
    bool aborted;
  } cases[] = {
      {{DialogButton::Ignore}, 1, true, false},
      {{DialogButton::Retry, DialogButton::Ignore}, 2, true, false},
      {{DialogButton::Abort}, 1, false, true},
      {{}, 1, false, true}, // closing the box aborts
  };
  openEntries(entries);
  for (const auto& c : cases) {
    stdfs::remove_all(base());
    // Boxes, answers and events from the previous case are cleared so that counts start from zero.
    dialogs.clear();
    progress_.clear();
    for (const DialogButton answer : c.answers) {
      dialogs.answer(answer);
    }
    recordProgress();
    archiver.ExtractByMasks();
    ASSERT_EQ(dialogs.shown().size(), c.boxes);
    const MessageRequest& box = dialogs.shown().front().message;
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.icon, DialogIcon::Question);
    // The box text is the handler's text followed by ". File processing error, possibly disk is
    // full".
    EXPECT_EQ(box.text,
              std::string(kCheckFailedText) + ". File processing error, possibly disk is full");
    EXPECT_EQ(box.buttons, (std::vector<DialogButton>{DialogButton::Abort, DialogButton::Retry,
                                                      DialogButton::Ignore}));
    // A failed entry is never left on disk, whatever the answer.
    EXPECT_FALSE(stdfs::exists(base() / "bad.dat"));
    // good.dat is written only when the run goes on past bad.dat; Abort stops it first.
    EXPECT_EQ(stdfs::exists(base() / "good.dat"), c.goodWritten);
    EXPECT_EQ(archiver.LastResult().Aborted, c.aborted);
    EXPECT_EQ(archiver.LastResult().FailedCount, 1);
    // The failed entry is not counted, so the next one's overall values stay below 50.
    for (const ProgressEvent& e : progress_) {
      if (e.kind == 'O' && e.phase == ppProcess) {
        EXPECT_LT(e.progress, 50.0);
      }
    }
    // Even an aborted run ends with the overall end event at 100.
    EXPECT_EQ(progress_.back().phase, ppEnd);
    EXPECT_EQ(progress_.back().progress, 100.0);
  }
  // With nobody to ask, the failure box answers as closed: abort.
  archiver.DialogsForDefaults = nullptr;
  stdfs::remove_all(base());
  archiver.ExtractByMasks();
  EXPECT_TRUE(archiver.LastResult().Aborted);
}

TEST_F(ExtractTest, AFailureHandlerGetsTheCodesAndTheText) {
  openEntries({{.name = "bad.dat", .data = "abc", .crc = 1}});
  std::vector<std::tuple<std::string, int32_t, int32_t, std::string>> seen;
  archiver.OnProcessFileFailure = [&](TZFBaseArchiver&, const std::u16string& name,
                                      TZFProcessOperation, int32_t native, int32_t code,
                                      const std::u16string& text, TZFAction& action) {
    // With a handler set, the action offered is fxaIgnore and no box is shown. The handler also
    // gets code 4 beside native error 8.
    EXPECT_EQ(action, fxaIgnore);
    seen.emplace_back(codepage::utf16ToUtf8(name), native, code, codepage::utf16ToUtf8(text));
  };
  archiver.ExtractByMasks();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("bad.dat"), 8, 4, std::string(kCheckFailedText)));
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ExtractTest, CorruptedFilesAreKeptWhenAsked) {
  // 0x21 includes the read-only bit 0x01, which the kept file must carry along with the entry's
  // DOS time.
  openEntries({{.name = "bad.dat",
                .data = "wrong content",
                .externalAttributes = 0x21,
                .crc = 0x12345678}});
  // Kept damaged files count as finished rather than failed.
  archiver.ExtractCorruptedFiles = true;
  archiver.ExtractByMasks();
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_EQ(readFile(base() / "bad.dat"), "wrong content");
  EXPECT_TRUE(fs::isReadOnly((base() / "bad.dat").string()));
  EXPECT_EQ(fs::lastWriteDosTime((base() / "bad.dat").string()),
            static_cast<int32_t>((uint32_t{kDosDate2025} << 16) | kDosTimeNoon));
  EXPECT_EQ(archiver.LastResult().FinishedCount, 1);
}

// The last entry's data is said to run into the central directory: its size is cut there
// and the check fails.
TEST_F(ExtractTest, DataRunningIntoTheDirectoryIsCutAndFails) {
  // Ten data bytes precede the central directory, but the entry declares 5000. The size is cut
  // where the directory begins, so the entry fails its size check.
  openEntries(
      {{.name = "a.dat", .data = "0123456789", .uncompressedSize = 5000, .compressedSize = 5000}});
  // With no dialogs the failure box answers as closed, which aborts; with a single entry the
  // failure count is the same.
  archiver.DialogsForDefaults = nullptr;
  archiver.ExtractByMasks();
  EXPECT_EQ(archiver.LastResult().FailedCount, 1);
  EXPECT_FALSE(stdfs::exists(base() / "a.dat"));

  archiver.ExtractCorruptedFiles = true;
  archiver.ExtractByMasks();
  // What lies before the directory is kept; the directory itself is not read as data.
  EXPECT_EQ(readFile(base() / "a.dat"), "0123456789");
}

// An entry declaring 1 KiB that inflates to 64 MiB stops right after the declared size.
TEST_F(ExtractTest, ABombStopsAtItsDeclaredSize) {
  // 64 MiB of zeros deflates to very little; declaring an uncompressed size of 1024 makes the
  // entry a bomb.
  EntrySpec bomb{.name = "bomb.bin", .data = std::string(64u << 20, '\0'), .method = 8};
  bomb.uncompressedSize = 1024;
  openEntries({bomb});
  // The overflow is a failed entry; Ignore lets the run end without keeping anything.
  dialogs.answer(DialogButton::Ignore);
  archiver.ExtractByMasks();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_FALSE(stdfs::exists(base() / "bomb.bin"));

  archiver.ExtractCorruptedFiles = true;
  archiver.ExtractByMasks();
  // Kept as damaged, the file holds exactly the declared 1024 bytes and no more.
  EXPECT_EQ(stdfs::file_size(base() / "bomb.bin"), 1024u);
}

TEST_F(ExtractTest, OverwriteModesCompareDosTimes) {
  const uint32_t entryTime = (uint32_t{kDosDate2025} << 16) | kDosTimeNoon;
  // DOS dates keep the day in their low five bits, so adding or subtracting 32 moves the date by
  // one month.
  const uint32_t olderTime = (uint32_t{kDosDate2025 - 32} << 16) | kDosTimeNoon; // a month
  const uint32_t newerTime = (uint32_t{kDosDate2025 + 32} << 16) | kDosTimeNoon;
  // omIfNewer replaces only a file older than the entry, and omIfOlder only a newer one; under
  // both, equal times leave the file alone.
  const struct {
    uint32_t existingTime;
    TZFOverwriteMode mode;
    bool replaced;
  } cases[] = {
      {newerTime, omAlways, true},   {olderTime, omNever, false},   {olderTime, omIfNewer, true},
      {entryTime, omIfNewer, false}, {newerTime, omIfNewer, false}, {newerTime, omIfOlder, true},
      {entryTime, omIfOlder, false}, {olderTime, omIfOlder, false},
  };
  openEntries({{.name = "f.txt", .data = "new"}});
  const std::string target = (base() / "f.txt").string();
  for (const auto& c : cases) {
    // Each case rewrites the old file, since the previous case may have replaced it.
    writeFile(target, "old");
    ASSERT_TRUE(fs::setLastWriteDosTime(target, c.existingTime));
    archiver.Options.OverwriteMode = c.mode;
    archiver.ExtractByMasks();
    EXPECT_EQ(readFile(target), c.replaced ? "new" : "old") << int(c.mode) << " " << c.existingTime;
  }
}

TEST_F(ExtractTest, PromptModeAsksWithTheOverwriteBox) {
  openEntries({{.name = "sub/f.txt", .data = "new"}, {.name = "g.txt", .data = "new"}});
  const std::string target = (base() / "sub/f.txt").string();
  const std::string second = (base() / "g.txt").string();
  // Yes and No answer for one file, so the second file is asked about too. NoToAll and YesToAll
  // change Options.OverwriteMode for the rest of the run and after it. A closed box leaves the
  // file and the mode as they were.
  const struct {
    DialogButton answer;
    bool replaced;
    TZFOverwriteMode modeAfter;
  } cases[] = {
      {DialogButton::Yes, true, omPrompt},     {DialogButton::No, false, omPrompt},
      {DialogButton::NoToAll, false, omNever}, {DialogButton::YesToAll, true, omAlways},
      {DialogButton::None, false, omPrompt}, // closed
  };
  for (const auto& c : cases) {
    writeFile(target, "old");
    writeFile(second, "old");
    archiver.Options.OverwriteMode = omPrompt;
    dialogs.clear();
    dialogs.answer(c.answer);
    if (c.modeAfter == omPrompt) {
      dialogs.answer(DialogButton::No); // the second file is asked about too
    }
    archiver.ExtractByMasks();
    // No answer left over shows the box came up exactly as often as answers were queued.
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
    EXPECT_EQ(readFile(target), c.replaced ? "new" : "old") << int(c.answer);
    EXPECT_EQ(archiver.Options.OverwriteMode, c.modeAfter);
    const size_t expectedBoxes = c.modeAfter == omPrompt ? 2 : 1;
    ASSERT_EQ(dialogs.shown().size(), expectedBoxes);
    EXPECT_EQ(readFile(second), c.modeAfter == omAlways ? "new" : "old");
    const MessageRequest& box = dialogs.shown().front().message;
    // The box names the full target path and the entry's name with backslashes.
    EXPECT_EQ(box.text, "Overwrite file \"" + target + "\" with \"sub\\f.txt\"");
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.buttons,
              (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No, DialogButton::NoToAll,
                                         DialogButton::YesToAll}));
  }
}

TEST_F(ExtractTest, ReadOnlyTargetsAreReplacedOnlyWhenAllowed) {
  openEntries({{.name = "ro.txt", .data = "new"}});
  const std::string target = (base() / "ro.txt").string();
  for (const bool replace : {true, false}) {
    writeFile(target, "old");
    fs::setDosAttributes(target, fs::kAttrReadOnly);
    // Either way no box is shown: the option alone decides.
    archiver.Options.ReplaceReadOnly = replace;
    archiver.ExtractByMasks();
    EXPECT_EQ(readFile(target), replace ? "new" : "old");
    EXPECT_TRUE(dialogs.shown().empty());
    // The attribute is cleared so the next case's writeFile can replace the file.
    fs::setDosAttributes(target, 0);
  }
}

// This predicate is given to recordProgress to pick the cancelling event. An empty name matches
// any entry, and the default of -1 lets any progress value match.
struct CancelAt {
  char kind;
  TZFProgressPhase phase;
  std::string name;
  double above = -1.0;

  [[nodiscard]] bool operator()(const ProgressEvent& e) const {
    return e.kind == kind && e.phase == phase && (name.empty() || e.name == name) &&
           e.progress > above;
  }
};

// Every name in a folder, files, folders and links alike, so that a left-over partial file
// shows.
std::vector<std::string> namesIn(const stdfs::path& folder) {
  // directory_iterator lists links without following them, so a link or a left-over temporary file
  // shows by its name.
  std::vector<std::string> names;
  for (const auto& item : stdfs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An entry that does not end well leaves the file it would replace as it was, and no
// partial file beside it; an entry that ends well replaces its file.
TEST_F(ExtractTest, AnEntryThatFailsLeavesTheOldFileUntouched) {
  // 3 MiB is read in three chunks, so a cancel above 30 percent lands midway through the entry.
  const std::string bigNew(3u << 20, 'n');
  // Each case arranges how b.dat ends: with a CRC check ignored or kept, a size declared as 4 for
  // 5 bytes, cancelled at 33 percent, or a declined password prompt.
  const struct {
    const char* how;
    EntrySpec b;
    std::function<void()> arrange;
    std::string bAfter;
  } cases[] = {
      {"check failed",
       {.name = "b.dat", .data = "NEW b", .crc = 0x12345678},
       [this] { dialogs.answer(DialogButton::Ignore); },
       "OLD b"},
      {"check failed, kept as damaged",
       {.name = "b.dat", .data = "NEW b", .crc = 0x12345678},
       [this] { archiver.ExtractCorruptedFiles = true; },
       "NEW b"},
      {"size wrong",
       {.name = "b.dat", .data = "NEW b", .uncompressedSize = 4},
       [this] { dialogs.answer(DialogButton::Ignore); },
       "OLD b"},
      {"cancelled",
       {.name = "b.dat", .data = bigNew},
       [this] {
         recordProgress(CancelAt{'F', ppProcess, "b.dat", 30});
       },
       "OLD b"},
      {"password declined",
       {.name = "b.dat", .data = "NEW b", .password = "secret"},
       [this] { dialogs.answerInput(std::nullopt); },
       "OLD b"},
  };
  for (const auto& c : cases) {
    stdfs::remove_all(base());
    writeFile(base() / "a.dat", "OLD a");
    writeFile(base() / "b.dat", "OLD b");
    // b.dat is read-only. The kept-as-damaged case shows that this fixture's defaults still let
    // such a file be replaced.
    fs::setDosAttributes((base() / "b.dat").string(), fs::kAttrReadOnly);
    // The archive is released before test.zip is rewritten for this case's entries.
    archiver.ReleaseArchive();
    openEntries({{.name = "a.dat", .data = "NEW a"}, c.b});
    dialogs.clear();
    // Settings one case's arrange step may have made are reset before the next case's.
    archiver.ExtractCorruptedFiles = false;
    archiver.OnOverallProgress = nullptr;
    archiver.OnFileProgress = nullptr;
    c.arrange();
    archiver.ExtractByMasks();
    EXPECT_EQ(readFile(base() / "a.dat"), "NEW a") << c.how;
    EXPECT_EQ(readFile(base() / "b.dat"), c.bAfter) << c.how;
    // Only the two original names remain, so no temporary or partial file survives beside them.
    EXPECT_EQ(namesIn(base()), (std::vector<std::string>{"a.dat", "b.dat"})) << c.how;
    if (c.bAfter == "OLD b") {
      // A file left as it was also keeps its read-only attribute.
      EXPECT_TRUE(fs::isReadOnly((base() / "b.dat").string())) << c.how;
    }
    fs::setDosAttributes((base() / "b.dat").string(), 0);
  }
}

// Links planted in the base folder lead no write out of it: a link at a file's place is
// replaced by the file, a link at a folder's place is not entered and its entry fails.
TEST_F(ExtractTest, LinksInTheBaseFolderAreNotFollowed) {
  // a.dat is a link to a file outside, and sub a link to a folder outside; real is a real folder
  // holding a link named deeper.
  const stdfs::path outside = temp / "outside";
  writeFile(outside / "target.dat", "outside");
  stdfs::create_directories(base());
  stdfs::create_symlink(outside / "target.dat", base() / "a.dat");
  stdfs::create_symlink(outside, base() / "sub");
  stdfs::create_directories(base() / "real");
  stdfs::create_symlink(outside, base() / "real" / "deeper");
  openEntries({{.name = "a.dat", .data = "new a"},
               {.name = "sub/x.dat", .data = "new x"},
               {.name = "real/deeper/y.dat", .data = "new y"},
               {.name = "sub/", .data = "", .externalAttributes = 0x10}});
  recordFailures();
  archiver.ExtractByMasks();

  EXPECT_EQ(namesIn(outside), (std::vector<std::string>{"target.dat"}));
  EXPECT_EQ(readFile(outside / "target.dat"), "outside");
  EXPECT_FALSE(stdfs::is_symlink(base() / "a.dat"));
  EXPECT_EQ(readFile(base() / "a.dat"), "new a");
  const auto cannotCreate = [&](const std::string& folder) {
    return std::pair<int32_t, std::string>(20, "Archiver: Cannot create directory \"" +
                                                   (base() / folder).string() +
                                                   "\" - Native error: 00020");
  };
  // Each entry that would pass through a linked folder fails with native error 20 naming that
  // folder with a trailing slash: sub/x.dat, real/deeper/y.dat and the folder entry sub/, in entry
  // order.
  EXPECT_EQ(failures,
            (std::vector<std::pair<int32_t, std::string>>{
                cannotCreate("sub/"), cannotCreate("real/deeper/"), cannotCreate("sub/")}));
  // The link at the folder's place is left where it was, not replaced.
  EXPECT_TRUE(stdfs::is_symlink(base() / "sub"));
}

// The file to be replaced is open without sharing elsewhere: it is not replaced.
TEST_F(ExtractTest, AFileInUseIsNotReplaced) {
  openEntries({{.name = "held.dat", .data = "new"}});
  writeFile(base() / "held.dat", "old");
  recordFailures();
  {
    // While the holder keeps the file open without sharing, replacing it fails with native error
    // 19. Once the block ends and the file is closed, the second call replaces it.
    FileStream holder((base() / "held.dat").string(), FileStream::Mode::OpenExisting,
                      FileAccess::ReadWrite, FileShare::None);
    archiver.ExtractByMasks();
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, 19);
  EXPECT_EQ(readFile(base() / "held.dat"), "old");
  EXPECT_EQ(namesIn(base()), std::vector<std::string>{"held.dat"});
  archiver.ExtractByMasks();
  EXPECT_EQ(readFile(base() / "held.dat"), "new");
}

TEST_F(ExtractTest, FilesAndFoldersThatCannotBeMadeRaiseErrCannotCreateFileAndDir) {
  openEntries({{.name = "taken.txt", .data = "new"}, {.name = "blocker/x.txt", .data = "x"}});
  // A file stands where a folder is needed, and a folder where a file goes; each gives its own
  // error, in entry order.
  writeFile(base() / "blocker", "a file where a folder is needed");
  stdfs::create_directories(base() / "taken.txt"); // a folder where the file goes
  recordFailures();
  archiver.ExtractByMasks();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].first, 19);
  EXPECT_EQ(failures[0].second, "Archiver: Cannot create file \"" +
                                    (base() / "taken.txt").string() + "\" - Native error: 00019");
  EXPECT_EQ(failures[1].first, 20);
  EXPECT_EQ(failures[1].second, "Archiver: Cannot create directory \"" +
                                    (base() / "blocker").string() + "/\" - Native error: 00020");
  EXPECT_EQ(archiver.LastResult().FailedCount, 2);
}

TEST_F(ExtractTest, MissingBaseFolderIsMadeWithItsParentsWithOrWithoutDelimiter) {
  openEntries({{.name = "a.txt", .data = "a"}});
  // Each suffix gets its own deep0 or deep1 folder, so both cases must create every parent anew.
  for (const std::string suffix : {"", "/"}) {
    const stdfs::path folder = temp / ("deep" + std::to_string(suffix.size())) / "er" / "base";
    archiver.BaseDir = codepage::utf8ToUtf16(folder.string() + suffix);
    archiver.ExtractByMasks();
    EXPECT_EQ(readFile(folder / "a.txt"), "a");
  }
}

TEST_F(ExtractTest, EmptyBaseDirUsesTheWorkingFolder) {
  openEntries({{.name = "a.txt", .data = "here"}});
  const stdfs::path before = stdfs::current_path();
  stdfs::create_directories(temp / "cwd");
  stdfs::current_path(temp / "cwd");
  archiver.BaseDir.clear();
  archiver.ExtractByMasks();
  // The folder is taken once and kept, even when the process moves on.
  stdfs::current_path(temp.path());
  archiver.ExtractByMasks();
  // The working folder is restored before the checks, so a failure cannot leave the process
  // elsewhere.
  stdfs::current_path(before);
  EXPECT_EQ(readFile(temp / "cwd" / "a.txt"), "here");
  EXPECT_FALSE(stdfs::exists(temp / "a.txt"));
}

TEST_F(ExtractTest, CreateDirsOffWritesBareNames) {
  openEntries({{.name = "sub/deeper/a.txt", .data = "a"}});
  // With CreateDirs off, the entry's folders are dropped and the file is written under its bare
  // name.
  archiver.Options.CreateDirs = false;
  stdfs::create_directories(base()); // without folder creation the base folder must exist
  archiver.ExtractByMasks();
  const std::map<std::string, std::string> expected = {{"a.txt", "a"}};
  EXPECT_EQ(extracted(), expected);
}

TEST_F(ExtractTest, EncryptedEntriesAskForThePasswordUntilItFits) {
  const std::string content(5000, 'p');
  // The second entry sets the descriptor flag. Under it, the header's check byte comes from the
  // file time instead of the CRC, as the entry names say.
  openEntries({
      {.name = "crc-check.txt", .data = content, .method = 8, .password = "right"},
      {.name = "time-check.txt", .data = content, .password = "right", .descriptorFlag = true},
  });
  // With the wrong password, the first entry prompts until "right" is typed, and the second entry
  // then extracts without asking. With an empty password and two closed prompts, each entry is
  // asked once and skipped.
  const struct {
    std::string password;
    std::vector<std::optional<std::string>> typed;
    size_t dialogsShown;
    bool written;
  } cases[] = {
      {"right", {}, 0, true},
      {"wrong", {"still wrong", "right"}, 2, true},
      {"", {std::nullopt, std::nullopt}, 2, false},
  };
  for (const auto& c : cases) {
    stdfs::remove_all(base());
    dialogs.clear();
    archiver.Password = c.password;
    for (const auto& text : c.typed) {
      dialogs.answerInput(text);
    }
    archiver.ExtractByMasks();
    ASSERT_EQ(dialogs.shown().size(), c.dialogsShown);
    if (c.dialogsShown > 0) {
      const InputRequest& request = dialogs.shown().front().inputRequest;
      EXPECT_EQ(request.caption, "Password for \"crc-check.txt\"");
      EXPECT_EQ(request.prompt, "Enter password: ");
      // The prompt opens with the current Password already filled in.
      EXPECT_EQ(request.initialText, c.password);
      EXPECT_TRUE(request.masked);
    }
    EXPECT_EQ(stdfs::exists(base() / "crc-check.txt"), c.written);
    EXPECT_EQ(stdfs::exists(base() / "time-check.txt"), c.written);
    if (c.written) {
      EXPECT_EQ(readFile(base() / "crc-check.txt"), content);
      EXPECT_EQ(readFile(base() / "time-check.txt"), content);
    }
    EXPECT_EQ(archiver.LastResult().SkippedCount, c.written ? 0 : 2);
    // A declined password skips the entry and is never counted as a failure.
    EXPECT_EQ(archiver.LastResult().FailedCount, 0);
  }
}

// Encrypted with the empty password, the header fits an empty Password, as a random
// header does one time in 256: still nobody decrypts without being asked.
TEST_F(ExtractTest, AnEmptyPasswordIsNeverTriedOnTheHeader) {
  // The entry is encrypted with the empty password, so its header check passes for an empty
  // Password.
  openEntries({{.name = "fits-empty.txt", .data = "data", .password = ""}});
  archiver.Password.clear();
  dialogs.answerInput(std::nullopt);
  archiver.ExtractByMasks();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_FALSE(stdfs::exists(base() / "fits-empty.txt"));
  EXPECT_EQ(archiver.LastResult().SkippedCount, 1);
  EXPECT_EQ(archiver.LastResult().FailedCount, 0);
}

TEST_F(ExtractTest, InfoZipEncryptedArchiveExtractsWithItsPassword) {
  writeFile(temp / "src" / "secret.txt", std::string(20000, 's') + "end");
  // The password holds a space, so it is quoted for the shell.
  ASSERT_EQ(run("cd " + quoted(temp / "src") + " && zip -q -e -P 'pa ss' ../enc.zip secret.txt"),
            0);
  openFile(temp / "enc.zip");
  archiver.Password = "pa ss";
  archiver.ExtractByMasks();
  EXPECT_EQ(readFile(base() / "secret.txt"), std::string(20000, 's') + "end");
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ExtractTest, UnsupportedMethodsFail) {
  // Deflate64 (method 9) fails with its own native error 55. Bzip2 (12) and method 1 fail with the
  // general error 8. An empty bzip2 entry has nothing to decode and is written as an empty file.
  openEntries({
      {.name = "d64.bin", .data = "xxxx", .method = 9},
      {.name = "bzip2.bin", .data = "xxxx", .method = 12, .versionNeeded = 46},
      {.name = "old.bin", .data = "xxxx", .method = 1, .versionNeeded = 10},
      {.name = "empty-bzip2.bin", .data = "", .method = 12, .versionNeeded = 46},
  });
  std::vector<std::pair<std::string, int32_t>> failures;
  archiver.OnProcessFileFailure = [&](TZFBaseArchiver&, const std::u16string& name,
                                      TZFProcessOperation, int32_t native, int32_t,
                                      const std::u16string& text, TZFAction&) {
    failures.emplace_back(codepage::utf16ToUtf8(name), native);
    if (native == 55) {
      EXPECT_EQ(codepage::utf16ToUtf8(text),
                "Deflate64 compression method is not supported - Native error: 00055");
    }
  };
  archiver.ExtractByMasks();
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"d64.bin", 55}, {"bzip2.bin", 8}, {"old.bin", 8}};
  EXPECT_EQ(failures, expected);
  const std::map<std::string, std::string> files = {{"empty-bzip2.bin", ""}};
  EXPECT_EQ(extracted(), files);
}

TEST_F(ExtractTest, AShortLocalHeaderEndsTheOperationWithAReadError) {
  // The local header offset lies beyond the end of the file. Reading it throws EReadError out of
  // ExtractByMasks, so neither the file nor the overall end event is ever sent.
  openEntries({{.name = "a.txt", .data = "a", .localHeaderOffset = 100000}});
  recordProgress();
  EXPECT_THROW(archiver.ExtractByMasks(), EReadError);
  EXPECT_EQ(progressTrace(), "O0s F:a.txt0s");
  EXPECT_TRUE(extracted().empty());
}

// A 3 MiB entry is read in three chunks: progress 0, a third and two thirds, then 100.
TEST_F(ExtractTest, ProgressGrowsPerChunk) {
  // The stored 3 MiB entry is read in 1 MiB chunks. File events go 0 at start, 0, 1/3 and 2/3
  // while processing, then 100 at end. The five overall events run the same way.
  openEntries({{.name = "big.bin", .data = std::string(3u << 20, 'z')}});
  recordProgress();
  archiver.ExtractByMasks();
  std::vector<double> file;
  std::vector<double> overall;
  for (const ProgressEvent& e : progress_) {
    (e.kind == 'F' ? file : overall).push_back(e.progress);
  }
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(file[0], 0.0);
  EXPECT_EQ(file[1], 0.0);
  EXPECT_NEAR(file[2], 100.0 / 3, 1e-9);
  EXPECT_NEAR(file[3], 200.0 / 3, 1e-9);
  EXPECT_EQ(file[4], 100.0);
  ASSERT_EQ(overall.size(), 5u);
  EXPECT_NEAR(overall[2], 100.0 / 3, 1e-9);
  EXPECT_EQ(overall[4], 100.0);
}

// The events at which a case sets Cancel: those of one kind and phase, of one entry when
// a name is given, whose progress is above a value.
// Where Cancel is set decides what is kept and which events still come.
TEST_F(ExtractTest, CancellationAtEachPlace) {
  // b.bin's three chunks give progress points inside it. Overall values count finished entries out
  // of three plus the current entry's share: after a.txt and one chunk of b.bin, 33.3 + 33.3/3 =
  // 44.4.
  const std::string big(3u << 20, 'c');
  const struct {
    const char* where;
    CancelAt cancelAt;
    std::string trace;
    std::vector<std::string> files;
  } cases[] = {
      {"overall start", {'O', ppStart, ""}, "O0s", {}},
      {"file start",
       {'F', ppStart, "b.bin"},
       "O0s F:a.txt0s F:a.txt0p O0p F:a.txt100e F:b.bin0s O100e",
       {"a.txt"}},
      {"file process",
       {'F', ppProcess, "", 30},
       "O0s F:a.txt0s F:a.txt0p O0p F:a.txt100e F:b.bin0s F:b.bin0p O33p F:b.bin33p F:b.bin100e "
       "O100e",
       {"a.txt"}},
      {"overall process",
       {'O', ppProcess, "", 40},
       "O0s F:a.txt0s F:a.txt0p O0p F:a.txt100e F:b.bin0s F:b.bin0p O33p F:b.bin33p O44p "
       "F:b.bin100e O100e",
       {"a.txt"}},
      {"file end",
       {'F', ppEnd, "b.bin"},
       "O0s F:a.txt0s F:a.txt0p O0p F:a.txt100e F:b.bin0s F:b.bin0p O33p F:b.bin33p O44p "
       "F:b.bin67p O56p F:b.bin100e O100e",
       {"a.txt", "b.bin"}},
      {"overall end",
       {'O', ppEnd, ""},
       "O0s F:a.txt0s F:a.txt0p O0p F:a.txt100e F:b.bin0s F:b.bin0p O33p F:b.bin33p O44p "
       "F:b.bin67p O56p F:b.bin100e F:c.txt0s F:c.txt0p O67p F:c.txt100e O100e",
       {"a.txt", "b.bin", "c.txt"}},
  };
  openEntries({{.name = "a.txt", .data = "a"},
               {.name = "b.bin", .data = big},
               {.name = "c.txt", .data = "c"}});
  // Cancelling at overall start stops everything at once. Cancelling at b.bin's start or midway
  // drops that entry and sends only the end events still due. Cancelling at b.bin's end keeps it
  // but skips c.txt. Cancelling at overall end comes after the walk and changes nothing.
  for (const auto& c : cases) {
    stdfs::remove_all(base());
    progress_.clear();
    recordProgress(c.cancelAt);
    archiver.ExtractByMasks(); // returns normally
    EXPECT_EQ(progressTrace(), c.trace) << c.where;
    std::vector<std::string> files;
    for (const auto& [name, content] : extracted()) {
      files.push_back(name);
    }
    EXPECT_EQ(files, c.files) << c.where;
    // Cancelling at overall end is too late to count: the result is not marked as cancelled.
    EXPECT_EQ(archiver.LastResult().Cancelled, std::string(c.where) != "overall end") << c.where;
  }
}

// A write that stores less than given asks the disk-full event: going on writes again,
// cancelling (the default) removes the file and ends the walk like a cancellation.
TEST_F(ExtractTest, ShortWritesAskTheDiskFullEvent) {
  openEntries(
      {{.name = "a.bin", .data = std::string(300000, 'a')}, {.name = "b.txt", .data = "b"}});
  // Lowering RLIMIT_FSIZE makes writes past 100000 bytes come up short. Ignoring SIGXFSZ keeps the
  // process alive so the short write is seen.
  const auto limitFileSize = [](rlim_t size) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);

  limitFileSize(100000);
  recordProgress();
  // With no disk-full handler the event cancels: a.bin is removed, b.txt is never reached, and the
  // end event still comes.
  archiver.ExtractByMasks();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(extracted().empty());
  EXPECT_TRUE(archiver.LastResult().Cancelled);
  EXPECT_EQ(progress_.back().phase, ppEnd);

  int asked = 0;
  // The handler restores the limit and leaves Cancel false, so the write is tried again and this
  // time succeeds, asking exactly once.
  archiver.OnDiskFull = [&](TZFBaseArchiver&, int32_t volume, const std::u16string& file,
                            bool& cancel) {
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(file, archiver.FileName);
    EXPECT_FALSE(cancel);
    ++asked;
    setrlimit(RLIMIT_FSIZE, &saved); // room again: try once more
  };
  limitFileSize(100000);
  archiver.ExtractByMasks();
  setrlimit(RLIMIT_FSIZE, &saved);
  // The previous signal handling is restored only after the run, so no write can raise SIGXFSZ
  // unhandled.
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(readFile(base() / "a.bin"), std::string(300000, 'a'));
  EXPECT_TRUE(archiver.LastResult().complete());
}

TEST_F(ExtractTest, DeclinedEntriesAreLeftAlone) {
  openEntries({{.name = "a.txt", .data = "a"}, {.name = "b.txt", .data = "b"}});
  // Confirm arrives set. A declined entry gets no events at all, and counts against complete().
  archiver.OnConfirmProcessFile = [](TZFBaseArchiver&, const std::u16string& name,
                                     TZFProcessOperation operation, bool& confirm) {
    EXPECT_EQ(operation, poExtract);
    EXPECT_TRUE(confirm);
    confirm = name != u"a.txt";
  };
  recordProgress();
  archiver.ExtractByMasks();
  EXPECT_EQ(progressTrace(), "O0s F:b.txt0s F:b.txt0p O0p F:b.txt100e O100e");
  const std::map<std::string, std::string> expected = {{"b.txt", "b"}};
  EXPECT_EQ(extracted(), expected);
  EXPECT_FALSE(archiver.LastResult().complete());
}

// A second call processes every selected entry again and replaces the first call's files.
TEST_F(ExtractTest, ASecondCallStartsAfresh) {
  openEntries({{.name = "a.txt", .data = "a"}});
  // The second call replaces the changed file and counts one finished entry, the count of that
  // call alone.
  archiver.ExtractByMasks();
  writeFile(base() / "a.txt", "changed");
  archiver.ExtractByMasks();
  EXPECT_EQ(readFile(base() / "a.txt"), "a");
  EXPECT_EQ(archiver.LastResult().FinishedCount, 1);
  EXPECT_EQ(archiver.Entry(0).Operation, poExtract);
}

} // namespace
