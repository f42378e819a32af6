// The scripts given as settings (VEXO_SHT2X, VEXO_INPUTS): entries separated
// by ';', or @FILE with one entry a line. A file is read to a bound, so that
// a FIFO, /dev/zero or a huge file cannot grow the run without end.
#ifndef VEXO_SIM_ENTRY_LIST_H
#define VEXO_SIM_ENTRY_LIST_H

#include <stddef.h>

#include <string>
#include <vector>

namespace vexo::sim {

constexpr size_t max_script_file_bytes = 16u << 20;

struct ListEntry {
  std::string text;   // without the blanks around it
  std::string where;  // "line N, " in a file, "" in the setting itself
};

// The entries of setting, blank ones left out; false with *why (the reason
// the file cannot be read) when it is a file that cannot be read.
bool read_entry_list(const std::string &setting, std::vector<ListEntry> *entries, std::string *why);

std::string trimmed(const std::string &text);

}  // namespace vexo::sim

#endif
