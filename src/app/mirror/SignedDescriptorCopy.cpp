/*
 * Builds a signing mirror's copy of a vendor descriptor. It walks the vendor's bytes line by line
 * and drops every line from a header that folds to "signed" up to the next header. It then appends
 * a new [Signed] section holding only the non-empty values. Headers are folded (CP936 to UTF-16,
 * then lowercased) so that variants in case or spacing are dropped too.
 */
#include "app/mirror/SignedDescriptorCopy.h"

#include "platform/CodePage.h"

#include <optional>
#include <utility>
#include <vector>

namespace vakdune::app {

namespace {

// Strips spaces, tabs, CR and LF at both ends; an all-blank line gives empty. For example, "
// [A]\r\n" gives "[A]".
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The name of the section a line opens, folded as the descriptor's reader (IniFile) folds
// it, so that no section it would read as [Signed] stays; nothing for other lines.
std::optional<std::u16string> sectionOpened(std::string_view line) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() != '[') {
    return std::nullopt;
  }
  // A header with no ']' takes the rest of the line as its name, so "[Signed" still opens the
  // section that is dropped.
  const size_t close = text.find(']');
  const std::string_view name =
      text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return codepage::toLower(codepage::cp936ToUtf16(trimmed(name)));
}

} // namespace

std::string descriptorWithSignedSection(std::string_view vendor, const SignedValues& values) {
  // The line end follows the vendor's first break: "\r\n" when a CR precedes it or when there is
  // no break at all, otherwise "\n".
  const size_t firstBreak = vendor.find('\n');
  const std::string lineEnd =
      firstBreak == std::string_view::npos || (firstBreak > 0 && vendor[firstBreak - 1] == '\r')
          ? "\r\n"
          : "\n";
  std::string copy;
  bool inSigned = false;
  // Each slice keeps its own '\n', so kept lines are copied byte for byte.
  for (size_t start = 0; start < vendor.size();) {
    const size_t end = vendor.find('\n', start);
    const size_t next = end == std::string_view::npos ? vendor.size() : end + 1;
    const std::string_view line = vendor.substr(start, next - start);
    // The state changes only at a header line. Lines before any header are kept, and the [Signed]
    // header itself is dropped with its section.
    if (const std::optional<std::u16string> section = sectionOpened(line)) {
      inSigned = *section == u"signed";
    }
    if (!inSigned) {
      copy += line;
    }
    start = next;
  }
  // A text without a final break gets one, so "[Signed]" starts a line of its own. An empty vendor
  // text gets none.
  if (!copy.empty() && copy.back() != '\n') {
    copy += lineEnd;
  }
  copy += "[Signed]" + lineEnd;
  // The keys are written in a fixed order, with empty ones left out. With only a zip fetched, this
  // gives ZipSHA256, ZipSize, Expires.
  const std::pair<const char*, const std::string*> keys[] = {
      {"ZipSHA256", &values.ZipSHA256},
      {"ZipSize", &values.ZipSize},
      {"PackageSHA256", &values.PackageSHA256},
      {"PackageSize", &values.PackageSize},
      {"Expires", &values.Expires},
  };
  for (const auto& [key, value] : keys) {
    if (!value->empty()) {
      copy += std::string(key) + "=" + *value + lineEnd;
    }
  }
  return copy;
}

} // namespace vakdune::app
