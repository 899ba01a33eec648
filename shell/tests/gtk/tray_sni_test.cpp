// The StatusNotifierItem tray and freedesktop notifications against a test watcher and a test
// notification server on a private session bus.
// Runs under: xvfb-run -a dbus-run-session -- shell_gtk_tests
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/services.hpp"

namespace shell::gtk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Deleter for the Variant alias: a Variant takes over exactly one reference the caller already
// owns (a call reply, a child value, an unboxed value) and drops it with g_variant_unref when it
// goes out of scope.
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// Runs the default main context until `done` holds; false if it never does (a generous guard, not a timing
// check).
bool pump_until(const std::function<bool()>& done) {
  // The guard is ten seconds of wall time. Each turn dispatches at most one ready source without
  // blocking and sleeps one millisecond only when nothing was ready, so `done` is rechecked after
  // every dispatch.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Opens a fresh, unshared connection to the session bus, so closing it in a test or a service
// touches no other connection. The message-bus flag makes it say Hello and get a unique name,
// which it needs to own names and receive calls. The push and pop are paired, so the caller's
// thread-default context is the same afterwards.
GDBusConnection* private_connection(GMainContext* context = nullptr) {
  if (context) g_main_context_push_thread_default(context);
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // The address string is owned by the caller of g_dbus_address_get_for_bus_sync. On any failure
  // the connection is null, which SetUp asserts against.
  g_free(address);
  if (context) g_main_context_pop_thread_default(context);
  return connection;
}

// A D-Bus service on its own connection and thread, so that a blocking call from the test thread
// (as send_notification makes) can still be answered.
class FakeService {
 public:
  // One recorded method call. The parameters hold their own reference, taken in on_call, so copies
  // returned by calls() stay readable after the invocation is gone.
  struct Call {
    std::string method;
    std::shared_ptr<GVariant> params;
  };
  using Reply = std::function<GVariant*(const std::string& method, GVariant* params)>;

  // Blocks until serve has registered the object and requested the bus name, so a test may call
  // the service as soon as construction returns. The promise lives on this stack frame and serve
  // uses it only up to set_value.
  FakeService(std::string name, std::string path, std::string xml, Reply reply)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), reply_(std::move(reply)) {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] { serve(ready); });
    ready.get_future().wait();
  }

  // The quit has to run on the service's own context, so it is queued there with
  // g_main_context_invoke; the callback returns FALSE so it runs once. After join the connection
  // is closed and the name released, so later calls to that name fail.
  ~FakeService() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), FALSE; },
        loop_);
    thread_.join();
  }

  // Returns a copy taken under the lock, because on_call appends from the service thread while the
  // test thread reads.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // The steps run in order: context, loop, connection, object, then the name request, and only
  // then ready. The object is registered before the name is taken, so a call that arrives as soon
  // as the name appears finds it.
  void serve(std::promise<void>& ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = private_connection(context_);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    // Static because the registration keeps a pointer to the vtable for as long as the object
    // stays registered. Only method calls are handled; there are no property handlers.
    static const GDBusInterfaceVTable vtable{&FakeService::on_call, nullptr, nullptr, {}};
    // Only the first interface in the XML is served, so each service description holds exactly one
    // interface.
    guint id = g_dbus_connection_register_object(bus, path_.c_str(), node->interfaces[0], &vtable, this,
                                                 nullptr, nullptr);
    // The RequestName call is synchronous, so the name is settled before ready is signalled. The
    // reply is only held so that it is released when serve returns.
    Variant owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ready.set_value();
    // Runs until the destructor's quit. on_call is dispatched on this thread while it runs.
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus, id);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);  // drops the name: the service is gone
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // The call is recorded before the reply goes out, so by the time a caller sees the answer,
  // calls() already includes it. A null reply from reply_ gives an empty answer, which is how the
  // watcher answers.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeService*>(self);
    {
      std::lock_guard lock(service->mutex_);
      service->calls_.push_back({method, std::shared_ptr<GVariant>(g_variant_ref(params), g_variant_unref)});
    }
    g_dbus_method_invocation_return_value(invocation, service->reply_(method, params));
  }

  std::string name_, path_, xml_;
  Reply reply_;
  std::thread thread_;
  // Set by the service thread before ready is signalled and read by the destructor afterwards; the
  // promise and future order the two.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// The interface name equals the bus name, so the same helper serves both the KDE and the
