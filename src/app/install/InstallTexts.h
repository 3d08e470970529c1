#pragma once

#include <string_view>

// The staged installation's errors, in the namespace of app/AppTexts.h: a prefix, the
// path, then its end (and, after "\". ", the system's text).
namespace vakdune::app::texts {

inline constexpr std::string_view kCannotOpenFolderOf = "Cannot open the folder of \"";
inline constexpr std::string_view kCannotCreateFolderOf = "Cannot create the folder of \"";
inline constexpr std::string_view kCannotOpenStaging = "Cannot open \"";
inline constexpr std::string_view kPathThenSystemText = "\". ";
inline constexpr std::string_view kCannotPutBack = "Cannot put \"";
inline constexpr std::string_view kCannotPutBackEnd = "\" back.";
inline constexpr std::string_view kJournalUnreadable = "The installation journal \"";
inline constexpr std::string_view kJournalUnreadableEnd = "\" cannot be read.";

} // namespace vakdune::app::texts
