// Runs one of the built programs as a user would, and collects what it did.
#ifndef VEXO_TESTS_PROCESS_H
#define VEXO_TESTS_PROCESS_H

#include <string>
#include <vector>

struct Run {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // "NAME=value", added to a clean VEXO_-free environment
  bool close_stdout = false;
};

// program: "chaser", ... (a built program of this tree). The simulated board
// and the virtual clock are the defaults here, with the view off.
Run run_program(const std::string &program, const RunOptions &options = {});

// A fresh, empty directory for one test's files.
std::string temp_dir();
std::string read_file(const std::string &path);

// Lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

// Splits a line on single blanks.
std::vector<std::string> words_of(const std::string &line);

// Path of a built program or tool of this tree.
std::string program_path(const std::string &program);

#endif
