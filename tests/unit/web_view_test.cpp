// The web view against real HTTP clients (cpp-httplib's, and plain sockets
// for the event streams), with the test's thread as the board's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devices/sht2x_driver.h"
#include "runner/config.h"
#include "runtime/clock.h"
#include "runtime/output_file.h"
#include "runtime/run.h"
#include "sim/png_writer.h"
#include "sim/sim_board.h"
#include "sim/vcd.h"
#include "sim_board_fixture.h"
#include "web/host_check.h"
#include "web/http_server.h"
#include "web/json_api.h"
#include "web/web_view.h"

using namespace vexo;
using nlohmann::json;

namespace {

TEST(WebSafety, HostHeaderMustNameTheServedAddress) {
  struct Case {
    const char *header, *bound;
    int port;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"localhost:8080", "127.0.0.1", 8080, true},
      {"LOCALHOST:8080", "127.0.0.1", 8080, true},
      {"[::1]:8080", "127.0.0.1", 8080, true},
      {"127.0.0.1:8081", "127.0.0.1", 8080, false},      // another port
      {"127.0.0.1", "127.0.0.1", 8080, false},           // port 80 implied
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"evil.example:8080", "127.0.0.1", 8080, false},   // DNS rebinding
      {"127.evil.example:8080", "127.0.0.1", 8080, false},
      {"127.0.0.1.evil.example:8080", "127.0.0.1", 8080, false},
      {"", "127.0.0.1", 8080, false},                    // no Host at all
      {":8080", "127.0.0.1", 8080, false},
      {"127.0.0.1:80x", "127.0.0.1", 8080, false},
      {"127.0.0.1:8080:1", "127.0.0.1", 8080, false},
      {"[::1:8080", "127.0.0.1", 8080, false},
      {"192.168.1.5:8080", "192.168.1.5", 8080, true},   // the address the user named
      {"localhost:8080", "192.168.1.5", 8080, false},
      {"192.168.1.5:8080", "0.0.0.0", 8080, true},       // any literal on a wildcard address
      {"[fe80::1]:8080", "::", 8080, true},
      {"evil.example:8080", "0.0.0.0", 8080, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(web::host_allowed(c.header, c.bound, c.port), c.allowed) << c.header << " on " << c.bound;
}

// The media type is compared without regard to case and with its parameters ignored, but as a
// whole: application/jsonp fails although application/json is a prefix of it. The origin is held
// against the request's own Host value, and the literal "null" that browsers send for opaque
// origins is refused.
TEST(WebSafety, PostsMustBeJsonFromOurOwnPage) {
  struct Case {
    const char *type;
    bool json;
  } types[] = {{"application/json", true},
               {"application/json; charset=utf-8", true},
               {"Application/JSON", true},
               {"text/plain", false},  // what a cross-site form or a simple fetch can send
               {"application/x-www-form-urlencoded", false},
               {"multipart/form-data; boundary=x", false},
               {"application/jsonp", false},
               {"", false}};
  for (const auto &t : types) EXPECT_EQ(web::is_json(t.type), t.json) << t.type;
  EXPECT_TRUE(web::origin_allowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(web::origin_allowed("http://evil.example", "127.0.0.1:8080"));
  EXPECT_FALSE(web::origin_allowed("null", "127.0.0.1:8080"));
}

TEST(WebApi, SensorAndPinBodies) {
  struct SensorCase {
    const char *body;
    bool ok;
    std::optional<double> rh, t;
    web::Fault fault;
  } sensor_cases[] = {
      {R"({"rh": 40.5, "t": -3.25})", true, 40.5, -3.25, web::Fault::none},
      {R"({"t": 12})", true, 50.0, 12.0, web::Fault::none},  // rh stays as it was
      {R"({"rh": null})", true, std::nullopt, 20.0, web::Fault::none},
      {R"({"fault": "nack"})", true, 50.0, 20.0, web::Fault::nack},
      {R"({"fault": "crc"})", true, 50.0, 20.0, web::Fault::crc},
      {R"({"fault": null})", true, 50.0, 20.0, web::Fault::none},
      {R"({"fault": "smoke"})", false, {}, {}, {}},
      {R"({"t": "hot"})", false, {}, {}, {}},
      {R"({"t": 1e999})", false, {}, {}, {}},
      {R"({"volts": 3})", false, {}, {}, {}},
      {R"({})", false, {}, {}, {}},
      {R"([1,2])", false, {}, {}, {}},
      {R"({"t": 1)", false, {}, {}, {}},
      {"", false, {}, {}, {}},
  };
  // Every row starts from the same control, 50 %RH and 20 degrees, so a value a body leaves out
  // shows up as 50 or 20 in the expected columns.
  for (const SensorCase &c : sensor_cases) {
    web::SensorControl control;
    control.rh = 50.0;
    control.t = 20.0;
    control.fault = web::Fault::crc;  // a refused body leaves everything as it was
    // A body that mentions a fault starts from crc, so that "fault": null is seen to clear it and
    // "smoke" is seen to leave it. The other bodies start from none, which is what their rows
    // expect to find untouched.
    if (std::string(c.body).find("fault") == std::string::npos) control.fault = web::Fault::none;
    web::SensorControl before = control;
    std::string error;
    // A mismatch ends the whole test here, because the checks below depend on which way the parse
    // went.
    ASSERT_EQ(web::parse_sensor(c.body, &control, &error), c.ok) << c.body << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(control.rh, before.rh);
      EXPECT_EQ(control.fault, before.fault);
      continue;
    }
    // The humidity is an optional: {"rh": null} has to leave it empty, which differs both from 0
    // and from the 50 it started with.
    EXPECT_EQ(control.rh, c.rh) << c.body;
    EXPECT_EQ(control.t, c.t) << c.body;
    EXPECT_EQ(control.fault, c.fault) << c.body;
  }

  struct PinCase {
    const char *body;
    bool ok;
    int gpio;
    bool level;
  } pin_cases[] = {
      {R"({"gpio": 5, "level": 1})", true, 5, true},
      {R"({"level": 0, "gpio": 27})", true, 27, false},
      {R"({"gpio": 5, "level": 2})", false, 0, false},
      {R"({"gpio": 5, "level": true})", false, 0, false},
      {R"({"gpio": "5", "level": 1})", false, 0, false},
      {R"({"gpio": 5})", false, 0, false},
      {R"({"gpio": 5, "level": 1, "mode": 0})", false, 0, false},
      {R"({"gpio": 99999999999, "level": 1})", true, -1, true},  // no such pin, refused later
  };
  // Key order is free, but both keys are required, an extra one is refused, and the level must be
  // the number 0 or 1, not true. A gpio too large for an int still parses, as -1, and is left for
  // the pin request to refuse, as ButtonsDriveInputPinsOnly shows for -1.
  for (const PinCase &c : pin_cases) {
    int gpio = 0;
    bool level = false;
    std::string error;
    ASSERT_EQ(web::parse_pin(c.body, &gpio, &level, &error), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(gpio, c.gpio) << c.body;
      EXPECT_EQ(level, c.level) << c.body;
    }
  }
}

TEST(WebConfig, ViewAndAddress) {
  struct Case {
    std::vector<const char *> env;
    bool ok, web;
    const char *host;
    int port;
  } cases[] = {
      {{"VEXO_VIEW=web"}, true, true, "127.0.0.1", 0},
      {{"VEXO_WEB=8080"}, true, true, "127.0.0.1", 8080},
      {{"VEXO_WEB=0"}, true, true, "127.0.0.1", 0},
      {{"VEXO_WEB=0.0.0.0:8080"}, true, true, "0.0.0.0", 8080},
      {{"VEXO_WEB=[::1]:9000"}, true, true, "::1", 9000},
      {{"VEXO_WEB=kit.local:9000", "VEXO_VIEW=term"}, true, true, "kit.local", 9000},
      {{"VEXO_VIEW=term"}, true, false, "127.0.0.1", 0},
      {{"VEXO_WEB=65536"}, false, false, "", 0},
      {{"VEXO_WEB=-1"}, false, false, "", 0},
      {{"VEXO_WEB=0x50"}, false, false, "", 0},
      {{"VEXO_WEB="}, false, false, "", 0},
      {{"VEXO_WEB=:8080"}, false, false, "", 0},
      {{"VEXO_WEB=::1:8080"}, false, false, "", 0},
      {{"VEXO_WEB=host:"}, false, false, "", 0},
      {{"VEXO_VIEW=browser"}, false, false, "", 0},
  };
  for (const Case &c : cases) {
    // Built in the shape of environ: an array of char pointers ended by a null, without which the
    // parser would have no end to stop at.
    std::vector<char *> env;
    for (const char *e : c.env) env.push_back(const_cast<char *>(e));
    env.push_back(nullptr);
    ConfigResult r = parse_config(env.data());
    ASSERT_EQ(r.error.empty(), c.ok) << c.env[0] << ": " << r.error;
    if (!c.ok) continue;
    EXPECT_EQ(r.config.web, c.web) << c.env[0];
    // With the web view off, the host and port columns are not compared.
    if (c.web) {
      EXPECT_EQ(r.config.web_host, c.host) << c.env[0];
      EXPECT_EQ(r.config.web_port, c.port) << c.env[0];
    }
  }
}

// A simulated board with the web view on, the board of a run of the
// test's own; the test's thread is the sketch's.
struct WebBoard : ::testing::Test {
  // The order matters: the clock runs before the board is made, and the view needs the board's
  // panel to start. The board then gets the view twice, once as the thing that drives it and once
  // as a watcher that it owns.
  void SetUp() override {
    clock::start(true);
    // The assignment inside the check is intended: it keeps the board's pointer and stops the
    // set-up if it is null.
    ASSERT_TRUE(board = use_sim_board(run, sim::SimBoard::Settings(), true));
    web::WebView::Options options;
    std::string error;
    // PanelPngIsTheBytesVexoPngWrites passes the same 3 to write_png; if one of the two changes,
    // the images no longer match byte for byte.
    options.png_scale = 3;
    options.real_clock = false;
    std::unique_ptr<web::WebView> view = web::WebView::start(options, *board->panel(), &error);
    ASSERT_TRUE(view) << error;
    // No port is set in the options, so the one in use has to be asked of the view, before the
    // pointer is moved away below.
    port = view->port();
    // The plain pointer must be taken before the move on the next line empties view. It stays good
    // afterwards, because the move hands over the object without relocating it.
    board->drive_from(view.get());
    board->watch(std::move(view));
    // The port is part of the value, as the Host check refuses a header that lacks it on any port
    // but 80.
    host = "127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    finish();
  }
  // May be called early by a test that needs what the board writes at its end; the flag keeps
  // TearDown from finishing the board a second time.
  void finish() {
    if (!finished) board->finish();
    finished = true;
  }
  bool finished = false;

