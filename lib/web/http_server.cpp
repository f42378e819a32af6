#include "web/http_server.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <microhttpd.h>

#include "runtime/clock.h"
#include "runtime/lifecycle.h"
#include "sim/png_writer.h"
#include "web/assets.h"
#include "web/host_check.h"
#include "web/json_api.h"
#include "web/pin_trace.h"

namespace vexo::web {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr auto frame_interval = 33ms;   // about 30 frames a second at most
constexpr auto keep_alive_every = 5s;   // a comment line when nothing happens, within idle_timeout_s
constexpr size_t stream_block = 32768;  // what a body source is asked for at a time

const char json_type[] = "application/json";

Reply refusal(int status, const std::string &message) {
  Reply r;
  r.status = status;
  r.type = json_type;
  r.body = error_json(message);
  return r;
}

Reply json_reply(std::string body) {
  Reply r;
  r.type = json_type;
  r.body = std::move(body);
  return r;
}

// Text made piece by piece, handed out as the connection asks for it.
class PieceSource : public BodySource {
public:
  size_t read(char *out, size_t max) override {
    while (at_ == piece_.size()) {
      at_ = 0;
      if (!next(&piece_)) return 0;
    }
    size_t n = std::min(max, piece_.size() - at_);
    memcpy(out, piece_.data() + at_, n);
    at_ += n;
    return n;
  }

protected:
  // The next piece (it may be empty); false when the body is whole.
  virtual bool next(std::string *piece) = 0;

private:
  std::string piece_;
  size_t at_ = 0;
};

class VcdSource final : public PieceSource {
public:
  explicit VcdSource(PinTrace trace) : pieces_(std::move(trace)) {}

private:
  bool next(std::string *piece) override { return pieces_.next(piece); }
  VcdPieces pieces_;
};

// GET /events: a frame whenever the board has published something new, at
// most one a frame interval, and a comment line while nothing changes. It
// gives back its place among the streams when the connection drops it.
class EventSource final : public PieceSource {
public:
  using Clock = std::function<uint64_t(const Snapshot &)>;
  EventSource(BoardFeed &feed, std::atomic<int> &streams, Clock now_us)
      : feed_(feed), streams_(streams), now_us_(std::move(now_us)) {}
  ~EventSource() override { --streams_; }

private:
  bool next(std::string *piece) override {
    if (!first_) {
      // Keep to the frame rate: what comes meanwhile joins this frame.
      // Sleeping first and then asking wakes this thread once a frame
      // while the board is busy, and never leaves the sketch a thread to
      // wake at each of its publications.
      std::this_thread::sleep_until(last_sent_ + frame_interval);
      if (feed_.closing()) return false;
      if (!feed_.wait_newer(seq_, steady::now() + keep_alive_every)) {
        if (feed_.closing()) return false;
        *piece = ": still here\n\n";
        return true;
      }
    }
    Snapshot s = feed_.snapshot(changes_, answers_, console_);
    *piece = "event: frame\ndata: " + frame_json(s, now_us_(s), first_, first_ || s.frame != frame_) + "\n\n";
    first_ = false;
    seq_ = s.seq;
    frame_ = s.frame;
    changes_ = s.changes_end;
    answers_ = s.answers_end;
    console_ = s.console_end;
    last_sent_ = steady::now();
    return true;
  }

