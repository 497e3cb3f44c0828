// Shared set-up of the browser tests: the real program serving its page on a
// free loopback port, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// playwright-core lives with the page's packages.
const require = createRequire(path.join(root, 'ui', 'package.json'));
const { chromium } = require('playwright-core');

const builtSolver = process.env.TEVLO_SOLVER || path.join(root, 'build', 'tevlo_solver');
const chromiumPath = process.env.TEVLO_CHROMIUM || '/usr/bin/chromium';

/**
 * The suite's own home (each suite runs in a process of its own). The program
 * keeps its saved situations beside its executable, so the suite runs a link
 * to the built program (a copy across file systems) in a folder of this home:
 * suites running side by side never see one another's saved situations, and
 * `solverPath` leads to this suite's. The servers and the browser have this
 * home as theirs too, so nothing of the user's own data folder is read or
 * written.
 */
export const suiteHome = mkdtempSync(path.join(tmpdir(), 'tevlo-e2e-home-'));
process.on('exit', () => rmSync(suiteHome, { recursive: true, force: true }));

function suiteCopy() {
  if (!existsSync(builtSolver)) return builtSolver;
  const bin = path.join(suiteHome, 'bin');
  mkdirSync(bin);
  const copy = path.join(bin, path.basename(builtSolver));
  try {
    linkSync(builtSolver, copy);
  } catch {
    // Another file system: a copy does the same.
    copyFileSync(builtSolver, copy);
    chmodSync(copy, 0o755);
  }
  return copy;
}
export const solverPath = suiteCopy();

/** The environment the suite's programs run with: the suite's home, nothing else of the user's folders. */
function suiteEnv(extra = {}) {
  const env = { ...process.env, HOME: suiteHome };
  for (const v of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) delete env[v];
  return { ...env, ...extra };
}

/** The processors this process may run on, in order (its affinity list, as taskset reads it). */
function allowedCpus() {
  const m = /^Cpus_allowed_list:\s*(\S+)/m.exec(readFileSync('/proc/self/status', 'utf8'));
  const out = [];
  for (const part of m[1].split(',')) {
    const [lo, hi = lo] = part.split('-').map(Number);
    for (let c = lo; c <= hi; c++) out.push(c);
  }
  return out;
}

/**
 * A taskset list for `cpus`: a string is taken as it is; a number takes that
 * many of the processors this process may use, the TEVLO_E2E_PIN_BLOCK-th
 * block of them (0 without it, counted round), so that suites pinned side by
 * side can be given blocks of their own.
 */
function cpuList(cpus) {
  if (typeof cpus === 'string') return cpus;
  const allowed = allowedCpus();
  const count = Math.min(cpus, allowed.length);
  const first = ((Number(process.env.TEVLO_E2E_PIN_BLOCK) || 0) * count) % allowed.length;
  return Array.from({ length: count }, (_, i) => allowed[(first + i) % allowed.length]).join(',');
}

const ADDRESS = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/;

/**
 * Starts the suite's `tevlo_solver serve --port 0`, at home in the suite's
 * home, and waits for the address it prints. `cpus` pins it to processors: a
 * number takes that many of those this process may use (2: a two-core
 * machine), a string is taskset's list (as "0-1"). `env` adds to its
 * environment; `addressSpaceMiB` runs it under that address-space limit.
 */
export async function startServer({ cpus = null, env: extra = {}, addressSpaceMiB = null } = {}) {
  const env = suiteEnv(extra);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  // Under an address-space limit (prlimit --as) when one is given.
  const command = addressSpaceMiB === null ? [solverPath] : ['prlimit', `--as=${Math.round(addressSpaceMiB) * 1048576}`, solverPath];
  const args = [...command.slice(1), 'serve', '--port', '0'];
  const child = cpus === null
    ? spawn(command[0], args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn('taskset', ['-c', cpuList(cpus), command[0], ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed within 30 s:\n${output}`)), 30000);
    const onData = (chunk) => {
      output += chunk.toString();
      const m = output.match(ADDRESS);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[0], port: Number(m[1]), token: m[2] });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => {
      output += chunk.toString();
    });
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tevlo_solver exited with ${code} before serving:\n${output}`));
    });
  });
  const origin = `http://127.0.0.1:${address.port}`;
  return {
    ...address,
    origin,
    output: () => output,
    // Freezes and thaws the whole process (SIGSTOP / SIGCONT): to the page, a
    // back end that answers nothing for a while, as on a machine too busy to
    // run it; requests sent meanwhile wait in its sockets.
    pause() {
      child.kill('SIGSTOP');
    },
    resume() {
      child.kill('SIGCONT');
    },
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGCONT');
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

/** Chromium headless with a fresh, empty profile; never a downloaded browser. */
export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), 'tevlo-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    env: suiteEnv(),
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1440, height: 900 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page through the launch address (token -> cookie) and records
 * console errors, uncaught errors and security-policy violations. It opens in
 * the context's first tab, or in a new one when `newTab` is set.
 */
