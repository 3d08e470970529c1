/*
 * Answers questions about system accounts by user and group number through the reentrant password
 * and group database calls. lookUpUser and lookUpGroup give those calls a buffer and grow it
 * fourfold each time it proves too small. The public functions build on these two lookups, and
 * isPrivateGroupOf needs both of them to agree before it answers true.
 */
#include "platform/Accounts.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vakdune::accounts {

namespace {

// Room for what getpwuid_r and getgrgid_r write beside the record; a group of many
// members needs more, which the callers retry with.
constexpr size_t kFirstBufferSize = 4096;
// The loop tries 4096, 16384, 65536, 262144 and 1048576 bytes; a record that needs more than 1 MiB
// is reported as not found.
constexpr size_t kLargestBufferSize = size_t{1} << 20;

struct User {
  std::string name;
  uint32_t primaryGroup = 0;
};

struct Group {
  std::string name;
  std::vector<std::string> members;
};

std::optional<User> lookUpUser(uint32_t user) {
  for (size_t size = kFirstBufferSize; size <= kLargestBufferSize; size *= 4) {
    std::vector<char> buffer(size);
    passwd record{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(user, &record, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so the next pass allocates four times as much.
    if (error == ERANGE) {
      continue;
    }
    // Any other error, and a number with no entry (found stays null), both read as an unknown
    // user.
    if (error != 0 || found == nullptr) {
      return std::nullopt;
    }
    // The name is copied into a std::string before the buffer it points into is freed.
    return User{record.pw_name, record.pw_gid};
  }
  return std::nullopt;
}

std::optional<Group> lookUpGroup(uint32_t group) {
  for (size_t size = kFirstBufferSize; size <= kLargestBufferSize; size *= 4) {
    std::vector<char> buffer(size);
    ::group record{};
    ::group* found = nullptr;
    const int error = ::getgrgid_r(group, &record, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      continue;
    }
    if (error != 0 || found == nullptr) {
      return std::nullopt;
    }
    Group result{record.gr_name, {}};
    // gr_mem is a null-terminated list of names; a null list counts as no members.
    for (char** member = record.gr_mem; member != nullptr && *member != nullptr; ++member) {
      result.members.emplace_back(*member);
    }
    return result;
  }
  return std::nullopt;
}

} // namespace

uint32_t currentUser() {
  return ::geteuid();
}

std::optional<std::string> userName(uint32_t user) {
  const std::optional<User> found = lookUpUser(user);
  return found ? std::optional(found->name) : std::nullopt;
}

std::string describeUser(uint32_t user) {
  const std::string number = "uid " + std::to_string(user);
  const std::optional<std::string> name = userName(user);
  return name ? *name + " (" + number + ")" : number;
}

bool isPrivateGroupOf(uint32_t group, uint32_t user) {
  const std::optional<User> owner = lookUpUser(user);
  if (!owner || owner->primaryGroup != group) {
    return false;
  }
  const std::optional<Group> found = lookUpGroup(group);
  if (!found || found->name != owner->name) {
    return false;
  }
  // An empty member list passes because all_of is true for no elements; any member other than the
  // user fails it.
  return std::ranges::all_of(found->members,
                             [&owner](const std::string& member) { return member == owner->name; });
}

} // namespace vakdune::accounts
