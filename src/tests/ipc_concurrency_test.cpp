// Many page requests at once: each runs on a worker, hands its platform work to the main thread and
// answers exactly once. Run under the thread sanitizer too (see scripts/test).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "test_support.hpp"

namespace shell {
namespace {

struct Counter {
  int on_main = 0;  // touched on the main thread only
};

TEST(Concurrency, IpcFromManyThreadsHandsOffToTheMainThreadAndAnswersEach) {
  constexpr int kThreads = 6, kPerThread = 40;
  auto backend = make_mock_backend();
  MockBackend* mock = backend.get();
  std::atomic<int> off_main{0};
  Context context;
  context.windows = {{.label = "main", .url = "index.html"}};
  context.capabilities = {{"main", {"main"}, {"host:bump"}}};
  auto app = Builder(std::move(backend))
                 .manage(std::make_shared<Counter>())
                 .invoke_handler({{"bump",
                                   [&](App& a, const Invocation& call) -> Result<Json> {
                                     auto n = decode_arg<uint32_t>(call, "n");
                                     if (!n) return fail(n.error());
                                     if (mock->is_main_thread()) ++off_main;  // commands run on workers
                                     int total = a.on_main([&] {
                                                    if (!mock->is_main_thread()) ++off_main;
                                                    return ++a.state<Counter>().on_main;
                                                  }).get();
                                     a.emit("bumped", {{"n", *n}});
                                     return Json{{"n", *n}, {"total", total}};
                                   }}})
                 .build(context);
  MockRunner runner(*app);
  ASSERT_TRUE(runner.ready()) << runner.ready_error();

  std::vector<std::thread> senders;
  senders.reserve(kThreads);
  std::vector<std::vector<HttpResponse>> answers(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        int n = t * kPerThread + i;
        answers[t].push_back(testing::send(
            *app, *mock, testing::ipc(*app, "main", "bump", "{\"n\":" + std::to_string(n) + "}")));
      }
    });
  }
  for (auto& s : senders) s.join();

  std::set<int> totals;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(answers[t].size(), size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i) {
      const auto& r = answers[t][i];
      ASSERT_EQ(r.status, 200) << r.body;
      auto body = Json::parse(r.body);
      EXPECT_EQ(body["n"], t * kPerThread + i);
      totals.insert(body["total"].get<int>());
    }
  }
  EXPECT_EQ(off_main, 0);
  // Every hand-off ran once, one after the other: the totals are 1..N with none repeated.
  EXPECT_EQ(totals.size(), size_t{kThreads * kPerThread});
  EXPECT_EQ(*totals.rbegin(), kThreads * kPerThread);
}

}  // namespace
}  // namespace shell
