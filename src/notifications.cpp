/*
 * Shows desktop notifications. The command decodes title and body, show_notification builds the
 * notification and posts it to the main thread, and the backend's later answer completes the
 * page's call through answer_later.
 */
#include "notifications.hpp"

namespace notifications {

void show_notification(shell::App& app, const std::string& title, const std::string& body,
                       std::function<void(shell::Status)> done) {
  // When the identity has an empty product name, "QELT" is used as the application name.
  const std::string& product = app.context().identity.product_name;
  shell::Notification notification{
      .app_name = product.empty() ? "QELT" : product,
      .title = title,
      .body = body,
      .icon = std::nullopt,
  };
  // The notification and callback are moved into the posted task, so the caller's strings may go
  // away once this returns. `app` is captured by reference and must outlive the task.
  app.post([&app, notification = std::move(notification), done = std::move(done)]() mutable {
    app.backend().notify(notification, std::move(done));
  });
}

shell::CommandTable command_table() {
  return {
      {"show_notification",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto title = shell::decode_arg<std::string>(call, "title");
         if (!title) return shell::fail(title.error());
         auto body = shell::decode_arg<std::string>(call, "body");
         if (!body) return shell::fail(body.error());
         // Answered when the notification server has: the worker is free meanwhile.
         show_notification(app, *title, *body, [reply = shell::answer_later(call)](const shell::Status& shown) {
           if (!shown) return reply(shell::fail(shown.error()));
           reply(nullptr);
         });
         return nullptr;
       }},
  };
}

}  // namespace notifications
