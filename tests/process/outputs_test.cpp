// The output files (VEXO_TRACE, VEXO_VCD, VEXO_PNG, VEXO_I2C_LOG, VEXO_GIF) where the
// path is not a plain new file: a device, a FIFO, a symlink, a file that is
// never needed, a full disk or a failing device, a path that cannot be used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "oled_oracle.h"
#include "process.h"

namespace {

const char *const settings[] = {"VEXO_TRACE", "VEXO_VCD", "VEXO_PNG", "VEXO_I2C_LOG", "VEXO_GIF"};

// A whole GIF: its signature, and the trailer that ends it.
bool whole_gif(const std::string &bytes) { return bytes.rfind("GIF89a", 0) == 0 && bytes.back() == ';'; }

// ticker with every output file set; it draws, drives no pin and uses the bus.
std::vector<std::string> every_output(const std::string &path_of_setting_prefix) {
  std::vector<std::string> env;
  for (const char *s : settings) env.push_back(std::string(s) + "=" + path_of_setting_prefix + s);
  return env;
}

std::vector<std::string> with(std::vector<std::string> env, const std::string &more) {
  env.push_back(more);
  return env;
}

}  // namespace

// A device node is written as it is: never replaced by a regular file, so
// that VEXO_PNG=/dev/null works and, run as root, cannot destroy it. As
// root the test makes a null device of its own rather than risk the
// machine's; the machine's /dev/null is then used by an unprivileged user.
TEST(OutputFiles, ADeviceIsWrittenAsItIsNeverReplaced) {
  std::string dir = temp_dir(), device = "/dev/null";
  if (geteuid() == 0) {
    device = dir + "/nulldev";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  std::vector<std::string> env = {"VEXO_RUN_PASSES=3"};
  for (const char *s : settings) env.push_back(std::string(s) + "=" + device);
  ProgramRun run = run_program("ticker", {{}, env});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "");
  struct stat st;
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " was replaced";
  EXPECT_EQ(st.st_rdev, makedev(1, 3));

  // /dev/null for a user who may not write /dev.
  int status = -1;
  std::string err = shell_output(as_normal_user("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual "
                                                "VEXO_RUN_PASSES=3 VEXO_PNG=/dev/null VEXO_TRACE=/dev/null "
                                                "VEXO_VCD=/dev/null VEXO_I2C_LOG=/dev/null " +
                                                program_command("ticker") + " 2>&1"),
                                 &status);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(after_greeting(err), "");
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A FIFO is opened and written as it is: a reader at its other end gets the
// trace, the pin trace and the log as they would be in files, and each
// picture of the panel whole, one after another.
TEST(OutputFiles, AFifoIsWrittenAsItIs) {
  std::string dir = temp_dir(), files = temp_dir();
  std::map<std::string, std::unique_ptr<FifoReader>> readers;
  for (const char *s : settings) {
    std::string fifo = dir + "/" + s;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    readers[s] = std::make_unique<FifoReader>(fifo);
  }
  ProgramRun run = run_program("ticker", {{}, with(every_output(dir + "/"), "VEXO_RUN_PASSES=3")});
  std::map<std::string, std::string> got;
  for (const char *s : settings) got[s] = readers[s]->take();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "");

  for (const char *s : settings) {
    struct stat st;
    ASSERT_EQ(lstat((dir + "/" + s).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << s << " was replaced";
  }
  std::ofstream(files + "/trace") << got["VEXO_TRACE"];
  std::ofstream(files + "/pins.vcd") << got["VEXO_VCD"];
  std::vector<TraceLine> trace = read_trace(files + "/trace");
  EXPECT_EQ(trace.back().text, "exit 0");
  EXPECT_NE(got["VEXO_I2C_LOG"].find(" 0x3c w "), std::string::npos);
  EXPECT_NO_THROW(vcd_as_sigrok_reads_it(files + "/pins.vcd"));
  // Whole pictures one after another: begin()'s blank one, and the last
  // frame at the end (the ones between at most 30 a second).
  EXPECT_GE(pictures_in(got["VEXO_PNG"]), 2);
  EXPECT_TRUE(whole_gif(got["VEXO_GIF"]));
}

// A symlink is followed and kept: the file it points to (in another
// folder, by a relative link, through a second link, or not there yet) is
// written or replaced, and nothing is left beside the link or the target.
TEST(OutputFiles, ASymlinkIsFollowedAndKept) {
  std::string dir = temp_dir();
  ASSERT_EQ(mkdir((dir + "/links").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/files").c_str(), 0700), 0);
  std::map<std::string, std::string> link_text;
  for (const char *s : settings) {
    std::string name = s, link = dir + "/links/" + name;
    if (name == "VEXO_PNG") {
      // Through a second link, to a picture that is there.
      std::ofstream(dir + "/files/" + name) << "old";
      ASSERT_EQ(symlink(("../files/" + name).c_str(), (dir + "/links/first").c_str()), 0);
      link_text[name] = "first";
    } else if (name == "VEXO_TRACE") {
      link_text[name] = dir + "/files/" + name;  // absolute, not there yet
    } else {
      link_text[name] = "../files/" + name;  // relative, not there yet
    }
    ASSERT_EQ(symlink(link_text[name].c_str(), link.c_str()), 0);
  }
  ProgramRun run = run_program("ticker", {{}, with(every_output(dir + "/links/"), "VEXO_RUN_PASSES=3")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "");

  for (const char *s : settings) {
    SCOPED_TRACE(s);
    char text[4096];
    ssize_t n = readlink((dir + "/links/" + s).c_str(), text, sizeof text);
    ASSERT_GT(n, 0) << "the link is gone";
    EXPECT_EQ(std::string(text, (size_t)n), link_text[s]);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/files/" + s).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(read_trace(dir + "/files/VEXO_TRACE").back().text, "exit 0");
  EXPECT_NO_THROW(vcd_as_sigrok_reads_it(dir + "/files/VEXO_VCD"));
  EXPECT_NO_THROW(oracle::Screen::from_png(dir + "/files/VEXO_PNG"));
  EXPECT_NE(read_file(dir + "/files/VEXO_I2C_LOG").find(" 0x3c w "), std::string::npos);
  std::vector<int> delays;
  EXPECT_NO_THROW(oracle::Screen::from_gif(dir + "/files/VEXO_GIF", 1, &delays));
  std::string listing = shell_output("ls -A '" + dir + "/links' '" + dir + "/files'");
  EXPECT_EQ(listing, dir + "/files:\nVEXO_GIF\nVEXO_I2C_LOG\nVEXO_PNG\nVEXO_TRACE\nVEXO_VCD\n\n" + dir +
                         "/links:\nVEXO_GIF\nVEXO_I2C_LOG\nVEXO_PNG\nVEXO_TRACE\nVEXO_VCD\nfirst\n");
}

// chaser never touches the panel: its VEXO_PNG is neither made nor, when
// there, changed.
TEST(OutputFiles, APictureNeverDrawnIsNotTouched) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("chaser", {{}, {"VEXO_PNG=" + dir + "/new.png", "VEXO_RUN_PASSES=2"}});
  EXPECT_EQ(run.status, 0);
  struct stat st;
  EXPECT_NE(lstat((dir + "/new.png").c_str(), &st), 0) << "made";

  std::string old = dir + "/old.png";
  std::ofstream(old) << "a picture of an earlier run";
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  struct timespec before = st.st_mtim;
  ino_t inode = st.st_ino;
  run = run_program("chaser", {{}, {"VEXO_PNG=" + old, "VEXO_RUN_PASSES=2"}});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mtim.tv_nsec, before.tv_nsec);
  EXPECT_EQ(read_file(old), "a picture of an earlier run");
  EXPECT_EQ(shell_output("ls -A '" + dir + "'"), "old.png\n");
}

// A file that cannot be written once the run is under way (a full disk,
// /dev/full; an I/O error, a file of /proc that takes no writes, as root): one line
// naming the setting and the system's reason, the run goes on to its limit
// and then ends with status 1; the trace, where it is whole, says so too.
TEST(OutputFiles, AFileThatFailsIsSaidOnceAndALimitedRunEndsWithOne) {
  struct Case {
    std::string setting, path, reason;
  };
  std::vector<Case> cases = {
      {"VEXO_TRACE", "/dev/full", "No space left on device"},
      {"VEXO_VCD", "/dev/full", "No space left on device"},
      {"VEXO_PNG", "/dev/full", "No space left on device"},
      {"VEXO_I2C_LOG", "/dev/full", "No space left on device"},
      {"VEXO_GIF", "/dev/full", "No space left on device"},
  };
  // Root may open /proc/version for writing; each write then fails.
  if (geteuid() == 0) cases.push_back({"VEXO_I2C_LOG", "/proc/version", "Input/output error"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting + "=" + c.path);
    std::string dir = temp_dir();
    std::vector<std::string> env = {"VEXO_RUN_PASSES=200", c.setting + "=" + c.path};
    if (c.setting != "VEXO_TRACE") env.push_back("VEXO_TRACE=" + dir + "/trace");
    ProgramRun run = run_program("ticker", {{}, env});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(after_greeting(run.err), "libVexoDuino: " + c.setting + "=\"" + c.path + "\": writing the file failed: " +
                           c.reason + "; the rest of it is lost\n");
    if (c.setting != "VEXO_TRACE") {
      std::vector<TraceLine> trace = read_trace(dir + "/trace");
      size_t loops = 0;
      for (const TraceLine &t : trace) loops += t.name == "loop";
      EXPECT_EQ(loops, 200u) << "the run stopped";
      EXPECT_EQ(trace.back().text, "exit 1");
    }
  }
  // A sketch's own exit keeps its status; the line on stderr is the word.
  ProgramRun run = run_program("echopanel", {{"hello"}, {"VEXO_PNG=/dev/full"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_greeting(run.err), "libVexoDuino: VEXO_PNG=\"/dev/full\": writing the file failed: "
                                  "No space left on device; the rest of it is lost\n");
}

// A path that cannot be used at all stops the run before setup, and the
// line says why.
TEST(OutputFiles, APathThatCannotBeUsedSaysWhy) {
  std::string dir = temp_dir();
  std::ofstream(dir + "/plain") << "a file";
  struct Case {
    std::string path, why;
  };
  std::vector<Case> cases = {
      {dir + "/missing/file", "no such folder"},
      {dir, "it is a directory"},
      {dir + "/plain/file", "a part of the path is not a directory"},
  };
  // A folder that makes no files, for a user it does not refuse outright.
  if (geteuid() == 0) cases.push_back({"/proc/no-such-file", "no such file"});
  for (const char *setting : settings)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(setting) + "=" + c.path);
      // VEXO_PNG is only checked, as nothing is made before the first
      // picture: /proc's refusal to make files shows later, as a failed write.
      if (std::string(setting) == "VEXO_PNG" && c.path.rfind("/proc/", 0) == 0) continue;
      ProgramRun run = run_program("ticker", {{}, {std::string(setting) + "=" + c.path, "VEXO_RUN_PASSES=1"}});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "libVexoDuino: " + std::string(setting) + "=\"" + c.path +
                             "\": the file cannot be written: " + c.why + "\n");
    }

  // Permission, for a user who has none in that folder.
  std::string locked = dir + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  for (const char *setting : settings) {
    SCOPED_TRACE(setting);
    int status = -1;
    std::string err = shell_output(as_normal_user("env VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual "
                                                  "VEXO_RUN_PASSES=1 " + std::string(setting) + "=" + locked +
                                                  "/file " + program_command("ticker") + " 2>&1"),
                                   &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "libVexoDuino: " + std::string(setting) + "=\"" + locked +
                       "/file\": the file cannot be written: permission denied\n");
  }
}

// climate and ticker drive no pin. Their pin trace still opens in sigrok-cli
// (which dies on a trace of no signals) and in GTKWave's reader (vcd2fst,
// then fst2vcd back): one wire, no_output_pins, that nothing drives.
TEST(OutputFiles, APinTraceOfNoOutputPinsOpensInSigrokAndGtkwave) {
  std::string dir = temp_dir();
  ProgramRun run = run_program("climate", {{}, {"VEXO_VCD=" + dir + "/pins.vcd", "VEXO_RUN_PASSES=2"}});
  EXPECT_EQ(run.status, 0);
  std::map<std::string, std::vector<Change>> pins;
  ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dir + "/pins.vcd"));
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins.begin()->first, "no_output_pins");

  int status = -1;
  std::string out = shell_output("vcd2fst '" + dir + "/pins.vcd' '" + dir + "/pins.fst' >/dev/null 2>&1 && fst2vcd '" +
                                     dir + "/pins.fst' 2>&1",
                                 &status);
  ASSERT_EQ(status, 0) << "GTKWave's vcd2fst cannot read it (Debian package gtkwave): " << out;
  EXPECT_NE(out.find(" no_output_pins $end"), std::string::npos) << out;
  EXPECT_NE(out.find("$enddefinitions"), std::string::npos) << out;
}