export async function openPage(context, server, pathAfter = '/', { newTab = false } = {}) {
  const page = (!newTab && context.pages()[0]) || (await context.newPage());
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.addInitScript(() => {
    document.addEventListener(
      'securitypolicyviolation',
      (e) => console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`),
      true,
    );
  });
  await page.goto(server.url);
  if (pathAfter !== '/') await page.goto(server.origin + pathAfter);
  await page.waitForFunction(() => document.documentElement.dataset.tevloReady === 'true');
  return { page, problems };
}

/** The page's published state (tab, app store, open screen). */
export function pageState(page) {
  return page.evaluate(() => window.__tevloState());
}

/** Sends one command through the page's bridge, as the page does; resolves with the reply, throws with the error text. */
export function invoke(page, name, args = {}) {
  return page.evaluate(
    async ([n, a]) => {
      const r = await fetch(`/invoke/${n}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(a) });
      if (r.status !== 200) throw new Error(`${n}: HTTP ${r.status} ${await r.text()}`);
      return r.json();
    },
    [name, args],
  );
}

/**
 * Polls the back end until no flop job runs: a stopped job may still be ending, and a
 * SOLVE pressed before it has is refused (the page then waits), which the browser logs.
 */
export async function untilNoFlopJob(page, timeout = 240000) {
  const end = Date.now() + timeout;
  while ((await invoke(page, 'get_flop_solve_status')).status === 'running') {
    if (Date.now() > end) throw new Error('the flop job never ended');
    await page.waitForTimeout(100);
  }
}

/** Waits until the page shows a solve's result or its error; resolves with the solve state. */
export async function solveSettled(page, timeout = 240000) {
  await page.waitForFunction(() => {
    const s = window.__tevloState().solve;
    return s && (s.resultShown || s.error);
  }, null, { timeout });
  return (await pageState(page)).solve;
}

/**
 * Settings for small solves: one bet size a street (the first one removed)
 * and Quick quality, so even a flop solve ends in seconds on two cores.
 * Returns on the workspace.
 */
export async function chooseSmallSolves(page) {
  await page.getByTestId('tab-settings').click();
  await page.getByTestId('screen-settings').waitFor();
  for (const street of ['flop', 'turn', 'river']) {
    await page.getByTestId(`bet-chip-${street}-0`).click();
    const left = await page.getByTestId(`bet-sizes-${street}`).locator('.bet-chip').count();
    if (left !== 1) throw new Error(`${street} keeps ${left} bet sizes, not one`);
  }
  await page.getByTestId('quality-quick').click();
  await page.getByTestId('tab-workspace').click();
  await page.getByTestId('solve-button').waitFor();
}

/**
 * Chooses the solve method ("cfr_plus" or "discounted") and the quality
 * preset on the Settings screen; returns on the workspace.
 */
export async function chooseSolveMethod(page, method, quality) {
  await page.getByTestId('tab-settings').click();
  await page.getByTestId('screen-settings').waitFor();
  await page.getByTestId(`method-${method}`).click();
  await page.getByTestId(`quality-${quality}`).click();
  await page.getByTestId('tab-workspace').click();
  await page.getByTestId('solve-button').waitFor();
}

/**
 * Picks hand classes with weights into one side's range ({class: weight},
 * weights of 0.25, 0.5 or 0.75 set through the grid's weight popup), as a
 * player does.
 */