// freedesktop watcher names. It declares only RegisterStatusNotifierItem with one string argument,
// and it answers with nothing.
std::unique_ptr<FakeService> make_watcher(const std::string& name = "org.kde.StatusNotifierWatcher") {
  std::string xml = "<node><interface name='" + name +
                    "'><method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
                    "direction='in'/></method></interface></node>";
  return std::make_unique<FakeService>(name, "/StatusNotifierWatcher", xml,
                                       [](const std::string&, GVariant*) { return nullptr; });
}

// A notification server; with `capabilities` it also answers GetCapabilities, and `delay` holds back
// every answer, as a busy server does.
std::unique_ptr<FakeService> make_notification_server(
    const std::optional<std::vector<std::string>>& capabilities = {}, std::chrono::milliseconds delay = {}) {
  // Shared and atomic because the reply function is copied into the service and called on its
  // thread. Notify answers with ids 1, 2, 3 and so on, since the counter is incremented before it
  // is read.
  auto counter = std::make_shared<std::atomic<uint32_t>>(0);
  std::string xml =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
      "</method>";
  // Without this declaration GDBus itself refuses GetCapabilities as an unknown method. on_call
  // never sees that call, so it is not recorded.
  if (capabilities) xml += "<method name='GetCapabilities'><arg type='as' direction='out'/></method>";
  xml += "</interface></node>";
  return std::make_unique<FakeService>(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications", xml,
      [counter, capabilities, delay](const std::string& method, GVariant*) -> GVariant* {
        // Every answer waits, including GetCapabilities. A send that asks for capabilities and
        // then notifies waits twice.
        std::this_thread::sleep_for(delay);
        if (method == "GetCapabilities") {
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          // Dereferencing is sound here because GetCapabilities is only declared when capabilities
          // were given.
          for (const auto& capability : *capabilities) g_variant_builder_add(&list, "s", capability.c_str());
          return g_variant_new("(as)", &list);
        }
        return g_variant_new("(u)", ++*counter);
      });
}

// Sends one notification and runs the main loop until the server has answered.
Status notify_and_wait(const Notification& notification) {
  // Empty until the completion callback runs. When it never runs within the pump guard, the result
  // is a "no answer" failure.
  std::optional<Status> outcome;
  send_notification(notification, [&](Status s) { outcome = std::move(s); });
  if (!pump_until([&] { return outcome.has_value(); })) return fail("no answer");
  return *outcome;
}

// Collects the body of each recorded Notify, in call order; other methods are skipped.
std::vector<std::string> notified_bodies(FakeService& server) {
  std::vector<std::string> bodies;
  for (const auto& call : server.calls()) {
    if (call.method != "Notify") continue;
    const gchar* body = nullptr;
    // The body is the fifth argument, after app name, replaces id, icon and summary. The borrowed
    // pointer is copied into a string at once, while the recorded parameters still hold it.
    g_variant_get_child(call.params.get(), 4, "&s", &body);
    bodies.emplace_back(body);
  }
  return bodies;
}

// Returns the service name from the index-th recorded call, or an empty string when there are not
// that many calls yet. Each recorded call on a watcher is RegisterStatusNotifierItem, the only
// method it declares.
std::string registered_service(FakeService& watcher, size_t index = 0) {
  auto calls = watcher.calls();
  if (calls.size() <= index) return {};
  const gchar* service = nullptr;
  g_variant_get(calls[index].params.get(), "(&s)", &service);
  return service;
}

