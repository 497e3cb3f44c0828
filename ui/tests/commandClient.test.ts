// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Client = typeof import('../src/bridge/commandClient');

async function freshClient(): Promise<Client> {
  vi.resetModules();
  return import('../src/bridge/commandClient');
}

afterEach(() => {
  delete window.webkit;
  delete window.__tevloReply;
  delete window.__tevloEvent;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('desktop window transport', () => {
  let posted: string[];
  beforeEach(() => {
    posted = [];
    window.webkit = { messageHandlers: { tevlo: { postMessage: (m: string) => posted.push(m) } } };
  });

  it('posts {id, name, args} and resolves each call with its own reply', async () => {
    const client = await freshClient();
    expect(client.hasDesktopBridge()).toBe(true);
    const a = client.invokeCommand('get_solver_progress');
    const b = client.invokeCommand('load_situation', { id: 'sit-1' });
    const [ma, mb] = posted.map((m) => JSON.parse(m));
    expect(ma).toEqual({ id: ma.id, name: 'get_solver_progress', args: {} });
    expect(mb).toEqual({ id: mb.id, name: 'load_situation', args: { id: 'sit-1' } });
    expect(ma.id).not.toBe(mb.id);
    // answers may come back in any order
    window.__tevloReply!(mb.id, true, '"{\\"version\\":1}"');
    window.__tevloReply!(ma.id, true, '[3,10]');
    await expect(a).resolves.toEqual([3, 10]);
    await expect(b).resolves.toBe('{"version":1}');
  });

  it('rejects with the error text; ignores unknown and repeated replies', async () => {
    const client = await freshClient();
    const p = client.invokeCommand('solve', { input: {} });
    const { id } = JSON.parse(posted[0]);
    window.__tevloReply!(id + 100, true, 'null');
    window.__tevloReply!(id, false, 'command sovle not found');
    window.__tevloReply!(id, true, 'null');
    await expect(p).rejects.toBe('command sovle not found');
  });

  it('rejects a reply that is not JSON and a message that cannot be posted', async () => {
    const client = await freshClient();
    const p = client.invokeCommand('cancel_solve');
    window.__tevloReply!(JSON.parse(posted[0]).id, true, '{broken');
    await expect(p).rejects.toThrow(/not JSON/);
    window.webkit = { messageHandlers: { tevlo: { postMessage: () => { throw new Error('gone'); } } } };
    await expect(client.invokeCommand('cancel_solve')).rejects.toThrow(/gone/);
  });

  it('delivers events to every listener until it unsubscribes; bad payloads are dropped', async () => {
    const client = await freshClient();
    const got: unknown[] = [];
    const other: unknown[] = [];
    const off = await client.listenEvent('solve-flop-result', (e) => got.push(e.payload));
    await client.listenEvent('solve-flop-result', (e) => other.push(e.payload));
    await client.listenEvent('solve-turn-result', () => other.push('wrong event'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    window.__tevloEvent!('solve-flop-result', '{"river_cards":["Ah"]}');
    window.__tevloEvent!('solve-flop-result', 'not json');
    off();
    window.__tevloEvent!('solve-flop-result', '{"river_cards":[]}');
    expect(got).toEqual([{ river_cards: ['Ah'] }]);
    expect(other).toEqual([{ river_cards: ['Ah'] }, { river_cards: [] }]);
  });

  it('a throwing listener does not keep the others from the event', async () => {
    const client = await freshClient();
    const got: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await client.listenEvent('solve-turn-result', () => {
      throw new Error('boom');
    });
    await client.listenEvent('solve-turn-result', (e) => got.push(e.payload));
    window.__tevloEvent!('solve-turn-result', '1');
    expect(got).toEqual([1]);
  });
});

describe('HTTP bridge transport', () => {
  function stubFetch(status: number, body: string) {
    const calls: { url: string; init: RequestInit }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return new Response(body, { status });
    });
    return calls;
  }

  it('posts the argument object to /invoke/<name> and resolves with the JSON reply', async () => {
    const calls = stubFetch(200, '{"status":"running"}');
    const client = await freshClient();
    expect(client.hasDesktopBridge()).toBe(false);
    await expect(client.invokeCommand('get_flop_solve_status')).resolves.toEqual({ status: 'running' });
    const { commands } = await import('../src/bridge/commands');
    await commands.save_situation('sit-9', '{"a":1}');
    expect(calls.map((c) => c.url)).toEqual(['/invoke/get_flop_solve_status', '/invoke/save_situation']);
    expect(calls[0].init.method).toBe('POST');
    expect(JSON.parse(calls[0].init.body as string)).toEqual({});
    expect(JSON.parse(calls[1].init.body as string)).toEqual({ id: 'sit-9', payload: '{"a":1}' });
  });

  it.each([
    { status: 422, body: 'Situation not found: x', want: 'Situation not found: x' },
    { status: 403, body: 'forbidden', want: /HTTP 403/ },
    { status: 200, body: '<html>', want: /not JSON/ },
  ])('status $status rejects', async ({ status, body, want }) => {
    stubFetch(status, body);
    const client = await freshClient();
    const p = client.invokeCommand('load_situation', { id: 'x' });
    if (typeof want === 'string') await expect(p).rejects.toBe(want);
    else await expect(p).rejects.toThrow(want);
  });

  it('events posted through the global still reach listeners', async () => {
    stubFetch(200, 'null');
    const client = await freshClient();
    const got: unknown[] = [];
    await client.listenEvent('solve-turn-result', (e) => got.push(e.payload));
    window.__tevloEvent!('solve-turn-result', '{"turn_hero":[]}');
    expect(got).toEqual([{ turn_hero: [] }]);
  });
});

describe('typed wrappers', () => {
  it('send the argument keys the back end reads, leaving out an absent river card', async () => {
    const posted: string[] = [];
    window.webkit = { messageHandlers: { tevlo: { postMessage: (m: string) => posted.push(m) } } };
    vi.resetModules();
    const { commands } = await import('../src/bridge/commands');
    void commands.get_local_node_ev(['check'], 'Ah', null, ['bet_0']);
    void commands.get_local_node_ev(['check'], 'Ah', '2c', []);
    void commands.solve({ hero_range: ['AsKd'], villain_range: ['QcQd'], board: ['Ts', '4d', '3c', '8h', 'Kd'], pot: 22, stack: 100, bet_sizes: [0.3] });
    const sent = posted.map((m) => JSON.parse(m));
    expect(sent[0]).toMatchObject({ name: 'get_local_node_ev', args: { pathKeys: ['check'], turnCard: 'Ah', turnSubPathKeys: ['bet_0'] } });
    expect('riverCard' in sent[0].args).toBe(false);
    expect(sent[1].args.riverCard).toBe('2c');
    expect(Object.keys(sent[2].args)).toEqual(['input']);
    expect(sent[2].args.input.board).toHaveLength(5);
  });

  it('errorText reads strings, errors and anything else', async () => {
    const { errorText } = await freshClient();
    expect(errorText('plain')).toBe('plain');
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText({ code: 1 })).toBe('{"code":1}');
    expect(errorText(undefined)).toBe('');
  });
});