// A reader that leaves a FIFO fails that file alone: one line with the
// system's reason, nothing more written to it, and the run goes on to its
// limit (then status 1). A broken stdout still ends the run by SIGPIPE.
TEST(OutputFiles, AFifoWhoseReaderLeavesFailsThatFileAlone) {
  for (const char *setting : settings) {
    SCOPED_TRACE(setting);
    std::string dir = temp_dir(), fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds, so that writes still come once the reader,
    // after one byte, has gone: ticker's pictures and calls, chaser's pins.
    bool pins = std::string(setting) == "VEXO_VCD";
    FifoReader reader(fifo, 1);
    std::vector<std::string> env = {std::string(setting) + "=" + fifo, pins ? "VEXO_RUN_PASSES=3000" : "VEXO_RUN_PASSES=5000"};
    if (std::string(setting) != "VEXO_TRACE") env.push_back("VEXO_TRACE=" + dir + "/trace");
    ProgramRun run = run_program(pins ? "chaser" : "ticker", {{}, env});
    reader.take();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    std::string err = pins ? run.err : after_greeting(run.err);
    EXPECT_EQ(err, "libVexoDuino: " + std::string(setting) + "=\"" + fifo +
                       "\": writing the file failed: Broken pipe; the rest of it is lost\n");
    if (std::string(setting) != "VEXO_TRACE") {
      size_t loops = 0;
      for (const TraceLine &t : read_trace(dir + "/trace")) loops += t.name == "loop";
      EXPECT_EQ(loops, pins ? 3000u : 5000u);
      EXPECT_EQ(read_trace(dir + "/trace").back().text, "exit 1");
    }
  }
}