  BoardFeed &feed_;
  std::atomic<int> &streams_;
  Clock now_us_;
  uint64_t seq_ = 0, frame_ = 0, changes_ = 0, answers_ = 0, console_ = 0;
  bool first_ = true;
  steady::time_point last_sent_{};
};

// ---- libmicrohttpd's side.

ssize_t read_source(void *cls, uint64_t, char *out, size_t max) {
  size_t n = (*static_cast<std::shared_ptr<BodySource> *>(cls))->read(out, max);
  return n > 0 ? (ssize_t)n : MHD_CONTENT_READER_END_OF_STREAM;
}

void free_source(void *cls) { delete static_cast<std::shared_ptr<BodySource> *>(cls); }

void add_header(MHD_Response *response, const char *name, const std::string &value) {
  if (!value.empty()) MHD_add_response_header(response, name, value.c_str());
}

MHD_Result send(MHD_Connection *connection, const Reply &reply) {
  MHD_Response *response;
  if (reply.source) {
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, stream_block, read_source,
                                                 new std::shared_ptr<BodySource>(reply.source), free_source);
    // Sent as it comes, not in chunks: the body ends when the connection does.
    if (response) MHD_set_response_options(response, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
  } else if (reply.static_body) {
    response = MHD_create_response_from_buffer(reply.static_size, (void *)reply.static_body, MHD_RESPMEM_PERSISTENT);
  } else {
    response = MHD_create_response_from_buffer(reply.body.size(), (void *)reply.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (!response) return MHD_NO;
  static const char *const always[][2] = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'"},
  };
  for (auto &header : always) MHD_add_response_header(response, header[0], header[1]);
  add_header(response, "Content-Type", reply.type);
  add_header(response, "Allow", reply.allow);
  add_header(response, "X-Vexo-Frame", reply.frame);
  add_header(response, "Content-Disposition", reply.disposition);
  MHD_Result queued = MHD_queue_response(connection, (unsigned)reply.status, response);
  MHD_destroy_response(response);
  return queued;
}

std::string header_of(MHD_Connection *connection, const char *name, bool *present = nullptr) {
  const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (present) *present = value != nullptr;
  return value ? value : "";
}

MHD_Result on_request(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                      const char *upload, size_t *upload_size, void **context) {
  HttpServer &server = *static_cast<HttpServer *>(cls);
  auto *request = static_cast<Request *>(*context);
  if (!request) {  // the head has come: answered now, or the body comes next
    request = new Request;
    *context = request;
    request->method = method;
    request->path = url;
    request->host = header_of(connection, "Host");
    request->origin = header_of(connection, "Origin", &request->has_origin);
    request->content_type = header_of(connection, "Content-Type");
    std::string length = header_of(connection, "Content-Length");
    if (!length.empty()) request->content_length = strtoll(length.c_str(), nullptr, 10);
    Reply early;
    if (server.refuse_early(*request, &early)) return send(connection, early);
    if (request->method == "POST") return MHD_YES;
    return send(connection, server.answer(*request));
  }
  if (*upload_size != 0) {
    // A chunked body says its size nowhere: counted as it comes. One that
    // grows too large is read to its end and dropped (libmicrohttpd answers
    // only once a body is whole), so that its client gets the 413.
    if (request->body.size() + *upload_size > HttpServer::max_body) {
      request->body_too_large = true;
      std::string().swap(request->body);
    }
    if (!request->body_too_large) request->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  return send(connection, server.answer(*request));
}

void on_completed(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
  delete static_cast<Request *>(*context);
  *context = nullptr;
}

// Small answers leave at once, not after the client's next ACK (Nagle).
void on_connection(void *, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code) {
  if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
  const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  int on = 1;
  if (info) setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

HttpServer::HttpServer(BoardFeed &feed, Options options) : feed_(feed), options_(std::move(options)) {}

HttpServer::~HttpServer() {
  stop();
  if (listener_ >= 0) close(listener_);
}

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
  addrinfo hints = {}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string port = std::to_string(options_.port);
  int failed = getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found);
  if (failed) {
    *error = "no such address (" + std::string(gai_strerror(failed)) + ")";
    return false;
  }
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  // SO_REUSEADDR lets a new run take the port from the connections of the
  // last one; never SO_REUSEPORT, which would share it with a live server.
  int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 64) == 0;
  int why = errno;
  freeaddrinfo(found);
  if (!bound) {
    if (fd >= 0) close(fd);
    *error = why == EADDRINUSE ? "port " + port + " is in use"
                               : "the address " + options_.host + ":" + port + " cannot be had (" + strerror(why) + ")";
    return false;
  }
  sockaddr_storage address;
  socklen_t size = sizeof address;
  getsockname(fd, (sockaddr *)&address, &size);
  if (address.ss_family == AF_INET6) {
    const sockaddr_in6 &v6 = *(sockaddr_in6 *)&address;
    port_ = ntohs(v6.sin6_port);
    loopback_ = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  } else {
    const sockaddr_in &v4 = *(sockaddr_in *)&address;
    port_ = ntohs(v4.sin_port);
    loopback_ = ntohl(v4.sin_addr.s_addr) >> 24 == 127;
  }
  listener_ = fd;
  return true;
}

bool HttpServer::start(std::string *error) {
  // The server's threads (the daemon's, and each connection's, which it
  // makes) take no signal: the ending ones reach the sketch's thread.
  {
    lifecycle::NoSignalsHere quiet;
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL, 0, nullptr, nullptr,
        on_request, this,
        MHD_OPTION_LISTEN_SOCKET, listener_,
        MHD_OPTION_CONNECTION_LIMIT, max_connections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, max_request_memory,
        MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout_s,
        MHD_OPTION_THREAD_STACK_SIZE, (size_t)512 * 1024,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
        MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr,
        MHD_OPTION_END);
  }
  if (!daemon_) {
    *error = "the server cannot be started";
    return false;
  }
  listener_ = -1;  // the daemon's now, closed when it stops
  return true;
}

