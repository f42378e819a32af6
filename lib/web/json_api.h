// The JSON of the HTTP interface: the board's state, the frames of the
// event stream, and the bodies a client posts.
#ifndef VEXO_WEB_JSON_API_H
#define VEXO_WEB_JSON_API_H

#include <stdint.h>

#include <optional>
#include <string>

#include "web/board_feed.h"

namespace vexo::web {

// Takes the header table (bPinTowPin) as the runner set it up, on the
// sketch's thread before the server starts: the sketch may write to the
// table later, and the server's threads must not read it then.
void capture_header_table();

// GET /state: {"time_us", "frame", "header", "pins", "sensor"}.
std::string state_json(const Snapshot &s, uint64_t time_us);

// One frame of GET /events: the state (the header table in the first frame
// only), plus "panel" (the picture as base64 of its packed rows, when
// with_panel), "changes" [[t_us, gpio, "0"|"1"|"z"]],
// "readings" [[t_us, "rh"|"t", value|null]] and "lost" (true when changes
// fell out of the window before this client saw them).
std::string frame_json(const Snapshot &s, uint64_t time_us, bool first, bool with_panel);

// What a body of POST /sensor changes: each field it gives, to a value or
// (null) back to the board's own readings.
struct SensorEdit {
  std::optional<std::optional<double>> rh, t;
  std::optional<Fault> fault;
  void apply(SensorControl *control) const;
};
bool parse_sensor_edit(const std::string &body, SensorEdit *edit, std::string *error);

// The bodies of POST /sensor and POST /pin. False, with *error saying what
// is accepted, when the body is not one of them.
bool parse_sensor(const std::string &body, SensorControl *control, std::string *error);
bool parse_pin(const std::string &body, int *gpio, bool *level, std::string *error);

std::string error_json(const std::string &message);

}  // namespace vexo::web

#endif
