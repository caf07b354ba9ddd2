/*
 * Starts servers as child processes on loopback ports and drives the scripted one over HTTP.
 * StandIn learns its ports from a JSON line the child prints, and all its later commands go
 * through control(), which throws unless the answer is a 200. Request and answer bodies travel as
 * base64 inside JSON. Each proxy picks its ports first, writes them into a configuration in its
 * own temporary directory, starts the program, and finishes construction only once those ports
 * accept connections. Nginx and Apache read the upstream's port and certificate paths once, while
 * being built, so the StandIn must exist before them and keep running while requests pass through.
 */
#include "stand_in.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <thread>

#include "process.h"

namespace kestrovan::testing {
namespace {

using nlohmann::json;
// A character's position here is its 6-bit value. base64Encode indexes into the string and
// base64Decode searches it, so the order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7f can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Write callback for libcurl, which may call it several times for one answer, so it appends.
// Returning anything but the full byte count would make libcurl abort the transfer with a write
// error.
size_t appendTo(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Probes by opening a real connection and closing it at once, so the server sees a client that
// sends nothing.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Polls up to 250 times with 20 ms between, about 5 s in all, then lets one last probe decide. A
// server that is already up is therefore connected to twice: once to end the loop, once for the
// check.
void awaitListening(int port, const std::string& what) {
  for (int i = 0; i < 250 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!accepts(port)) throw std::runtime_error(what + " did not start listening");
}

// The fallback has no "/", so it is searched in PATH; the full path comes first because /usr/sbin
// is often not in an ordinary user's PATH.
std::string nginxProgram() { return std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx"; }

// Debian's apache2 package: the program and its modules.
std::string apacheProgram() { return "/usr/sbin/apache2"; }
std::string apacheModules() { return "/usr/lib/apache2/modules"; }

// nginx 1.25.1 moved HTTP/2 from the listen line to a directive of its own and warns about
// the old form; Debian 12 has 1.22, Debian 13 1.26.
bool nginxHasHttp2Directive() {
  // Runs nginx once per process and keeps the answer. If the lambda throws, the static stays
  // uninitialized and the next call tries again.
  static const bool has = [] {
    // nginx prints its version on standard error, hence `err` and not `out`.
    const std::string banner = runProcess({nginxProgram(), "-v"}).err;
    std::smatch version;
    if (!std::regex_search(banner, version, std::regex(R"(nginx/(\d+)\.(\d+)\.(\d+))"))) {
      throw std::runtime_error("nginx -v printed no version: " + banner);
    }
    // Compared as numbers, from the left: 1.22.1 is below 1.25.1 because 22 < 25, and 1.26.0 is
    // above it whatever its last part. As text, "1.9" would wrongly sort after "1.25".
    const std::array<int, 3> found{std::stoi(version[1]), std::stoi(version[2]), std::stoi(version[3])};
    return found >= std::array<int, 3>{1, 25, 1};
  }();
  return has;
}

}  // namespace

// Packs three bytes at a time into 24 bits and emits them as four 6-bit indexes, with "=" for each
// missing byte. "M" (0x4D) becomes the chunk 0x4D0000, whose first indexes are 19 and 16, giving
// "TQ==". Empty input gives an empty string.
std::string base64Encode(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Without the uint8_t casts here and below, a byte above 0x7f would be sign-extended and set
    // bits that belong to its neighbours.
    uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// Shifts 6 bits in per character and takes a byte out whenever 8 are waiting. For "TQ==", 19 and
// 16 make 1232 with 12 bits waiting; 1232 >> 4 is 77, "M", and the 4 bits left over are dropped.
// Characters outside the alphabet, such as line breaks, are skipped, not reported.
std::string base64Decode(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char* at = std::strchr(kAlphabet, c);
    // The zero byte needs its own test: strchr finds the string's terminator for it and would
    // yield index 64.
    if (c == '=' || at == nullptr || c == '\0') continue;
    // Old bits fall off the top of the 32-bit value without harm, since no more than 12 are ever
    // waiting.
    bits = (bits << 6) | static_cast<uint32_t>(at - kAlphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// A header sent twice is listed twice, so a test can check both order and repetition.
std::vector<std::string> SeenRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    if (!name.starts_with(":")) names.push_back(lower(name));
  }
  return names;
}

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return {};
}

bool SeenRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return lower(entry.first) == lower(name); });
}

std::string standInScript() { return std::string(KESTROVAN_SOURCE_DIR) + "/tools/stand-in/server.js"; }

// The caller's flags come after the fixed arguments. `bodies` is kept as well, because requests()
// must know whether to expect bodies.
StandIn::StandIn(const std::vector<std::string>& flags, RequestBodies bodies) : bodies_(bodies) {
  std::vector<std::string> argv{"node", standInScript(), "--state-dir", state_.path().string()};
  if (bodies_ == RequestBodies::kWhole) argv.emplace_back("--keep-bodies");
  argv.insert(argv.end(), flags.begin(), flags.end());
  process_ = std::make_unique<BackgroundProcess>(argv);
  // Blocks until the child prints its line, for which it has 30 s. No ports are known before that,
  // so there is nothing to poll. A line that is not JSON, or lacks one of the three keys, throws
  // out of the constructor.
  const json ports = json::parse(process_->readLine(std::chrono::seconds(30)));
  httpPort_ = ports.at("http_port").get<int>();
  httpsPort_ = ports.at("https_port").get<int>();
  caFile_ = ports.at("ca_file").get<std::string>();
}