export async function pickWeighted(page, side, weights) {
  for (const [cls, w] of Object.entries(weights)) {
    const cell = page.getByTestId(`${side}-cell-${cls}`);
    await cell.click();
    if (w === 1) continue;
    await cell.click({ button: 'right' });
    await page.getByTestId(`weight-popup-${Math.round(w * 100)}`).click();
    await page.keyboard.press('Escape');
  }
}

/** Combo (as `cards` spells it) -> the range weight a solve request sent with it. */
export function sentWeights(combos, weights) {
  return new Map(combos.map((c, i) => [cards(c), weights[i]]));
}

/** The given hand classes picked into each range, as a player clicks them on the grids. */
export async function pickClasses(page, hero, villain) {
  for (const cls of hero) await page.getByTestId(`hero-cell-${cls}`).click();
  for (const cls of villain) await page.getByTestId(`villain-cell-${cls}`).click();
}

/** Small solve settings (above), then the given hand classes picked into each range. */
export async function smallSpot(page, hero, villain) {
  await page.getByTestId('solve-button').waitFor();
  await chooseSmallSolves(page);
  await pickClasses(page, hero, villain);
}

/**
 * Presses SOLVE on a river spot and waits for its result to be shown;
 * resolves with the `solve` arguments the page sent and the solver's own
 * reply to them (`get_strategy_results`).
 */
export async function solveRiverShown(page) {
  const sent = page.waitForRequest((r) => r.url().endsWith('/invoke/solve'));
  await page.getByTestId('solve-button').click();
  const args = (await sent).postDataJSON();
  const s = await solveSettled(page);
  if (s.error !== null || !s.resultShown) throw new Error(`the river solve ended ${JSON.stringify({ error: s.error, shown: s.resultShown })}`);
  return { args, reply: await invoke(page, 'get_strategy_results', args) };
}

/** Whether the page's own event stream opens: 'open' or 'error'. */
export function eventStreamState(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const es = new EventSource('/events');
        es.onopen = () => {
          es.close();
          resolve('open');
        };
        es.onerror = () => {
          es.close();
          resolve('error');
        };
      }),
  );
}

/**
 * Solves a flop spot on the default flop (Ts 4d 3c) with the given hand
 * classes a side, as a player enters it; resolves with the back end's status
 * of the finished job (its result and solve_id).
 */
export async function solveFlopSpot(page, hero, villain) {
  await page.getByTestId('board-turn').click();
  await pickClasses(page, hero, villain);
  await page.getByTestId('solve-button').click();
  const solved = await solveSettled(page);
  if (solved.error !== null || solved.kind !== 'flop') throw new Error(`the flop solve ended ${JSON.stringify({ error: solved.error, kind: solved.kind })}`);
  const status = await invoke(page, 'get_flop_solve_status');
  if (status.status !== 'complete') throw new Error(`the flop job reports ${status.status}`);
  return status;
}

/** The ranges named in the range picker: the hero's, then the villain's. */
export async function pickNamedRanges(page, heroName, villainName) {
  for (const [opener, name] of [
    ['hero-range-picker', heroName],
    ['villain-range-picker', villainName],
  ]) {
    await page.getByTestId(opener).click();
    await page.getByTestId('range-picker-search').fill(name);
    await page.getByTestId('range-picker-row-0').click();
  }
}

const RANKS = 'AKQJT98765432';

/** A combo's hand class: "KcQc" -> "KQs", "9d9c" -> "99". */
export function classOf(combo) {
  let [r1, s1, r2, s2] = combo;
  if (RANKS.indexOf(r1) > RANKS.indexOf(r2)) [r1, r2] = [r2, r1];
  if (r1 === r2) return r1 + r2;
  return r1 + r2 + (s1 === s2 ? 's' : 'o');
}

/** Runs `body` with a fresh server and browser, always cleaning up. */
export async function withSession(body) {
  const server = await startServer();
  let browser;
  try {
    browser = await launchBrowser();
    await body({ server, context: browser.context });
  } finally {
    if (browser) await browser.close();
    await server.stop();
  }
}

/**
 * For a suite that shares one page: starts the server and the browser before
 * its tests, runs `prepare` (if given) on the fresh context, opens the page
 * and hands it (with the problems it records) to `ready`; cleans up after
 * them. `serverOptions` go to startServer.
 */