// The pin trace goes straight into its file as the run goes, its header
// rewritten in place as pins are declared: a run killed outright (SIGKILL)
// leaves a trace that sigrok-cli reads, up to the changes written a moment
// before; nothing of it waits in TMPDIR (here a folder that is not there).
TEST(OutputFiles, APinTraceKilledOutrightKeepsWhatWasWritten) {
  std::string dir = temp_dir();
  RunOptions options;
  options.env = {"VEXO_CLOCK=real", "VEXO_VCD=" + dir + "/pins.vcd", "VEXO_TRACE=" + dir + "/trace",
                 "TMPDIR=" + dir + "/no-such-folder"};
  options.kill_after_ms = 1500;
  options.kill_signal = SIGKILL;
  options.kill_timer_file = dir + "/trace";
  ProgramRun run = run_program("chaser", options);
  ASSERT_EQ(run.signal, SIGKILL);
  std::map<std::string, std::vector<Change>> pins;
  ASSERT_NO_THROW(pins = vcd_as_sigrok_reads_it(dir + "/pins.vcd"));
  EXPECT_EQ(pins.size(), 6u);  // every LED was declared within the first pass
  unsigned long long last = 0;
  for (const auto &pin : pins)
    if (!pin.second.empty()) last = std::max(last, pin.second.back().us);
  EXPECT_GE(last, 1000000u) << "the changes of the first second are in the file";
}

