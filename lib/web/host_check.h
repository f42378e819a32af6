// The rules that keep other web sites away from the board: a page that a
// browser loaded from elsewhere may still send requests to 127.0.0.1, by
// DNS rebinding (its own name, made to point here) or by a form posted
// across sites.
#ifndef VEXO_WEB_HOST_CHECK_H
#define VEXO_WEB_HOST_CHECK_H

#include <string>

namespace vexo::web {

// Whether a request's Host header names the address the server listens on
// (host as bound, port). A rebinding page's Host is its own name, never
// ours. On a loopback address "localhost" is ours too; on a wildcard address
// (0.0.0.0, ::) any address literal and this machine's name are.
bool host_allowed(const std::string &host_header, const std::string &bound_host, int port);

// Whether an Origin header, when a browser sends one, is the page we serve.
bool origin_allowed(const std::string &origin, const std::string &host_header);

// Content-Type application/json (any case, parameters allowed): a form of
// another site cannot send it without a preflight we never grant.
bool is_json(const std::string &content_type);

}  // namespace vexo::web

#endif