// Members go in reverse order of declaration: process_ is destroyed before state_, so the child's
// handle goes before the directory the child was given.
StandIn::~StandIn() = default;

std::string StandIn::httpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string StandIn::httpsUrl(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(httpsPort_) + path;
}

// Performs one request with a fresh curl handle and returns the body of the answer. "POST" sends
// `body`; with any other method the request is a GET and `body` is ignored.
std::string StandIn::control(const std::string& method, const std::string& path, const std::string& body) const {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) throw std::runtime_error("curl_easy_init failed");
  std::string answer;
  const std::string url = httpUrl(path);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    // The explicit size lets a body hold zero bytes and makes an empty one a valid POST of length
    // 0. libcurl does not copy the data given below, so `body` must outlive the transfer, as it
    // does here.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  }
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Released before the check, so that the throw does not leak the handle. `answer` goes into the
  // message because a status other than 200 leaves curl's own text at "No error".
  curl_easy_cleanup(easy);
  if (code != CURLE_OK || status != 200) {
    throw std::runtime_error("stand-in control " + path + " failed: " + curl_easy_strerror(code) + " " + answer);
  }
  return answer;
}

// Sends the whole list in one request. The fields in the initializer are always present; the
// optional ones below are added only when set, so an absent key means the test made no choice.
void StandIn::script(const std::vector<ScriptedAnswer>& answers) const {
  json list = json::array();
  for (const ScriptedAnswer& answer : answers) {
    // The body is base64 because a JSON string must be valid UTF-8: dump() throws on other bytes.
    // The reason, the location and the headers go in as they are and must be valid UTF-8.
    json entry = {{"status", answer.status},
                  {"body", base64Encode(answer.body)},
                  {"headers", answer.headers},
                  {"delay_ms", answer.delayMs},
                  {"close_mid_answer", answer.closeMidAnswer},
                  {"drop_without_answer", answer.dropWithoutAnswer},
                  {"gzip", answer.gzip},
                  {"endless", answer.endless}};
    if (!answer.location.empty()) entry["location"] = answer.location;
    if (!answer.reason.empty()) entry["reason"] = answer.reason;
    if (answer.gzipDropTail) entry["gzip_drop_tail"] = *answer.gzipDropTail;
    if (answer.padBytes) entry["pad_bytes"] = *answer.padBytes;
    if (answer.padByte) entry["pad_byte"] = *answer.padByte;
    if (answer.closeAfterBytes) entry["close_after_bytes"] = *answer.closeAfterBytes;
    if (answer.awaitRequests) entry["await_requests"] = *answer.awaitRequests;
    if (answer.awaitLimitMs) entry["await_limit_ms"] = *answer.awaitLimitMs;
    if (answer.untilReleased) entry["until_released"] = true;
    if (answer.hashBody) entry["hash_body"] = true;
    if (answer.announcedLength) entry["announced_length"] = *answer.announcedLength;
    if (answer.staleLength) entry["stale_length"] = *answer.staleLength;
    list.push_back(entry);
  }
  control("POST", "/__control/script", list.dump());
}

std::vector<SeenRequest> StandIn::requests() const {
  std::vector<SeenRequest> seen;
  for (const json& entry : json::parse(control("GET", "/__control/requests", ""))) {
    SeenRequest request;
    request.method = entry.at("method").get<std::string>();
    request.path = entry.at("path").get<std::string>();
    // A list of pairs, not a map, keeps the order of arrival and repeated names.
    request.headers = entry.at("headers").get<std::vector<std::pair<std::string, std::string>>>();
    // Absent for a body only hashed as it arrived (ScriptedAnswer::hashBody).
    if (bodies_ == RequestBodies::kWhole && entry.contains("body")) {
      request.body = base64Decode(entry.at("body").get<std::string>());
    }
    request.bodySha256 = entry.at("body_sha256").get<std::string>();
    request.bodySize = entry.at("body_size").get<long long>();
    request.version = entry.at("version").get<std::string>();
    request.connection = entry.at("connection").get<int>();
    request.refused = entry.at("refused").get<bool>();
    request.receivedMs = entry.at("received_ms").get<long long>();
    seen.push_back(std::move(request));
  }
  return seen;
}