  // A new client for each call, so each request opens its own connection and none depends on the
  // state an earlier one left. A read gives up after five seconds instead of hanging the test.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5);
    return c;
  }
  json get_json(const char *path) {
    auto r = client().Get(path);
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    return json::parse(r->body);
  }
  // Sends the JSON type the server insists on. The result is the HTTP status, or -1 when no answer
  // came at all, so a lost connection cannot pass for a refusal. The body is kept only if reply is
  // given.
  int post(const char *path, const std::string &body, std::string *reply = nullptr) {
    auto r = client().Post(path, body, "application/json");
    if (!r) return -1;
    if (reply) *reply = r->body;
    return r->status;
  }

  vexo::Run run;
  sim::SimBoard *board = nullptr;
  int port = 0;
  std::string host;
};

// A connection to 127.0.0.1:port; -1 when refused.
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The descriptor is closed on failure too, so a refused connection does not add to what
  // open_descriptors counts.
  if (connect(fd, (sockaddr *)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A plain socket's request; the whole answer, or what came within the read.
std::string raw_request(int port, const std::string &request) {
  int fd = connect_to(port);
  if (fd < 0) return "";
  // The server may refuse a large request and close before all of it is sent. Without MSG_NOSIGNAL
  // that would raise SIGPIPE and end the test program. The result is not looked at, since the
  // answer read below is what counts.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  // The limit applies to each recv, not to the whole answer. The loop ends when the server closes,
  // so requests ask for Connection: close or use HTTP/1.0; on a connection kept open, the last
  // recv would wait out the five seconds.
  timeval timeout = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ssize_t n;
  while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, (size_t)n);
  close(fd);
  return answer;
}

// An event stream on a plain socket: reads until the first frame.
struct Stream {
  int fd = -1;
  std::string got;
  bool open(int port, const std::string &host) {
    fd = connect_to(port);
    if (fd < 0) return false;
    timeval timeout = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request = "GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // True means that the connection was made and the whole request was handed to the kernel, not
    // that the server granted the stream. Callers learn that from wait_for.
    return send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size();
  }
  // Reads until text has come (count times in all).
  bool wait_for(const std::string &text, int count = 1) {
    char chunk[65536];
    for (;;) {
      int seen = 0;
      // All the text received so far is searched again after each read, so a match split over two
      // reads is found, and text that came before this call counts too. Matches may overlap: three
      // newlines in a row hold "\n\n" twice.
      for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      // A timeout, a closed stream and an error all end the wait alike; what has arrived stays in
      // got.
      if (n <= 0) return false;
      got.append(chunk, (size_t)n);
    }
  }
  // Gone without a word, with unread data behind it: the server's next
  // write meets a reset connection.
  void vanish() {
    // Lingering for zero seconds makes close drop the connection with a reset instead of the usual
    // orderly end.
    linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    // Keeps the destructor from closing the number again, which by then could belong to another
    // connection.
    fd = -1;
  }
  // The stream owns its descriptor, and a copy would close it twice, so the tests that need many
  // hold them through unique_ptr.
  ~Stream() {
    if (fd >= 0) ::close(fd);
  }
};

TEST_F(WebBoard, RefusesForeignHostsForeignPagesFormsBigBodiesAndPathsToFiles) {
  auto status_of = [&](const std::string &request) {
    std::string answer = raw_request(port, request);
    // A status line such as "HTTP/1.1 403 Forbidden" has its three digits at offset 9. A shorter
    // answer, such as the empty one from a refused connection, gives -1.
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1;
  };
  // Left without the blank line that ends the head, so that rows can add an Origin or a length
  // before the body.
  const std::string json_post = "POST /sensor HTTP/1.1\r\nHost: " + host +
                                "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  // Nine bytes long, which the text/plain row relies on in its written-out Content-Length: 9.
  const std::string body = R"({"t": 30})";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /state HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 200},
      {"GET /state HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n", 403},
      {"GET /state HTTP/1.0\r\n\r\n", 403},  // no Host
      {json_post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, 200},
      {json_post + "Origin: http://evil.example\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
       403},
      {"POST /sensor HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: 9\r\n\r\n" + body,
       415},
      {"POST /sensor HTTP/1.1\r\nHost: " + host +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: 3\r\n\r\nt=1",
       415},
      {json_post + "Content-Length: 100000\r\n\r\n" + std::string(100000, ' '), 413},
      {"GET /../../../etc/passwd HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 404},
      {"GET /etc/passwd HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 404},
      {"GET /index.html HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 404},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 414},
  };
  // One request is over 100 KB, so a failure prints just its first 120 characters.
  for (const Case &c : cases) EXPECT_EQ(status_of(c.request), c.status) << c.request.substr(0, 120);
}

TEST_F(WebBoard, ServesThePageFromTheLibrary) {
  for (const char *path : {"/", "/view.css", "/view.js"}) {
    auto r = client().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_GT(r->body.size(), 500u) << path;
    // Tells browsers to keep to the declared content type instead of guessing one from the bytes.
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_NE(client().Get("/")->body.find("<canvas id=\"panel\""), std::string::npos);
}

TEST_F(WebBoard, StateHasBoardTimePinsAndSensor) {
  board->pin_mode(4, 1);
  board->pin_write(4, true);
  board->pin_mode(5, 0);
  clock::sleep_ns(2500000);  // publishes, then moves board time on
  json state = get_json("/state");
  // Still 0 although the sleep has returned: a sleep publishes the state as it was before the time
  // moved. The sleep of 0 below publishes again, and 2,500,000 ns then shows as 2500 µs.
  EXPECT_EQ(state["time_us"], 0);
  clock::sleep_ns(0);
  state = get_json("/state");
  EXPECT_EQ(state["time_us"], 2500);
  // The whole object is compared, so a key added to the pins' JSON has to be added here and in the
  // next check as well.
  EXPECT_EQ(state["pins"][4], json({{"gpio", 4}, {"mode", "output"}, {"level", 1}, {"pull", nullptr}, {"duty", 0}}));
  EXPECT_EQ(state["pins"][5], json({{"gpio", 5}, {"mode", "input"}, {"level", 0}, {"pull", nullptr}, {"duty", 0}}));
  EXPECT_EQ(state["pins"][6]["mode"], nullptr);
  EXPECT_EQ(state["header"][6], 4);  // header pin 7
  EXPECT_EQ(state["sensor"]["fault"], nullptr);
}

// The sketch (this thread) is held at its next call while paused.
TEST_F(WebBoard, PauseHoldsTheBoardUntilResume) {
  std::string reply;
  // Until the resume, this thread may only talk HTTP and ask clock::held(). A pin call or a sleep
  // would block it, and it is the one that has to send the resume.
  ASSERT_EQ(post("/pause", "{}", &reply), 200);
  EXPECT_EQ(json::parse(reply)["paused"], true);
  EXPECT_TRUE(clock::held());
  EXPECT_EQ(get_json("/state")["paused"], true);
  ASSERT_EQ(post("/resume", "{}", &reply), 200);
  EXPECT_EQ(json::parse(reply)["paused"], false);
  EXPECT_FALSE(clock::held());
  EXPECT_EQ(client().Get("/pause")->status, 405);
}

TEST_F(WebBoard, PanelPngIsTheBytesVexoPngWrites) {
  // Light the panel and some columns through the controller's own commands.
  uint8_t on[] = {0x00, 0x8D, 0x14, 0xA1, 0xC8, 0xAF, 0x20, 0x00};
  uint8_t data[1 + 64];
  data[0] = 0x40;
  // The product is cut to eight bits, so i = 7 gives 259 - 256 = 3. As 37 is odd, the 64 bytes all
  // differ, and a shifted or repeated column would change the image.
  for (int i = 1; i <= 64; ++i) data[i] = (uint8_t)(i * 37);
  bus::I2cMessage messages[] = {{0x3C, false, on, sizeof on}, {0x3C, false, data, sizeof data}};
  for (auto &m : messages) board->emulated_bus().transfer(&m, 1);
  board->call_returned();  // the frame is whole

  char path[] = "/tmp/vexo-web-png-XXXXXX";
  // mkstemp creates the file and fills in the X's in place, so path has to be a writable array.
  // The descriptor is not needed, as the writer gets the name.
  int fd = mkstemp(path);
  close(fd);
  OutputFile png("VEXO_PNG", path);
  ASSERT_TRUE(sim::write_png(png, *board->panel(), 3));
  std::ifstream file(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  unlink(path);

  auto r = client().Get("/panel.png");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->get_header_value("X-Vexo-Frame"), "1");
  EXPECT_EQ(r->body, written);
  // Equality alone would also hold for two empty strings.
  EXPECT_GT(written.size(), 100u);
}

TEST_F(WebBoard, PinsVcdIsTheTraceVexoVcdWrites) {
  char path[] = "/tmp/vexo-web-vcd-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  auto vcd = std::make_unique<sim::VcdWriter>();
  std::string error;
  ASSERT_TRUE(vcd->open(path, &error)) << error;
  board->watch(std::move(vcd));  // VEXO_VCD's writer, beside the web view
  struct Step {
    int gpio;
    char what;  // 'o' output, 'i' input, '1', '0'
    uint64_t then_ns;
  } steps[] = {{4, 'o', 0}, {17, 'o', 0}, {4, '1', 100000000}, {4, '0', 0}, {17, '1', 100000000},
               {22, 'o', 5000}, {22, '1', 0}, {17, 'i', 3000}, {17, 'o', 7000}};
  // Each step acts and then lets its time pass. The sleeps add up to 100,000,000 twice, then 5000,
  // 3000 and 7000 ns, so the trace ends at 200,015 µs, the last stamp looked for below.
  for (const Step &s : steps) {
    if (s.what == 'o' || s.what == 'i') board->pin_mode(s.gpio, s.what == 'o');
    else board->pin_write(s.gpio, s.what == '1');
    clock::sleep_ns(s.then_ns);
  }
  clock::sleep_ns(0);  // publishes the time
  // Asked for before finish() completes the file. No board time passes between the two, so both
  // traces end at the same stamp.
  auto r = client().Get("/pins.vcd");
  ASSERT_TRUE(r);
  finish();  // writes the file, at the same board time
  std::ifstream file(path);
  std::stringstream written;
  written << file.rdbuf();
  unlink(path);
  // The file keeps room in its head for pins declared later, in a comment.
  std::string file_text = std::regex_replace(written.str(), std::regex("\\$comment [^$]*\\$end\n"), "");
  EXPECT_EQ(r->body, file_text);
  // Wires get their letters in the order the pins were first set up: a for 4, b for 17 and c for
  // 22.
  EXPECT_NE(r->body.find("$var wire 1 c gpio22 $end"), std::string::npos);
  EXPECT_NE(r->body.find("#200015\n"), std::string::npos) << r->body;
}

TEST_F(WebBoard, ButtonsDriveInputPinsOnly) {
  board->pin_mode(5, 0);
  board->pin_mode(6, 1);
  std::string reply;
  EXPECT_FALSE(board->pin_read(5));
  EXPECT_EQ(post("/pin", R"({"gpio": 5, "level": 1})", &reply), 200);
  EXPECT_TRUE(board->pin_read(5));
  // The reply already holds the new state, so a page need not ask for it separately.
  EXPECT_EQ(json::parse(reply)["pins"][5]["level"], 1);
  EXPECT_EQ(post("/pin", R"({"gpio": 5, "level": 0})"), 200);
  EXPECT_FALSE(board->pin_read(5));

  // The two refusals differ: 409 is for a pin that exists but is not an input now, 400 for a
  // number outside 0 to 27 or a body that does not parse.
  EXPECT_EQ(post("/pin", R"({"gpio": 6, "level": 1})"), 409);  // the sketch drives it
  EXPECT_FALSE(board->pin_read(6));
  EXPECT_EQ(post("/pin", R"({"gpio": 7, "level": 1})"), 409);  // never set up
  EXPECT_EQ(post("/pin", R"({"gpio": 28, "level": 1})"), 400);
  EXPECT_EQ(post("/pin", R"({"gpio": -1, "level": 1})"), 400);
  EXPECT_EQ(post("/pin", R"({"gpio": 5, "level": "high"})"), 400);
}

TEST_F(WebBoard, SensorSettingsReachTheNextConversion) {
  bus::I2cBus &bus = board->emulated_bus();
  // Runs one conversion on the emulated bus. On a failure value keeps what it had, because ticks
  // holds nothing usable then.
  auto read = [&](sht2x::Measurement what, float *value) {
    uint16_t ticks;
    sht2x::Failure f = sht2x::measure(bus, 0x40, what, &ticks);
    if (f == sht2x::Failure::none)
      *value = what == sht2x::Measurement::humidity ? sht2x::humidity_of(ticks) : sht2x::temperature_of(ticks);
    return f;
  };
  float rh, t;
  ASSERT_EQ(post("/sensor", R"({"rh": 40.5, "t": -3.25})"), 200);
  ASSERT_EQ(read(sht2x::Measurement::humidity, &rh), sht2x::Failure::none);
  ASSERT_EQ(read(sht2x::Measurement::temperature, &t), sht2x::Failure::none);
  EXPECT_NEAR(rh, 40.5, 0.01);  // 12- and 14-bit resolution
  EXPECT_NEAR(t, -3.25, 0.01);

  // A fault stays set until another request changes it. The order of the five reads in this test
  // is what the kinds and failed lists below spell out, so a read added here needs an entry in
  // both.
  ASSERT_EQ(post("/sensor", R"({"fault": "crc"})"), 200);
  EXPECT_EQ(read(sht2x::Measurement::temperature, &t), sht2x::Failure::bad_checksum);
  ASSERT_EQ(post("/sensor", R"({"fault": "nack"})"), 200);
  EXPECT_EQ(read(sht2x::Measurement::humidity, &rh), sht2x::Failure::no_answer);
  ASSERT_EQ(post("/sensor", R"({"fault": null, "t": 99.5})"), 200);
  EXPECT_EQ(read(sht2x::Measurement::temperature, &t), sht2x::Failure::none);
  EXPECT_NEAR(t, 99.5, 0.01);

  // What the sketch read, in order, null where it got no reading.
  clock::sleep_ns(0);
  Stream stream;
  ASSERT_TRUE(stream.open(port, host));
  ASSERT_TRUE(stream.wait_for("\n\n"));  // the first frame (the head ends in CR LF CR LF)
  const std::string &answer = stream.got;
  size_t data = answer.find("data: ");
  ASSERT_NE(data, std::string::npos) << answer;
  // The JSON runs from just after "data: ", six characters, to the end of that line.
  json frame = json::parse(answer.substr(data + 6, answer.find("\n", data) - data - 6));
  std::vector<std::string> kinds;
  std::vector<bool> failed;
  // The second element of a reading is its kind and the third its value, null where the sketch got
  // none.
  for (auto &r : frame["readings"]) {
    kinds.push_back(r[1]);
    failed.push_back(r[2].is_null());
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"rh", "t", "t", "rh", "t"}));
  EXPECT_EQ(failed, (std::vector<bool>{false, false, true, true, false}));
  EXPECT_NEAR(frame["readings"][1][2].get<double>(), -3.25, 0.01);
  // Much tighter than the checks above, because this is the setting as it was posted, not a value
  // that went through the sensor's resolution.
  EXPECT_NEAR(frame["sensor"]["t"].get<double>(), 99.5, 1e-9);
}

TEST_F(WebBoard, TenStreamsAndVanishingClientsChangeNothingForTheBoard) {
  board->pin_mode(4, 1);
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < 10; ++i) {
    streams.emplace_back(new Stream);
    ASSERT_TRUE(streams.back()->open(port, host));
    ASSERT_TRUE(streams.back()->wait_for("event: frame")) << i;
  }
  // Half of them go away mid-stream while the board keeps changing.
  for (int i = 0; i < 5; ++i) streams[i]->vanish();
  // Writes 0 and 1 in turn, one per millisecond. Pass 199 leaves the pin at 1, so the write after
  // the loop is a real change, at 200,000 µs, and the one the remaining streams wait for.
  for (int pass = 0; pass < 200; ++pass) {
    board->pin_write(4, pass % 2);
    clock::sleep_ns(1000000);
  }
  board->pin_write(4, false);
  clock::sleep_ns(1000000);
  // The others see every change, in frames of their own pace.
  for (int i = 5; i < 10; ++i) {
    std::string last = "[200000,4,\"0\"]";
    EXPECT_TRUE(streams[i]->wait_for(last)) << i;
  }
  // The server still answers, and has room for streams again.
  EXPECT_EQ(get_json("/state")["pins"][4]["level"], 0);
  std::vector<std::unique_ptr<Stream>> more;
  // Five streams are still open, so these fill the server exactly to its limit. They fit only if
  // the places of the five that vanished were given back.
  for (int i = 0; i < web::HttpServer::max_streams - 5; ++i) {
    more.emplace_back(new Stream);
    ASSERT_TRUE(more.back()->open(port, host));
    // Being connected does not prove there was room; a first frame does.
    ASSERT_TRUE(more.back()->wait_for("event: frame")) << i;
  }
  // One too many is refused, not queued.
  std::string refused = raw_request(port, "GET /events HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 503") << refused;
}

}  // namespace