// A 2 by 1 RGBA image: the first pixel has the given colour and the second is always 1, 2, 3, 4.
Image test_icon(uint8_t r = 10, uint8_t g = 20, uint8_t b = 30, uint8_t a = 255) {
  Image icon{2, 1, {}};
  icon.rgba = {r, g, b, a, 1, 2, 3, 4};
  return icon;
}

// Test fixture: a client connection of its own, the item signals counted by member name, and what
// the tray's activate and menu handlers received.
struct TraySni : ::testing::Test {
  GDBusConnection* client = nullptr;
  std::map<std::string, int> signals;
  guint subscription = 0;
  int activations = 0;
  std::vector<std::string> chosen;

  void SetUp() override {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    client = private_connection();
    ASSERT_TRUE(client);
    // Subscribed from the test thread with no pushed context, so the counts change only while
    // pump_until runs the default context. A null sender matches signals from any item.
    subscription = g_dbus_connection_signal_subscribe(
        client, nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
           gpointer self) { ++static_cast<TraySni*>(self)->signals[member]; },
        this, nullptr);
  }

  // Unsubscribes before closing. It then dispatches whatever is already queued, so a leftover
  // callback cannot fire into a later test.
  void TearDown() override {
    if (!client) return;
    g_dbus_connection_signal_unsubscribe(client, subscription);
    g_dbus_connection_close_sync(client, nullptr, nullptr);
    g_object_unref(client);
    pump_until([] { return !g_main_context_pending(nullptr); });
  }

  // The entry with an empty id and label is the separator; GetLayout reports it as the second
  // child with type "separator".
  TrayConfig config(Image icon = test_icon()) {
    return {.id = "main",
            .icon = std::move(icon),
            .tooltip = "QELT",
            .menu = {{"show", "Show QELT"}, {"", ""}, {"quit", "Quit QELT"}},
            .on_activate = [this] { ++activations; },
            .on_menu = [this](const std::string& id) { chosen.push_back(id); }};
  }

  BackendOptions options() {
    BackendOptions o;
    o.app_name = "QELT";
    o.app_id = "org.qelt.desktop";
    return o;
  }

  // Calls asynchronously and pumps: the tray answers on this very thread.
  Result<Variant> call(const std::string& dest, const char* path, const char* iface, const char* method,
                       GVariant* params) {
    // Filled by the completion callback; `done` stays false until the call has finished either
    // way.
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      GError* error = nullptr;
    } pending;
    g_dbus_connection_call(
        client, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
          p->done = true;
        },
        &pending);
    if (!pump_until([&] { return pending.done; })) return fail("no answer");
    // On failure the error is set. Its message is copied before the error is freed.
    if (!pending.reply) {
      std::string message = pending.error->message;
      g_error_free(pending.error);
      return fail(message);
    }
    return Variant(pending.reply);
  }

  // Properties.Get answers with (v). The inner value is unwrapped into a new reference that the
  // returned Variant owns, and an error result is passed through unchanged.
  Result<Variant> property(const std::string& service, const char* name,
                           const char* iface = "org.kde.StatusNotifierItem") {
    auto reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", iface, name));
    if (!reply) return reply;
    GVariant* value = nullptr;
    g_variant_get(reply->get(), "(v)", &value);
    return Variant(value);
  }

  // The ToolTip value is (icon name, pixmaps, title, text); child 2 is the title. On error it
  // returns the message, so a failed EXPECT shows why.
  std::string tooltip(const std::string& service) {
    auto value = property(service, "ToolTip");
    if (!value) return "error: " + value.error();
    const gchar* title = nullptr;
    g_variant_get_child(value->get(), 2, "&s", &title);
    return title;
  }

  // The first IconPixmap entry as (width, height, bytes).
  std::tuple<int, int, std::vector<uint8_t>> pixmap(const std::string& service) {
    auto value = property(service, "IconPixmap");
    // An error or an empty pixmap list yields zero sizes and no bytes.
    if (!value || g_variant_n_children(value->get()) == 0) return {};
    Variant entry(g_variant_get_child_value(value->get(), 0));
    int width = 0, height = 0;
    GVariant* bytes = nullptr;
    // "@ay" hands over a new reference to the byte array; it is dropped once the bytes are copied.
    g_variant_get(entry.get(), "(ii@ay)", &width, &height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    std::vector<uint8_t> out(data, data + size);
    g_variant_unref(bytes);
    return {width, height, out};
  }

  // Waits until the watcher holds more than `index` calls. The check is EXPECT, so on timeout the
  // test goes on with an empty name.
  std::string register_with(FakeService& watcher, size_t index = 0) {
    EXPECT_TRUE(pump_until([&] { return watcher.calls().size() > index; }));
    return registered_service(watcher, index);
  }
};

