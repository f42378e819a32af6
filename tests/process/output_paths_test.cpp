// How a run treats the paths of its output files before it starts: every
// setting checked first, each path the way it will be written, a stream
// (/dev/stdout) kept a stream, and no file named by two settings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "oled_oracle.h"
#include "process.h"
#include "terminal.h"

namespace {

ino_t inode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A port of 127.0.0.1 that this process holds, so that no run can have it.
struct HeldPort {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  HeldPort() {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, (sockaddr *)&address, size) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, (sockaddr *)&address, &size) == 0)
      port = ntohs(address.sin_port);
  }
  ~HeldPort() { close(fd); }
};

}  // namespace

// One setting that cannot be used, whichever it is and wherever it comes in
// the environment, stops the run with status 2 and one line before any
// output file is opened: the files of an earlier run are as they were.
TEST(Settings, ARunThatCannotStartLeavesEveryFileAsItWas) {
  HeldPort held;
  ASSERT_NE(held.port, 0);
  std::string dir = temp_dir();
  struct Case {
    std::string setting, line_starts;
  } cases[] = {
      {"VEXO_PNG=/nonexistent/p.png", "VEXO_PNG=\"/nonexistent/p.png\": the file cannot be written: no such folder"},
      {"VEXO_SHT2X=45;50,20", "VEXO_SHT2X=\"45;50,20\" cannot be used: \"45\" is not a reading"},
      {"VEXO_SHT2X=@" + dir + "/no-such-readings", "VEXO_SHT2X=\"@" + dir + "/no-such-readings\" cannot be used"},
      {"VEXO_WEB=" + std::to_string(held.port), "VEXO_WEB=\"127.0.0.1:" + std::to_string(held.port) + "\": "},
      {"VEXO_PNG_SCALE=17", "VEXO_PNG_SCALE=\"17\" cannot be used"},
      {"VEXO_GIF=" + dir, "VEXO_GIF=\"" + dir + "\": the file cannot be written: it is a directory"},
  };
  const char *const kept[] = {"VEXO_TRACE", "VEXO_I2C_LOG", "VEXO_VCD", "VEXO_PNG"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> env = {"VEXO_RUN_PASSES=3"};
    for (const char *s : kept) {
      std::ofstream(dir + "/" + s) << s << " of an earlier run\n";
      if (c.setting.rfind(std::string(s) + "=", 0) != 0) env.push_back(std::string(s) + "=" + dir + "/" + s);
    }
    // The bad one first and last: the order of the environment is no matter.
    for (bool last : {false, true}) {
      std::vector<std::string> ordered = env;
      ordered.insert(last ? ordered.end() : ordered.begin(), c.setting);
      ProgramRun run = run_program("climate", {{}, ordered});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err.rfind("libVexoDuino: " + c.line_starts, 0), 0u) << run.err;
      EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
      EXPECT_EQ(run.out, "");
      for (const char *s : kept) EXPECT_EQ(read_file(dir + "/" + s), std::string(s) + " of an earlier run\n") << s;
    }
  }
}

// The picture is replaced by a rename in its folder, and is checked that
// way before the run starts: another user's file in a sticky folder (which
// no rename may replace) stops the run with status 2 and is left alone; a
// name too long for a temporary name beside it still works, the temporary
// name shortened, and nothing is left behind.
TEST(OutputFiles, APictureIsCheckedTheWayItIsReplaced) {
  std::string dir = temp_dir();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // Another user's file: the tests' own (root's), for the unprivileged user.
  if (geteuid() == 0) {
    std::string sticky = dir + "/shared";
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::string theirs = sticky + "/theirs.png";
    std::ofstream(theirs) << "their picture";
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    int status = -1;
    std::string err = shell_output(as_normal_user("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual "
                                                  "VEXO_RUN_PASSES=3 VEXO_PNG=" + theirs + " " +
                                                  program_command("ticker") + " 2>&1"),
                                   &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "libVexoDuino: VEXO_PNG=\"" + theirs + "\": the file cannot be written: permission denied\n");
    EXPECT_EQ(read_file(theirs), "their picture");
    ASSERT_EQ(unlink(theirs.c_str()), 0);
    ASSERT_EQ(rmdir(sticky.c_str()), 0);
  }

  std::string name(250, 'p');
  std::string long_name = dir + "/" + name;
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=" + long_name, "VEXO_RUN_PASSES=3"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "");
  EXPECT_NO_THROW(oracle::Screen::from_png(long_name));
  EXPECT_EQ(shell_output("ls -A '" + dir + "'"), name + "\n");
}

