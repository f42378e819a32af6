// The web view as a user starts it: one line on stderr with its address, an
// end with the program, and an address that cannot be served refused
// before setup. (The page itself is tested in a browser: tests/browser.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "process.h"

namespace {

TEST(Web, OneLineOnStderrNamesTheAddressAndTheViewEndsWithTheProgram) {
  const std::regex line("libVexoDuino: web view at http://127\\.0\\.0\\.1:[1-9][0-9]*/");
  for (const char *setting : {"VEXO_VIEW=web", "VEXO_WEB=0", "VEXO_WEB=127.0.0.1:0"}) {
    ProgramRun run = run_program("ticker", {{}, {setting, "VEXO_RUN_PASSES=20"}});
    EXPECT_EQ(run.status, 0) << setting << ": " << run.err;
    int lines = 0;
    for (const std::string &l : lines_of(run.err)) lines += std::regex_match(l, line);
    EXPECT_EQ(lines, 1) << setting << ": " << run.err;
  }
}

// The server's libraries are loaded by the runs that show the view, and by
// no other (the dynamic loader lists what it opens).
TEST(Web, ARunWithoutTheViewLoadsNoneOfItsLibraries) {
  for (bool web : {false, true}) {
    ProgramRun run = run_program("chaser", {{}, {web ? "VEXO_WEB=0" : "VEXO_VIEW=none", "VEXO_RUN_PASSES=1",
                                                 "LD_DEBUG=files"}});
    EXPECT_EQ(run.status, 0) << run.err;
    // (Not GnuTLS by name, which libmicrohttpd brings: under qemu-user the
    // emulator's own loader lists what the emulator loads, GnuTLS among it.)
    for (const char *library : {"libVexoDuino-web", "libmicrohttpd"})
      EXPECT_EQ(run.err.find(library) != std::string::npos, web) << library << (web ? " not loaded" : " loaded");
    for (const char *library : {"libssl", "libcrypto", "libbrotli", "libcpp-httplib"})
      EXPECT_EQ(run.err.find(library), std::string::npos) << library;
  }
}

// An address other machines can reach says so, once.
TEST(Web, AnOpenAddressWarnsThatAnyoneCanDriveTheBoard) {
  for (const char *setting : {"VEXO_WEB=0.0.0.0:0", "VEXO_WEB=127.0.0.1:0"}) {
    ProgramRun run = run_program("chaser", {{}, {setting, "VEXO_RUN_PASSES=1"}});
    EXPECT_EQ(run.status, 0) << setting << ": " << run.err;
    int warnings = 0;
    for (const std::string &l : lines_of(run.err))
      warnings += l.rfind("libVexoDuino: the web view is open to the network: anyone who can reach http://0.0.0.0:", 0) ==
                      0 && l.find("/ can drive the board") != std::string::npos;
    EXPECT_EQ(warnings, std::string(setting).find("0.0.0.0") != std::string::npos ? 1 : 0) << run.err;
  }
}

// On the virtual clock every call's board time is in the trace: the web view
// must not move one of them, nor any pin change.
TEST(Web, TheSketchRunsTheSameWithTheWebViewAsWithout) {
  std::string folder = temp_dir();
  for (const char *program : {"ticker", "chaser", "climate"}) {
    std::string files[2][2], outs[2];
    for (int web = 0; web < 2; ++web) {
      std::string trace = folder + "/trace" + std::to_string(web), vcd = folder + "/vcd" + std::to_string(web);
      ProgramRun run = run_program(program, {{}, {web ? "VEXO_VIEW=web" : "VEXO_VIEW=none", "VEXO_RUN_PASSES=300",
                                                   "VEXO_TRACE=" + trace, "VEXO_VCD=" + vcd}});
      EXPECT_EQ(run.status, 0) << program << ": " << run.err;
      outs[web] = run.out;
      files[web][0] = read_file(trace);
      files[web][1] = read_file(vcd);
      unlink(trace.c_str());
      unlink(vcd.c_str());
    }
    EXPECT_GT(files[0][0].size(), 1000u) << program;
    EXPECT_EQ(files[1][0], files[0][0]) << program << ": the call trace differs";
    EXPECT_EQ(files[1][1], files[0][1]) << program << ": the pin trace differs";
    EXPECT_EQ(outs[1], outs[0]) << program << ": stdout differs";
  }
  rmdir(folder.c_str());
}

TEST(Web, AnAddressThatCannotBeServedStopsTheRunBeforeSetup) {
  // A port that is taken, by a server that would share it: the view never
  // does (SO_REUSEPORT), or requests would go to either.
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ASSERT_EQ(setsockopt(taken, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, (sockaddr *)&address, sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t size = sizeof address;
  getsockname(taken, (sockaddr *)&address, &size);
  const std::string port = std::to_string(ntohs(address.sin_port));

  struct Case {
    std::string setting, message;
  } cases[] = {
      {"VEXO_WEB=browser", "libVexoDuino: VEXO_WEB=\"browser\" cannot be used: expected [host:]port"},
      {"VEXO_WEB=70000", "libVexoDuino: VEXO_WEB=\"70000\" cannot be used: expected [host:]port"},
      {"VEXO_WEB=" + port, "libVexoDuino: VEXO_WEB=\"127.0.0.1:" + port + "\": port " + port + " is in use\n"},
      // Not an address of this machine.
      {"VEXO_WEB=192.0.2.1:8080", "libVexoDuino: VEXO_WEB=\"192.0.2.1:8080\": the address 192.0.2.1:8080 cannot be had ("},
  };
  std::string folder = temp_dir();
  for (const Case &c : cases) {
    std::string trace = folder + "/trace";
    ProgramRun run = run_program("chaser", {{}, {c.setting, "VEXO_TRACE=" + trace, "VEXO_RUN_PASSES=1"}});
    EXPECT_EQ(run.status, 2) << c.setting;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.setting << ": " << run.err;
    EXPECT_EQ(read_file(trace).find("setup"), std::string::npos) << c.setting;
    unlink(trace.c_str());
  }
  rmdir(folder.c_str());
  close(taken);
}

}  // namespace
