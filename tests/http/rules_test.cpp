// The client's rules that need no network: redirects, header checks, proxy variables, quoting.

#include <gtest/gtest.h>

#include <map>

#include "http/header_check.h"
#include "http/no_proxy.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/url_text.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace kestrovan::http {
namespace {

TEST(UrlText, AUrlWithoutAHostIsRefusedAndAPasswordIsMasked) {
  struct Case {
    const char* url;
    bool hasHost;
    const char* shown;
  };
  const Case cases[] = {
      {"http:///v1/orgs/o/apps/a/replay-assets/", false, "http:///v1/orgs/o/apps/a/replay-assets/"},
      {"http://", false, "http://"},
      {"https:v1/x", false, "https:v1/x"},
      {"http:/v1/x", false, "http:/v1/x"},
      {"http://bob:hunter2@/x", false, "http://bob:***@/x"},
      {"http://:8080/x", false, "http://:8080/x"},
      {"http://[]/x", false, "http://[]/x"},
      {"http://example.com//v1/", true, "http://example.com//v1/"},
      {"HTTPS://example.com", true, "HTTPS://example.com"},
      {"http://bob:hunter2@example.com:8080/x", true, "http://bob:***@example.com:8080/x"},
      {"http://bob:@example.com/", true, "http://bob:***@example.com/"},
      {"http://bob@example.com/", true, "http://bob@example.com/"},
      {"http://a:b:c@d@example.com/x@y", true, "http://a:***@example.com/x@y"},
      {"http://[::1]:80/x", true, "http://[::1]:80/x"},
      {"http://example.com/?u=bob:hunter2@x", true, "http://example.com/?u=bob:hunter2@x"},
      {"/relative/path", true, "/relative/path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Status refused = requireHost(c.url);
    EXPECT_EQ(refused.ok() ? "" : refused.error().text(), c.hasHost ? "" : "http: no Host in request URL");
    EXPECT_EQ(redactPassword(c.url), c.shown);
  }
}

// Any text that reaches the user, libcurl's messages included, shows no password: with or
// without a scheme, and where the password holds what ends an authority.
TEST(UrlText, APasswordIsMaskedInAnyText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Unsupported proxy scheme for 'ftp://bob:hunter2@127.0.0.1:9'",
       "Unsupported proxy scheme for 'ftp://bob:***@127.0.0.1:9'"},
      {"unsupported proxy syntax in 'http://bob:hunter2@127.0.0.1:9 '",
       "unsupported proxy syntax in 'http://bob:***@127.0.0.1:9 '"},
      {"proxy: bob:hunter2@127.0.0.1:9", "proxy: bob:***@127.0.0.1:9"},
      {"'http://bob:hun/ter2@h:9' and 'http://bob:hun?ter2@h:9'", "'http://bob:***@h:9' and 'http://bob:***@h:9'"},
      {"http://a:b@h/,http://c:d@h/", "http://a:***@h/,http://c:***@h/"},
      {"http://bob:p@ss@h/", "http://bob:***@h/"},
      {"dial tcp 127.0.0.1:9: connect: connection refused", "dial tcp 127.0.0.1:9: connect: connection refused"},
      {"Post \"http://h:8080/a@b\": lookup user@example.com", "Post \"http://h:8080/a@b\": lookup user@example.com"},
      {"git@example.com:org/repo", "git@example.com:org/repo"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redactPassword(text), shown);
  }
}

