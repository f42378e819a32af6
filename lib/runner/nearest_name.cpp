#include "runner/nearest_name.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

namespace vexo {
namespace {

constexpr size_t max_edits = 2;

std::string upper(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = (char)toupper((unsigned char)c);
  return out;
}

// Edits between a and b, a swap of neighbours counting as one (the optimal
// string alignment distance).
size_t edits(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t changed = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_name(const std::string &name, const std::vector<const char *> &known) {
  std::string wanted = upper(name), best;
  size_t best_edits = max_edits + 1;
  for (const char *candidate : known) {
    size_t length = strlen(candidate);
    // Never fewer edits than the difference in length: a long name costs nothing.
    if ((wanted.size() > length ? wanted.size() - length : length - wanted.size()) > max_edits) continue;
    size_t n = edits(wanted, candidate);
    if (n < best_edits) {
      best_edits = n;
      best = candidate;
    }
  }
  return best;
}

}  // namespace vexo