void HttpServer::stop() {
  feed_.close();
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

bool HttpServer::refuse_early(const Request &req, Reply *reply) const {
  if (req.path.size() > max_path) {
    *reply = refusal(414, "a path has at most " + std::to_string(max_path) + " bytes");
    return true;
  }
  if (!host_allowed(req.host, options_.host, port_)) {
    *reply = refusal(403, "the Host header does not name this server");
    return true;
  }
  const bool post = req.method == "POST";
  const bool posted_to = req.path == "/sensor" || req.path == "/pin" || req.path == "/pause" || req.path == "/resume";
  const bool got = req.path == "/state" || req.path == "/events" || req.path == "/panel.png" ||
                   req.path == "/pins.vcd" || req.path == "/stdout" || find_asset(req.path);
  if (!posted_to && !got) {
    *reply = refusal(404, "no such page");
    return true;
  }
  bool head = req.method == "HEAD";
  if (posted_to && options_.read_only) {
    *reply = refusal(405, "the board is a real one: the web view only shows it");
    reply->allow = "";
    return true;
  }
  if (posted_to ? !post : !(req.method == "GET" || head)) {
    *reply = refusal(405, std::string(posted_to ? "POST" : "GET") + " only");
    reply->allow = posted_to ? "POST" : "GET, HEAD";
    return true;
  }
  if (!post) return false;
  if (req.has_origin && !origin_allowed(req.origin, req.host)) {
    *reply = refusal(403, "the request comes from another site");
    return true;
  }
  if (!is_json(req.content_type)) {
    *reply = refusal(415, "a POST must carry Content-Type: application/json");
    return true;
  }
  if (req.content_length > (long long)max_body) {
    *reply = refusal(413, "a body has at most " + std::to_string(max_body) + " bytes");
    return true;
  }
  return false;
}

Reply HttpServer::answer(const Request &req) {
  if (req.body_too_large) return refusal(413, "a body has at most " + std::to_string(max_body) + " bytes");
  auto state = [this] {
    Snapshot s = feed_.snapshot(UINT64_MAX, UINT64_MAX, UINT64_MAX);
    return json_reply(state_json(s, now_us(s)));
  };
  if (req.path == "/pause" || req.path == "/resume") {
    clock::hold(req.path == "/pause");
    return state();
  }
  if (req.path == "/sensor") {
    // Parsed here, outside the feed's lock; only the result goes in.
    SensorEdit edit;
    std::string error;
    if (!parse_sensor_edit(req.body, &edit, &error)) return refusal(400, error);
    feed_.change_control([&](SensorControl *control) {
      edit.apply(control);
      return true;
    });
    return state();
  }
  if (req.path == "/pin") {
    int gpio;
    bool level;
    std::string error;
    if (!parse_pin(req.body, &gpio, &level, &error)) return refusal(400, error);
    switch (feed_.drive_input(gpio, level)) {
      case BoardFeed::Refusal::no_such_pin: return refusal(400, "the board has GPIO 0 to 27");
      case BoardFeed::Refusal::not_an_input: return refusal(409, "the sketch has not made that pin an input");
      case BoardFeed::Refusal::none: break;
    }
    return state();
  }
  if (req.path == "/state") return state();
  if (req.path == "/stdout") {
    Reply r;
    r.type = "text/plain; charset=utf-8";
    for (const std::string &line : feed_.snapshot(UINT64_MAX, UINT64_MAX, 0).console) r.body += line + "\n";
    return r;
  }
  if (req.path == "/events") return events();
  if (req.path == "/panel.png") {
    Snapshot s = feed_.snapshot(UINT64_MAX, UINT64_MAX, UINT64_MAX);
    std::vector<uint8_t> png;
    if (!sim::encode_png(s.panel, options_.png_scale, &png)) return refusal(500, "the picture could not be made");
    Reply r;
    r.type = "image/png";
    r.body.assign(png.begin(), png.end());
    r.frame = std::to_string(s.frame);
    return r;
  }
  if (req.path == "/pins.vcd") {
    Snapshot s = feed_.snapshot(UINT64_MAX, UINT64_MAX, UINT64_MAX);
    Reply r;
    r.type = "text/plain; charset=us-ascii";
    r.disposition = "inline; filename=\"pins.vcd\"";
    r.source = std::make_shared<VcdSource>(feed_.trace(now_us(s)));
    return r;
  }
  const Asset *asset = find_asset(req.path);
  Reply r;
  r.type = asset->type;
  r.static_body = asset->data;
  r.static_size = asset->size;
  return r;
}

Reply HttpServer::events() {
  if (++streams_ > max_streams) {
    --streams_;
    return refusal(503, "too many open event streams");
  }
  Reply r;
  r.type = "text/event-stream";
  r.source = std::make_shared<EventSource>(feed_, streams_, [this](const Snapshot &s) { return now_us(s); });
  return r;
}

}  // namespace vexo::web
