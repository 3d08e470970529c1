#pragma once

#include <string_view>

// The user-visible texts of the application logic — the descriptor, the downloads, the
// activity log, the progress display and the installation — each written once.
namespace vakdune::app::texts {

// Download request and dispatch.
inline constexpr std::string_view kZipChoice = "zip文件";
inline constexpr std::string_view kResumeQuestion = "文件已经存在，是否续传？";
inline constexpr std::string_view kUnknownAddress = "不可识别的地址！";

// Password dialog of an FTP address that names a user without a password.
inline constexpr std::string_view kPasswordCaption = "输入框";
inline constexpr std::string_view kPasswordPrompt = "请输入登陆ftp密码";
inline constexpr int kPasswordMaxLength = 255;

// Caption extension after the descriptor has been read.
inline constexpr std::string_view kDatVersionLabel = "病毒库版本：";
inline constexpr std::string_view kEngineVersionLabel = "杀毒引擎版本：";

// Progress display.
inline constexpr std::string_view kRatePrefix = "下载速度为：";
inline constexpr std::string_view kRateUnit = " KB/s";
inline constexpr std::string_view kRateSeparator = "; ";
inline constexpr std::string_view kTimeLeftPrefix = "剩余时间： ";
inline constexpr std::string_view kLabelPrefix = "下载进度:";
inline constexpr std::string_view kLabelReceivedUnit = "K字节";
inline constexpr std::string_view kLabelTotalPrefix = ",总共:";
inline constexpr std::string_view kLabelPercentPrefix = "K字节,约";

// Activity log.
inline constexpr std::string_view kLogFileName = "断点续传日志.log";
inline constexpr std::string_view kLogArrow = " -> ";
inline constexpr std::string_view kLogUser = "用户名：";
inline constexpr std::string_view kLogPassword = "密码；";
inline constexpr std::string_view kLogPasswordMask = "*****";
inline constexpr std::string_view kLogPort = "端口:";
inline constexpr std::string_view kLogDirectory = "目录:";

// Installation.
inline constexpr std::string_view kInstalling = "后台正在更新病毒库，请耐心等待。。。";
inline constexpr std::string_view kCompletionPrefix = "更新完成！病毒库版本：";
inline constexpr std::string_view kCannotOpenArchive = "不能打开压缩包！";
inline constexpr std::string_view kCannotCloseArchive = "不能关闭压缩包";
inline constexpr std::string_view kUpgradeSucceeded = "病毒库升级成功.请查看杀毒软件病毒库信息!";

// Extraction progress window.
inline constexpr std::string_view kExtractionCaption = "解压病毒库至目录";
inline constexpr std::string_view kExtractingFilePrefix = "更新杀毒软件病毒库";

// The archive component's name, which prefixes its error texts.
inline constexpr std::string_view kArchiverName = "Archiver";

// Texts the program adds to the original design (docs/architecture.md lists them all).
// A transfer that ended without the announced number of bytes, as a status line:
// "Received N bytes of the M announced."
inline constexpr std::string_view kLengthMismatchReceived = "Received ";
inline constexpr std::string_view kLengthMismatchOf = " bytes of the ";
inline constexpr std::string_view kLengthMismatchAnnounced = " announced.";
// Resume: a part whose remote file has changed is fetched anew, and a transfer during
// which it changed is not complete (status lines); a partial answer that belongs to a
// file of another length is refused (an error).
inline constexpr std::string_view kRemoteChanged =
    "The remote file has changed; downloading it from the start";
inline constexpr std::string_view kRemoteChangedDuringTransfer =
    "The remote file changed during the transfer.";
inline constexpr const char* kPartialAnswerOfAnotherFile =
    "The server's partial answer belongs to a file of another length.";
// A download stopped where it would have grown past its size limit (the size the server
// announced, the caller's, or MaxDownloadSize), as a status line and an error's text:
// "The transfer was stopped at its size limit of N bytes."
inline constexpr std::string_view kSizeLimitPrefix =
    "The transfer was stopped at its size limit of ";
inline constexpr std::string_view kSizeLimitSuffix = " bytes.";
inline constexpr std::string_view kResumeRecordNotWritten =
    "The resume record could not be written; a later resume cannot be checked.";
// A part whose record cannot show that the remote file is still the one it came from is
// fetched anew, and a status line says why.
inline constexpr std::string_view kPartWithoutRecord =
    "The part has no resume record to check it by; downloading it from the start";
inline constexpr std::string_view kPartFromOtherAddress =
    "The part came from another address; downloading it from the start";
inline constexpr std::string_view kPartWithoutValidator =
    "The server names no file time or strong ETag to check the part by; downloading it from "
    "the start";
inline constexpr std::string_view kPartTimeTooRecent =
    "The remote file's time lies too close to when the part was recorded to prove it "
    "unchanged; downloading it from the start";
// A download whose content is at fault is renamed with this suffix, and a status line
// says so: "The downloaded file is damaged; it was set aside as "dat-5000.zip.bad" so
// that the next download fetches it anew."
inline constexpr std::string_view kDamagedSuffix = ".bad";
inline constexpr std::string_view kSetAsidePrefix =
    "The downloaded file is damaged; it was set aside as \"";
inline constexpr std::string_view kSetAsideSuffix = "\" so that the next download fetches it anew.";
// A transfer whose length nobody stated, as a status line: it counts as complete.
inline constexpr std::string_view kNoSizeAnnounced =
    "The server announced no size; the file cannot be checked for completeness.";
// An installation that left entries of the zip unwritten, in the status bar and a box.
inline constexpr std::string_view kUpdateIncomplete = "病毒库更新未完成！";
// Another process holds the lock of the update job: the window's status panel while
// "下载(&D)" is refused, and the command-line updater's notice.
inline constexpr std::string_view kAnotherUpdateRunning = "another update is running";
// A descriptor that is refused like a missing one, as a status line: a value the program
// must not use ("The update descriptor was refused: the value of [zip] filepath is not
// allowed.") or a file past the size limit.
inline constexpr std::string_view kDescriptorRefusedPrefix =
    "The update descriptor was refused: the value of ";
inline constexpr std::string_view kDescriptorRefusedSuffix = " is not allowed.";
inline constexpr std::string_view kDescriptorTooLarge =
    "The update descriptor was refused: it is larger than 1 MiB.";
// A crash or power cut ended an installation; the start-up undid it, as a status line.
inline constexpr std::string_view kInstallationRolledBack =
    "A previous installation was interrupted and has been rolled back";
// A package whose signature does not verify (or whose publisher is not on the list), in
// the status bar and a box.
inline constexpr std::string_view kPackageSignatureInvalid = "安装包的数字签名无效，未运行。";
// With no publisher trusted yet, the question before the first package is started, and
// the status bar when the user declines.
inline constexpr std::string_view kTrustPublisherPrefix = "安装包的发布者是：";
inline constexpr std::string_view kTrustPublisherQuestion =
    "\n是否信任此发布者并运行安装包？以后只运行此发布者签名的安装包。";
inline constexpr std::string_view kPackagePublisherDeclined = "未信任安装包的发布者，未运行。";
// A package whose publisher a name entry of TrustedPublishers matched: the question, asked
// once, whether to trust this certificate only from now on.
//   "设置中按名称信任的发布者“Vendor”签名了此安装包，其证书的 SHA-256 指纹是：\nAB:CD:…\n
//    是否改为只信任此证书？以后此发布者换用新证书时会再次询问。"
inline constexpr std::string_view kPinPublisherPrefix = "设置中按名称信任的发布者“";
inline constexpr std::string_view kPinPublisherFingerprint =
    "”签名了此安装包，其证书的 SHA-256 指纹是：\n";
inline constexpr std::string_view kPinPublisherQuestion =
    "\n是否改为只信任此证书？以后此发布者换用新证书时会再次询问。";
// A valid package whose certificate the pinned fingerprints do not name (a renewed one):
//   "安装包的发布者“Vendor”使用的证书不是已信任的证书，其 SHA-256 指纹是：\nAB:CD:…\n
//    证书可能已经更新。是否信任此证书并运行安装包？"
inline constexpr std::string_view kOtherCertificatePrefix = "安装包的发布者“";
inline constexpr std::string_view kOtherCertificateFingerprint =
    "”使用的证书不是已信任的证书，其 SHA-256 指纹是：\n";
inline constexpr std::string_view kOtherCertificateQuestion =
    "\n证书可能已经更新。是否信任此证书并运行安装包？";

// Signed update sets. A descriptor the signing rules refuse, as a status line and the
// result of the job: "The update descriptor was refused: " + why.
inline constexpr std::string_view kDescriptorRefused = "The update descriptor was refused: ";
inline constexpr std::string_view kDescriptorNotSigned = "it is not signed (no update.ini.sig)";
inline constexpr std::string_view kSignatureTooLarge = "its signature is larger than 64 KiB";
inline constexpr std::string_view kSignatureNotTrusted = "its signature is not trusted: ";
// "…: the key [Signed] ZipSHA256 is missing or not in its form"
inline constexpr std::string_view kSignedKeyMissingPrefix = "the key ";
inline constexpr std::string_view kSignedKeyMissingSuffix = " is missing or not in its form";
// "…: it expired at 2026-12-31T00:00:00Z; the server may be stuck on an old update set"
inline constexpr std::string_view kDescriptorExpiredPrefix = "it expired at ";
inline constexpr std::string_view kDescriptorExpiredSuffix =
    "; the server may be stuck on an old update set";
// A downloaded file that is not the one the signed descriptor names, as a status line and
// the result: "The downloaded file dat-5000.zip was refused: it has 10 bytes, the signed
// descriptor names 12; it was set aside as dat-5000.zip.bad"
inline constexpr std::string_view kDownloadRefusedPrefix = "The downloaded file ";
inline constexpr std::string_view kDownloadRefusedSizeOf = " was refused: it has ";
inline constexpr std::string_view kDownloadRefusedSizeNamed =
    " bytes, the signed descriptor names ";
inline constexpr std::string_view kDownloadRefusedDigest =
    " was refused: its SHA-256 is not the one the signed descriptor names";
inline constexpr std::string_view kDownloadSetAside = "; it was set aside as ";
// Versions lower than the installed ones. Of a signed descriptor, refused: "The update was
// refused: its definition version 1000 is older than the installed version 9999"; of an
// unsigned one, a status line: "The update's definition version 1000 is older than the
// installed version 9999; it is installed, as its descriptor is not signed".
inline constexpr std::string_view kOlderRefusedPrefix = "The update was refused: its ";
inline constexpr std::string_view kOlderUnsignedPrefix = "The update's ";
inline constexpr std::string_view kDatVersionName = "definition version ";
inline constexpr std::string_view kEngineVersionName = "engine version ";
inline constexpr std::string_view kOlderThanInstalled = " is older than the installed version ";
inline constexpr std::string_view kOlderUnsignedSuffix =
    "; it is installed, as its descriptor is not signed";
// The window's question before it installs versions older than the installed ones (one
// line per lower version, then the question); No installs nothing.
//   "更新的病毒库版本1000低于已安装的版本9999。\n是否仍然安装较旧的版本？"
inline constexpr std::string_view kDowngradeLinePrefix = "更新的";
inline constexpr std::string_view kDowngradeLineMiddle = "低于已安装的版本";
inline constexpr std::string_view kDowngradeLineEnd = "。\n";
inline constexpr std::string_view kDowngradeQuestion = "是否仍然安装较旧的版本？";
inline constexpr std::string_view kDatVersionWord = "病毒库版本";
inline constexpr std::string_view kEngineVersionWord = "杀毒引擎版本";

// The signing mirror (vakdune-update --mirror). A vendor's file that fails its check, as a
// status line and the result: "The zip failed its check: " + why + "; it was set aside as
// dat-5000.zip.bad"; the result of a published set: "published sets/20261215T103000Z
// (病毒库版本：5000杀毒引擎版本：4400), valid until 2026-12-22T10:30:00Z".
inline constexpr std::string_view kZipCheckFailed = "The zip failed its check: ";
inline constexpr std::string_view kZipEntriesFailed = "not every entry passed its check";
inline constexpr std::string_view kPackageCheckFailed = "The package's signature does not verify: ";
inline constexpr std::string_view kPublishedPrefix = "published ";
inline constexpr std::string_view kPublishedValidUntil = "), valid until ";
inline constexpr std::string_view kAnotherMirrorRunning =
    "another mirror run is publishing into this folder";

// A run over several mirrors (UpdateServerHost with a list) names each one it tries and
// why it left it: "trying mirror b.example:2121 (round 2 of 3)", "mirror a.example failed:
// Socket Error # 10061 …; trying the next one".
inline constexpr std::string_view kTryingMirror = "trying mirror ";
inline constexpr std::string_view kMirrorRoundPrefix = " (round ";
inline constexpr std::string_view kMirrorRoundOf = " of ";
inline constexpr std::string_view kMirrorRoundSuffix = ")";
inline constexpr std::string_view kMirrorPrefix = "mirror ";
inline constexpr std::string_view kMirrorFailed = " failed: ";
inline constexpr std::string_view kMirrorNext = "; trying the next one";
inline constexpr std::string_view kMirrorStays =
    "; not tried on other mirrors (they would refuse it alike)";
inline constexpr std::string_view kMirrorWaitingPrefix = "waiting ";
inline constexpr std::string_view kMirrorWaitingForRound =
    " s before the next round over the mirrors";
inline constexpr std::string_view kMirrorWaitingRetryAfter = " s for mirror ";
inline constexpr std::string_view kMirrorRetryAfterSuffix = ", as its Retry-After asked";
inline constexpr std::string_view kMirrorRetryAfterTooLong =
    " asked to be retried after more than 10 minutes; left out for this round";
inline constexpr std::string_view kEveryMirrorFailed = "every mirror failed; the last: ";

// How an update job ended, for the line an unattended run ends with (standard output when
// it succeeded or only compared, standard error otherwise).
inline constexpr std::string_view kAlreadyCurrent = "already current";
inline constexpr std::string_view kUpdateAvailable = "update available";
inline constexpr std::string_view kInterrupted =
    "interrupted; a partial download stays and is resumed by the next run";
inline constexpr std::string_view kInterruptedInstallation =
    "interrupted; the engine folder is unchanged and the downloaded file stays for the next run";
inline constexpr std::string_view kNoDescriptor = "cannot read the update descriptor at ";
inline constexpr std::string_view kNotCompleted = "the download did not complete";
inline constexpr std::string_view kNotInstalled = "the update was not installed";
// A run that --max-time ended: this, then the reason of the interrupted job.
inline constexpr std::string_view kTimeLimitReached = "the time limit (--max-time) ran out: ";
inline constexpr std::string_view kPackageRefused = "the package's signature is not trusted: ";
// The engine folder and what the job keeps for it (`<EngineFolder>/.vakdune`). A refusal
// to use a place someone else could have forged names the place and its owner:
// "Refusing to use "…": it belongs to mallory (uid 1001), who is neither the user running
// the update, root, nor the owner of the engine folder."
inline constexpr std::string_view kRefusedPlace = "Refusing to use \"";
inline constexpr std::string_view kRefusedOwner = "\": it belongs to ";
inline constexpr std::string_view kRefusedOwnerEnd =
    ", who is neither the user running the update, root, nor the owner of the engine folder.";
inline constexpr std::string_view kRefusedWritable = "\": users other than its owner ";
inline constexpr std::string_view kRefusedWritableEnd =
    " may write to it, and it has no sticky bit.";
inline constexpr std::string_view kRefusedLink = "\": it is a link, made by ";
inline constexpr std::string_view kRefusedLinkEnd = ", and links there are not followed.";
// The settings name no engine folder: the window's error box (it installs nothing).
inline constexpr std::string_view kEngineFolderEmpty =
    "设置有误：病毒库文件夹（EngineFolder）为空。";
// A zip entry whose name the engine folder holds as another kind of entry ("The update has
// a file "sub" where the engine folder holds a folder; nothing was installed."), or under
// the name of the job's own folder; the switch refuses before anything moves.
inline constexpr std::string_view kKindClashPrefix = "The update has a ";
inline constexpr std::string_view kKindClashMiddle = " where the engine folder holds a ";
inline constexpr std::string_view kKindClashEnd = "; nothing was installed.";
inline constexpr std::string_view kReservedNamePrefix = "The update has an entry \"";
inline constexpr std::string_view kReservedNameEnd =
    "\", a name the program keeps for its own files; nothing was installed.";
// The status line before a package that passed its checks is started.
inline constexpr std::string_view kStartingPackage = "Starting the package ";
// The run's status record (`.vakdune/status.ini`) could not be written, on standard error
// of vakdune-update ("Cannot record the run's status: …"); the outcome stands.
inline constexpr std::string_view kStatusNotRecorded = "Cannot record the run's status: ";
// A hook of vakdune-update (OnUpdateExecute, OnErrorExecute) that failed, on its standard
// error; the run's exit status stands. "OnUpdateExecute failed: "/usr/bin/reload" exited
// with status 3." and so on.
inline constexpr std::string_view kHookFailedPrefix = " failed: \"";
inline constexpr std::string_view kHookExited = "\" exited with status ";
inline constexpr std::string_view kHookKilled = "\" was ended by signal ";
inline constexpr std::string_view kHookTimedOut = "\" was still running after ";
inline constexpr std::string_view kHookTimedOutEnd = " seconds and was ended";
inline constexpr std::string_view kHookNotStarted = "\" could not be started: ";

} // namespace vakdune::app::texts
