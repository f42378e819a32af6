#include "web/http_server.h"

#include <chrono>

#include <httplib.h>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "sim/png_writer.h"
#include "web/assets.h"
#include "web/host_check.h"
#include "web/json_api.h"

namespace vexo::web {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr auto frame_interval = 33ms;    // about 30 frames a second at most
constexpr auto keep_alive_every = 15s;   // a comment line when nothing happens

const char json_type[] = "application/json";

// A place among the open event streams, given back when the stream's
// provider is dropped, however the stream ended.
class StreamSlot {
public:
  explicit StreamSlot(std::atomic<int> &count) : count_(count) {}
  ~StreamSlot() { --count_; }

private:
  std::atomic<int> &count_;
};

// What one event stream has sent so far.
struct StreamCursor {
  uint64_t seq = 0, frame = 0, changes = 0, answers = 0;
  bool first = true;
  steady::time_point last_sent{};
};

void refuse(httplib::Response &res, int status, const std::string &message) {
  res.status = status;
  res.set_content(error_json(message), json_type);
}

}  // namespace

HttpServer::HttpServer(BoardFeed &feed, Options options)
    : feed_(feed), options_(std::move(options)), server_(new httplib::Server) {}

HttpServer::~HttpServer() { stop(std::chrono::hours(1)); }

std::string HttpServer::url() const {
  bool v6 = options_.host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port_) + "/";
}

uint64_t HttpServer::now_us(const Snapshot &s) const {
  // On the real clock board time runs on while the sketch waits; the
  // virtual clock stands still between the board's publications.
  return options_.real_clock ? clock::now_us() : s.time_us;
}

bool HttpServer::bind(std::string *error) {
  httplib::Server &svr = *server_;
  svr.new_task_queue = [] { return new httplib::ThreadPool(threads); };
  svr.set_payload_max_length(max_body);
  svr.set_keep_alive_timeout(2);
  svr.set_read_timeout(5);
  // A client that stops reading holds up one of our threads for this long,
  // never the sketch.
  svr.set_write_timeout(2);
  svr.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'"},
  });
  routes();
  port_ = options_.port == 0 ? svr.bind_to_any_port(options_.host) : options_.port;
  bool bound = options_.port == 0 ? port_ > 0 : svr.bind_to_port(options_.host, options_.port);
  if (!bound) {
    *error = "the address " + options_.host + ":" + std::to_string(options_.port) + " cannot be had";
    return false;
  }
  return true;
}

void HttpServer::start() {
  auto ended = std::make_shared<Ended>();
  ended_ = ended;
  // The server's threads (and the pool's, which it makes) take no signal:
  // the ending ones reach the sketch's thread, and a write to a client that
  // has gone fails with EPIPE instead of raising SIGPIPE.
  lifecycle::NoSignalsHere quiet;
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    std::lock_guard<std::mutex> lock(ended->mutex);
    ended->ended = true;
    ended->changed.notify_all();
  });
}