export function pageSuite(ready, prepare, serverOptions = {}) {
  let server;
  let browser;
  before(async () => {
    server = await startServer(serverOptions);
    browser = await launchBrowser();
    if (prepare) await prepare({ server, context: browser.context });
    const opened = await openPage(browser.context, server);
    await ready({ ...opened, server, context: browser.context });
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });
}

// ---- the page's figures recomputed from the solver's own rows ----

/** One spelling per combo, whatever order its cards come in. */
export const cards = (combo) => [combo.slice(0, 2), combo.slice(2)].sort().join('');

/**
 * The page's key of a reply's action: the river reply names sizes by percent
 * at some nodes ("bet_80") and by index at others; with one size a street
 * (the small solve settings) every bet or raise is size 0.
 */
export const pageKey = (key) => key.replace(/^(bet|raise)_\d+$/, '$1_0');

/** Combo -> frequency of the action with that (page) key in the rows. */
export function freqOf(rows, key) {
  const out = new Map();
  for (const r of rows) {
    const a = r.actions.find((x) => pageKey(x.action) === key);
    if (!a) throw new Error(`${r.combo} has no row entry for ${key}`);
    out.set(cards(r.combo), a.frequency);
  }
  return out;
}

/** Combo -> product of the maps' entries (a combo missing from one reaches 0). */
export function product(...maps) {
  const out = new Map();
  for (const k of maps[0].keys()) out.set(k, maps.reduce((p, m) => p * (m.get(k) ?? 0), 1));
  return out;
}

/** Σ reach × freq(key) / Σ reach over the rows, per key: every combo's range weight is 1 here. */
export function weightedShares(rows, reach) {
  const keys = rows[0].actions.map((a) => pageKey(a.action));
  let total = 0;
  const sums = Object.fromEntries(keys.map((k) => [k, 0]));
  for (const r of rows) {
    const w = reach ? reach.get(cards(r.combo)) ?? 0 : 1;
    total += w;
    for (const a of r.actions) sums[pageKey(a.action)] += w * a.frequency;
  }
  return Object.fromEntries(keys.map((k) => [k, sums[k] / total]));
}

/** Per class, the mean reach of its combos that have rows. */
export function classMeans(reach) {
  const by = new Map();
  for (const [c, r] of reach) by.set(classOf(c), [...(by.get(classOf(c)) ?? []), r]);
  return new Map([...by].map(([cls, list]) => [cls, list.reduce((s, x) => s + x, 0) / list.length]));
}

/** The navigator's range-weighted frequency of each key, as fractions. */
export async function shownShares(page, keys) {
  const out = {};
  for (const key of keys) {
    const text = await page.getByTestId(`tree-freq-${key}`).locator('span').nth(1).textContent();
    out[key] = Number(text.replace('%', '')) / 100;
  }
  return out;
}

/** Asserts the shown shares equal the expected ones to the one decimal of a percentage shown. */
export function assertShares(shown, expected, what) {
  for (const [key, f] of Object.entries(expected)) {
    if (!(Math.abs(shown[key] - f) <= 0.00051)) {
      throw new Error(`${what}: ${key} shows ${(shown[key] * 100).toFixed(1)}%, combo- and reach-weighted ${(f * 100).toFixed(2)}%`);
    }
  }
}

/**
 * The reply of the page's node-EV query for a river card, as it comes; a null
 * reply fails (the page sent a line or card the retained solve does not know).
 */
export async function nodeEvReply(page, command, riverCard) {
  const response = await page.waitForResponse(
    (r) => r.url().endsWith(`/invoke/${command}`) && r.request().postDataJSON()?.riverCard === riverCard,
    { timeout: 60000 },
  );
  const reply = await response.json();
  if (!reply || !reply.hero_ev) throw new Error(`${command} answered ${JSON.stringify(reply)}`);
  return reply;
}

