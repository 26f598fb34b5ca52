// DevToolsClient against a peer played by the test over a pipe pair, the way
// Chromium's --remote-debugging-pipe is wired.

#include "backend/chromium/devtools_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_test_support.h"
#include "base/cef_logging.h"

namespace cef_internal {
namespace {

using nlohmann::json;

class DevToolsClientTest : public testing::Test {
 protected:
  void SetUp() override {
    int commands[2];
    int answers[2];
    ASSERT_EQ(0, pipe2(commands, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(answers, O_CLOEXEC));
    peer_ = std::make_unique<PipePeer>(commands[0], answers[1]);
    client_ = std::make_unique<DevToolsClient>(answers[0], commands[1],
                                               loop_.poster());
    client_->SetClosedCallback([this] { ++closed_count_; });
    ASSERT_TRUE(client_->Start());
    test_thread_ = std::this_thread::get_id();
  }

  void TearDown() override {
    client_.reset();
    peer_.reset();
  }

  // Sends |method| and records its outcome in |results_| under |tag|.
  int SendRecorded(const std::string& tag,
                   const std::string& method,
                   json params = json::object(),
                   const std::string& session = std::string()) {
    return client_->Send(method, std::move(params), session,
                         [this, tag](const DevToolsResult& result) {
                           EXPECT_EQ(test_thread_, std::this_thread::get_id());
                           results_.emplace_back(tag, result);
                         });
  }

  bool WaitForResults(size_t count) {
    return loop_.RunUntil([&] { return results_.size() >= count; });
  }

  const DevToolsResult* ResultOf(const std::string& tag) {
    for (const auto& entry : results_) {
      if (entry.first == tag)
        return &entry.second;
    }
    return nullptr;
  }

  TestTaskLoop loop_;
  std::unique_ptr<PipePeer> peer_;
  std::unique_ptr<DevToolsClient> client_;
  std::thread::id test_thread_;
  std::vector<std::pair<std::string, DevToolsResult>> results_;
  int closed_count_ = 0;
};

TEST_F(DevToolsClientTest, AnswersReachTheirOwnCallbacksOnce) {
  int a = SendRecorded("a", "Browser.getVersion", nullptr);
  int b = SendRecorded("b", "Target.createTarget", {{"url", "about:blank"}});
  int c = SendRecorded("c", "Runtime.evaluate", {{"expression", "1+2"}},
                       "SESSION-1");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);

  // What went over the wire: one NUL-ended JSON object per command.
  json first = peer_->ReadCommand();
  json second = peer_->ReadCommand();
  json third = peer_->ReadCommand();
  ASSERT_TRUE(first.is_object());
  ASSERT_TRUE(third.is_object());
  EXPECT_EQ(a, first["id"]);
  EXPECT_EQ("Browser.getVersion", first["method"]);
  EXPECT_EQ(json::object(), first["params"]);
  EXPECT_FALSE(first.contains("sessionId"));
  EXPECT_EQ("about:blank", second["params"]["url"]);
  EXPECT_EQ("SESSION-1", third["sessionId"]);
  EXPECT_EQ("1+2", third["params"]["expression"]);

  // Answers in another order than the questions; one without a result.
  peer_->WriteMessage({{"id", c},
                       {"sessionId", "SESSION-1"},
                       {"result", {{"result", {{"type", "number"}, {"value", 3}}}}}});
  peer_->WriteMessage({{"id", a}, {"result", {{"product", "Chrome/156"}}}});
  peer_->WriteMessage({{"id", b}});
  ASSERT_TRUE(WaitForResults(3));

  ASSERT_EQ("c", results_[0].first);
  EXPECT_TRUE(results_[0].second.ok);
  EXPECT_EQ(3, results_[0].second.result["result"]["value"]);
  EXPECT_EQ("a", results_[1].first);
  EXPECT_EQ("Chrome/156", results_[1].second.result["product"]);
  EXPECT_TRUE(ResultOf("b")->ok);
  EXPECT_EQ(json::object(), ResultOf("b")->result);

