#include "web/json_api.h"

#include <math.h>

#include <nlohmann/json.hpp>

#include "vexoduino.h"

namespace vexo::web {
namespace {

using nlohmann::json;

const char *mode_name(PinMode mode) {
  switch (mode) {
    case PinMode::input: return "input";
    case PinMode::output: return "output";
    case PinMode::unset: break;
  }
  return nullptr;
}

const char *fault_name(Fault fault) {
  switch (fault) {
    case Fault::nack: return "nack";
    case Fault::crc: return "crc";
    case Fault::none: break;
  }
  return nullptr;
}

json name_or_null(const char *name) { return name ? json(name) : json(nullptr); }
json number_or_null(double value) { return isfinite(value) ? json(value) : json(nullptr); }
template <class T>
json optional_or_null(const std::optional<T> &value) { return value ? json(*value) : json(nullptr); }

// The GPIO of each header pin 1 to 40, -1 for power and ground. Plain
// ints: a server thread may still run while the process's static objects
// are destroyed.
int header[40];

json header_table() { return json(std::vector<int>(header, header + 40)); }

std::string base64(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = (uint32_t)bytes[i] << 16;
    if (i + 1 < bytes.size()) n |= (uint32_t)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// with_header: the header's table, which a stream sends only in its first frame.
json state(const Snapshot &s, uint64_t time_us, bool with_header) {
  json pins = json::array();
  for (int gpio = 0; gpio < pins::gpio_count; ++gpio)
    pins.push_back({{"gpio", gpio}, {"mode", name_or_null(mode_name(s.pins[gpio].mode))},
                    {"level", s.pins[gpio].level ? 1 : 0},
                    {"pull", s.pins[gpio].pull == sim::Pins::pull_up     ? json("up")
                             : s.pins[gpio].pull == sim::Pins::pull_down ? json("down")
                                                                         : json(nullptr)},
                    {"duty", s.pins[gpio].duty}});
  // What the next conversion measures, as far as the board has told: the
  // user's setting, else the last conversion's reading.
  json sensor = {{"rh", nullptr}, {"t", nullptr}, {"fault", name_or_null(fault_name(s.control.fault))}};
  if (s.measured && s.measured->kind == sim::Reading::Kind::air) {
    sensor["rh"] = s.measured->rh;
    sensor["t"] = s.measured->t;
  }
  if (s.control.rh) sensor["rh"] = *s.control.rh;
  if (s.control.t) sensor["t"] = *s.control.t;
  if (s.control.fault == Fault::none && s.measured && s.measured->kind != sim::Reading::Kind::air)
    sensor["fault"] = fault_name(s.measured->kind == sim::Reading::Kind::no_answer ? Fault::nack : Fault::crc);
  sensor["set"] = {{"rh", optional_or_null(s.control.rh)},
                   {"t", optional_or_null(s.control.t)},
                   {"fault", name_or_null(fault_name(s.control.fault))}};
  json out = {{"time_us", time_us}, {"frame", s.frame}, {"pins", std::move(pins)}, {"sensor", std::move(sensor)}, {"read_only", s.read_only}, {"paused", s.paused}};
  if (with_header) out["header"] = header_table();
  return out;
}

}  // namespace

void capture_header_table() {
  for (int h = 1; h <= 40; ++h) header[h - 1] = bPinTowPin[h];
}

std::string state_json(const Snapshot &s, uint64_t time_us) { return state(s, time_us, true).dump(); }

std::string frame_json(const Snapshot &s, uint64_t time_us, bool first, bool with_panel) {
  json frame = state(s, time_us, first);
  json changes = json::array();
  for (const PinChange &c : s.changes) changes.push_back({c.t_us, c.gpio, std::string(1, c.value)});
  json readings = json::array();
  for (const SensorAnswer &a : s.answers) readings.push_back({a.t_us, a.temperature ? "t" : "rh", number_or_null(a.value)});
  frame["published_us"] = s.time_us;  // board time of the publication (a display(), a wait)
  frame["changes"] = changes;
  frame["readings"] = readings;
  frame["lost"] = s.changes_lost;
  frame["console"] = s.console;
  // What the sketch printed may be any bytes (GBK, say): what is not UTF-8
  // shows as U+FFFD.
  std::string text = frame.dump(-1, ' ', false, json::error_handler_t::replace);
  if (with_panel && s.frame > 0) {
    // Base64 needs no escaping: written as it is, not walked a character at
    // a time by the serializer, as a string value would be.
    text.pop_back();  // the frame's closing brace
    text += ",\"panel\":{\"width\":" + std::to_string(s.panel.width()) +
            ",\"height\":" + std::to_string(s.panel.height()) + ",\"bits\":\"" + base64(s.panel.rows()) + "\"}}";
  }
  return text;
}

void SensorEdit::apply(SensorControl *control) const {
  if (rh) control->rh = *rh;
  if (t) control->t = *t;
  if (fault) control->fault = *fault;
}

bool parse_sensor_edit(const std::string &body, SensorEdit *edit, std::string *error) {
  const char *accepted = R"(expected {"rh": <number>|null, "t": <number>|null} or {"fault": "nack"|"crc"|null})";
  json j = json::parse(body, nullptr, false);
  if (!j.is_object() || j.empty()) {
    *error = accepted;
    return false;
  }
  SensorEdit next;
  for (auto &[key, value] : j.items()) {
    if (key == "rh" || key == "t") {
      // What the part can measure (its datasheet's range).
      bool humidity = key == "rh";
      double low = humidity ? 0 : -40, high = humidity ? 100 : 125;
      std::optional<std::optional<double>> &field = humidity ? next.rh : next.t;
      if (value.is_null()) field.emplace();
      else if (value.is_number() && isfinite(value.get<double>()) && value.get<double>() >= low &&
               value.get<double>() <= high)
        field.emplace(value.get<double>());
      else {
        *error = "\"" + key + "\" must be a number from " + (humidity ? "0 to 100 (%RH)" : "-40 to 125 (°C)") +
                 ", or null";
        return false;
      }
    } else if (key == "fault") {
      for (Fault f : {Fault::none, Fault::nack, Fault::crc})
        if (value == name_or_null(fault_name(f))) next.fault = f;
      if (!next.fault) {
        *error = R"("fault" must be "nack", "crc" or null)";
        return false;
      }
    } else {
      *error = "unknown field \"" + key + "\"; " + accepted;
      return false;
    }
  }
  *edit = next;
  return true;
}

bool parse_sensor(const std::string &body, SensorControl *control, std::string *error) {
  SensorEdit edit;
  if (!parse_sensor_edit(body, &edit, error)) return false;
  edit.apply(control);
  return true;
}

bool parse_pin(const std::string &body, int *gpio, bool *level, std::string *error) {
  json j = json::parse(body, nullptr, false);
  bool ok = j.is_object() && j.size() == 2 && j.contains("gpio") && j["gpio"].is_number_integer() &&
            j.contains("level") && j["level"].is_number_integer() && (j["level"] == 0 || j["level"] == 1);
  if (!ok) {
    *error = R"(expected {"gpio": <number>, "level": 0|1})";
    return false;
  }
  long long n = j["gpio"].get<long long>();
  *gpio = n < 0 || n > 1000 ? -1 : (int)n;
  *level = j["level"] == 1;
  return true;
}

std::string error_json(const std::string &message) { return json({{"error", message}}).dump(); }

}  // namespace vexo::web
