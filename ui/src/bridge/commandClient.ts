// The page's one way to reach the back end: named commands with one argument
// object, answered with a JSON value or an error text, and named events.
//
// Inside the desktop window the native side registers a script message
// handler ("tevlo"); the page posts {id, name, args} as JSON text and the
// native side answers by calling window.__tevloReply(id, ok, body) and sends
// events through window.__tevloEvent(name, payloadJson). Without that handler
// the page talks to the local HTTP bridge that served it: POST /invoke/<name>
// and a server-sent event stream at /events (same origin, cookie-authorised).

export type CommandArgs = Record<string, unknown>;

export interface BackendEvent<T = unknown> {
  payload: T;
}

export type EventHandler<T = unknown> = (event: BackendEvent<T>) => void;

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tevlo?: MessageHandler } };
    __tevloReply?: (id: number, ok: boolean, body: string) => void;
    __tevloEvent?: (name: string, payload: string) => void;
  }
}

/** Events the page listens to; the stream subscribes to them up front. */
export const SOLVE_FLOP_RESULT = 'solve-flop-result';
export const SOLVE_TURN_RESULT = 'solve-turn-result';
export const KEPT_RESULT_RELEASED = 'kept-result-released';

function windowHandler(): MessageHandler | null {
  if (typeof window === 'undefined') return null;
  const handler = window.webkit?.messageHandlers?.tevlo;
  return handler && typeof handler.postMessage === 'function' ? handler : null;
}

/** True inside the desktop window, whose native message handler carries commands. */
export function hasDesktopBridge(): boolean {
  return windowHandler() !== null;
}

export type Transport = 'window' | 'http';

export function commandTransport(): Transport {
  return hasDesktopBridge() ? 'window' : 'http';
}

/** A readable text for whatever a failed command rejected with. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e === undefined || e === null) return '';
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// ---- replies from the desktop window ----

interface Pending {
  name: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

let nextCallId = 1;
const pending = new Map<number, Pending>();

function receiveReply(id: number, ok: boolean, body: string): void {
  const call = pending.get(Number(id));
  if (!call) return; // unknown or already answered: an id is answered once
  pending.delete(Number(id));
  if (!ok) {
    call.reject(typeof body === 'string' ? body : errorText(body));
    return;
  }
  try {
    call.resolve(JSON.parse(body));
  } catch {
    call.reject(new Error(`invalid reply to command ${call.name}: not JSON`));
  }
}

function invokeThroughWindow(handler: MessageHandler, name: string, args: CommandArgs): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const id = nextCallId++;
    let message: string;
    try {
      message = JSON.stringify({ id, name, args });
    } catch (e) {
      reject(new Error(`cannot send command ${name}: ${errorText(e)}`));
      return;
    }
    pending.set(id, { name, resolve, reject });
    try {
      handler.postMessage(message);
    } catch (e) {
      pending.delete(id);
      reject(new Error(`cannot send command ${name}: ${errorText(e)}`));
    }
  });
}

// ---- the HTTP bridge ----

async function invokeThroughHttp(name: string, args: CommandArgs): Promise<unknown> {
  const response = await fetch(`/invoke/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    credentials: 'same-origin',
  });
  const text = await response.text();
  if (response.status === 200) {
    try {
      return JSON.parse(text);
    } catch {
      throw new Error(`invalid reply to command ${name}: not JSON`);
    }
  }
  // 422 carries the command's own error text; anything else is the bridge's.
  if (response.status === 422) throw text;
  throw new Error(`command ${name} failed: HTTP ${response.status}${text ? ` ${text}` : ''}`);
}

// ---- events ----

const listeners = new Map<string, Set<EventHandler>>();

function deliverEvent(name: string, payloadText: string): void {
  const handlers = listeners.get(name);
  if (!handlers || handlers.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadText);
  } catch {
    console.error(`[events] dropped "${name}": payload is not JSON`);
    return;
  }
  for (const handler of [...handlers]) {
    try {
      handler({ payload });
    } catch (e) {
      console.error(`[events] handler for "${name}" failed:`, e);
    }
  }
}

let stream: EventSource | null = null;
const streamNames = new Set<string>();
// A reconnecting stream may replay its backlog; events that carry an id are delivered once.
const seenEventIds = new Set<string>();

function streamEvent(name: string): void {
  if (!stream || streamNames.has(name)) return;
  streamNames.add(name);
  stream.addEventListener(name, (e) => {
    const msg = e as MessageEvent<string>;
    if (msg.lastEventId) {
      if (seenEventIds.has(msg.lastEventId)) return;
      seenEventIds.add(msg.lastEventId);
    }
    deliverEvent(name, msg.data);
  });
}

function openEventStream(): void {
  if (stream || hasDesktopBridge() || typeof EventSource === 'undefined') return;
  stream = new EventSource('/events');
  for (const name of [SOLVE_FLOP_RESULT, SOLVE_TURN_RESULT, KEPT_RESULT_RELEASED, ...listeners.keys()]) streamEvent(name);
}

let installed = false;

/** Defines the globals the desktop window answers through and, outside it, opens the event stream. */
export function installBridgeGlobals(): void {
  if (typeof window === 'undefined') return;
  if (!installed) {
    installed = true;
    window.__tevloReply = receiveReply;
    window.__tevloEvent = deliverEvent;
  }
  openEventStream();
}

/** Sends one command; resolves with its JSON reply, rejects with its error text. */
export function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  installBridgeGlobals();
  const handler = windowHandler();
  const result = handler ? invokeThroughWindow(handler, name, args) : invokeThroughHttp(name, args);
  return result as Promise<T>;
}

/** Subscribes to a back-end event; resolves with the function that unsubscribes. */
export function listenEvent<T = unknown>(name: string, handler: EventHandler<T>): Promise<() => void> {
  installBridgeGlobals();
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const h = handler as EventHandler;
  set.add(h);
  streamEvent(name);
  return Promise.resolve(() => {
    listeners.get(name)?.delete(h);
  });
}
