#include "platform/ServerList.h"

#include <gtest/gtest.h>

using namespace vakdune;

// What UpdateServerHost may hold: one server as before, or mirrors separated by commas.
TEST(ServerList, ReadsServersAndRefusesWhatIsNoList) {
  using List = std::vector<std::string>;
  const struct {
    const char* text;
    std::optional<List> servers;
  } cases[] = {
      {"localhost", List{"localhost"}},
      {"mirror.example:2121", List{"mirror.example:2121"}},
      {"  mirror.example  ", List{"mirror.example"}},
      {"host1, host2:2121, [::1]", List{"host1", "host2:2121", "[::1]"}},
      {"[::1]:2121,127.0.0.1:21", List{"[::1]:2121", "127.0.0.1:21"}},
      {"[fe80::1:2]", List{"[fe80::1:2]"}},
      {"[::ffff:127.0.0.1]:80", List{"[::ffff:127.0.0.1]:80"}},
      {"a:65535", List{"a:65535"}},
      // Empty entries: a list that ends or starts with a comma, or two in a row.
      {"", std::nullopt},
      {"host1,", std::nullopt},
      {", host1", std::nullopt},
      {"host1,,host2", std::nullopt},
      {"host1, ,host2", std::nullopt},
      // Ports that are none.
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:21a", std::nullopt},
      {"host:-1", std::nullopt},
      {":21", std::nullopt},
      // IPv6 only in brackets, and the brackets closed around an address.
      {"::1", std::nullopt},
      {"fe80::1", std::nullopt},
      {"[::1", std::nullopt},
      {"[]", std::nullopt},
      {"[::1]2121", std::nullopt},
      {"[::1]:", std::nullopt},
      {"[mirror.example]", std::nullopt},
      {"host]", std::nullopt},
      // No scheme, path, login or blank inside an entry.
      {"ftp://host", std::nullopt},
      {"host/pub", std::nullopt},
      {"user@host", std::nullopt},
      {"host one", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseServerList(c.text), c.servers) << '"' << c.text << '"';
  }
}

TEST(ServerList, JoinsAsTheSettingsFileWritesAList) {
  EXPECT_EQ(joinServerList({"a"}), "a");
  EXPECT_EQ(joinServerList({"a", "b:2121", "[::1]"}), "a, b:2121, [::1]");
}