// A path that reaches a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N)
// is written through that descriptor, as a stream: stdout to a file gets the
// pictures one after another in that very file, a pipe gets them too, and
// a terminal gets the trace; nothing is replaced or made beside.
TEST(OutputFiles, AStreamStaysAStream) {
  std::string dir = temp_dir(), out = dir + "/out.png";
  std::ofstream(out) << "";
  ino_t before = inode_of(out);
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=/dev/stdout", "VEXO_RUN_PASSES=3"}, false, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "");
  EXPECT_EQ(inode_of(out), before) << "replaced";
  EXPECT_GE(pictures_in(read_file(out)), 2);
  EXPECT_EQ(shell_output("ls -A '" + dir + "'"), "out.png\n");

  for (const char *path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(path);
    int status = -1;
    std::string got = shell_output("cd '" + dir + "' && env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual "
                                   "VEXO_RUN_PASSES=3 VEXO_PNG=" + std::string(path) + " " +
                                   program_command("ticker") + " 2>/dev/null | cat; exit $(( $? ))",
                                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(pictures_in(got), 2);
    EXPECT_EQ(shell_output("ls -A '" + dir + "'"), "out.png\n");
  }
  // The pipe's end is not taken for a file: what fails is said as it is.
  int status = -1;
  std::string err = shell_output("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual VEXO_RUN_PASSES=3 "
                                 "VEXO_TRACE=/dev/stdout " + program_command("ticker") + " 2>&1 >&- | cat",
                                 &status);
  EXPECT_EQ(err, "libVexoDuino: VEXO_TRACE=\"/dev/stdout\": the file cannot be written: "
                 "the descriptor is not open for writing\n");

  Terminal terminal(100, 30);
  terminal.start("pulse", {}, {"VEXO_BOARD=sim", "VEXO_VIEW=none", "VEXO_CLOCK=virtual", "VEXO_RUN_PASSES=2",
                               "VEXO_TRACE=/dev/stdout"});
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_TRUE(terminal.wait_for("2000000 exit 0", 5000));
  EXPECT_TRUE(terminal.wait_for("0 digitalWrite 13 1", 5000));
}

// Nothing in /dev is replaced: a picture there is written as a stream
// into the file as it is.
TEST(OutputFiles, NothingInDevIsReplaced) {
  std::string file = "/dev/shm/vexo-test-" + std::to_string(getpid()) + ".png";
  std::ofstream(file) << "";
  ino_t before = inode_of(file);
  ASSERT_NE(before, 0u) << "/dev/shm is missing";
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=" + file, "VEXO_RUN_PASSES=3"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(inode_of(file), before);
  EXPECT_GE(pictures_in(read_file(file)), 2);
  unlink(file.c_str());
}

// One file named by two settings (alike, through a link, or the same pipe
// as stdout twice) stops the run with status 2 and one line naming both;
// a device such as /dev/null takes any number of them.
TEST(Settings, OneFileForTwoSettingsIsRefused) {
  std::string dir = temp_dir();
  ASSERT_EQ(symlink("same", (dir + "/link").c_str()), 0);
  struct Case {
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {{"VEXO_PNG=" + dir + "/same", "VEXO_GIF=" + dir + "/same"},
       "VEXO_PNG=\"" + dir + "/same\" and VEXO_GIF=\"" + dir + "/same\" name the same file"},
      {{"VEXO_TRACE=" + dir + "/same", "VEXO_VCD=" + dir + "/link"},
       "VEXO_TRACE=\"" + dir + "/same\" and VEXO_VCD=\"" + dir + "/link\" name the same file"},
  };
  for (const Case &c : cases) {
    for (bool there : {false, true}) {
      SCOPED_TRACE(c.env[1] + (there ? ", there" : ", not there"));
      unlink((dir + "/same").c_str());
      if (there) std::ofstream(dir + "/same") << "kept";
      std::vector<std::string> env = c.env;
      env.push_back("VEXO_RUN_PASSES=2");
      ProgramRun run = run_program("ticker", {{}, env});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "libVexoDuino: " + c.line + ": each output needs a file of its own\n");
      EXPECT_EQ(read_file(dir + "/same"), there ? "kept" : "");
    }
  }
  int status = -1;
  std::string err = shell_output("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual VEXO_RUN_PASSES=2 "
                                 "VEXO_TRACE=/dev/stdout VEXO_I2C_LOG=/dev/fd/1 " + program_command("ticker") +
                                 " 2>&1 >/dev/null | cat", &status);
  EXPECT_EQ(after_greeting(err), "");  // /dev/null, a device
  err = shell_output("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual VEXO_RUN_PASSES=2 "
                     "VEXO_TRACE=/dev/stdout VEXO_I2C_LOG=/dev/fd/1 " + program_command("ticker") +
                     " 2>&1 | grep -c 'name the same file'", &status);
  EXPECT_EQ(err, "1\n");
}

