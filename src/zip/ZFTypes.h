#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Enumerations, options and event types of the archive component, shared by its opening
// and extracting sides and by the callers that handle its events.
namespace vakdune::zip {

class TZFBaseArchiver;

enum TZFProcessOperation : uint8_t {
  poAdd,
  poMove,
  poDelete,
  poUpdate,
  poExtract,
  poTest,
  poRename,
  poChangeAttr,
  poChangeComment,
  poMakeSFX
};
enum TZFProgressPhase : uint8_t { ppStart, ppProcess, ppEnd };
enum TZFAction : uint8_t { fxaRetry, fxaIgnore, fxaAbort };
enum TZFOverwriteMode : uint8_t { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum TZFSpanningMode : uint8_t { smNone, smSpanning, smSplitting };

// Component options as the main window's component sets them.
struct ArchiverOptions {
  bool Recurse = true;
  TZFOverwriteMode OverwriteMode = omAlways;
  bool CreateDirs = true;
  bool ReplaceReadOnly = true;
  bool SetAttributes = true;
  uint32_t SearchAttr = 0x28BF;
  bool FlushBuffers = true;
  bool OEMFileNames = true;
  // Every this many bytes of an output file are handed to the disk without waiting for
  // them, for callers that flush the files afterwards anyway; 0 leaves it to the system.
  uint64_t WriteBehind = 0;
};

struct SpanningOptions {
  bool AdvancedNaming = true;
};

// What the last ExtractByMasks did, for callers that must tell a complete extraction
// from an incomplete one (the operation itself returns normally either way).
struct OperationResult {
  int32_t SelectedCount = 0;
  int32_t FinishedCount = 0;
  int32_t FailedCount = 0;  // entries whose last attempt ended with an archive error
  int32_t SkippedCount = 0; // entries left out on purpose (password declined, unsafe name)
  int32_t DamagedCount = 0; // of the failed entries, those the archive itself is at fault for
  bool Cancelled = false;
  bool Aborted = false;

  // Every selected entry written, nothing failed, skipped, cancelled or aborted.
  [[nodiscard]] bool complete() const noexcept {
    return !Cancelled && !Aborted && FailedCount == 0 && SkippedCount == 0 &&
           FinishedCount == SelectedCount;
  }
};

// Events. Names and parameter order follow the component's published events; names are
// UTF-16, the comment and passwords 8-bit.
using NotifyEvent = std::function<void(TZFBaseArchiver& Sender)>;
using TZFProgressEvent =
    std::function<void(TZFBaseArchiver& Sender, double Progress, TZFProcessOperation Operation,
                       TZFProgressPhase ProgressPhase, bool& Cancel)>;
using TZFFileProgressEvent = std::function<void(
    TZFBaseArchiver& Sender, const std::u16string& FileName, double Progress,
    TZFProcessOperation Operation, TZFProgressPhase ProgressPhase, bool& Cancel)>;
using TZFConfirmProcessFileEvent =
    std::function<void(TZFBaseArchiver& Sender, const std::u16string& FileName,
                       TZFProcessOperation Operation, bool& Confirm)>;
using TZFOnExtractFileEvent = std::function<void(TZFBaseArchiver& Sender, std::u16string& FileName,
                                                 uint32_t& FileAttr, const std::string& Comment)>;
using TZFConfirmOverwriteEvent =
    std::function<void(TZFBaseArchiver& Sender, const std::u16string& SourceFileName,
                       std::u16string& DestFileName, bool& Confirm)>;
using TZFOnPasswordEvent =
    std::function<void(TZFBaseArchiver& Sender, const std::u16string& FileName,
                       std::string& NewPassword, bool& SkipFile)>;
using TZFProcessFileFailureEvent = std::function<void(
    TZFBaseArchiver& Sender, const std::u16string& FileName, TZFProcessOperation Operation,
    int32_t NativeError, int32_t ErrorCode, const std::u16string& ErrorMessage, TZFAction& Action)>;
using TZFOnDiskFullEvent = std::function<void(TZFBaseArchiver& Sender, int32_t VolumeNumber,
                                              const std::u16string& VolumeFileName, bool& Cancel)>;

} // namespace vakdune::zip