/** Waits until a grid cell's EV tooltip shows `expected` (two decimals); fails with what it shows. */
export async function waitForCellEv(page, testId, expected) {
  const read = (id) => document.querySelector(`[data-testid="${id}"]`)?.title ?? '';
  try {
    await page.waitForFunction(
      ([id, exp]) => {
        const m = /EV ([+\-\u2212]?[\d.]+)bb/.exec(document.querySelector(`[data-testid="${id}"]`)?.title ?? '');
        return m !== null && Math.abs(Number(m[1].replace('\u2212', '-')) - exp) < 0.006;
      },
      [testId, expected],
      { timeout: 30000 },
    );
  } catch {
    throw new Error(`${testId} shows "${await page.evaluate(read, testId)}", expected EV ${expected}`);
  }
}

/**
 * Notes each text the given test ids show, in order, in window.__seen[id]: at
 * every change of the page, or with `frames` as each frame is drawn. Starts
 * now, or with `later` when the page calls window.__startRecording().
 */
export function recordTexts(page, ids, { frames = false, later = false } = {}) {
  return page.evaluate(
    ([list, byFrame, wait]) => {
      const note = () => {
        if (!window.__recording) return;
        for (const id of list) {
          const t = document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;
          const seen = window.__seen[id];
          if (t !== null && seen[seen.length - 1] !== t) seen.push(t);
        }
      };
      window.__startRecording = () => {
        window.__seen = Object.fromEntries(list.map((id) => [id, []]));
        window.__recording = true;
        if (!byFrame) {
          note();
          new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
          return;
        }
        const frame = () => {
          if (!window.__recording) return;
          note();
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      };
      if (!wait) window.__startRecording();
    },
    [ids, frames, later],
  );
}
export const stopRecording = (page) => page.evaluate(() => (window.__recording = false));
export const textsSeen = (page) => page.evaluate(() => window.__seen);

/** Waits in the page for `pred` (given `arg`); a timeout fails naming `what`, with the solve state. */
export async function waitForState(page, pred, arg, what, timeout = 60000) {
  try {
    await page.waitForFunction(pred, arg, { timeout });
  } catch {
    throw new Error(`${what}; state: ${JSON.stringify(await page.evaluate(() => window.__tevloState('solve').solve))}`);
  }
}

/** Presses the navigator's edges in turn, each once the navigator offers it. */
export async function pressEdges(page, ...keys) {
  for (const key of keys) {
    const n = (await page.evaluate(() => window.__tevloState('solve').solve)).path.length;
    await page.getByTestId(`tree-edge-${key}`).click();
    await waitForState(page, (len) => window.__tevloState('solve').solve.path.length === len, n + 1, `${key} is taken`);
  }
}

/** Picks the awaited river card in Open Cards; resolves once that river is shown with nothing loading. */
export async function dealRiver(page, card) {
  await page.getByTestId(`open-card-${card}`).click();
  await waitForState(
    page,
    (c) => {
      const s = window.__tevloState('solve').solve;
      return s.level === 'river' && s.dealtRiver === c && !s.loading;
    },
    card,
    `${card} is dealt`,
  );
}

/**
 * Saves the workspace under a fresh name beginning with `prefix`; resolves
 * with the id, the name and the document as the back end stored it.
 */
export async function saveAndRead(page, prefix) {
  const name = `${prefix} ${Date.now()}`;
  const id = await saveSituation(page, name);
  return { id, name, doc: JSON.parse(await invoke(page, 'load_situation', { id })) };
}

/** Loads a saved situation from the SAVED screen; resolves once the workspace shows its result. */
export async function loadSaved(page, id) {
  await page.getByTestId('tab-saved').click();
  await page.getByTestId(`saved-load-${id}`).click();
  await waitForState(
    page,
    () => window.__tevloState('tab').tab === 'workspace' && window.__tevloState('solve').solve.resultShown,
    null,
    `${id} is loaded`,
    120000,
  );
  return (await pageState(page)).solve;
}

/** Saves the workspace under `name` through the Save dialog; resolves with the saved situation's id. */
export async function saveSituation(page, name) {
  await page.getByTestId('save-situation').click();
  await page.getByTestId('save-name').fill(name);
  await page.getByTestId('save-confirm').click();
  await page.getByTestId('save-dialog').waitFor({ state: 'detached', timeout: 120000 });
  return (await page.evaluate(() => window.__tevloState('app'))).app.savedSituations.find((e) => e.name === name).id;
}
