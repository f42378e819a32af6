#include "web/host_check.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

namespace vexo::web {
namespace {

bool same(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool is_address_literal(const std::string &name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// localhost, ::1 or 127.x.y.z: a name such as "127.example.com" is not.
bool is_loopback(const std::string &name) {
  in_addr v4;
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return same(name, "localhost") || name == "::1";
}

// "name:port", "[v6]:port", or either without the port (80). False when
// malformed.
bool split_host(const std::string &header, std::string *name, int *port) {
  std::string rest;
  if (!header.empty() && header[0] == '[') {
    size_t close = header.find(']');
    if (close == std::string::npos) return false;
    *name = header.substr(1, close - 1);
    rest = header.substr(close + 1);
  } else {
    size_t colon = header.find(':');
    *name = header.substr(0, colon);
    rest = colon == std::string::npos ? "" : header.substr(colon);
  }
  if (name->empty()) return false;
  if (rest.empty()) {
    *port = 80;
    return true;
  }
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  if (!std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  *port = std::stoi(rest.substr(1));
  return true;
}

std::string machine_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

bool host_allowed(const std::string &host_header, const std::string &bound_host, int port) {
  std::string name;
  int asked_port;
  if (!split_host(host_header, &name, &asked_port) || asked_port != port) return false;
  if (same(name, bound_host)) return true;
  if (is_loopback(bound_host)) return is_loopback(name);
  if (bound_host == "0.0.0.0" || bound_host == "::") {
    std::string machine = machine_name();
    return is_address_literal(name) || same(name, "localhost") ||
           (!machine.empty() && (same(name, machine) || same(name, machine + ".local")));
  }
  return false;
}

bool origin_allowed(const std::string &origin, const std::string &host_header) {
  return same(origin, "http://" + host_header);
}

bool is_json(const std::string &content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  type.erase(type.find_last_not_of(" \t") + 1);
  return same(type, "application/json");
}

}  // namespace vexo::web
