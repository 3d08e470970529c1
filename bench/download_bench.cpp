// Downloads one file with the network components, as the program does, for the download
// benchmark: bench/download.sh runs it beside curl and wget.
//   download_bench ftp HOST PORT USER PASSWORD REMOTE_NAME LOCAL_FILE
//   download_bench http URL LOCAL_FILE
#include "net/FtpClient.h"
#include "net/HttpClient.h"
#include "platform/FileStream.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace vakdune;

namespace {

// The program's default read limit, so that the benchmark reads as the program does.
constexpr int kReadTimeout = 60000;

int fetchByFtp(char** args) {
  net::TFtpClient client;
  client.Host = args[0];
  client.Port = std::stoi(args[1]);
  client.Username = args[2];
  client.Password = args[3];
  client.ReadTimeout = kReadTimeout;
  int64_t lastCount = 0;
  // A work handler as cheap as the window's: it notes the count and nothing else.
  client.OnWork = [&](net::NetComponent&, net::TWorkMode, int64_t count) { lastCount = count; };
  FileStream target(args[5], FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
  client.Connect();
  const bool confirmed = client.Get(args[4], target, false);
  client.Disconnect();
  return confirmed && lastCount > 0 ? 0 : 1;
}

int fetchByHttp(char** args) {
  net::THttpClient client;
  client.ReadTimeout = kReadTimeout;
  int64_t lastCount = 0;
  client.OnWork = [&](net::NetComponent&, net::TWorkMode, int64_t count) { lastCount = count; };
  FileStream target(args[1], FileStream::Mode::Create, FileAccess::ReadWrite, FileShare::None);
  client.Get(args[0], target);
  client.Disconnect();
  return lastCount > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 8 && std::strcmp(argv[1], "ftp") == 0) {
      return fetchByFtp(argv + 2);
    }
    if (argc == 4 && std::strcmp(argv[1], "http") == 0) {
      return fetchByHttp(argv + 2);
    }
    std::fprintf(stderr, "usage: download_bench ftp HOST PORT USER PASSWORD REMOTE LOCAL\n"
                         "       download_bench http URL LOCAL\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download_bench: %s\n", e.what());
    return 1;
  }
}
