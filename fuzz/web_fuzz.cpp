// A request to the web view from any bytes: its method, path, Host, Origin,
// Content-Type and body, one a line. Whatever they are, the server answers
// with a status it knows, and a body it can write out whole; what it
// accepts of a body leaves the sensor within the part's range.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "sim/panel_model.h"
#include "web/board_feed.h"
#include "web/http_server.h"

using namespace vexo;

namespace {

struct BlankPanel final : sim::PanelModel {
  int width() const override { return 128; }
  int height() const override { return 64; }
  bool lit(int, int) const override { return false; }
};

std::string take_line(std::string *rest) {
  size_t end = rest->find('\n');
  std::string line = rest->substr(0, end);
  rest->erase(0, end == std::string::npos ? rest->size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static BlankPanel panel;
  static web::BoardFeed feed(panel);
  static web::HttpServer server(feed, web::ServerOptions());
  std::string rest((const char *)data, size);
  web::Request request;
  request.method = take_line(&rest);
  request.path = take_line(&rest);
  request.host = take_line(&rest);
  request.origin = take_line(&rest);
  request.has_origin = !request.origin.empty();
  request.content_type = take_line(&rest);
  request.body = rest;
  request.body_too_large = rest.size() > web::HttpServer::max_body;
  if (request.path == "/events") return 0;  // a stream waits for the board

  web::Reply reply;
  if (!server.refuse_early(request, &reply)) reply = server.answer(request);
  static const int known[] = {200, 400, 403, 404, 405, 409, 413, 414, 415, 500, 503};
  bool is_known = false;
  for (int status : known) is_known |= reply.status == status;
  if (!is_known || reply.type.empty()) abort();
  if (reply.status == 405 && reply.allow.empty()) abort();
  if (reply.source) {
    char chunk[4096];
    while (reply.source->read(chunk, sizeof chunk) > 0) {
    }
  }
  web::SensorControl control = feed.control();
  if ((control.rh && (*control.rh < 0 || *control.rh > 100)) || (control.t && (*control.t < -40 || *control.t > 125)))
    abort();
  return 0;
}
