// The desktop's side of the session bus, for tests: a notification server that records what it is
// asked to show, and a StatusNotifierWatcher that the app's tray icon registers with. Also reads
// the registered tray item's properties back, as a panel would.
import dbus from 'dbus-next';

const { Interface } = dbus.interface;

export interface ShownNotification {
  appName: string;
  summary: string;
  body: string;
}

export interface TrayItem {
  /** The item's service as it registered, the bus name to reach it by, and its object. */
  service: string;
  busName: string;
  path: string;
}

export interface DbusPeer {
  /** Every Notify call so far, oldest first. */
  notifications: ShownNotification[];
  /** Items registered with the watcher, oldest first. */
  trayItems: TrayItem[];
  /** The tooltip's title of a registered item. */
  tooltip(item: TrayItem): Promise<string>;
  /** The item's icon pixels (ARGB, network order) of its first size, as text to compare. */
  iconPixmap(item: TrayItem): Promise<string>;
  /** A panel's primary click on the item. */
  activate(item: TrayItem): Promise<void>;
  close(): void;
}

class NotificationServer extends Interface {
  private nextId = 0;
  constructor(private readonly shown: ShownNotification[]) {
    super('org.freedesktop.Notifications');
  }
  Notify(appName: string, _replaces: number, _icon: string, summary: string, body: string): number {
    this.shown.push({ appName, summary, body });
    return ++this.nextId;
  }
  GetCapabilities(): string[] {
    return ['body'];
  }
  GetServerInformation(): string[] {
    return ['qelt-e2e', 'qelt', '1', '1.2'];
  }
  CloseNotification(): void {}
}
NotificationServer.configureMembers({
  methods: {
    Notify: { inSignature: 'susssasa{sv}i', outSignature: 'u' },
    GetCapabilities: { inSignature: '', outSignature: 'as' },
    GetServerInformation: { inSignature: '', outSignature: 'ssss' },
    CloseNotification: { inSignature: 'u', outSignature: '' },
  },
});

class Watcher extends Interface {
  constructor(private readonly items: TrayItem[]) {
    super('org.kde.StatusNotifierWatcher');
  }
  // The app registers by bus name (its own well-known one, or its unique one), never by path.
  RegisterStatusNotifierItem(service: string): void {
    if (service.startsWith('/')) throw new dbus.DBusError('org.freedesktop.DBus.Error.InvalidArgs', 'register by bus name');
    this.items.push({ service, busName: service, path: '/StatusNotifierItem' });
  }
  RegisterStatusNotifierHost(): void {}
  get RegisteredStatusNotifierItems(): string[] {
    return this.items.map((item) => item.service);
  }
  get IsStatusNotifierHostRegistered(): boolean {
    return true;
  }
  get ProtocolVersion(): number {
    return 0;
  }
}
Watcher.configureMembers({
  methods: {
    RegisterStatusNotifierItem: { inSignature: 's', outSignature: '' },
    RegisterStatusNotifierHost: { inSignature: 's', outSignature: '' },
  },
  properties: {
    RegisteredStatusNotifierItems: { signature: 'as', access: 'read' },
    IsStatusNotifierHostRegistered: { signature: 'b', access: 'read' },
    ProtocolVersion: { signature: 'i', access: 'read' },
  },
});

/** Joins the bus at `busAddress` and owns the notification and watcher names. */
export async function startDbusPeer(busAddress: string): Promise<DbusPeer> {
  const bus = dbus.sessionBus({ busAddress });
  const notifications: ShownNotification[] = [];
  const trayItems: TrayItem[] = [];
  bus.export('/org/freedesktop/Notifications', new NotificationServer(notifications));
  bus.export('/StatusNotifierWatcher', new Watcher(trayItems));
  const owned = dbus.RequestNameReply.PRIMARY_OWNER;
  for (const name of ['org.freedesktop.Notifications', 'org.kde.StatusNotifierWatcher']) {
    const reply = await bus.requestName(name, dbus.NameFlag.DO_NOT_QUEUE);
    if (reply !== owned) throw new Error(`could not own ${name} on the test bus (reply ${reply})`);
  }

  const property = async (item: TrayItem, name: string): Promise<unknown> => {
    const reply = await bus.call(
      new dbus.Message({
        destination: item.busName,
        path: item.path,
        interface: 'org.freedesktop.DBus.Properties',
        member: 'Get',
        signature: 'ss',
        body: ['org.kde.StatusNotifierItem', name],
      }),
    );
    return (reply?.body[0] as dbus.Variant).value;
  };

  return {
    notifications,
    trayItems,
    // ToolTip is (icon name, icon pixmaps, title, description).
    tooltip: async (item) => ((await property(item, 'ToolTip')) as [string, unknown, string, string])[2],
    // IconPixmap is a list of (width, height, pixels).
    iconPixmap: async (item) => {
      const [first] = (await property(item, 'IconPixmap')) as [number, number, Buffer][];
      return first ? `${first[0]}x${first[1]}:${Buffer.from(first[2]).toString('base64')}` : '';
    },
    activate: async (item) => {
      await bus.call(
        new dbus.Message({
          destination: item.busName,
          path: item.path,
          interface: 'org.kde.StatusNotifierItem',
          member: 'Activate',
          signature: 'ii',
          body: [0, 0],
        }),
      );
    },
    close: () => bus.disconnect(),
  };
}
