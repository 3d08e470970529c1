#include "zip/ExtractOperation.h"
#include "zip/ZFConst.h"
#include "zip/ZFExcept.h"
#include "zip/ZipArchiver.h"

namespace vakdune::zip {

// The reader starts no update transaction, so the second precondition of an extraction
// (no update pending, code 26) always holds.
void TZFBaseArchiver::ExtractByMasks() {
  if (!IsOpen()) {
    throw EZFException(kErrArchiveNotOpen, this);
  }
  ExtractOperation operation(*this, workingFolderCache_, lastResult_);
  operation.run(unitLock_);
}

const TZFOperationResult& TZFBaseArchiver::LastResult() const {
  return lastResult_;
}

} // namespace vakdune::zip
