#include "notifications.hpp"

namespace notifications {

shell::Status show_notification(shell::App& app, const std::string& title, const std::string& body) {
  const std::string& product = app.context().identity.product_name;
  shell::Notification notification{
      .app_name = product.empty() ? "QELT" : product,
      .title = title,
      .body = body,
      .icon = std::nullopt,
  };
  return app.on_main([&] { return app.backend().notify(notification); }).get();
}

shell::CommandTable command_table() {
  return {
      {"show_notification",
       [](shell::App& app, const shell::Invocation& call) -> shell::Result<shell::Json> {
         auto title = shell::decode_arg<std::string>(call, "title");
         if (!title) return shell::fail(title.error());
         auto body = shell::decode_arg<std::string>(call, "body");
         if (!body) return shell::fail(body.error());
         if (auto shown = show_notification(app, *title, *body); !shown) return shell::fail(shown.error());
         return nullptr;
       }},
  };
}

}  // namespace notifications
