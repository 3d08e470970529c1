#pragma once

#include <string>
#include <string_view>

// The command-line refusals of the tools, each written once. A refusal goes to standard
// error after the tool's name, followed by the usage, and the tool exits with status 2.
namespace vakdune::tools::texts {

// The command line itself (CommandLine).
inline constexpr std::string_view kUnknownOption = "unknown option ";
inline constexpr std::string_view kNeedsValue = " needs a value";
inline constexpr std::string_view kInvalidValue = "invalid value for ";
inline constexpr std::string_view kMissingArguments = "missing arguments";
inline constexpr std::string_view kTooManyArguments = "too many arguments";

// "unknown option --x"
inline std::string unknownOption(std::string_view option) {
  return std::string(kUnknownOption) + std::string(option);
}

// "--x needs a value"
inline std::string optionNeedsValue(std::string_view option) {
  return std::string(option) + std::string(kNeedsValue);
}

// "invalid value for --x: value"
inline std::string invalidValue(std::string_view option, std::string_view value) {
  return std::string(kInvalidValue) + std::string(option) + ": " + std::string(value);
}

// Options that exclude each other.
inline constexpr std::string_view kCheckExcludesForce = "--check and --force exclude each other";
inline constexpr std::string_view kQuietExcludesVerbose =
    "--quiet and --verbose exclude each other";
inline constexpr std::string_view kPassiveExcludesActive =
    "--passive and --active exclude each other";

// The signing mirror's options (vakdune-update --mirror).
inline constexpr std::string_view kSigningNeedsMirror =
    "--sign-* and --expires-in go with --mirror";
inline constexpr std::string_view kMirrorNeedsLinks =
    "--mirror needs symbolic links and is not available here";
inline constexpr std::string_view kMirrorExcludes =
    "--mirror excludes --check, --force, --package and --allow-downgrade";
inline constexpr std::string_view kMirrorNeedsIdentity =
    "--mirror needs --sign-key and --sign-cert";

// vakdune-update --package without a trusted publisher: the prefix, the settings file,
// then the suffix.
inline constexpr std::string_view kPackageNeedsPublisher =
    "--package needs a trusted publisher: add the line \"TrustedPublishers=<the signer's "
    "name>\" to the [General] section of ";
inline constexpr std::string_view kPackageNeedsPublisherEnd =
    " (several names separated by commas)";

// Added to "another update is running" and its mirror counterpart when the tool waits.
inline constexpr std::string_view kWaitingForIt = "; waiting for it to end";

} // namespace vakdune::tools::texts
