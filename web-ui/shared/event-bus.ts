// Page-wide publish/subscribe between views that do not know each other.

export interface BusHandle {
  readonly event: string;
  readonly id: number;
}

type Listener = (value: unknown) => void;

export class EventBus {
  #listeners = new Map<string, Map<number, Listener>>();
  #next = 1;

  subscribe(event: string, listener: Listener): BusHandle {
    const id = this.#next++;
    let forEvent = this.#listeners.get(event);
    if (!forEvent) this.#listeners.set(event, (forEvent = new Map<number, Listener>()));
    forEvent.set(id, listener);
    return { event, id };
  }

  unsubscribe(handle: BusHandle): boolean {
    return this.#listeners.get(handle.event)?.delete(handle.id) ?? false;
  }

  emit(event: string, value?: unknown): void {
    // Copy first: a listener may unsubscribe itself while we walk the list.
    for (const listener of [...(this.#listeners.get(event)?.values() ?? [])]) listener(value);
  }
}

/** The page's one bus. */
export const appEventBus = new EventBus();
