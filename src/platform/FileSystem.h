#pragma once

#include <cstdint>
#include <optional>
#include <string>

// File and folder operations of the operating system, with the program's meanings:
// paths are UTF-8, "exists" for a file means a file and not a folder, and DOS
// attributes and times are mapped onto what the platform has.
namespace vakdune::fs {

// DOS attribute bits as archives and the installation use them.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrVolume = 0x08;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

[[nodiscard]] bool fileExists(const std::string& path);
[[nodiscard]] bool directoryExists(const std::string& path);
// Deletes a file; false when it could not (missing, a folder, refused).
bool deleteFile(const std::string& path);
// Creates one folder level; false when it could not (true when it already exists).
bool createDirectory(const std::string& path);

[[nodiscard]] std::string currentDirectory();
// The absolute form of a path, without resolving links; bare names are taken in the
// current folder.
[[nodiscard]] std::string fullPath(const std::string& path);
[[nodiscard]] std::string executablePath();
[[nodiscard]] std::optional<uint64_t> fileSize(const std::string& path);
// The bytes of a whole file; nothing when it cannot be opened or read (missing, refused,
// a folder). It takes none of FileStream's sharing locks, so reading a settings or state
// file never stands in its writer's way.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::string& path);

// Read-only maps to the write permission bits; the other DOS bits have no Linux form.
bool setDosAttributes(const std::string& path, uint32_t attributes);
// The same for an open file.
bool setDosAttributes(int descriptor, uint32_t attributes);
[[nodiscard]] bool isReadOnly(const std::string& path);

// A DOS date-time: date in the high 16 bits, time in the low 16 bits, local time.
bool setLastWriteDosTime(const std::string& path, uint32_t dosDateTime);
bool setLastWriteDosTime(int descriptor, uint32_t dosDateTime);
// The moment a DOS date-time names in local time; nothing when it names none.
[[nodiscard]] std::optional<int64_t> unixTimeOfDos(uint32_t dosDateTime);
// A moment as a DOS date-time in local time, or -1 when it lies before 1980.
[[nodiscard]] int32_t dosTimeOfUnix(int64_t unixTime);
// The file's last-write time as a DOS date-time in local time, or -1 when unreadable.
[[nodiscard]] int32_t lastWriteDosTime(const std::string& path);

// Whether the path lies on a removable block device (USB stick, card reader). Paths
// that name no existing file are taken in their nearest existing folder.
[[nodiscard]] bool isRemovable(const std::string& path);

// Free physical memory in bytes, as the extraction sizes its buffers by it.
[[nodiscard]] uint64_t availablePhysicalMemory();

} // namespace vakdune::fs