// Each round fetches and decodes the full list again, then sleeps 20 ms: 500 rounds make the 10 s,
// plus the time of the requests themselves. More than `count` requests also counts as success.
bool StandIn::waitForRequests(std::size_t count) const {
  for (int i = 0; i < 500; ++i) {
    if (requests().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int StandIn::release() const {
  return json::parse(control("POST", "/__control/release", "")).at("released").get<int>();
}

void StandIn::reset() const { control("POST", "/__control/reset", ""); }

std::string StandIn::get(const std::string& path) const { return control("GET", path, ""); }

Tinyproxy::Tinyproxy() : port_(freeLoopbackPort()) {
  // No ConnectPort line: CONNECT is allowed to every port. The Via header it adds to plain
  // HTTP requests shows a test that the request went through it.
  const std::string config =
      dir_.write("tinyproxy.conf", "Port " + std::to_string(port_) +
                                       "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 20\n"
                                       "LogLevel Critical\n");
  // With -d tinyproxy stays in the foreground, so the child started here is the proxy itself.
  process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config});
  awaitListening(port_, "tinyproxy");
}

std::string Tinyproxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Two ports are reserved before the configuration is written, since both appear in it. The limits
// on requests and streams stand at the http level and so apply to both servers.
Nginx::Nginx(const StandIn& upstream, int keepaliveRequests, int maxStreams)
    : httpsPort_(freeLoopbackPort()), httpPort_(freeLoopbackPort()) {
  // Everything nginx writes stays in the temporary directory; one process, no daemon, so
  // that ending it ends nginx.
  const std::string d = dir_.path().string();
  const std::string proxyToStandIn =
      "    location / {\n"
      "      proxy_pass http://stand_in;\n      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
      "    }\n";
  // A server of its own for each port: `http2 on` would also speak HTTP/2 on a plain port.
  const std::string httpsServer = "  server {\n    listen 127.0.0.1:" + std::to_string(httpsPort_) +
                                  (nginxHasHttp2Directive() ? " ssl;\n    http2 on;\n" : " ssl http2;\n") +
                                  "    ssl_certificate " + upstream.certFile() + ";\n    ssl_certificate_key " +
                                  upstream.keyFile() + ";\n" + proxyToStandIn + "  }\n";
  const std::string httpServer =
      "  server {\n    listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n" + proxyToStandIn + "  }\n";
  // The temporary paths replace built-in ones that an ordinary user may be unable to write. A
  // client_max_body_size of 0 turns off the size check, so large uploads get through.
  const std::string config =
      dir_.write("nginx.conf", "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
                                   "/error.log warn;\n"
                                   "events { worker_connections 256; }\n"
                                   "http {\n"
                                   "  access_log off;\n"
                                   "  client_body_temp_path " +
                                   d + "/body;\n  proxy_temp_path " + d + "/proxy;\n  fastcgi_temp_path " + d +
                                   "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " + d +
                                   "/scgi;\n"
                                   "  client_max_body_size 0;\n  http2_max_concurrent_streams " +
                                   std::to_string(maxStreams) +
                                   ";\n"
                                   "  keepalive_requests " +
                                   std::to_string(keepaliveRequests) +
                                   ";\n  upstream stand_in { server 127.0.0.1:" + std::to_string(upstream.httpPort()) +
                                   "; keepalive 4; }\n" + httpsServer + httpServer + "}\n");
  // -e is given besides the error_log line because nginx opens its log before it has read the
  // configuration.
  process_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{nginxProgram(), "-p", d, "-e", d + "/error.log", "-c", config});
  awaitListening(httpsPort_, "nginx");
  awaitListening(httpPort_, "nginx");
}

std::string Nginx::httpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

std::string Nginx::httpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

Apache::Apache(const StandIn& upstream, int maxSessionStreams, int maxKeepAliveRequests)
    : httpsPort_(freeLoopbackPort()) {
  // A configuration of its own, written here, and nothing of the system's; everything Apache
  // writes stays in the temporary directory. In the foreground with one child process (-X),
  // so that ending it ends Apache.
  const std::string d = dir_.path().string();
  const std::string port = std::to_string(httpsPort_);
  std::string modules;
  // Each name gives both the module's symbol and its file: "ssl" becomes "LoadModule ssl_module
  // /usr/lib/apache2/modules/mod_ssl.so". proxy stays ahead of proxy_http, which builds on it.
  for (const char* module : {"mpm_event", "authz_core", "ssl", "http2", "proxy", "proxy_http"}) {
    modules += std::string("LoadModule ") + module + "_module " + apacheModules() + "/mod_" + module + ".so\n";
  }
  const std::string config =
      dir_.write("httpd.conf",
                 modules + "ServerRoot " + d + "\nServerName 127.0.0.1\nPidFile " + d + "/httpd.pid\nErrorLog " + d +
                     "/error.log\nLogLevel warn\nMutex file:" + d + " default\nListen 127.0.0.1:" + port +
                     " https\nProtocols h2 http/1.1\nH2MaxSessionStreams " + std::to_string(maxSessionStreams) +
                     "\nMaxKeepAliveRequests " + std::to_string(maxKeepAliveRequests) +
                     "\nKeepAlive On\n<VirtualHost 127.0.0.1:" + port + ">\n  SSLEngine on\n  SSLCertificateFile " +
                     upstream.certFile() + "\n  SSLCertificateKeyFile " + upstream.keyFile() +
                     "\n  ProxyPass / http://127.0.0.1:" + std::to_string(upstream.httpPort()) + "/\n</VirtualHost>\n");
  process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{apacheProgram(), "-X", "-f", config});
  awaitListening(httpsPort_, "apache2");
}

std::string Apache::httpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

}  // namespace kestrovan::testing
