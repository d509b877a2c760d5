// Questions asked from the ask box: read on a worker, only the newest
// answer counting, and answered even when reading crashes or no thread
// starts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "app/actions.h"
#include "app/jobs.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

TEST(Ask, QuestionsAreReadOnAWorkerAndOnlyTheNewestAnswerCounts) {
  Fixture fx;
  tall_display();
  AppState state;
  state.ask_text = "   ";
  app_ask(state, fx.ctx);
  EXPECT_TRUE(fx.workers.empty()) << "a blank question is not asked";
  EXPECT_EQ(state.ask_counter, 0u);

  state.ask_text = "  first question ";
  app_ask(state, fx.ctx);
  state.ask_text = "second question";
  app_ask(state, fx.ctx);
  ASSERT_EQ(fx.workers.size(), 2u);
  EXPECT_FALSE(state.reading || state.no_reading) << "nothing is read on the interface's thread";

  // The newer question's answer lands first, the older one's after it.
  ASSERT_TRUE(state.result_sender.send(AskDone{2, NoReading{"none", {}}}));
  ASSERT_TRUE(state.result_sender.send(AskDone{1, integral_reading()}));
  fx.frame(state);
  ASSERT_TRUE(state.no_reading.has_value());
  EXPECT_EQ(state.no_reading->message, "none");
  EXPECT_FALSE(state.reading.has_value());
  EXPECT_EQ(state.page(), nullptr) << "the older reading opened nothing";

  // A reading replaces the card and opens its page.
  ASSERT_TRUE(state.result_sender.send(AskDone{2, integral_reading()}));
  fx.frame(state);
  EXPECT_FALSE(state.no_reading.has_value());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, "definite_integral");
}

TEST(Ask, TheWorkerAnswersEvenWhenReadingCrashesOrNoThreadStarts) {
  auto [sender, receiver] = JobChannel::open();
  int repaints = 0;
  AskJob job{sender, "q", std::make_shared<const UiHandle>([&] { ++repaints; }), 4};
  ask_job(job, [](const std::string&) -> AskResult { throw std::runtime_error("boom"); });
  auto message = receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  auto& answer = std::get<AskDone>(*message);
  EXPECT_EQ(answer.ask_id, 4u);
  EXPECT_TRUE(std::holds_alternative<NoReading>(answer.result));
  EXPECT_EQ(repaints, 1);

  Fixture fx;
  fx.ctx.start_worker = [](std::function<void()>) { return false; };
  AppState state;
  state.ask_text = "q";
  app_ask(state, fx.ctx);
  ASSERT_TRUE(state.no_reading.has_value()) << "answered at once";
  EXPECT_EQ(state.no_reading->message, kNoReadingMessage);
}

}  // namespace
}  // namespace ko::desktop
