// The web view's HTTP server: the page, the board's state and its event
// stream, and the user's inputs, on threads of its own. It reads only what
// the board publishes in its BoardFeed.
#ifndef VEXO_WEB_HTTP_SERVER_H
#define VEXO_WEB_HTTP_SERVER_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/board_feed.h"
#include "web/server_options.h"

namespace httplib { class Server; }

namespace vexo::web {

class HttpServer {
public:
  static constexpr int max_streams = 16;          // open GET /events at once
  static constexpr size_t max_body = 4096;        // bytes of a POST body
  static constexpr int threads = max_streams + 16;

  using Options = ServerOptions;

  HttpServer(BoardFeed &feed, Options options);
  ~HttpServer();

  // Binds the address; false, with *error, when it cannot be had.
  bool bind(std::string *error);
  int port() const { return port_; }
  const std::string &host() const { return options_.host; }
  std::string url() const;

  // Serves on a thread of its own until stop(). Signals stay with the
  // sketch's thread: the server's threads block them all.
  void start();
  // Ends every stream, closes the socket and waits for the threads, at
  // most grace: a client idle on a kept-alive connection holds its thread
  // until the keep-alive timeout. False when they were left running; the
  // server must then outlive them (leave it be until the process ends).
  bool stop(std::chrono::milliseconds grace);

private:
  void routes();
  uint64_t now_us(const Snapshot &s) const;

  BoardFeed &feed_;
  Options options_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  // Set by the server's thread when it stops listening; shared with it, as
  // it may outlive the server once detached. (Not a std::future: its timed
  // wait needs futex helpers that a C++ library built for ARMv5, Debian's
  // armel, lacks while code built for ARMv6 calls them.)
  struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
  };
  std::shared_ptr<Ended> ended_;
  std::atomic<int> streams_{0};
};

}  // namespace vexo::web

#endif