// As Go's net/url: a control byte is refused anywhere; an escape must be "%" and two hex digits,
// except in the query, and none in the host may stand for an ASCII byte; a path holding a byte
// that must be escaped is escaped anew, in upper-case hex; the user information ends at the last
// "@". A host with a non-ASCII byte, as it is or escaped, is refused whatever libcurl would do
// with it. The rest of the host and user information is libcurl's to refuse.
TEST(UrlText, EscapesSpacesAndRefusesAnInvalidEscape) {
  struct Case {
    const char* url;
    const char* escaped;  // or the error
  };
  const Case cases[] = {
      {"http://h/%zz/v1/orgs/o/apps/a/replay-assets/", "invalid URL escape \"%zz\""},
      {"http://h/a%", "invalid URL escape \"%\""},
      {"http://h/a%4", "invalid URL escape \"%4\""},
      {"http://h/a%4g/", "invalid URL escape \"%4g\""},
      {"http://h/a%\xff", "invalid URL escape \"%\\xff\""},
      {"http://bob:p%zz@h/", "invalid URL escape \"%zz\""},
      {"http://h/x#%zz", "invalid URL escape \"%zz\""},
      {"http://h/x?q=%zz", "http://h/x?q=%zz"},
      {"http://h/%41%2f%C3%A9", "http://h/%41%2f%C3%A9"},
      {"http://h/v1/orgs/acme corp/apps/my app/", "http://h/v1/orgs/acme%20corp/apps/my%20app/"},
      {"http://h/x y?a b#c d", "http://h/x%20y?a%20b#c%20d"},
      {"http://b ob:p w@h h:80/a b", "http://b ob:p w@h h:80/a%20b"},
      {"http://h", "http://h"},
      {"a b/c", "a%20b/c"},
      {"//h h/p q", "//h h/p%20q"},
      {"http://h/a\"<>\\^`{|}b/", "http://h/a%22%3C%3E%5C%5E%60%7B%7C%7Db/"},
      {"http://h/caf\xc3\xa9/", "http://h/caf%C3%A9/"},
      {"http://h/caf%c3%a9/", "http://h/caf%c3%a9/"},
      {"http://h/a%2fb(c) d", "http://h/a/b%28c%29%20d"},
      {"http://h/!$&'()*+,;=:@[]~", "http://h/!$&'()*+,;=:@[]~"},
      {"http://%31%32%37.0.0.1:80/", "invalid URL escape \"%31\""},
      {"http://bob:p%41@%7f/", "invalid URL escape \"%7f\""},
      {"http://\xc3\xbc:p\xc3\xa9@h/", "http://\xc3\xbc:p\xc3\xa9@h/"},
      {"http://caf%C3%A9.example/", "non-ASCII host \"caf%C3%A9.example\": write the name in its ASCII (xn--) form"},
      {"http://b\xc3\xbc"
       "cher.example:80/",
       "non-ASCII host \"b\xc3\xbc"
       "cher.example:80\": write the name in its ASCII (xn--) form"},
      {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      {"http://h:80\t/v1/", "net/url: invalid control character in URL"},
      {"http://h:80\r\n/v1/", "net/url: invalid control character in URL"},
      {"http://h\x01/", "net/url: invalid control character in URL"},
      {"http://h/\x7f", "net/url: invalid control character in URL"},
      {"http://h/a?q=\n#f", "net/url: invalid control character in URL"},
      {"http://h/a%09b", "http://h/a%09b"},
      {"http://[fe80::1%25eth0]:80/", "http://[fe80::1%25eth0]:80/"},
      {"http://bob:p@ss@h:80/", "http://bob:p%40ss@h:80/"},
      {"http://h/x?q=\"@", "http://h/x?q=\"@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<std::string> escaped = escapeUrl(c.url);
    EXPECT_EQ(escaped ? *escaped : escaped.error().text(), c.escaped);
  }
}

TEST(RedirectStep, MethodAndBodyPerStatus) {
  struct Case {
    long status;
    const char* method;
    std::optional<std::string> nextMethod;
    bool keepBody;
  };
  const Case cases[] = {
      {301, "POST", "GET", false},        {302, "POST", "GET", false},        {303, "POST", "GET", false},
      {303, "HEAD", "HEAD", false},       {307, "POST", "POST", true},        {308, "POST", "POST", true},
      {300, "POST", std::nullopt, false}, {304, "POST", std::nullopt, false}, {200, "POST", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const auto step = redirectStep(c.status, c.method);
    ASSERT_EQ(step.has_value(), c.nextMethod.has_value());
    if (!step) continue;
    EXPECT_EQ(step->method, *c.nextMethod);
    EXPECT_EQ(step->keepBody, c.keepBody);
  }
}

TEST(Authorization, CarriedOnlyToTheSameHostOrASubdomainAndNeverDownToHttp) {
  struct Case {
    UrlParts from;
    UrlParts to;
    bool carried;
  };
  const Case cases[] = {
      {{"https", "api.example.com"}, {"https", "api.example.com"}, true},
      {{"https", "example.com"}, {"https", "eu.example.com"}, true},
      {{"http", "example.com"}, {"https", "example.com"}, true},
      {{"https", "eu.example.com"}, {"https", "example.com"}, false},
      {{"https", "example.com"}, {"https", "badexample.com"}, false},
      {{"https", "example.com"}, {"https", "example.com.evil.net"}, false},
      {{"https", "127.0.0.1"}, {"https", "localhost"}, false},
      {{"https", "example.com"}, {"http", "example.com"}, false},
      {{"https", "[::1]"}, {"https", "[::1]"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.scheme + "://" + c.from.host + " -> " + c.to.scheme + "://" + c.to.host);
    EXPECT_EQ(mayCarryAuthorization(c.from, c.to), c.carried);
  }
}

TEST(FollowRedirect, DropsBodyHeadersWithTheBodyAndAuthorizationWhenTold) {
  const Request post{.method = "POST",
                     .url = "https://a.example/upload",
                     .headers = {{"Content-Type", "multipart/form-data; boundary=x"},
                                 {"authorization", "Token o:a:s"},
                                 {"Accept", "application/json"}},
                     .body = "payload"};
  const Request get = followRedirect(post, {"GET", false}, "https://a.example/next", true);
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, "https://a.example/next");
  EXPECT_EQ(get.body, "");
  ASSERT_EQ(get.headers.size(), 2u);
  EXPECT_EQ(get.headers[0].name, "authorization");
  EXPECT_EQ(get.headers[1].name, "Accept");

  const Request again = followRedirect(post, {"POST", true}, "https://b.example/", false);
  EXPECT_EQ(again.body, "payload");
  ASSERT_EQ(again.headers.size(), 2u);
  EXPECT_EQ(again.headers[0].name, "Content-Type");
  EXPECT_EQ(again.headers[1].name, "Accept");
}

TEST(HeaderCheck, RefusesControlCharactersOtherThanTab) {
  const std::pair<std::string, bool> values[] = {
      {"Token o:a:s", true},
      {"a\tb", true},
      {"", true},
      {"caf\xc3\xa9", true},
      {"Token o:a:s\r\nX-Injected: 1", false},
      {"a\nb", false},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"a\x01", false},
  };
  for (const auto& [value, valid] : values) {
    SCOPED_TRACE(text::quote(value));
    EXPECT_EQ(isValidHeaderValue(value), valid);
  }
  const Status refused = checkHeaders({{"Accept", "application/json"}, {"Authorization", "Token a\nb"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "invalid header field value for \"Authorization\"");
  const Status badName = checkHeaders({{"Bad Name", "x"}});
  ASSERT_FALSE(badName.ok());
  EXPECT_EQ(badName.error().text(), "invalid header field name \"Bad Name\"");
  EXPECT_TRUE(checkHeaders({{"X-Kestrovan-Cli-Version", "0.2.0"}}).ok());
}

TEST(ProxyFromEnvironment, UpperCaseFirstThenLowerCaseAndEmptyCountsAsUnset) {
  struct Case {
    std::map<std::string, std::string> env;
    ProxySettings want;
  };
  const Case cases[] = {
      {{}, {"", "", ""}},
      {{{"HTTP_PROXY", "http://up:1"}}, {"http://up:1", "", ""}},
      {{{"http_proxy", "http://low:1"}}, {"http://low:1", "", ""}},
      {{{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, {"http://up:1", "", ""}},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, {"http://low:1", "", ""}},
      {{{"https_proxy", "http://s:2"}, {"HTTPS_PROXY", "http://S:2"}}, {"", "http://S:2", ""}},
      {{{"no_proxy", "a.example"}, {"NO_PROXY", ""}}, {"", "", "a.example"}},
  };
  for (const Case& c : cases) {
    const ProxySettings got = proxyFromEnvironment([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got.httpProxy, c.want.httpProxy);
    EXPECT_EQ(got.httpsProxy, c.want.httpsProxy);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
  }
  const ProxySettings both{"http://h:1", "http://s:2", ""};
  EXPECT_EQ(both.proxyFor("http"), "http://h:1");
  EXPECT_EQ(both.proxyFor("https"), "http://s:2");
}

// The same on every libcurl: the tool reads NO_PROXY itself. An entry with a port covers
// that port only; entries are separated by commas or blanks.
TEST(NoProxy, NamesHostsDomainsAddressesRangesAndPorts) {
  struct Case {
    const char* noProxy;
    const char* host;
    const char* port;
    bool bypassed;
  };
  const Case cases[] = {
      {"", "example.com", "443", false},
      {"*", "example.com", "443", true},
      {"example.com", "example.com", "443", true},
      {"example.com", "API.example.com", "443", true},
      {".example.com", "api.example.com", "443", true},
      {"example.com.", "example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {"example.com", "example.com.evil.net", "443", false},
      {"127.0.0.1", "127.0.0.1", "8080", true},
      {"127.0.0.1:8080", "127.0.0.1", "8080", true},
      {"127.0.0.1:8080", "127.0.0.1", "8081", false},
      {"example.com:443", "api.example.com", "443", true},
      {"example.com:443", "example.com", "80", false},
      {"10.0.0.0/8", "10.1.2.3", "80", true},
      {"10.0.0.0/8", "11.1.2.3", "80", false},
      {"127.0.0.1", "localhost", "80", false},
      {"::1", "[::1]", "80", true},
      {"[::1]:80", "[::1]", "80", true},
      {"[::1]:80", "[::1]", "81", false},
      {"fe80::/10", "[fe80::1]", "80", true},
      {"a.example, b.example", "b.example", "80", true},
      {"a.example b.example", "b.example", "80", true},
      {"a.example,,b.example:80", "b.example", "80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " " + c.host + ":" + c.port);
    EXPECT_EQ(bypassesProxy(c.noProxy, text::lowerAscii(c.host), c.port), c.bypassed);
  }
}

}  // namespace
}  // namespace kestrovan::http