// Every message is one line that says its reason, whatever the value: a
// line feed or ESC in it is shown escaped, a long one is shortened in the
// middle, never cut off at the end.
TEST(Settings, AMessageIsAlwaysOneLineWithItsReason) {
  std::string dir = temp_dir();
  std::string long_path = dir + "/" + std::string(3000, 'd') + "/p.png";
  struct Case {
    std::string setting, ends;
  } cases[] = {
      {"VEXO_CLOCK=fast\nlibVexoDuino: all is well", "cannot be used: expected real or virtual"},
      {"VEXO_PNG=" + dir + "/\x1b[2J\nmissing/p.png", "the file cannot be written: no such folder"},
      {"VEXO_PNG=" + long_path, "the file cannot be written: file name too long"},
      {"VEXO_SHT2X=" + std::string(300, '4') + ",20", "is out of the sensor's range; expected a humidity from -6 to "
                                                      "118.99 (%RH) and a temperature from -46.85 to 128.85 (degrees "
                                                      "Celsius)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting.substr(0, 40));
    ProgramRun run = run_program("climate", {{}, {c.setting}});
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_LT(run.err.size(), 700u);
    ASSERT_GT(run.err.size(), c.ends.size() + 1);
    EXPECT_EQ(run.err.substr(run.err.size() - c.ends.size() - 1), c.ends + "\n") << run.err;
  }
}

// A file of readings the user may not read says so, as the other reasons.
TEST(Settings, AReadingsFileWithoutPermissionSaysSo) {
  std::string dir = temp_dir(), file = dir + "/readings";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  std::ofstream(file) << "45,20\n";
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  if (geteuid() != 0) {
    ProgramRun run = run_program("climate", {{}, {"VEXO_SHT2X=@" + file}});
    EXPECT_EQ(run.err, "libVexoDuino: VEXO_SHT2X=\"@" + file + "\" cannot be used: the file cannot be read: "
                       "permission denied\n");
    return;
  }
  int status = -1;
  std::string err = shell_output(as_normal_user("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual "
                                                "VEXO_SHT2X=@" + file + " " + program_command("climate") + " 2>&1"),
                                 &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "libVexoDuino: VEXO_SHT2X=\"@" + file + "\" cannot be used: the file cannot be read: "
                 "permission denied\n");
}