  // A second answer with an id already answered is dropped, not rerun.
  cef_logging::ScopedLogCapture capture;
  peer_->WriteMessage({{"id", a}, {"result", json::object()}});
  int d = SendRecorded("d", "Page.enable");
  peer_->ReadCommand();
  peer_->WriteMessage({{"id", d}, {"result", json::object()}});
  ASSERT_TRUE(WaitForResults(4));
  loop_.RunPending();
  EXPECT_EQ(4u, results_.size());
  EXPECT_NE(std::string::npos,
            capture.text().find("dropped an answer to unknown id " +
                                std::to_string(a)));
}

TEST_F(DevToolsClientTest, ErrorAnswersReachTheCallbackAsErrors) {
  struct Case {
    json error;
    int code;
    std::string message;
  } cases[] = {
      {{{"code", -32601}, {"message", "'Foo.bar' wasn't found"}},
       -32601,
       "'Foo.bar' wasn't found"},
      {{{"code", -32000}, {"message", "No session with given id"}},
       -32000,
       "No session with given id"},
      // A malformed error is still an error.
      {"bad", -32603, ""},
  };
  for (const Case& test : cases) {
    results_.clear();
    int id = SendRecorded("x", "Foo.bar");
    ASSERT_TRUE(peer_->ReadCommand().is_object());
    peer_->WriteMessage({{"id", id}, {"error", test.error}});
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_FALSE(results_[0].second.ok);
    EXPECT_EQ(test.code, results_[0].second.error_code);
    EXPECT_EQ(test.message, results_[0].second.error_message);
  }

  // Without a callback the failure is logged, with the method's name.
  cef_logging::ScopedLogCapture capture;
  int id = client_->Send("Page.navigate", {{"url", "x"}}, "", nullptr);
  ASSERT_TRUE(peer_->ReadCommand().is_object());
  peer_->WriteMessage(
      {{"id", id}, {"error", {{"code", -32000}, {"message", "Cannot navigate"}}}});
  // The id is taken: a later answer to it is unknown.
  peer_->WriteMessage({{"id", id}, {"result", json::object()}});
  bool logged = loop_.RunUntil([&] {
    return capture.text().find("unknown id " + std::to_string(id)) !=
           std::string::npos;
  });
  EXPECT_TRUE(logged);
  EXPECT_NE(std::string::npos,
            capture.text().find("Page.navigate failed: Cannot navigate"));
}

TEST_F(DevToolsClientTest, EventsReachSubscribersOfTheirMethodAndSession) {
  std::vector<std::string> seen;
  auto record = [&](const std::string& who) {
    return [&seen, who, this](const DevToolsEvent& event) {
      EXPECT_EQ(test_thread_, std::this_thread::get_id());
      seen.push_back(who + ":" + event.method + "@" + event.session_id + "=" +
                     event.params.value("n", std::string("-")));
    };
  };
  client_->Subscribe("Page.loadEventFired", "", record("browser"));
  client_->Subscribe("Page.loadEventFired", "S1", record("s1"));
  client_->Subscribe("Page.loadEventFired", DevToolsClient::kAnySession,
                     record("any"));
  int gone = client_->Subscribe("Inspector.targetCrashed", "S1", record("gone"));
  client_->Subscribe("Target.attachedToTarget", "", record("attach"));

  peer_->WriteMessage({{"method", "Page.loadEventFired"}, {"params", {{"n", "1"}}}});
  peer_->WriteMessage({{"method", "Page.loadEventFired"},
                       {"sessionId", "S1"},
                       {"params", {{"n", "2"}}}});
  peer_->WriteMessage({{"method", "Page.loadEventFired"},
                       {"sessionId", "S2"},
                       {"params", {{"n", "3"}}}});
  // No params at all; and an event nobody listens to.
  peer_->WriteMessage({{"method", "Target.attachedToTarget"}});
  peer_->WriteMessage({{"method", "Network.dataReceived"}, {"params", {{"n", "x"}}}});
  ASSERT_TRUE(loop_.RunUntil([&] { return seen.size() >= 6; }));

  std::vector<std::string> expected = {
      "browser:Page.loadEventFired@=1", "any:Page.loadEventFired@=1",
      "s1:Page.loadEventFired@S1=2",    "any:Page.loadEventFired@S1=2",
      "any:Page.loadEventFired@S2=3",   "attach:Target.attachedToTarget@=-"};
  EXPECT_EQ(expected, seen);

  // An event already queued for a subscriber that then unsubscribes is not
  // delivered to it.
  seen.clear();
  peer_->WriteMessage({{"method", "Inspector.targetCrashed"}, {"sessionId", "S1"}});
  ASSERT_TRUE(loop_.WaitForQueued(1));
  client_->Unsubscribe(gone);
  loop_.RunPending();
  EXPECT_TRUE(seen.empty());

  // Answers and events keep their order of arrival.
  int id = SendRecorded("r", "Page.navigate");
  peer_->ReadCommand();
  peer_->WriteMessage({{"method", "Page.loadEventFired"},
                       {"sessionId", "S1"},
                       {"params", {{"n", "before"}}}});
  peer_->WriteMessage({{"id", id}, {"result", json::object()}});
  ASSERT_TRUE(WaitForResults(1));
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("s1:Page.loadEventFired@S1=before", seen[0]);
}

TEST_F(DevToolsClientTest, GarbageIsDroppedAndTheStreamGoesOn) {
  cef_logging::ScopedLogCapture capture;
  int id = SendRecorded("ok", "Browser.getVersion");
  peer_->ReadCommand();
  // Not JSON, JSON but no object, an object with neither id nor method, an
  // id that is no number, and an answer to an id never used.
  peer_->WriteRaw(std::string("this is {not json", 17) + '\0');
  peer_->WriteRaw(std::string("[1,2,3]") + '\0');
  peer_->WriteRaw(std::string("{\"hello\":1}") + '\0');
  peer_->WriteRaw(std::string("{\"id\":\"seven\"}") + '\0');
  peer_->WriteMessage({{"id", 987654}, {"result", json::object()}});
  peer_->WriteMessage({{"id", id}, {"result", {{"v", 1}}}});
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_TRUE(results_[0].second.ok);
  EXPECT_EQ(1, results_[0].second.result["v"]);
  EXPECT_TRUE(client_->connected());

  std::string log = capture.text();
  EXPECT_NE(std::string::npos, log.find("not a JSON object (17 bytes)"));
  EXPECT_NE(std::string::npos, log.find("not a JSON object (7 bytes)"));
  EXPECT_NE(std::string::npos, log.find("neither id nor method"));
  EXPECT_NE(std::string::npos, log.find("id is no integer"));
  EXPECT_NE(std::string::npos, log.find("unknown id 987654"));
  // The dropped text itself is never logged.
  EXPECT_EQ(std::string::npos, log.find("this is"));
}

TEST_F(DevToolsClientTest, MessagesSplitOrJoinedAcrossReads) {
  int a = SendRecorded("a", "A.a");
  int b = SendRecorded("b", "B.b");
  int c = SendRecorded("c", "C.c");
  for (int i = 0; i < 3; ++i)
    peer_->ReadCommand();

  // One answer in three writes with pauses, so the client sees it in parts.
  std::string text = json({{"id", a}, {"result", {{"part", "split"}}}}).dump();
  text.push_back('\0');
  size_t third = text.size() / 3;
  peer_->WriteRaw(text.substr(0, third));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  peer_->WriteRaw(text.substr(third, third));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  loop_.RunPending();
  EXPECT_TRUE(results_.empty());
  peer_->WriteRaw(text.substr(2 * third));

  // Two answers and the start of a third in one write.
  std::string joined = json({{"id", b}, {"result", {{"part", "b"}}}}).dump();
  joined.push_back('\0');
  joined += json({{"id", c}, {"result", {{"part", "c"}}}}).dump();
  joined.push_back('\0');
  peer_->WriteRaw(joined + "{\"method\":\"X.y\"");
  ASSERT_TRUE(WaitForResults(3));
  EXPECT_EQ("split", ResultOf("a")->result["part"]);
  EXPECT_EQ("b", ResultOf("b")->result["part"]);
  EXPECT_EQ("c", ResultOf("c")->result["part"]);
}

TEST_F(DevToolsClientTest, HugeMessagesBothWays) {
  // Several megabytes, as screenshots and served bodies are. The peer is
  // not reading yet: Send must return at once anyway.
  std::string big_out(6 * 1024 * 1024, 'q');
  for (size_t i = 0; i < big_out.size(); i += 4096)
    big_out[i] = static_cast<char>('a' + (i / 4096) % 26);
  int out_id = SendRecorded("out", "Fetch.fulfillRequest", {{"body", big_out}});
  json received = peer_->ReadCommand();
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(out_id, received["id"]);
  EXPECT_TRUE(received["params"]["body"] == big_out);

  std::string big_in(9 * 1024 * 1024 + 17, 'z');
  for (size_t i = 0; i < big_in.size(); i += 1000)
    big_in[i] = static_cast<char>('A' + (i / 1000) % 26);
  std::thread writer([&] {
    peer_->WriteMessage({{"id", out_id}, {"result", {{"data", big_in}}}});
  });
  ASSERT_TRUE(WaitForResults(1));
  writer.join();
  ASSERT_TRUE(results_[0].second.ok);
  EXPECT_TRUE(results_[0].second.result["data"] == big_in);
}

TEST_F(DevToolsClientTest, EndOfPipeFailsWhatIsPendingAndReportsOnce) {
  SendRecorded("a", "Page.navigate");
  SendRecorded("b", "Runtime.evaluate", {{"expression", "1"}}, "S");
  peer_->ReadCommand();
  peer_->ReadCommand();
  peer_->CloseAnswers();
  ASSERT_TRUE(WaitForResults(2));
  ASSERT_TRUE(loop_.RunUntil([&] { return closed_count_ == 1; }));
  for (const auto& entry : results_) {
    EXPECT_FALSE(entry.second.ok);
    EXPECT_EQ(DevToolsResult::kConnectionLost, entry.second.error_code);
  }
  EXPECT_FALSE(client_->connected());

  // Later commands fail at once.
  SendRecorded("late", "Page.reload");
  ASSERT_TRUE(WaitForResults(3));
  EXPECT_EQ(DevToolsResult::kConnectionLost, ResultOf("late")->error_code);
  loop_.RunPending();
  EXPECT_EQ(1, closed_count_);
}

TEST_F(DevToolsClientTest, PeerThatStopsReadingIsALostConnection) {
  // Writing into a pipe nobody reads raises SIGPIPE; the client must take
  // it as a lost peer and the process must live on.
  peer_->CloseCommands();
  SendRecorded("a", "Page.navigate");
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(DevToolsResult::kConnectionLost, results_[0].second.error_code);
  ASSERT_TRUE(loop_.RunUntil([&] { return closed_count_ == 1; }));
}

TEST_F(DevToolsClientTest, NothingRunsAfterClose) {
  bool event_ran = false;
  client_->Subscribe("Page.loadEventFired", "",
                     [&](const DevToolsEvent&) { event_ran = true; });
  int id = SendRecorded("a", "Page.navigate");
  SendRecorded("never", "Page.reload");
  peer_->ReadCommand();
  peer_->ReadCommand();
  peer_->WriteMessage({{"id", id}, {"result", json::object()}});
  peer_->WriteMessage({{"method", "Page.loadEventFired"}});
  ASSERT_TRUE(loop_.WaitForQueued(2));

  client_->Close();
  client_->Close();
  loop_.RunPending();
  EXPECT_TRUE(results_.empty());
  EXPECT_FALSE(event_ran);
  EXPECT_EQ(0, closed_count_);
  EXPECT_FALSE(client_->connected());

  SendRecorded("after", "Page.reload");
  loop_.RunPending();
  EXPECT_TRUE(results_.empty());
}

TEST(DevToolsRedactTest, SecretsNeverReachTheLog) {
  struct Case {
    const char* name;
    const char* message;
    std::vector<std::string> hidden;  // must not appear
    std::vector<std::string> kept;    // must still appear
  } cases[] = {
      {"auth answer",
       R"({"id":7,"method":"Fetch.continueWithAuth","params":{
           "requestId":"interception-job-1.0","authChallengeResponse":{
           "response":"ProvideCredentials","username":"signage-admin",
           "password":"hunter2"}}})",
       {"signage-admin", "hunter2"},
       {"interception-job-1.0", "ProvideCredentials"}},
      {"header object",
       R"({"method":"Network.setExtraHTTPHeaders","params":{"headers":{
           "Authorization":"Basic c2VjcmV0","Proxy-Authorization":"Basic cHJveHk=",
           "Cookie":"sid=abc123","X-Player":"lobby-3"}}})",
       {"c2VjcmV0", "cHJveHk=", "abc123"},
       {"lobby-3", "X-Player"}},
      {"header array",
       R"({"method":"Fetch.continueRequest","params":{"headers":[
           {"name":"authorization","value":"Bearer tok-9"},
           {"name":"Accept","value":"text/html"}],
           "postData":"dXNlcj1hJnBhc3M9Yg=="}})",
       {"tok-9", "dXNlcj1hJnBhc3M9Yg=="},
       {"text/html"}},
      {"url credentials",
       R"({"method":"Page.navigate","params":{
           "url":"http://kiosk:s3cret@10.1.1.1:8080/a@b?x=1"}})",
       {"kiosk", "s3cret"},
       {"http://***@10.1.1.1:8080/a@b?x=1"}},
      {"typed keys",
       R"({"method":"Input.dispatchKeyEvent","params":{"type":"keyDown",
           "text":"p","key":"p","code":"KeyP"}})",
       {"\"p\"", "KeyP"},
       {"keyDown"}},
      {"inserted text",
       R"({"method":"Input.insertText","params":{"text":"pa55word"}})",
       {"pa55word"},
       {"Input.insertText"}},
      {"cookie value",
       R"({"method":"Network.setCookie","params":{"name":"session",
           "value":"v4lue","domain":"a.b"}})",
       {"v4lue"},
       {"a.b"}},
      {"user fields anywhere",
       R"({"id":3,"result":{"items":[{"user":"bob","pwd":"x1y2"}]}})",
       {"bob", "x1y2"},
       {"items"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    json message = json::parse(test.message, nullptr, false);
    ASSERT_TRUE(message.is_object());
    std::string line = DescribeForLog(message);
    for (const std::string& secret : test.hidden)
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
    for (const std::string& keep : test.kept)
      EXPECT_NE(std::string::npos, line.find(keep)) << line;
    EXPECT_NE(std::string::npos, line.find("***")) << line;
  }

  // Long strings are cut short, with their size.
  std::string line = DescribeForLog(
      {{"method", "Page.screencastFrame"},
       {"params", {{"data", std::string(3 * 1024 * 1024, 'A')}}}});
  EXPECT_LT(line.size(), 400u);
  EXPECT_NE(std::string::npos, line.find("[3145728 bytes]"));
}

