// A real terminal emulator for the tests of the terminal view: a detached
// tmux session on a server of its own, of a given size, in which a program
// runs as a user would start it, and whose screen is read back as tmux holds
// it (capture-pane), the scrollback too.
#ifndef VEXO_TESTS_TERMINAL_H
#define VEXO_TESTS_TERMINAL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "oled_oracle.h"
#include "process.h"

class Terminal {
public:
  Terminal(int width, int height) : dir_(temp_dir()) {
    static int count = 0;
    socket_ = "vexo-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    int status = 0;
    shell_output(tmux() + "-f /dev/null new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                     " 'sleep 100000'",
                 &status);
    if (status != 0) throw std::runtime_error("tmux cannot start a session (Debian package tmux)");
  }
  ~Terminal() { shell_output(tmux() + "kill-server 2>/dev/null"); }

  // Starts a program of this tree in the terminal, with a clean environment
  // but for the terminal's TERM (or term, when given) and the settings env;
  // its process id is then pid().
  void start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
             const std::string &term = "") {
    remove((dir_ + "/pid").c_str());
    remove((dir_ + "/status").c_str());
    std::string line = "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=" + (term.empty() ? "\"$TERM\"" : quoted(term));
    for (const std::string &e : env) line += " " + quoted(e);
    line += " " + program_command(program);
    for (const std::string &a : args) line += " " + quoted(a);
    // In the foreground, as from a prompt (a job started with & would
    // ignore SIGINT), in a shell of its own that tells its process id.
    // The shell around it says nothing: its word on a program ended by a
    // signal ("... Hangup  sh -c ..."), as long as the command, would
    // scroll the screen. Then a pane title that says the program has
    // ended: tmux has read all the program wrote once it has read that.
    std::string script = "exec 3>&2 2>/dev/null; printf '\\033]2;running\\033\\\\'; sh -c " +
                         quoted("echo $$ > " + dir_ + "/pid; exec " + line + " 2>&3 3>&-") + "; echo $? > " + dir_ +
                         "/status; printf '\\033]2;" + ended_title + "\\033\\\\'; exec sleep 100000";
    int status = 0;
    std::string said = shell_output(tmux() + "respawn-pane -k -t 0 " + quoted(script) + " 2>&1", &status);
    if (status != 0) throw std::runtime_error("tmux cannot start " + program + ": " + said);
  }

  // Starts a program from an interactive shell with job control, typed at
  // its prompt, so that keys like C-z reach it as they would a user's. The
  // program is the shell's job itself; wait() cannot tell its end.
  void start_interactively(const std::string &program, const std::vector<std::string> &env) {
    shell_output(tmux() + "respawn-pane -k -t 0 " +
                 quoted("env -i PATH=/usr/bin:/bin TERM=\"$TERM\" PS1='$ ' bash --norc --noprofile -i"));
    usleep(200000);  // the prompt
    type("env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=\"$TERM\" " + join(env) + " " + program_command(program));
    type("Enter", false);
  }

  // Keys into the terminal: text as typed, or tmux key names ("C-z", "Enter").
  void type(const std::string &keys, bool literally = true) {
    shell_output(tmux() + "send-keys -t 0 " + (literally ? "-l " : "") + quoted(keys));
  }

  // Waits for the program to end (at most timeout_ms), and for the terminal
  // to have shown all it wrote, and gives its status.
  int wait(int timeout_ms = 60000) {
    for (Deadline deadline(timeout_ms); !deadline.passed(); usleep(10000)) {
      std::string status = read_file(dir_ + "/status");
      if (!status.empty() && status.back() == '\n' && format("#{pane_title}") == ended_title) return std::stoi(status);
    }
    throw std::runtime_error("the program in the terminal did not end" + how_it_stands());
  }

  int pid() {
    for (Deadline deadline(60000); !deadline.passed(); usleep(10000)) {
      std::string pid = read_file(dir_ + "/pid");
      if (!pid.empty() && pid.back() == '\n') return std::stoi(pid);
    }
    throw std::runtime_error("the program in the terminal did not start" + how_it_stands());
  }

  // Waits until the screen holds text (at most timeout_ms); a failure that
  // shows the screen if it never does.
  ::testing::AssertionResult wait_for(const std::string &text, int timeout_ms = 60000) {
    for (Deadline deadline(timeout_ms); !deadline.passed(); usleep(10000))
      for (const std::string &row : screen())
        if (row.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not shown within " << timeout_ms / 1000 << " s"
                                         << how_it_stands();
  }

  void resize(int width, int height) {
    shell_output(tmux() + "resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
  }

  // The rows on the screen, trailing blanks dropped; with the scrollback
  // before them when asked.
  std::vector<std::string> screen(bool with_scrollback = false) {
    return lines_of(shell_output(tmux() + "capture-pane -p -J -t 0" + (with_scrollback ? " -S -" : "")));
  }

  // A tmux format of the pane: "#{cursor_y}", "#{scroll_region_lower}"...
  std::string format(const std::string &f) {
    std::vector<std::string> out = lines_of(shell_output(tmux() + "display-message -p -t 0 " + quoted(f)));
    return out.empty() ? "" : out[0];
  }
  int number(const std::string &f) { return std::stoi(format(f)); }

private:
  // Waits are bounded in real time: a screen read (a tmux client) takes
  // long on a loaded machine, and a count of them would not be.
  class Deadline {
  public:
    explicit Deadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }

  private:
    std::chrono::steady_clock::time_point end_;
  };

  // For a wait that failed: the program's status if it has ended, and the
  // screen with its scrollback.
  std::string how_it_stands() {
    std::string status = read_file(dir_ + "/status"), text;
    if (!status.empty()) text = "; the program ended with status " + status.substr(0, status.find('\n'));
    text += "; the screen:\n";
    for (const std::string &row : screen(true)) text += row + "\n";
    return text;
  }

  std::string tmux() const { return "tmux -u -L " + socket_ + " "; }
  static std::string join(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : " ") + quoted(w);
    return out;
  }
  static std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  static constexpr const char *ended_title = "ended";
  std::string dir_, socket_;
};