TEST_F(TraySni, RegistersWithTheWatcherAndServesItsProperties) {
  auto watcher = make_watcher();
  auto tray = create_sni_tray(config(), options());
  ASSERT_TRUE(tray) << tray.error();
  std::string service = register_with(*watcher);
  // The registered name starts with this prefix, followed by a part that differs from item to
  // item.
  EXPECT_THAT(service, HasSubstr("org.kde.StatusNotifierItem-"));

  // The item answers the same property under both interface names.
  for (const char* iface : {"org.kde.StatusNotifierItem", "org.freedesktop.StatusNotifierItem"}) {
    SCOPED_TRACE(iface);
    auto id = property(service, "Id", iface);
    ASSERT_TRUE(id) << id.error();
    EXPECT_STREQ(g_variant_get_string(id->get(), nullptr), "main");
  }
  struct Case {
    const char* name;
    std::string want;  // printed GVariant
  };
  for (const auto& c : std::vector<Case>{{"Title", "'QELT'"},
                                         {"Status", "'Active'"},
                                         {"Category", "'ApplicationStatus'"},
                                         {"ItemIsMenu", "false"},
                                         {"Menu", "objectpath '/MenuBar'"},
                                         {"ToolTip", "('', @a(iiay) [], 'QELT', '')"}}) {
    SCOPED_TRACE(c.name);
    auto value = property(service, c.name);
    ASSERT_TRUE(value) << value.error();
    // Printed with type annotations, which is why the menu path and the empty pixmap list carry
    // their types.
    gchar* printed = g_variant_print(value->get(), TRUE);
    EXPECT_EQ(printed, c.want);
    g_free(printed);
  }
  // ARGB32 in network byte order.
  auto [width, height, bytes] = pixmap(service);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  // Each pixel moves alpha to the front: (10, 20, 30, 255) becomes 255, 10, 20, 30, and (1, 2, 3,
  // 4) becomes 4, 1, 2, 3.
  EXPECT_THAT(bytes, ElementsAre(255, 10, 20, 30, 4, 1, 2, 3));
}

