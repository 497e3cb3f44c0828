// The page reaches the back end through the HTTP bridge, and only with the token.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventStreamState, pageSuite } from './harness.mjs';

describe('HTTP bridge from the browser', () => {
  let server;
  let context;
  let page;
  let loadProblems;

  pageSuite((opened) => {
    ({ server, context, page } = opened);
    loadProblems = [...opened.problems];
  });

  it('loads without console errors or policy violations', () => {
    assert.deepEqual(loadProblems, []);
  });

  it('trades the address token for a cookie the page cannot read', async () => {
    assert.equal(new URL(page.url()).search, '', 'token left in the address bar');
    const cookie = await page.evaluate(() => document.cookie);
    assert.ok(!cookie.includes(server.token), 'token readable from script');
    const cookies = await context.cookies(server.origin);
    // Named after the port, so that another copy's page in this browser keeps its own.
    const name = `tevlo_token_${server.port}`;
    const c = cookies.find((x) => x.name === name);
    assert.ok(c, `no ${name} cookie`);
    assert.equal(c.value, server.token);
    assert.equal(c.httpOnly, true);
    assert.equal(c.sameSite, 'Strict');
  });

  it('answers get_solver_progress with [0, 0] through the page', async () => {
    const reply = await page.evaluate(async () => {
      const r = await fetch('/invoke/get_solver_progress', { method: 'POST', body: '{}' });
      return { status: r.status, type: r.headers.get('content-type'), body: await r.json() };
    });
    assert.deepEqual(reply, { status: 200, type: 'application/json', body: [0, 0] });
  });

  it('answers an unknown command with 422 and its error text', async () => {
    const reply = await page.evaluate(async () => {
      const r = await fetch('/invoke/no_such_command', { method: 'POST', body: '{}' });
      return { status: r.status, body: await r.text() };
    });
    assert.equal(reply.status, 422);
    assert.equal(reply.body, 'command no_such_command not found');
  });

  it('opens the event stream for the page', async () => {
    assert.equal(await eventStreamState(page), 'open');
  });

  it('refuses every request without the token with 403', async () => {
    const requests = [
      ['GET', '/'],
      ['GET', '/help'],
      ['GET', '/events'],
      ['POST', '/invoke/get_solver_progress'],
      ['GET', `/?token=${'0'.repeat(64)}`],
    ];
    for (const [method, path] of requests) {
      const r = await fetch(server.origin + path, {
        method,
        body: method === 'POST' ? '{}' : undefined,
        redirect: 'manual',
      });
      assert.equal(r.status, 403, `${method} ${path}`);
      assert.equal(r.headers.get('access-control-allow-origin'), null);
    }
  });

  it('refuses a command posted from a foreign origin', async () => {
    const r = await fetch(`${server.origin}/invoke/get_solver_progress`, {
      method: 'POST',
      body: '{}',
      headers: { Cookie: `tevlo_token=${server.token}`, Origin: 'http://evil.example' },
    });
    assert.equal(r.status, 403);
  });

});
