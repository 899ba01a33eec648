// Tray icon as a freedesktop StatusNotifierItem with its menu exported through dbusmenu.
// Spoken directly over GDBus: appindicator libraries cannot deliver a left click or a tooltip.
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/services.hpp"

namespace shell::gtk {

namespace {

// Publishes one tray icon on the session bus. The item object answers property reads and clicks, a
// dbusmenu server exports the menu, and each StatusNotifierWatcher that appears is told the bus
// name to find the item under. start must run once after construction and works in order: check
// the icon, build the menu, get the bus, register the item under both interface names, export the
// menu, own a name, then watch for watchers. set_icon and set_tooltip only store a value and
// signal hosts, which read it back through property; the destructor undoes each step that
// happened.
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* menu_id_key = "shell-menu-id";
// Older hosts only know the KDE names; newer ones may speak the freedesktop names. Serve both.
constexpr const char* item_interfaces[] = {"org.kde.StatusNotifierItem",
                                           "org.freedesktop.StatusNotifierItem"};
constexpr const char* watcher_names[] = {"org.kde.StatusNotifierWatcher",
                                         "org.freedesktop.StatusNotifierWatcher"};

constexpr const char* item_xml = R"(<node><interface name='@'>
  <property name='Category' type='s' access='read'/>
  <property name='Id' type='s' access='read'/>
  <property name='Title' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='WindowId' type='i' access='read'/>
  <property name='IconThemePath' type='s' access='read'/>
  <property name='Menu' type='o' access='read'/>
  <property name='ItemIsMenu' type='b' access='read'/>
  <property name='IconName' type='s' access='read'/>
  <property name='IconPixmap' type='a(iiay)' access='read'/>
  <property name='OverlayIconName' type='s' access='read'/>
  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionIconName' type='s' access='read'/>
  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionMovieName' type='s' access='read'/>
  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
  <signal name='NewTitle'/>
  <signal name='NewIcon'/>
  <signal name='NewAttentionIcon'/>
  <signal name='NewOverlayIcon'/>
  <signal name='NewToolTip'/>
  <signal name='NewStatus'><arg name='status' type='s'/></signal>
</interface></node>)";

// Numbers the trays within one process so each asks for its own well-known name: the first tray in
// process 4242 asks for a name ending in -4242-1, and the second for one ending in -4242-2.
std::atomic<unsigned> instance_counter{0};

// Returns the error's text and frees the error, so callers must not touch it afterwards; a null
// error gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// Builds introspection data for one interface name by putting the name where item_xml has its
// single '@'. The interface is referenced before the node is dropped, so it outlives the node, and
// the caller owns that reference. Returns null and logs when the XML does not parse.
GDBusInterfaceInfo* interface_info(const char* name) {
  std::string xml = item_xml;
  xml.replace(xml.find('@'), 1, name);
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
  if (!node) {
    spdlog::error("StatusNotifierItem introspection data is invalid: {}", take_message(error));
    return nullptr;
  }
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

// One image of an a(iiay) list: ARGB32 in network byte order, as the protocol asks.
GVariant* pixmap_list(const Image& icon) {
  // Reorders each RGBA pixel into ARGB, so the bytes (255, 0, 0, 128) become (128, 255, 0, 0). An
  // invalid image yields an empty list, which is how the unused pixmap properties are answered.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon.valid()) {
    std::vector<uint8_t> argb(icon.rgba.size());
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb[i] = icon.rgba[i + 3];
      argb[i + 1] = icon.rgba[i];
      argb[i + 2] = icon.rgba[i + 1];
      argb[i + 3] = icon.rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<int>(icon.width), static_cast<int>(icon.height),
                          bytes);
  }
  return g_variant_builder_end(&list);
}

class SniTray final : public PlatformTray {
 public:
  // The title is the app name, or the tray id when no app name is given.
  SniTray(const TrayConfig& config, const BackendOptions& options)
      : config_(config), title_(options.app_name.empty() ? config.id : options.app_name) {}

