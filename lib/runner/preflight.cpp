#include "runner/preflight.h"

#include <memory>
#include <vector>

#include "runtime/log.h"
#include "runtime/output_file.h"
#include "sim/readings.h"

namespace vexo::runner {
namespace {

// Each output file as it will be written, and no file named twice: two
// writers would leave a file that no reader takes.
std::string check_outputs(const Config &config) {
  std::vector<std::unique_ptr<OutputFile>> files;
  for (const NamedOutput &output : outputs_of(config)) {
    if (output.path->empty()) continue;
    auto file = std::make_unique<OutputFile>(output.setting, *output.path,
                                             output.replaced ? OutputFile::Use::replaced : OutputFile::Use::stream);
    if (!file->check()) return file->error();
    for (const auto &earlier : files)
      if (file->same_file_as(*earlier))
        return std::string(earlier->setting()) + "=" + quoted_value(earlier->path()) + " and " + file->setting() + "=" +
               quoted_value(file->path()) + " name the same file: each output needs a file of its own";
    files.push_back(std::move(file));
  }
  return "";
}

std::string check_readings(const Config &config) {
  std::vector<sim::Reading> readings;
  std::string error;
  if (!config.sht2x.empty() && !sim::parse_readings(config.sht2x, &readings, &error)) return error;
  return "";
}

// In order; a setting added later that can fail adds its check here.
std::string (*const checks[])(const Config &) = {check_outputs, check_readings};

}  // namespace

std::vector<NamedOutput> outputs_of(const Config &config) {
  return {{"VEXO_TRACE", &config.trace, false},
          {"VEXO_I2C_LOG", &config.i2c_log, false},
          {"VEXO_VCD", &config.vcd, false},
          {"VEXO_PNG", &config.png, true},
          {"VEXO_GIF", &config.gif, false}};
}

std::string first_problem(const Config &config) {
  for (auto check : checks) {
    std::string problem = check(config);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace vexo::runner