TEST_F(DevToolsClientTest, DebugTrafficLogIsRedacted) {
  int previous = cef_logging::SetMinLogLevel(-1);
  {
    cef_logging::ScopedLogCapture capture;
    int id = client_->Send(
        "Fetch.continueWithAuth",
        {{"requestId", "r1"},
         {"authChallengeResponse",
          {{"response", "ProvideCredentials"},
           {"username", "admin"},
           {"password", "correct horse"}}}},
        "S", nullptr);
    peer_->ReadCommand();
    peer_->WriteMessage(
        {{"id", id},
         {"sessionId", "S"},
         {"result", {{"headers", {{"Set-Cookie", "sid=42secret"}}}}}});
    ASSERT_TRUE(loop_.RunUntil([&] {
      return capture.text().find("<- ") != std::string::npos;
    }));
    std::string log = capture.text();
    EXPECT_NE(std::string::npos, log.find("devtools: -> "));
    EXPECT_NE(std::string::npos, log.find("Fetch.continueWithAuth"));
    EXPECT_EQ(std::string::npos, log.find("correct horse"));
    EXPECT_EQ(std::string::npos, log.find("admin"));
    EXPECT_EQ(std::string::npos, log.find("42secret"));
  }
  cef_logging::SetMinLogLevel(previous);
}

}  // namespace
}  // namespace cef_internal