namespace {

// The three digits at offset 9 of the status line, or -1 for an answer too short to hold them.
int status_in(const std::string &answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1; }

int open_descriptors() {
  int n = 0;
  // F_GETFD changes nothing and fails only for a number that is not open, so this counts the open
  // descriptors below 4096.
  for (int fd = 0; fd < 4096; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST_F(WebBoard, RequestsPastTheLimitsAreRefusedWithTheirStatus) {
  const std::string head = "POST /sensor HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n";
  std::string chunked_megabyte = head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Chunk sizes are in hexadecimal: 1000 is 4096 bytes, and 256 such chunks make 1,048,576. No
  // Content-Length announces that total, so the limit has to be applied while the body arrives.
  for (int i = 0; i < 256; ++i) chunked_megabyte += "1000\r\n" + std::string(4096, ' ') + "\r\n";
  chunked_megabyte += "0\r\n\r\n";
  std::string chunked_small = head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n9\r\n{\"t\": 30}\r\n0\r\n\r\n";
  // Lines passed in headers must each end in CR LF, since the blank line that ends the head
  // follows them directly.
  auto get = [&](const std::string &path, const std::string &headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headers + "\r\n";
  };
  std::string many_headers;
  // Eight bytes a line, about 16 MB of head in all.
  for (int i = 0; i < 2000000; ++i) many_headers += "X-A: b\r\n";
  auto posted = [&](const std::string &body) {
    return head + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char *what;
    std::string request;
    int status;
    const char *says;
  } cases[] = {
      {"a chunked body of 1 MB", chunked_megabyte, 413, "at most 4096 bytes"},
      {"a chunked body that fits", chunked_small, 200, ""},
      {"a body of 4097 bytes", posted(std::string(4097, ' ')), 413, "at most 4096 bytes"},
      {"2,000,000 header lines", get("/state", many_headers), 431, ""},
      {"one header of 40 KB", get("/state", "X-A: " + std::string(40000, 'a') + "\r\n"), 431, ""},
      {"humidity above the part's range", posted(R"({"rh": 150})"), 400, "from 0 to 100 (%RH)"},
      {"temperature below it", posted(R"({"t": -300})"), 400, "from -40 to 125"},
      {"the range's ends", posted(R"({"rh": 0, "t": 125})"), 200, ""},
      {"a GET of a POST's path", get("/sensor"), 405, "POST only"},
      {"a PUT of the state", "PUT /state HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 405, "GET only"},
      {"a POST of the page", "POST / HTTP/1.1\r\nHost: " + host +
                                 "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       405, "GET only"},
  };
  for (const Case &c : cases) {
    std::string answer = raw_request(port, c.request);
    EXPECT_EQ(status_in(answer), c.status) << c.what << ": " << answer.substr(0, 300);
    EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer;
    // HTTP requires a 405 to name the methods that are allowed.
    if (c.status == 405) {
      EXPECT_NE(answer.find("\r\nAllow: "), std::string::npos) << c.what;
    }
  }
  // The value comes from the last row that is accepted, the one for the range's ends. An accepted
  // row placed after it would change what is expected here.
  EXPECT_EQ(get_json("/state")["sensor"]["set"]["t"], 125);  // the refused ones changed nothing
}

TEST_F(WebBoard, IdleConnectionsPastTheLimitAreClosedAndTheBoardKeepsItsFiles) {
  board->pin_mode(4, 1);
  // Client and server ends share this process, so the count covers both.
  int before = open_descriptors();
  const int clients = 200;
  std::vector<int> idle;
  for (int i = 0; i < clients; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  // The server closes what it has no room for, and holds the rest.
  int closed = 0;
  // Counts afresh on each round until enough are closed or five seconds are over, as the server
  // closes connections in its own time.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       closed < clients - (int)web::HttpServer::max_connections && std::chrono::steady_clock::now() < deadline;) {
    closed = 0;
    for (int fd : idle) {
      char c;
      // A result of 0 means the server has closed its end, and -1 that the connection is open with
      // nothing to read. MSG_DONTWAIT keeps the open ones from blocking the round, and MSG_PEEK
      // leaves any data in place.
      closed += recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
  }
  EXPECT_GE(closed, clients - (int)web::HttpServer::max_connections);
  // At most the test's 200 ends, the server's ends of the connections it holds, and two to spare.
  EXPECT_LE(open_descriptors(), before + clients + (int)web::HttpServer::max_connections + 2);
  // Meanwhile the sketch goes on, its own files too.
  char path[] = "/tmp/vexo-web-files-XXXXXX";
  // Would fail if the idle clients had used up the process's descriptors.
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  for (int pass = 0; pass < 100; ++pass) {
    board->pin_write(4, pass % 2);
    clock::sleep_ns(1000000);
  }
  close(file);
  unlink(path);
  for (int fd : idle) close(fd);
  // Once the clients have gone, there is room again.
  bool answered = false;
  // The server has to notice the closed connections first, so the request is repeated for up to 50
  // tries, 100 ms apart.
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    answered = status_in(raw_request(port, "GET /state HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")) == 200;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(answered);
}

// Clients that send their requests a few bytes at a time, and one that
// posts a megabyte, while the sketch changes a pin: every change reaches
// the pin trace and a stream that keeps up, in order.
TEST_F(WebBoard, SlowAndLargeClientsLeaveTheBoardsTraceAlone) {
  board->pin_mode(4, 1);
  clock::sleep_ns(0);
  Stream stream;
  ASSERT_TRUE(stream.open(port, host));
  ASSERT_TRUE(stream.wait_for("event: frame"));
  std::atomic<int> started{0};
  // These threads use this function's locals by reference, and destroying one unjoined would end
  // the program. So no ASSERT, which returns at once, may stand between here and the joins.
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] {
      int fd = connect_to(port);
      std::string request = "POST /sensor HTTP/1.1\r\nHost: " + host +
                            "\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"t\": 30}";
      for (size_t at = 0; at < request.size(); ++at) {
        send(fd, &request[at], 1, MSG_NOSIGNAL);
        // Byte 20 is the last one of "POST /sensor HTTP/1.1", so the board starts changing while
        // the slow clients are still early in their heads.
        if (at == 20) ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      close(fd);
    });
  clients.emplace_back([&] {
    // The chunk size 100000 in the request below is hexadecimal and equals this 1 << 20; the two
    // must change together.
    std::string body(1 << 20, ' ');
    raw_request(port, "POST /sensor HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n100000\r\n" + body + "\r\n0\r\n\r\n");
  });
  while (started < 4) std::this_thread::yield();  // the board goes on while they send
  std::string expected = "#0\n0a\n";
  for (int pass = 1; pass <= 300; ++pass) {
    board->pin_write(4, pass % 2);
    // Pass 1 writes at time 0, under the "#0" already there. Pass 2 comes at 1000 µs, and pass 300
    // at 299,000, which is the change the stream is checked for.
    if (pass > 1) expected += "#" + std::to_string((pass - 1) * 1000) + "\n";
    expected += std::to_string(pass % 2) + "a\n";
    clock::sleep_ns(1000000);
  }
  clock::sleep_ns(0);
  expected += "#300000\n";
  for (std::thread &t : clients) t.join();
  EXPECT_TRUE(stream.wait_for("[299000,4,\"0\"]"));
  auto r = client().Get("/pins.vcd");
  ASSERT_TRUE(r);
  // Cuts off the head with its declarations, so only the changes are compared.
  EXPECT_EQ(r->body.substr(r->body.find("#0\n")), expected);
}

TEST_F(WebBoard, AStreamSendsNothingWhileNothingChanges) {
  Stream stream;
  ASSERT_TRUE(stream.open(port, host));
  ASSERT_TRUE(stream.wait_for("\n\n"));
  size_t first = stream.got.size();
  timeval short_wait = {0, 300000};
  setsockopt(stream.fd, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
  // Asks for a second frame, as the first is already in got. The wait is expected to run out after
  // 300 ms, and the size check below shows that nothing else arrived either.
  EXPECT_FALSE(stream.wait_for("event: frame", 2));
  EXPECT_EQ(stream.got.size(), first);
}

// The pin trace of a run longer than the window: the last changes, with
// every wire unknown before them.
TEST_F(WebBoard, PinsVcdKeepsTheLastChangesOnly) {
  board->pin_mode(4, 1);
  // The pin_mode above counts as a change too, so one more than 100 falls out of the window.
  const int changes = (int)web::BoardFeed::change_window + 100;
  for (int i = 1; i <= changes; ++i) {
    // Write i happens at i - 1 µs, and the level alternates, so every write is a change.
    board->pin_write(4, i % 2);
    clock::sleep_ns(1000);
  }
  clock::sleep_ns(0);
  auto r = client().Get("/pins.vcd");
  ASSERT_TRUE(r);
  const std::string &vcd = r->body;
  // 101 changes fell out, the output's start among them: unknown until the
  // last of them (the 100th write, at 99 µs), then its value.
  EXPECT_NE(vcd.find("#0\nxa\n#99\n0a\n#100\n1a\n"), std::string::npos) << vcd.substr(0, 400);
  // The last write is at changes - 1 µs, and the trace closes one sleep later. Its level is 0 only
  // while changes is even, so an odd change_window would need "1a" here.
  std::string end = "#" + std::to_string(changes - 1) + "\n0a\n#" + std::to_string(changes) + "\n";
  EXPECT_EQ(vcd.substr(vcd.size() - end.size()), end);
  EXPECT_LT(vcd.size(), 200000u);
}

}  // namespace

namespace {

// What the sketch prints reaches stdout as it is, and the console keeps
// its last lines.
TEST_F(WebBoard, TheConsoleKeepsTheLastLinesTheSketchPrinted) {
  // Text still in the buffer from earlier would otherwise end up in the file below.
  fflush(stdout);
  char path[] = "/tmp/vexo-web-stdout-XXXXXX";
  int file = mkstemp(path);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  const int lines = (int)web::BoardFeed::console_window + 5;
  std::string printed;
  for (int i = 1; i <= lines; ++i) {
    printf("line %d\n", i);
    printed += "line " + std::to_string(i) + "\n";
  }
  printf("half a line, \xB9\xFD");  // not yet ended, and not UTF-8
  clock::sleep_ns(0);
  std::string console = client().Get("/stdout")->body;
  Stream stream;
  ASSERT_TRUE(stream.open(port, host));
  // The first frame has to be in before the line is ended, so that the completed line arrives in a
  // frame of its own.
  ASSERT_TRUE(stream.wait_for("\n\n"));
  printf("its end\n");
  clock::sleep_ns(0);
  // JSON must be valid UTF-8, so each of the two stray bytes becomes one U+FFFD, EF BF BD. The two
  // halves of the line arrive joined as one entry.
  EXPECT_TRUE(stream.wait_for("\"console\":[\"half a line, \xEF\xBF\xBD\xEF\xBF\xBDits end\"]"));
  // Must come before stdout is put back, or buffered text would go to the real one and be missing
  // from the file.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::ifstream out(path);
  std::stringstream written;
  written << out.rdbuf();
  close(file);
  unlink(path);

  EXPECT_EQ(written.str(), printed + "half a line, \xB9\xFDits end\n");  // stdout, byte for byte
  // The half line is absent, as it had not ended when /stdout was read.
  EXPECT_EQ(console, printed.substr(printed.find("line 6\n")));
  size_t first = stream.got.find("\"console\":[\"line 6\",");
  EXPECT_NE(first, std::string::npos);
}

}  // namespace