  // Tears down in reverse order. Watches go first so no new registration starts, then pending
  // registration calls are cancelled, the item objects are unregistered and the well-known name is
  // released without waiting for a reply. Menu items lose their handlers before the root is
  // dropped, so an activation can no longer reach this object.
  ~SniTray() override {
    for (guint watch : watches_) g_bus_unwatch_name(watch);
    if (cancellable_) {
      g_cancellable_cancel(cancellable_);
      g_object_unref(cancellable_);
    }
    if (bus_) {
      for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
      if (!bus_name_.empty()) {
        g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      }
    }
    if (menu_root_) {
      for (DbusmenuMenuitem* item : menu_items_) g_signal_handlers_disconnect_by_data(item, this);
      g_object_unref(menu_root_);
    }
    if (menu_server_) g_object_unref(menu_server_);
    if (bus_) g_object_unref(bus_);
  }

  // Returns an error only for an invalid icon or a failure of the menu, the export or the menu
  // server. A missing session bus logs a warning and still succeeds, leaving the tray inert. The
  // item and menu are exported before the name is owned and watchers are contacted, so a host that
  // follows a registration finds them.
  Status start() {
    if (!config_.icon.valid()) return fail("Failed to create tray icon: the icon image is not valid");
    if (auto menu = build_menu(); !menu) return menu;

    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      // Nothing can show the icon without a session bus; the app still runs.
      spdlog::warn("Tray icon not shown: no session bus ({})", take_message(error));
      return {};
    }
    cancellable_ = g_cancellable_new();
    if (auto exported = export_item(); !exported) return exported;

    menu_server_ = dbusmenu_server_new(menu_path);
    if (!menu_server_) return fail("Failed to create tray menu: the menu could not be exported");
    dbusmenu_server_set_root(menu_server_, menu_root_);

