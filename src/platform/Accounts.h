#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The system's user accounts, as far as deciding whom a file may be trusted from needs
// them.
namespace vakdune::accounts {

// The user the process acts as (its effective user).
[[nodiscard]] uint32_t currentUser();
// The user's name; nothing when the system knows none for the number.
[[nodiscard]] std::optional<std::string> userName(uint32_t user);
// "alice (uid 1000)", or "uid 1000" for a number without a name.
[[nodiscard]] std::string describeUser(uint32_t user);
// Whether the group is the user's private group: the user's primary group, named as the
// user, with no other member. Writing through it is the user's own writing (the systems
// that give every user such a group let new folders be group-writable).
[[nodiscard]] bool isPrivateGroupOf(uint32_t group, uint32_t user);

} // namespace vakdune::accounts
