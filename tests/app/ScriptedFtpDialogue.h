#pragma once

#include <string>

// The dialogue of a download of /d/f.zip whose SIZE reply names `announced` bytes; the
// server sends 50,000 bytes and then the end replies given.
inline std::string fiftyThousandBytesThen(int announced, const std::string& endReplies) {
  return R"([
    ["send", "220 ready\r\n"], ["expect", "USER"], ["send", "331 pw\r\n"],
    ["expect", "PASS"], ["send", "230 ok\r\n"], ["expect", "TYPE I"], ["send", "200 ok\r\n"],
    ["expect", "SYST"], ["send", "215 UNIX\r\n"], ["expect", "CWD /d"], ["send", "250 ok\r\n"],
    ["expect", "SIZE f.zip"], ["send", "213 )" +
         std::to_string(announced) + R"(\r\n"],
    ["expect", "MDTM f.zip"], ["send", "550 not available\r\n"], ["expect", "PORT"],
    ["send", "200 ok\r\n"], ["expect", "RETR f.zip"], ["send", "150 go\r\n"],
    ["data", {"from": "127.0.0.1", "size": 50000, "keep_open": false}],
    ["send", ")" +
         endReplies + R"("]])";
}
