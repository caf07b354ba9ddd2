// TransferLoop::perform with real easy handles against the stand-in on loopback: callers on
// threads of their own, each given its own transfer's outcome, none held back by another's
// answer, and a loop that is not destroyed before the transfers handed to it are over.

#include "http/transfer_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/curl_handles.h"
#include "loopback.h"
#include "stand_in.h"

namespace kestrovan::http {
namespace {

using kestrovan::testing::freeLoopbackPort;
using kestrovan::testing::ScriptedAnswer;
using kestrovan::testing::SeenRequest;
using kestrovan::testing::StandIn;

// A GET on an easy handle of its own, free of the machine's proxies, and the answer body its
// write callback collects. Neither copied nor moved: libcurl holds the body's address.
class Transfer {
 public:
  explicit Transfer(const std::string& url) : easy_(curl_easy_init()) {
    if (!easy_) throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &Transfer::collect);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, &body_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// HTTP/2 over TLS under the stand-in's test CA, waiting to share one connection as the upload does.
  void overHttp2Trusting(const std::string& caFile) {
    curl_easy_setopt(easy_.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy_.get(), CURLOPT_PIPEWAIT, 1L);
  }

  CURL* easy() const { return easy_.get(); }
  const std::string& body() const { return body_; }

 private:
  static size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  EasyHandle easy_;
  std::string body_;
};

// One caller of perform() on a thread of its own, joined by the destructor.
class Caller {
 public:
  Caller(TransferLoop& loop, const Transfer& transfer)
      : thread_([this, &loop, &transfer] {
          code_ = loop.perform(transfer.easy());
          returned_ = true;
        }) {}
  ~Caller() {
    if (thread_.joinable()) thread_.join();
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  bool returned() const { return returned_; }
  /// What perform() returned, once it has.
  CURLcode result() {
    if (thread_.joinable()) thread_.join();
    return code_;
  }

 private:
  CURLcode code_ = CURLE_OK;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

class TransferLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn_ = std::make_unique<StandIn>(); }
  static void TearDownTestSuite() { standIn_.reset(); }
  void SetUp() override { standIn_->reset(); }

  static const StandIn& standIn() { return *standIn_; }

 private:
  inline static std::unique_ptr<StandIn> standIn_;
};

struct TransportCase {
  std::string label;
  bool overTls;
};

// Every answer is held until all the callers' requests have arrived, so the loop must run them
// at once; the stand-in gives its answers in the order the requests arrived, and each caller
// must get the one its own request drew.
TEST_F(TransferLoopTest, CallersAtOnceEachGetTheirOwnAnswer) {
  constexpr int kCallers = 6;
  for (const TransportCase& c : {TransportCase{"HTTP/1.1", false}, TransportCase{"HTTP/2 over TLS", true}}) {
    SCOPED_TRACE(c.label);
    standIn().reset();
    std::vector<ScriptedAnswer> answers;
    for (int i = 0; i < kCallers; ++i)
      answers.push_back({.body = "answer " + std::to_string(i), .awaitRequests = kCallers});
    standIn().script(answers);

    TransferLoop loop;
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < kCallers; ++i) {
      const std::string path = "/caller/" + std::to_string(i);
      transfers.push_back(std::make_unique<Transfer>(c.overTls ? standIn().httpsUrl(path) : standIn().httpUrl(path)));
      if (c.overTls) transfers.back()->overHttp2Trusting(standIn().caFile());
    }
    for (const auto& transfer : transfers) callers.push_back(std::make_unique<Caller>(loop, *transfer));
    for (const auto& caller : callers) EXPECT_EQ(caller->result(), CURLE_OK);

    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCallers));
    std::set<int> connections;
    for (std::size_t arrival = 0; arrival < seen.size(); ++arrival) {
      EXPECT_EQ(seen[arrival].version, c.overTls ? "2.0" : "1.1");
      connections.insert(seen[arrival].connection);
      const int caller = std::stoi(seen[arrival].path.substr(std::string("/caller/").size()));
      EXPECT_EQ(transfers[caller]->body(), "answer " + std::to_string(arrival)) << seen[arrival].path;
    }
    // HTTP/2 streams share one connection; HTTP/1.1 requests in flight together need one each.
    EXPECT_EQ(connections.size(), c.overTls ? 1u : static_cast<std::size_t>(kCallers));
  }
}

// The first caller's answer waits for a third request, which the test sends only after the
// second caller's transfer has returned: a loop that held the second behind the first would
// see the first answered (408) only when the stand-in gives up waiting.
TEST_F(TransferLoopTest, AHeldAnswerDoesNotHoldBackAnotherCaller) {
  standIn().script({{.body = "held", .awaitRequests = 3}, {.body = "prompt"}});
  TransferLoop loop;
  const Transfer held(standIn().httpUrl("/held"));
  const Transfer prompt(standIn().httpUrl("/prompt"));
  const Transfer third(standIn().httpUrl("/third"));
  Caller heldCaller(loop, held);
  ASSERT_TRUE(standIn().waitForRequests(1)) << "the held request never arrived";

  EXPECT_EQ(loop.perform(prompt.easy()), CURLE_OK);
  EXPECT_EQ(prompt.body(), "prompt");
  EXPECT_FALSE(heldCaller.returned());

  EXPECT_EQ(loop.perform(third.easy()), CURLE_OK);
  EXPECT_EQ(heldCaller.result(), CURLE_OK);
  EXPECT_EQ(held.body(), "held");
}

// The loop is destroyed while its one transfer waits for a late answer: the destructor returns
// only once that transfer is over, its answer written and its caller given the outcome.
TEST_F(TransferLoopTest, DestroyingTheLoopWaitsForTransfersHandedIn) {
  standIn().script({{.body = "late", .delayMs = 500}});
  const Transfer transfer(standIn().httpUrl("/late"));
  auto loop = std::make_unique<TransferLoop>();
  Caller caller(*loop, transfer);
  ASSERT_TRUE(standIn().waitForRequests(1)) << "the request never arrived";

  loop.reset();
  EXPECT_EQ(transfer.body(), "late");
  EXPECT_EQ(caller.result(), CURLE_OK);
}

struct OutcomeCase {
  std::string label;
  std::string url;
  CURLcode code;
  std::string body;
};

// Transfers that end in different ways, run at once: each caller gets its own transfer's code.
TEST_F(TransferLoopTest, EachCallerGetsItsOwnTransfersOutcome) {
  const std::vector<OutcomeCase> cases{
      {"connection refused on a closed port", "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/",
       CURLE_COULDNT_CONNECT, ""},
      {"certificate from a CA not trusted", standIn().httpsUrl("/untrusted"), CURLE_PEER_FAILED_VERIFICATION, ""},
      {"answered", standIn().httpUrl("/answered"), CURLE_OK, R"({"error":"not found"})"},
  };
  TransferLoop loop;
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<std::unique_ptr<Caller>> callers;
  for (const OutcomeCase& c : cases) transfers.push_back(std::make_unique<Transfer>(c.url));
  for (const auto& transfer : transfers) callers.push_back(std::make_unique<Caller>(loop, *transfer));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(callers[i]->result(), cases[i].code) << curl_easy_strerror(callers[i]->result());
    EXPECT_EQ(transfers[i]->body(), cases[i].body);
  }
}

}  // namespace
}  // namespace kestrovan::http
