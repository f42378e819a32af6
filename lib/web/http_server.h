// The web view's HTTP server: the page, the board's state and its event
// stream, and the user's inputs, on threads of its own (GNU libmicrohttpd,
// one thread per connection). It reads only what the board publishes in
// its BoardFeed, and parses what clients send outside the feed's lock.
#ifndef VEXO_WEB_HTTP_SERVER_H
#define VEXO_WEB_HTTP_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "web/board_feed.h"
#include "web/server_options.h"

struct MHD_Daemon;

namespace vexo::web {

struct Request;
struct Reply;

class HttpServer {
public:
  // Far below any descriptor limit: the sketch's own files always open.
  static constexpr unsigned max_connections = 64;
  static constexpr int max_streams = 16;         // open GET /events at once
  static constexpr size_t max_body = 4096;       // bytes of a POST body, chunked or not
  static constexpr size_t max_path = 8192;
  // What a connection may hold of a request's line and headers (and of the
  // server's buffers): a longer head gets 431, a longer line 414.
  static constexpr size_t max_request_memory = 32768;
  static constexpr unsigned idle_timeout_s = 10;  // a connection that sends nothing is closed

  using Options = ServerOptions;

  HttpServer(BoardFeed &feed, Options options);
  ~HttpServer();

  // Takes the address for this process alone (another program on the same
  // port is refused, never shares it); false, with *error, when it cannot.
  bool bind(std::string *error);
  int port() const { return port_; }
  // Bound to a loopback address: only this machine can reach it.
  bool loopback() const { return loopback_; }
  const std::string &host() const { return options_.host; }
  std::string url() const;

  // Serves until stop(). Signals stay with the sketch's thread: the
  // server's threads block them all.
  bool start(std::string *error);
  // Ends every stream and waits for the server's threads.
  void stop();

  // The answer to a request whose head (and body, for a POST) has come.
  // Public for the fuzz target.
  Reply answer(const Request &request);
  // The answer a request gets from its head alone, before its body is
  // read; false when the head is acceptable.
  bool refuse_early(const Request &request, Reply *reply) const;

private:
  uint64_t now_us(const Snapshot &s) const;
  Reply events();

  BoardFeed &feed_;
  Options options_;
  int port_ = 0;
  bool loopback_ = true;
  int listener_ = -1;
  MHD_Daemon *daemon_ = nullptr;
  std::atomic<int> streams_{0};
};

// A request as the handlers see it.
struct Request {
  std::string method, path, host, origin, content_type;
  bool has_origin = false;
  long long content_length = -1;  // -1: none given (chunked, or no body)
  std::string body;
  bool body_too_large = false;
};

// A body sent as it is made (the event stream, the pin trace): read()
// fills up to max bytes; 0 ends the body.
class BodySource {
public:
  virtual ~BodySource() = default;
  virtual size_t read(char *out, size_t max) = 0;
};

struct Reply {
  int status = 200;
  std::string type, body;
  const unsigned char *static_body = nullptr;  // instead of body, never freed
  size_t static_size = 0;
  std::shared_ptr<BodySource> source;          // instead of both
  std::string allow;                           // for 405
  std::string frame;                           // X-Vexo-Frame
  std::string disposition;                     // Content-Disposition
};

}  // namespace vexo::web

#endif