bool HttpServer::stop(std::chrono::milliseconds grace) {
  feed_.close();
  server_->stop();
  if (!thread_.joinable()) return true;
  bool ended;
  {
    std::unique_lock<std::mutex> lock(ended_->mutex);
    ended = ended_->changed.wait_for(lock, grace, [this] { return ended_->ended; });
  }
  if (!ended) {
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

void HttpServer::routes() {
  httplib::Server &svr = *server_;

  svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
    const std::string host = req.get_header_value("Host");
    if (!host_allowed(host, options_.host, port_)) {
      refuse(res, 403, "the Host header does not name this server");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST") {
      if (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin"), host)) {
        refuse(res, 403, "the request comes from another site");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!is_json(req.get_header_value("Content-Type"))) {
        refuse(res, 415, "a POST must carry Content-Type: application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  for (const char *path : {"/", "/view.css", "/view.js"}) {
    svr.Get(path, [](const httplib::Request &req, httplib::Response &res) {
      // Through a provider, which the library sends as it is: compressing
      // the page afresh for every load would cost more than all its frames.
      const Asset *asset = find_asset(req.path);
      res.set_content_provider(asset->size, asset->type, [asset](size_t offset, size_t length, httplib::DataSink &sink) {
        return sink.write(reinterpret_cast<const char *>(asset->data) + offset, length);
      });
    });
  }

  svr.Get("/panel.png", [this](const httplib::Request &, httplib::Response &res) {
    Snapshot s = feed_.snapshot();
    std::vector<uint8_t> png;
    if (!sim::encode_png(s.panel, options_.png_scale, &png)) return refuse(res, 500, "the picture could not be made");
    res.set_header("X-Vexo-Frame", std::to_string(s.frame));
    res.set_content(reinterpret_cast<const char *>(png.data()), png.size(), "image/png");
  });

  // The whole state, as GET /state and each POST answer it.
  auto send_state = [this](httplib::Response &res) {
    Snapshot s = feed_.snapshot(UINT64_MAX, UINT64_MAX);
    res.set_content(state_json(s, now_us(s)), json_type);
  };
  svr.Get("/state", [send_state](const httplib::Request &, httplib::Response &res) { send_state(res); });

  svr.Get("/pins.vcd", [this](const httplib::Request &, httplib::Response &res) {
    Snapshot s = feed_.snapshot(UINT64_MAX, UINT64_MAX);
    res.set_header("Content-Disposition", "inline; filename=\"pins.vcd\"");
    res.set_content(feed_.vcd(now_us(s)), "text/plain; charset=us-ascii");
  });

  svr.Get("/events", [this](const httplib::Request &, httplib::Response &res) {
    if (++streams_ > max_streams) {
      --streams_;
      return refuse(res, 503, "too many open event streams");
    }
    auto slot = std::make_shared<StreamSlot>(streams_);
    auto cursor = std::make_shared<StreamCursor>();
    res.set_content_provider("text/event-stream", [this, slot, cursor](size_t, httplib::DataSink &sink) {
      StreamCursor &c = *cursor;
      if (!c.first) {
        // Keep to the frame rate: what comes meanwhile joins this frame.
        // Sleeping first and then asking wakes this thread once a frame
        // while the board is busy, and never leaves the sketch a thread to
        // wake at each of its publications.
        std::this_thread::sleep_until(c.last_sent + frame_interval);
        if (feed_.closing()) return false;
        if (!feed_.wait_newer(c.seq, steady::now() + keep_alive_every)) {
          if (feed_.closing()) return false;
          static const char comment[] = ": still here\n\n";
          return sink.write(comment, sizeof comment - 1);
        }
      }
      Snapshot s = feed_.snapshot(c.changes, c.answers);
      std::string event = "event: frame\ndata: " + frame_json(s, now_us(s), c.first, c.first || s.frame != c.frame) + "\n\n";
      c.first = false;
      c.seq = s.seq;
      c.frame = s.frame;
      c.changes = s.changes_end;
      c.answers = s.answers_end;
      c.last_sent = steady::now();
      return sink.write(event.data(), event.size());
    });
  });

  svr.Post("/sensor", [this, send_state](const httplib::Request &req, httplib::Response &res) {
    std::string error;
    if (!feed_.change_control([&](SensorControl *c) { return parse_sensor(req.body, c, &error); }))
      return refuse(res, 400, error);
    send_state(res);
  });

  svr.Post("/pin", [this, send_state](const httplib::Request &req, httplib::Response &res) {
    int gpio;
    bool level;
    std::string error;
    if (!parse_pin(req.body, &gpio, &level, &error)) return refuse(res, 400, error);
    switch (feed_.drive_input(gpio, level)) {
      case BoardFeed::Refusal::no_such_pin: return refuse(res, 400, "the board has GPIO 0 to 27");
      case BoardFeed::Refusal::not_an_input: return refuse(res, 409, "the sketch has not made that pin an input");
      case BoardFeed::Refusal::none: break;
    }
    send_state(res);
  });
}

}  // namespace vexo::web