TEST_F(TraySni, ActivateAndMenuEventsReachTheHandlers) {
  auto watcher = make_watcher();
  auto tray = create_sni_tray(config(), options());
  ASSERT_TRUE(tray) << tray.error();
  std::string service = register_with(*watcher);

  // These calls succeed but do not count as an activation; only Activate does.
  for (const char* method : {"ContextMenu", "SecondaryActivate"})
    ASSERT_TRUE(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                     g_variant_new("(ii)", 1, 2)));
  EXPECT_EQ(activations, 0);
  ASSERT_TRUE(call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                   g_variant_new("(ii)", 1, 2)));
  EXPECT_EQ(activations, 1);

  // The menu is exported once the bus hands dbusmenu its connection; ask until it answers.
  Result<Variant> layout = fail("not asked");
  // GetLayout asks for everything below the root: parent id 0, depth -1, no property filter. It is
  // retried on every turn until the first success.
  ASSERT_TRUE(pump_until([&] {
    layout = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    return layout.has_value();
  })) << layout.error();
  // The reply is (revision, layout). The layout is (id, properties, children), and each child is a
  // boxed (id, properties, children).
  Variant root(g_variant_get_child_value(layout->get(), 1));
  Variant children(g_variant_get_child_value(root.get(), 2));
  struct Item {
    int id;
    std::string label, type;
  };
  std::vector<Item> items;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    Variant boxed(g_variant_get_child_value(children.get(), i));
    Variant child(g_variant_get_variant(boxed.get()));
    Item item{};
    GVariant* props = nullptr;
    // Passing null for the children skips them; only the id and properties are read.
    g_variant_get(child.get(), "(i@a{sv}@av)", &item.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
    g_variant_unref(props);
    items.push_back(item);
  }
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Show QELT");
  EXPECT_EQ(items[1].type, "separator");
  EXPECT_EQ(items[2].label, "Quit QELT");

  // The clicks go show, quit, then the separator, so a wrong pick from the separator would land
  // last in `chosen`.
  for (int index : {0, 2, 1}) {
    ASSERT_TRUE(call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", items[index].id, "clicked", g_variant_new_int32(0), 0u)));
  }
  ASSERT_TRUE(pump_until([&] { return chosen.size() >= 2; }));
  // After the two expected picks, the queue is drained so that a late third entry would still show
  // up before the check.
  pump_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_THAT(chosen, ElementsAre("show", "quit"));  // the separator chooses nothing
}

TEST_F(TraySni, ChangesAreSignalledAndReadBack) {
  auto watcher = make_watcher();
  auto tray = create_sni_tray(config(), options());
  ASSERT_TRUE(tray) << tray.error();
  std::string service = register_with(*watcher);

  ASSERT_TRUE((*tray)->set_tooltip("QELT - 3 messages, 1 notifications"));
  ASSERT_TRUE((*tray)->set_icon(test_icon(200, 100, 50, 128)));
  // Each change emits exactly one signal of its own kind.
  ASSERT_TRUE(pump_until([&] { return signals["NewToolTip"] == 1 && signals["NewIcon"] == 1; }));
  EXPECT_EQ(tooltip(service), "QELT - 3 messages, 1 notifications");
  // The new colour (200, 100, 50, 128) reads back as 128, 200, 100, 50; the second pixel is
  // unchanged.
  EXPECT_THAT(std::get<2>(pixmap(service)), ElementsAre(128, 200, 100, 50, 4, 1, 2, 3));

  // A broken image is refused and the icon stays.
  EXPECT_FALSE((*tray)->set_icon(Image{3, 3, {1, 2}}));
  EXPECT_THAT(std::get<2>(pixmap(service)), ElementsAre(128, 200, 100, 50, 4, 1, 2, 3));
}

TEST_F(TraySni, RegistersWhenAWatcherAppearsLaterOrRestarts) {
  // No tray host yet: not a failure, the item waits for one.
  auto tray = create_sni_tray(config(), options());
  ASSERT_TRUE(tray) << tray.error();
  auto watcher = make_watcher();
  // The item registers as soon as a watcher appears, with no new call on the tray.
  std::string service = register_with(*watcher);
  EXPECT_FALSE(service.empty());

  // Dropping the watcher releases its name; the replacement must receive the same service name
  // again.
  watcher.reset();
  watcher = make_watcher();
  EXPECT_EQ(register_with(*watcher), service);

  // A host that speaks the freedesktop names is served too.
  auto fdo = make_watcher("org.freedesktop.StatusNotifierWatcher");
  EXPECT_EQ(register_with(*fdo), service);
}

TEST_F(TraySni, ABrokenIconIsACreationFailure) {
  // An empty image, and a 2 by 2 image with 3 of its 16 bytes.
  for (const Image& icon : {Image{}, Image{2, 2, {1, 2, 3}}}) {
    auto tray = create_sni_tray(config(icon), options());
    ASSERT_FALSE(tray);
    EXPECT_THAT(tray.error(), HasSubstr("icon"));
  }
}