// The panel as the view drew it in braille on the screen: the 16 rows under
// the box's top edge (of the lowest box, when asked), two by four pixels a
// character. Throws when the screen holds no view.
inline oracle::Screen panel_in_braille(const std::vector<std::string> &rows, int *top_row = nullptr,
                                       bool lowest = false) {
  auto no_view = [&rows](const std::string &why) {
    std::string shown;
    for (const std::string &row : rows) shown += row + "\n";
    return std::runtime_error(why + ", on this screen:\n" + shown);
  };
  const std::string corner = "┌";
  for (size_t i = 0; i < rows.size(); ++i) {
    size_t r = lowest ? rows.size() - 1 - i : i;
    if (rows[r].compare(0, corner.size(), corner) != 0) continue;
    if (r + 17 >= rows.size()) break;
    oracle::Screen screen;
    for (int line = 0; line < 16; ++line) {
      std::u32string cells = oracle::code_points(rows[r + 1 + line]);
      if (cells.size() != 66 || cells.front() != U'│' || cells.back() != U'│')
        throw no_view("not a row of the view: " + rows[r + 1 + line]);
      for (int c = 0; c < 64; ++c) {
        char32_t cell = cells[1 + c];
        if (cell < 0x2800 || cell > 0x28FF) throw no_view("not braille: " + rows[r + 1 + line]);
        static const int dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 2; ++x)
            if ((cell - 0x2800) & dot[y][x]) screen.point(2 * c + x, 4 * line + y);
      }
    }
    if (top_row) *top_row = (int)r;
    return screen;
  }
  throw no_view("no view on the screen");
}

#endif
