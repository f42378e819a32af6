#include "process.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern char **environ;

std::string program_path(const std::string &program) { return std::string(VEXO_BIN_DIR) + "/" + program; }

std::string program_command(const std::string &program) {
  std::string emulator = VEXO_TEST_EMULATOR;
  return (emulator.empty() ? "" : emulator + " ") + program_path(program);
}

namespace {

std::mutex made_lock;
std::vector<std::string> *made = nullptr;  // the directories temp_dir() made

int remove_one(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

void remove_made() {
  for (const std::string &dir : *made) nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string temp_dir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vexo-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  std::lock_guard<std::mutex> hold(made_lock);
  if (!made) {
    made = new std::vector<std::string>;
    atexit(remove_made);
  }
  made->push_back(buffer.data());
  return buffer.data();
}

std::string as_normal_user(const std::string &command) {
  if (geteuid() != 0) return command;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups -- " + command;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string shell_output(const std::string &command, int *status) {
  // Under timeout(1), which ends the command's whole process group: a run
  // that hangs fails the test that waited for it, saying so, instead of
  // holding it until ctest's own timeout.
  const int give_up_s = 300;
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string out;
  FILE *pipe = popen(("timeout -k 10 " + std::to_string(give_up_s) + " sh -c " + quoted).c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  int s = pclose(pipe);
  int code = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  if (code == 124) fprintf(stderr, "still running after %d s, and ended: %s\n", give_up_s, command.c_str());
  if (status) *status = code;
  return out;
}

void signal_program(pid_t pid, int signal_number) { syscall(SYS_tgkill, pid, pid, signal_number); }

ProgramRun run_program(const std::string &program, const RunOptions &options) {
  std::vector<std::string> argv_text;
  std::istringstream emulator(VEXO_TEST_EMULATOR);
  for (std::string word; emulator >> word;) argv_text.push_back(word);
  argv_text.push_back(program_path(program));
  for (const std::string &a : options.args) argv_text.push_back(a);

  std::vector<std::string> env_text = {"VEXO_BOARD=sim", "VEXO_CLOCK=virtual", "VEXO_VIEW=none"};
  for (char **e = environ; *e; ++e)
    if (strncmp(*e, "VEXO_", 5) != 0) env_text.push_back(*e);
  for (const std::string &e : options.env) env_text.push_back(e);

  std::vector<char *> argv, envp;
  for (std::string &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // No core file from a run ended by SIGQUIT.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (options.close_stdout) close(1);
    else if (!options.stdout_file.empty()) {
      int file = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(file, 1);
      close(file);
    } else dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProgramRun run;
  auto started = std::chrono::steady_clock::now();
  const bool own_give_up = options.give_up_after_ms <= 0;
  const int give_up_after_ms = own_give_up ? 5 * 60 * 1000 : options.give_up_after_ms;
  if (options.kill_after_ms > 0) {
    struct stat st;
    for (int waited_ms = 0; !options.kill_timer_file.empty() && waited_ms < 60000; ++waited_ms) {
      if (stat(options.kill_timer_file.c_str(), &st) == 0) break;
      usleep(1000);
    }
    auto timer_started = std::chrono::steady_clock::now();
    usleep((useconds_t)options.kill_after_ms * 1000);
    signal_program(pid, options.kill_signal);
    run.signalled_after_us = (unsigned long long)std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - timer_started)
                                 .count();
    if (options.then_signal) {
      usleep((useconds_t)options.then_after_ms * 1000);
      signal_program(pid, options.then_signal);
    }
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    int timeout_ms = -1;
    if (!run.hung) {
      auto left = started + std::chrono::milliseconds(give_up_after_ms) - std::chrono::steady_clock::now();
      timeout_ms = (int)std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      if (timeout_ms == 0) {
        kill(pid, SIGKILL);
        run.hung = true;
        timeout_ms = -1;
        if (own_give_up)
          fprintf(stderr, "%s hung: killed after %d s; its stderr so far:\n%s\n", program.c_str(),
                  give_up_after_ms / 1000, run.err.c_str());
      }
    }
    if (poll(fds, 2, timeout_ms) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[65536];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) sinks[i]->append(chunk, n);
      else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::vector<TraceLine> read_trace(const std::string &path) {
  std::vector<TraceLine> trace;
  for (const std::string &line : lines_of(read_file(path))) {
    std::vector<std::string> words = words_of(line);
    TraceLine t;
    t.us = std::stoull(words.at(0));
    t.name = words.at(1);
    t.args.assign(words.begin() + 2, words.end());
    t.text = line.substr(line.find(' ') + 1);
    trace.push_back(t);
  }
  return trace;
}

std::map<std::string, std::vector<Change>> vcd_as_sigrok_reads_it(const std::string &path) {
  int status = 0;
  std::string out = shell_output("sigrok-cli -I vcd -i '" + path + "' -O vcd 2>&1", &status);
  if (status != 0) throw std::runtime_error("sigrok-cli failed: " + out);
  std::map<char, std::string> names;
  std::map<std::string, std::vector<Change>> changes;
  unsigned long long unit = 1;
  for (const std::string &line : lines_of(out)) {
    std::vector<std::string> w = words_of(line);
    if (w.size() >= 5 && w[0] == "$var") names[w[3][0]] = w[4];
    else if (w.size() >= 3 && w[0] == "$timescale") {
      unit = std::stoull(w[1]);
      if (w[2] == "ms") unit *= 1000;
    } else if (!line.empty() && line[0] == '#') {
      unsigned long long t = std::stoull(w[0].substr(1)) * unit;
      for (size_t i = 1; i < w.size(); ++i)
        if (w[i].size() == 2) changes[names[w[i][1]]].push_back({t, w[i][0]});
    }
  }
  return changes;
}

std::string after_greeting(const std::string &err) {
  const std::string hello = "libVexoDuino: hello from version ";
  if (err.rfind(hello, 0) != 0) return "(no greeting) " + err;
  return err.substr(err.find('\n') + 1);
}

int pictures_in(const std::string &bytes) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8), end("IEND\xae\x42\x60\x82", 8);
  int count = 0;
  for (size_t at = 0; at < bytes.size(); ++count) {
    if (bytes.compare(at, 8, signature) != 0) return -1;
    size_t stop = bytes.find(end, at);
    if (stop == std::string::npos) return -1;
    at = stop + end.size();
  }
  return count;
}


FifoReader::FifoReader(const std::string &path, size_t max_bytes)
    : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), max_bytes_(max_bytes) {
  if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + strerror(errno));
  thread_ = std::thread([this] {
    while (text_.size() < max_bytes_) {
      bool over = run_over_;  // looked at first: what was written before the end is still read
      pollfd p = {fd_, POLLIN, 0};
      int ready = poll(&p, 1, 20);
      if (ready > 0 && (p.revents & POLLIN)) {
        char chunk[65536];
        ssize_t n = read(fd_, chunk, std::min(sizeof chunk, max_bytes_ - text_.size()));
        if (n > 0) text_.append(chunk, (size_t)n);
        if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
      }
      if (over) break;
      if (ready != 0) usleep(2000);  // no writer now (POLLHUP); another may come
    }
    close(fd_);
    fd_ = -1;
  });
}

FifoReader::~FifoReader() {
  if (thread_.joinable()) take();
}

std::string FifoReader::take() {
  run_over_ = true;
  if (thread_.joinable()) thread_.join();
  return text_;
}
