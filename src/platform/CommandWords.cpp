#include "platform/CommandWords.h"

namespace vakdune {

std::optional<std::vector<std::string>> splitCommandWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false; // a word has begun, even if only with an empty quoted part
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) {
        words.push_back(std::move(word));
        word.clear();
        inWord = false;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    return std::nullopt;
  }
  if (inWord) {
    words.push_back(std::move(word));
  }
  return words;
}

} // namespace vakdune
