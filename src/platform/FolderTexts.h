#pragma once

#include <string_view>

// The durable files' errors: "Cannot flush "…". " + the system's text. Each verb is written
// once; the path and the system's text follow it.
namespace vakdune::folder_texts {

inline constexpr std::string_view kCannotWrite = "Cannot write";
inline constexpr std::string_view kCannotCreate = "Cannot create";
inline constexpr std::string_view kCannotOpen = "Cannot open";
inline constexpr std::string_view kCannotList = "Cannot list";
inline constexpr std::string_view kCannotRead = "Cannot read";
inline constexpr std::string_view kCannotRemove = "Cannot remove";
inline constexpr std::string_view kCannotFlush = "Cannot flush";
inline constexpr std::string_view kCannotFlushFileSystem = "Cannot flush the file system of";
inline constexpr std::string_view kCannotChangeOwner = "Cannot change the owner of";
// "Cannot move "a" to "b". ", "Cannot swap "a" and "b". ": the first name goes between.
inline constexpr std::string_view kCannotMove = "Cannot move \"";
inline constexpr std::string_view kCannotMoveTo = "\" to";
inline constexpr std::string_view kCannotSwap = "Cannot swap \"";
inline constexpr std::string_view kCannotSwapAnd = "\" and";

} // namespace vakdune::folder_texts