// A temporary picture that a killed run left beside VEXO_PNG is removed by
// the next run that writes the picture; a file of another name is not.
TEST(OutputFiles, ATemporaryPictureLeftByAKilledRunIsRemoved) {
  std::string dir = temp_dir();
  const char *left[] = {".panel.png.vexo-AbC123", ".panel.png.vexo-zz9Q0x"};
  for (const char *name : left) std::ofstream(dir + "/" + name) << "half a picture";
  std::ofstream(dir + "/.panel.png.keep") << "the user's";
  std::ofstream(dir + "/.other.png.vexo-AbC123") << "another picture's";
  usleep(20000);  // older than the run
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=" + dir + "/panel.png", "VEXO_RUN_PASSES=2"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(shell_output("ls -A '" + dir + "'"), ".other.png.vexo-AbC123\n.panel.png.keep\npanel.png\n");
}

// On the virtual clock thousands of frames pass in a moment: the picture is
// written at most 30 times a second of real time, and the last frame
// always (a FIFO gets each picture written, whole, one after another).
TEST(OutputFiles, APictureIsWrittenAtTheRunsPaceAndAlwaysLast) {
  std::string dir = temp_dir(), fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoReader reader(fifo);
  auto start = std::chrono::steady_clock::now();
  ProgramRun run = run_program("ticker", {{}, {"VEXO_PNG=" + fifo, "VEXO_GIF=" + dir + "/panel.gif",
                                               "VEXO_RUN_PASSES=3000"}});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string got = reader.take();
  EXPECT_EQ(run.status, 0) << run.err;
  int pictures = pictures_in(got);
  EXPECT_GE(pictures, 2);
  EXPECT_LE(pictures, 3 + (int)(seconds * 31)) << seconds << " s";  // 1000 / 30 ms apart, and the last
  // The last one is the last frame, as the animation's last frame shows.
  std::ofstream(dir + "/last.png") << got.substr(got.rfind(std::string("\x89PNG", 4)));
  std::vector<int> delays;
  std::vector<oracle::Screen> frames = oracle::Screen::from_gif(dir + "/panel.gif", 1, &delays);
  EXPECT_EQ(oracle::Screen::from_png(dir + "/last.png").str(), frames.back().str());
  EXPECT_EQ(frames.back().str(), oracle::ticker_frame(2999 % 126));
}
