#pragma once

#include <string>

// The dialogue of a download of /d/f.zip: the server answers SIZE with `sizeReply` and
// RETR with `openingReply` (each without its line end), sends 50,000 bytes and then the
// end replies given.
inline std::string fiftyThousandBytesDialogue(const std::string& sizeReply,
                                              const std::string& openingReply,
                                              const std::string& endReplies) {
  return R"([
    ["send", "220 ready\r\n"], ["expect", "USER"], ["send", "331 pw\r\n"],
    ["expect", "PASS"], ["send", "230 ok\r\n"], ["expect", "TYPE I"], ["send", "200 ok\r\n"],
    ["expect", "SYST"], ["send", "215 UNIX\r\n"], ["expect", "CWD /d"], ["send", "250 ok\r\n"],
    ["expect", "SIZE f.zip"], ["send", ")" +
         sizeReply + R"(\r\n"],
    ["expect", "MDTM f.zip"], ["send", "550 not available\r\n"], ["expect", "PORT"],
    ["send", "200 ok\r\n"], ["expect", "RETR f.zip"], ["send", ")" +
         openingReply + R"(\r\n"],
    ["data", {"from": "127.0.0.1", "size": 50000, "keep_open": false}],
    ["send", ")" +
         endReplies + R"("]])";
}

// The same dialogue where SIZE names `announced` bytes and the opening reply none.
inline std::string fiftyThousandBytesThen(int announced, const std::string& endReplies) {
  return fiftyThousandBytesDialogue("213 " + std::to_string(announced), "150 go", endReplies);
}