    own_name();
    // Only for the log: the watches below register with a watcher whether it is present now or
    // starts later.
    if (!any_watcher_present())
      spdlog::warn("No system tray host is running; the tray icon appears when one starts");
    // One watch per watcher name, so a host running both the KDE and the freedesktop watcher gets
    // the item registered with each.
    for (const char* name : watcher_names) {
      watches_.push_back(g_bus_watch_name_on_connection(
          bus_, name, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniTray::on_watcher_appeared, nullptr, this, nullptr));
    }
    return {};
  }

  // An invalid image is rejected and the old one stays; otherwise hosts are told to read
  // IconPixmap again.
  Status set_icon(const Image& icon) override {
    if (!icon.valid()) return fail("invalid tray icon image");
    icon_ = icon;
    emit("NewIcon");
    return {};
  }

  // Any string is accepted, including the empty one; hosts read it back as the ToolTip title.
  Status set_tooltip(const std::string& tooltip) override {
    tooltip_ = tooltip;
    emit("NewToolTip");
    return {};
  }

 private:
  // Entries with an empty id become separators with no label and no handler. Every other entry
  // carries its id as object data, which on_item_activated hands to the app. menu_items_ keeps
  // unowned pointers so the destructor can disconnect them.
  Status build_menu() {
    menu_root_ = dbusmenu_menuitem_new();
    if (!menu_root_) return fail("Failed to create tray menu");
    for (const MenuItem& entry : config_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (!item) return fail("Failed to create tray menu item: " + entry.label);
      if (entry.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
        g_object_set_data_full(G_OBJECT(item), menu_id_key, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(&SniTray::on_item_activated), this);
      }
      dbusmenu_menuitem_child_append(menu_root_, item);
      menu_items_.push_back(item);
      g_object_unref(item);  // the root holds it now
    }
    return {};
  }

  Status export_item() {
    // Static so the table outlives every registration; the same table serves both interface names,
    // with this object as user data.
    static const GDBusInterfaceVTable vtable{
        &SniTray::on_method_call, &SniTray::on_get_property, nullptr, {}};
    for (const char* name : item_interfaces) {
      GDBusInterfaceInfo* info = interface_info(name);
      if (!info) return fail("Failed to create tray icon: bad interface description");
      GError* error = nullptr;
      guint id = g_dbus_connection_register_object(bus_, item_path, info, &vtable, this, nullptr, &error);
      g_dbus_interface_info_unref(info);
      // A failure here leaves the earlier registrations in registrations_, and the destructor
      // removes them.
      if (id == 0) return fail("Failed to create tray icon: " + take_message(error));
      registrations_.push_back(id);
    }
    return {};
  }

  // Hosts look items up by a well-known name; fall back to our unique name if it is refused.
  void own_name() {
    // The name joins the pid and the per-process counter; the request does not queue, so a taken
    // name is refused at once.
    std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                         std::to_string(instance_counter.fetch_add(1) + 1);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", wanted.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Stays 0 when the call fails, which falls through to the unique name below.
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    } else {
      spdlog::warn("Could not own the tray item's bus name: {}", take_message(error));
    }
    if (result == 1 /* PRIMARY_OWNER */) {
      bus_name_ = wanted;
      service_ = wanted;
    } else {
      service_ = g_dbus_connection_get_unique_name(bus_);
    }
  }

  // True when any watcher name has an owner; a failed query counts as no owner for that name.
  bool any_watcher_present() {
    for (const char* name : watcher_names) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (!reply) continue;
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (owned) return true;
    }
    return false;
  }

  // Does nothing before a bus exists, so set_icon and set_tooltip called before start only store
  // the value. The signal goes out on both interfaces because a host may listen on either.
  void emit(const char* signal) {
    if (!bus_) return;
    for (const char* iface : item_interfaces)
      g_dbus_connection_emit_signal(bus_, nullptr, item_path, iface, signal, nullptr, nullptr);
  }

  // Builds a fresh value for each property read. Unknown names give null, which on_get_property
  // turns into an UnknownProperty error. Status is always Active and ItemIsMenu is false, so hosts
  // send primary clicks as Activate.
  GVariant* property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(config_.id.c_str());
    if (name == "Title") return g_variant_new_string(title_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "IconPixmap") return pixmap_list(icon_);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_list(Image{});
    // The ToolTip struct is icon name, pixmaps, title and text; only the title is filled, with the
    // current tooltip.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_list(Image{}), tooltip_.c_str(), "");
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
      return g_variant_new_string("");
    return nullptr;
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer self) {
    GVariant* value = static_cast<SniTray*>(self)->property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Every method gets an empty reply first, so the caller is answered before the app callback
    // runs; ContextMenu, SecondaryActivate and Scroll do nothing more.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Activate is the primary click; the host opens the menu itself on the secondary one.
    if (std::string_view(method) == "Activate" && tray->config_.on_activate) tray->config_.on_activate();
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Separators carry no id and no handler, so a null id is skipped.
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), menu_id_key));
    if (id && tray->config_.on_menu) tray->config_.on_menu(id);
  }

  // Also fires whenever a watcher restarts, so the item registers again.
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // The watcher name is copied because on_registered runs later and needs it for logging, then
    // frees it. It also serves as the interface name of the call. The call uses the tray's
    // cancellable, so destroying the tray cancels it.
    auto* watcher = g_strdup(name);
    g_dbus_connection_call(bus, name, watcher_path, name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->service_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           tray->cancellable_, &SniTray::on_registered, watcher);
  }

  // A cancelled call means the tray is being destroyed, so it is not logged; any other failure
  // only warns.
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer watcher) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
      spdlog::info("Tray icon registered with {}", static_cast<char*>(watcher));
      g_variant_unref(reply);
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      spdlog::warn("Tray icon not registered with {}: {}", static_cast<char*>(watcher), error->message);
    }
    if (error) g_error_free(error);
    g_free(watcher);
  }

  TrayConfig config_;
  std::string title_;
  // Initialised from config_, which is declared above it, so config_ must stay ahead of these
  // fields.
  Image icon_ = config_.icon;
  std::string tooltip_ = config_.tooltip;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::string bus_name_;  // owned well-known name, empty if refused
  std::string service_;   // what we tell the watcher
  // One id per item interface, both registered at item_path.
  std::vector<guint> registrations_;
  // One watch per watcher name.
  std::vector<guint> watches_;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::vector<DbusmenuMenuitem*> menu_items_;
};

}  // namespace

// When start fails, the tray object is destroyed here, and its destructor undoes whatever start
// had set up.
Result<std::unique_ptr<PlatformTray>> create_sni_tray(const TrayConfig& config,
                                                      const BackendOptions& options) {
  auto tray = std::make_unique<SniTray>(config, options);
  if (auto started = tray->start(); !started) return fail(started.error());
  return tray;
}

}  // namespace shell::gtk