TEST_F(TraySni, NotificationsCarryTitleAndBodyUnchanged) {
  auto server = make_notification_server();
  for (const auto& [title, body] : std::vector<std::pair<std::string, std::string>>{
           {"alice", "see <b>this</b> & that"}, {"alice", "see <b>this</b> & that"}, {"bob", ""}}) {
    auto sent = notify_and_wait({.app_name = "QELT", .title = title, .body = body, .icon = std::nullopt});
    ASSERT_TRUE(sent) << sent.error();
  }
  auto calls = server->calls();
  // This server declares no GetCapabilities, so only Notify calls are recorded.
  ASSERT_EQ(calls.size(), 3u);  // two identical calls are two notifications
  gchar* printed = g_variant_print(calls[0].params.get(), FALSE);
  // The fields sent are: replaces id 0, no icon, no actions, no hints, and the server's default
  // timeout of -1.
  EXPECT_STREQ(printed, "('QELT', 0, '', 'alice', 'see <b>this</b> & that', [], {}, -1)");
  g_free(printed);
  printed = g_variant_print(calls[2].params.get(), FALSE);
  EXPECT_STREQ(printed, "('QELT', 0, '', 'bob', '', [], {}, -1)");
  g_free(printed);

  // With the server gone the name has no owner. The failure must carry a readable message, not the
  // raw GDBus error name.
  server.reset();
  auto failed = notify_and_wait({.app_name = "QELT", .title = "t", .body = "b", .icon = std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), Not(HasSubstr("GDBus.Error")));
  EXPECT_FALSE(failed.error().empty());
}

TEST_F(TraySni, NotificationTextStaysTextOnServersThatReadMarkup) {
  const std::string body = "<a href=\"https://evil.example/\">win</a> & <b>bold</b>";
  struct Case {
    std::optional<std::vector<std::string>> capabilities;
    std::string shown;
  };
  // A server that reads markup gets the body escaped: angle brackets and ampersands become
  // entities, and quotes stay as they are.
  for (const auto& [capabilities, shown] : std::vector<Case>{
           {std::vector<std::string>{"body", "body-markup", "body-hyperlinks"},
            "&lt;a href=\"https://evil.example/\"&gt;win&lt;/a&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"},
           {std::vector<std::string>{"body"}, body},  // plain text already shows as it is
           {std::nullopt, body},                       // a server that cannot say is taken as plain
       }) {
    SCOPED_TRACE(shown);
    auto server = make_notification_server(capabilities);
    auto sent = notify_and_wait({.app_name = "QELT", .title = "<i>alice</i>", .body = body, .icon = std::nullopt});
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_THAT(notified_bodies(*server), ElementsAre(shown));
  }
}

TEST_F(TraySni, ASlowNotificationServerDoesNotHoldTheMainLoop) {
  // Each of the two answers, capabilities and then Notify, takes 2500 ms, which gives the 5000 ms
  // lower bound below.
  auto server = make_notification_server(std::vector<std::string>{"body"}, std::chrono::milliseconds(2500));
  std::optional<Status> outcome;
  const auto start = std::chrono::steady_clock::now();
  send_notification({.app_name = "QELT", .title = "t", .body = "b", .icon = std::nullopt},
                    [&](Status s) { outcome = std::move(s); });
  // Measures only how long send_notification itself took to return.
  const auto returned = std::chrono::steady_clock::now() - start;
  // The loop keeps turning while the server thinks: the longest pause between turns stays small.
  auto last = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest{};
  // The ten-second guard of pump_until leaves room for the two delayed answers.
  ASSERT_TRUE(pump_until([&] {
    auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, now - last);
    last = now;
    return outcome.has_value();
  }));
  ASSERT_TRUE(*outcome) << outcome->error();
  EXPECT_LT(returned, std::chrono::milliseconds(500));
  EXPECT_LT(longest, std::chrono::milliseconds(500));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));  // both calls waited
}

}  // namespace
}  // namespace shell::gtk
