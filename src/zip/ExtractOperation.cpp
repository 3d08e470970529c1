/*
 * Runs one extraction. ExtractByMasks checks that the archive is open, then builds an
 * ExtractOperation over the archiver's working-folder cache and last result. run clears the result
 * and marks the entries that the masks and the attribute filter select. Under the unit's lock it
 * counts those entries and walks them in index order. processEntry repeats attempt for as long as
 * the failure event answers retry, and attempt wraps the EntryExtractor call in per-file progress
 * events. Cancellation and abort stop the walk, but run still returns normally with the counts in
 * the result.
 */
#include "zip/ExtractOperation.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "zip/FileMask.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

#include <algorithm>

namespace vakdune::zip {

namespace {

// Attribute bits that keep an entry out of the selection unless the search attributes
// name them too.
constexpr uint32_t kFilteredAttributes =
    fs::kAttrHidden | fs::kAttrSystem | fs::kAttrVolume | fs::kAttrDirectory;

// The name the events show and the masks test: the stored path with backslashes.
std::u16string eventName(const std::u16string& entryName) {
  std::u16string name = entryName;
  // Only the separators change, so "dir/sub/a.txt" becomes "dir\sub\a.txt" and case is kept.
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

bool endsWithDelimiter(const std::u16string& path) {
  return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

} // namespace

// The reader starts no update transaction, so the second precondition of an extraction
// (no update pending, kErrUpdateNotEnded) always holds.
void TZFBaseArchiver::ExtractByMasks() {
  if (!IsOpen()) {
    throw EZFException(kErrArchiveNotOpen, this);
  }
  // The operation writes straight into lastResult_, so LastResult afterwards shows this run,
  // including one that stopped early.
  ExtractOperation operation(*this, workingFolderCache_, lastResult_);
  operation.run(unitLock_);
}

const OperationResult& TZFBaseArchiver::LastResult() const {
  return lastResult_;
}

void ExtractOperation::run(std::recursive_mutex& lock) {
  // The result is cleared first, so no count from an earlier run carries over.
  result_ = {};
  select();
  const std::scoped_lock hold(lock);
  // The counters in state_ start again at zero for every run; the selected count is taken only
  // from the flags select just set.
  state_ = {};
  for (size_t i = 0; i < archiver_.EntryCount(); ++i) {
    state_.selected += archiver_.Entry(static_cast<int64_t>(i)).Selected ? 1 : 0;
  }
  result_.SelectedCount = state_.selected;

  // A cancel answered at the start returns before any entry is touched, and in that case no ppEnd
  // event is raised.
  events_.overallProgress(0.0, ppStart, state_.cancel);
  if (state_.cancel) {
    result_.Cancelled = true;
    return;
  }
  walkEntries();
  result_.Cancelled = state_.cancel;
  // Cancelled is recorded before the end event, and the handler gets a copy, so its answer cannot
  // change the result.
  bool cancel = state_.cancel;
  events_.overallProgress(100.0, ppEnd, cancel);
}

void ExtractOperation::select() {
  // Only the filtered bits that SearchAttr does not name exclude an entry. For example, SearchAttr
  // with just Hidden gives System, Volume and Directory, so hidden files pass and folder entries
  // do not.
  const uint32_t excluded = kFilteredAttributes & ~archiver_.Options.SearchAttr;
  for (size_t i = 0; i < archiver_.EntryCount(); ++i) {
    TDirItem& entry = archiver_.EntryForUpdate(static_cast<int64_t>(i));
    // Every flag is cleared first, so no selection left by an earlier run survives.
    entry.Selected = false;
    if (isSelectedByMasks(eventName(entry.EntryName)) &&
        (entry.Header.ExternalAttributes & excluded) == 0) {
      entry.Selected = true;
    }
  }
}

bool ExtractOperation::isSelectedByMasks(const std::u16string& name) const {
  const auto matches = [&](const std::u16string& mask) { return matchesFileMask(mask, name); };
  // An empty FileMasks list selects nothing, because any_of over no masks is false.
  return std::any_of(archiver_.FileMasks.begin(), archiver_.FileMasks.end(), matches) &&
         std::none_of(archiver_.ExclusionMasks.begin(), archiver_.ExclusionMasks.end(), matches);
}

void ExtractOperation::walkEntries() {
  for (size_t i = 0; i < archiver_.EntryCount(); ++i) {
    TDirItem& entry = archiver_.EntryForUpdate(static_cast<int64_t>(i));
    if (!entry.Selected) {
      continue;
    }
    entry.Operation = poExtract;
    if (processEntry(i) == Walk::Stop) {
      return;
    }
  }
}

ExtractOperation::Walk ExtractOperation::processEntry(size_t index) {
  // Starting at retry makes the loop run at least once.
  TZFAction action = fxaRetry;
  int32_t lastError = 0;
  while (action == fxaRetry) {
    const std::u16string name = eventName(archiver_.Entry(static_cast<int64_t>(index)).EntryName);
    try {
      return attempt(index, name);
    } catch (const EZFException& error) {
      lastError = error.NativeError;
      action = events_.processFileFailure(name, error);
    }
  }
  // This is reached only after the failure event answered something other than retry. The entry
  // counts as failed once, however many attempts it took, and as damaged when the last error's
  // native code is an archive fault.
  ++result_.FailedCount;
  if (isArchiveFault(lastError)) {
    ++result_.DamagedCount;
  }
  // Any answer other than abort moves on to the next entry.
  if (action == fxaAbort) {
    result_.Aborted = true;
    return Walk::Stop;
  }
  return Walk::Continue;
}

ExtractOperation::Walk ExtractOperation::attempt(size_t index, const std::u16string& name) {
  // A declined entry is counted neither as finished nor as skipped.
  if (!events_.confirmProcessFile(name)) {
    return Walk::Continue;
  }
  const std::u16string base = baseFolder();
  events_.fileProgress(name, 0.0, ppStart, state_.cancel);
  // When the start event cancels, the walk stops before the entry is extracted or counted.
  if (state_.cancel) {
    return Walk::Stop;
  }
  const EntryExtractor::Outcome outcome =
      extractor_.extract(archiver_.Entry(static_cast<int64_t>(index)), name, base);
  // A cancellation already made stands, whatever the handler answers now.
  bool cancel = state_.cancel;
  events_.fileProgress(name, 100.0, ppEnd, cancel);
  state_.cancel = state_.cancel || cancel;
  // A cancel answered at the end stops the walk before this entry is counted, even though its
  // extraction has finished.
  if (state_.cancel) {
    return Walk::Stop;
  }
  ++state_.finished;
  count(outcome);
  return Walk::Continue;
}

void ExtractOperation::count(EntryExtractor::Outcome outcome) {
  switch (outcome) {
  // UnsafeName and Skipped both count as skipped; every other outcome counts as finished.
  case EntryExtractor::Outcome::UnsafeName:
  case EntryExtractor::Outcome::Skipped: ++result_.SkippedCount; break;
  default: ++result_.FinishedCount; break;
  }
}

std::u16string ExtractOperation::baseFolder() {
  // The current directory is read only while the shared cache is empty, so later runs reuse the
  // folder found the first time.
  if (workingFolderCache_.empty()) {
    workingFolderCache_ = codepage::utf8ToUtf16(fs::currentDirectory());
  }
  std::u16string base = archiver_.BaseDir.empty() ? workingFolderCache_ : archiver_.BaseDir;
  // "C:\out" becomes "C:\out\", while "C:\out/" is kept as it is.
  if (!endsWithDelimiter(base)) {
    base += u'\\';
  }
  return base;
}

} // namespace vakdune::zip
