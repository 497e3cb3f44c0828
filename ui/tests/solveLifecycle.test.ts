import { describe, expect, it } from 'vitest';
import type { SolveKind } from '../src/solve/inputs';
import { createSolveLifecycle, unshownEndText, type Refusal, type SolveFate, type SolveLifecycle } from '../src/solve/solveLifecycle';

/** What happens to the page's solves, in order, as the provider reports it. */
type Step =
  | ['begin', SolveKind] // SOLVE sends a new solve
  | ['adopt', SolveKind] // a job found running when the page opened
  | ['stop'] // Stop on the page's solve
  | ['release'] // SOLVE given back without the stopped solve's end
  | ['end', number] // that solve's result, failure or refused start came
  | ['taken', number] // the back end took that solve's start
  | ['refused', number, boolean] // it refused it (true: as already running)
  | ['reset', boolean] // Reset (true: while solving)
  | ['load']; // a saved situation was put on screen

/** What a refusal led to: "gone", "resume", or the end with its fate ("end silent"). */
type RefusalSeen = Exclude<Refusal['to'], 'end'> | `end ${SolveFate}`;

/** Runs the steps as the provider does, a refusal that owes the stopped solve resuming it. */
function run(steps: Step[]) {
  const life = createSolveLifecycle();
  const refusals: RefusalSeen[] = [];
  const adopted: (number | null)[] = [];
  const stops: ReturnType<SolveLifecycle['stop']>[] = [];
  for (const step of steps) {
    switch (step[0]) {
      case 'begin':
        life.begin(step[1], 4000, 0);
        break;
      case 'adopt':
        adopted.push(life.adopt(step[1]));
        break;
      case 'stop':
        stops.push(life.stop(Promise.resolve(null)));
        break;
      case 'release':
        life.release(stops[stops.length - 1]);
        break;
      case 'end':
        life.end(step[1]);
        break;
      case 'taken':
        life.taken(step[1]);
        break;
      case 'refused': {
        const r = life.refused(step[1], step[2]);
        refusals.push(r.to === 'end' ? `end ${r.fate}` : r.to);
        if (r.to === 'resume') life.resume(r.owed);
        break;
      }
      case 'reset':
        life.reset(step[1]);
        break;
      case 'load':
        life.replaced();
        break;
    }
  }
  return { life, refusals, adopted };
}

const givenUp: Step[] = [['begin', 'flop'], ['stop'], ['release']];
const heldBySecond: Step[] = [...givenUp, ['begin', 'flop']];

describe('the life of the solve the page waits for', () => {
  it.each<[string, Step[], { current: number; fates: Record<number, SolveFate>; refusals?: RefusalSeen[]; adopted?: (number | null)[]; stopPending?: boolean }]>([
    ['the newest solve\'s end is shown', [['begin', 'river']], { current: 1, fates: { 1: 'show' } }],
    ['a river solve given up on is not held by the next SOLVE: its late reply is dropped', [['begin', 'river'], ['stop'], ['release'], ['begin', 'river']], { current: 2, fates: { 1: 'gone', 2: 'show' } }],
    ['a flop solve given up on is held by a river SOLVE no more', [...givenUp, ['begin', 'river']], { current: 2, fates: { 1: 'gone' } }],
    ['a solve stopped but still waited for is not held', [['begin', 'flop'], ['stop'], ['begin', 'flop']], { current: 2, fates: { 1: 'gone' } }],
    ['a stopped solve that ended is not held', [...givenUp, ['end', 1], ['begin', 'flop']], { current: 2, fates: { 1: 'gone' } }],
    ['Reset drops a running solve without a word', [['begin', 'flop'], ['reset', true]], { current: 1, fates: { 1: 'silent' } }],
    // Given up on after Stop (SOLVE came back), it has not ended: its late result goes with the Reset as a running one's.
    ['Reset drops a stopped solve given up on, whose end is late', [...givenUp, ['reset', false]], { current: 1, fates: { 1: 'silent' } }],
    ['Reset after a solve ended leaves its end shown', [['begin', 'flop'], ['end', 1], ['reset', false]], { current: 1, fates: { 1: 'show' } }],
    ['a solve Reset dropped and given up on is not held', [['begin', 'flop'], ['reset', true], ['stop'], ['release'], ['begin', 'turn']], { current: 2, fates: { 1: 'gone' } }],
    ['a situation loaded while a solve runs: its end is told, not shown', [['begin', 'turn'], ['load']], { current: 1, fates: { 1: 'notice' } }],
    ['a situation loaded after Reset keeps that solve silent', [['begin', 'flop'], ['reset', true], ['load']], { current: 1, fates: { 1: 'silent' } }],
    ['a stopped solve given up on and then replaced by a loaded situation is told', [...givenUp, ['load']], { current: 1, fates: { 1: 'notice' } }],
    ['a job running when the page opened is told, never shown', [['adopt', 'flop']], { current: 1, fates: { 1: 'notice' }, adopted: [1] }],
    ['Reset of a job running when the page opened drops it silently', [['adopt', 'turn'], ['reset', true]], { current: 1, fates: { 1: 'silent' } }],
    ['a job found running after the page started its own solve is not taken', [['begin', 'river'], ['adopt', 'flop']], { current: 1, fates: { 1: 'show' }, adopted: [null] }],
    ['a job running when the page opened, stopped and given up on, is not held', [['adopt', 'flop'], ['stop'], ['release'], ['begin', 'flop']], { current: 2, fates: { 1: 'gone' } }],
    ['a flop solve given up on is held while the next SOLVE\'s start is unanswered', heldBySecond, { current: 2, fates: { 1: 'held', 2: 'show' } }],
    ['the start taken: the held solve is gone', [...heldBySecond, ['taken', 2]], { current: 2, fates: { 1: 'gone', 2: 'show' } }],
    [
      'the start refused as already running: the held solve is the page\'s again, its stop waited for again',
      [...heldBySecond, ['refused', 2, true]],
      { current: 1, fates: { 1: 'show', 2: 'gone' }, refusals: ['resume'], stopPending: true },
    ],
    ['the start refused for another reason: an error, the held solve gone', [...heldBySecond, ['refused', 2, false]], { current: 2, fates: { 1: 'gone', 2: 'show' }, refusals: ['end show'] }],
    ['refused as already running with no solve owed: an error', [['begin', 'flop'], ['refused', 1, true]], { current: 1, fates: { 1: 'show' }, refusals: ['end show'] }],
    // A start Reset or a load called off ends as the solve would have: silent, or told.
    ['a start refused after Reset ends without a word', [['begin', 'flop'], ['reset', true], ['refused', 1, false]], { current: 1, fates: { 1: 'silent' }, refusals: ['end silent'] }],
    ['a start refused as already running after Reset, the stopped solve it held let go', [...heldBySecond, ['reset', true], ['refused', 2, true]], { current: 2, fates: { 1: 'gone', 2: 'silent' }, refusals: ['end silent'] }],
    ['a start refused after a load is told', [['begin', 'turn'], ['load'], ['refused', 1, false]], { current: 1, fates: { 1: 'notice' }, refusals: ['end notice'] }],
    ['a start refused as already running after a load, the stopped solve it held let go', [...heldBySecond, ['load'], ['refused', 2, true]], { current: 2, fates: { 1: 'gone', 2: 'notice' }, refusals: ['end notice'] }],
    ['a refusal of a solve no longer the page\'s changes nothing', [['begin', 'flop'], ['begin', 'turn'], ['refused', 1, true]], { current: 2, fates: { 2: 'show' }, refusals: ['gone'] }],
    ['a held solve is dropped when a situation is loaded; the new one is told', [...heldBySecond, ['load']], { current: 2, fates: { 1: 'gone', 2: 'notice' } }],
    ['a held solve is dropped by Reset; the new one too', [...heldBySecond, ['reset', true]], { current: 2, fates: { 1: 'gone', 2: 'silent' } }],
  ])('%s', (_what, steps, want) => {
    const { life, refusals, adopted } = run(steps);
    expect(life.token()).toBe(want.current);
    for (const [token, fate] of Object.entries(want.fates)) expect(life.fate(Number(token)), `solve ${token}`).toBe(fate);
    expect(refusals).toEqual(want.refusals ?? []);
    if (want.adopted) expect(adopted).toEqual(want.adopted);
    if (want.stopPending !== undefined) expect(life.stopPending(want.current)).toBe(want.stopPending);
  });

  // A SOLVE sent while a stopped solve whose result is not shown still builds
  // it waits for that solve's end before it is sent again, rather than fail.
  it.each<[string, Step[], boolean]>([
    ['after Reset of a running solve, given up on', [['begin', 'flop'], ['reset', true], ['stop'], ['release'], ['begin', 'flop']], true],
    ['after Stop of a job another page started', [['adopt', 'flop'], ['stop'], ['release'], ['begin', 'turn']], true],
    ['after a load over a stopped solve given up on', [...givenUp, ['load'], ['begin', 'flop']], true],
    ['not after Stop of its own solve: that one is owed and shown', heldBySecond, false],
    ['not once the stopped solve has ended', [['begin', 'flop'], ['reset', true], ['stop'], ['release'], ['end', 1], ['begin', 'flop']], false],
    ['not for a river SOLVE', [['begin', 'flop'], ['reset', true], ['stop'], ['release'], ['begin', 'river']], false],
    ['not with no stop asked', [['begin', 'flop'], ['end', 1], ['begin', 'flop']], false],
  ])('a start waits for a stopped solve %s', (_what, steps, waits) => {
    const { life } = run(steps);
    expect(life.startsAfterStop(life.token())).toBe(waits);
  });

  it('keeps a held solve\'s end for when the refused SOLVE gives it back, and lets it go once the start is taken', () => {
    const shown: string[] = [];
    const refused = run(heldBySecond).life;
    expect(refused.abandoned(1)).toBe(false);
    refused.defer(1, () => shown.push('stopped result'));
    const r = refused.refused(2, true);
    if (r.to !== 'resume') throw new Error(`resumed, not ${r.to}`);
    // Its end came meanwhile: shown at once, the stop not waited for again.
    refused.resume(r.owed)?.();
    expect(shown).toEqual(['stopped result']);
    expect(refused.stopPending(1)).toBe(false);

    const taken = run(heldBySecond).life;
    taken.defer(1, () => shown.push('never'));
    taken.taken(2);
    expect(taken.abandoned(1)).toBe(true);
    expect(taken.refused(2, true)).toEqual({ to: 'end', fate: 'show' });
    expect(shown).toEqual(['stopped result']);
  });

  it('ends the wait after Stop once the solve ended or another took its place, and calls off the previous wait', () => {
    const { life } = run(givenUp);
    expect(life.over(1)).toBe(false);
    life.end(1);
    expect(life.over(1)).toBe(true);
    const next = run([['begin', 'turn'], ['stop']]).life;
    expect(next.stopOf(1)?.token).toBe(1);
    next.begin('turn', 4000, 0);
    expect(next.over(1)).toBe(true);
    expect(next.stopOf(2)).toBeNull();

    const calledOff: string[] = [];
    next.watch(() => calledOff.push('first'));
    next.watch(() => calledOff.push('second'));
    next.watch(null);
    expect(calledOff).toEqual(['first', 'second']);
  });

  it('counts a new solve\'s progress from the reading its predecessor left, on its own iteration count', () => {
    const life = createSolveLifecycle();
    life.begin('flop', 4000, 0);
    expect(life.tracker().take([100, 4000])).toEqual({ current: 100, total: 4000 });
    life.begin('turn', 9000, 0);
    // The counters still read the last solve's iteration: not the new one's.
    expect(life.tracker().take([100, 4000])).toBeNull();
    expect(life.tracker().take([5, 9000])).toEqual({ current: 5, total: 9000 });
  });
});

describe('what the page says of a solve that ended while another situation was shown', () => {
  it.each([
    [{ ended: 'finished' } as const, "The earlier spot's solve has finished; its result was not shown. The situation on screen stays: solve that spot again to see its result."],
    [{ ended: 'failed', reason: 'out of memory' } as const, "The earlier spot's solve failed: out of memory. The situation on screen stays."],
    [{ ended: 'failed', reason: 'Not enough memory: 9.1 GB needed. ' } as const, "The earlier spot's solve failed: Not enough memory: 9.1 GB needed. The situation on screen stays."],
    [{ ended: 'failed', reason: '' } as const, "The earlier spot's solve failed: no reason given. The situation on screen stays."],
    [{ ended: 'failed', reason: ' \n' } as const, "The earlier spot's solve failed: no reason given. The situation on screen stays."],
    // Stopped: said so, its partial result not shown.
    [{ ended: 'stopped' } as const, "The earlier spot's solve has stopped; its partial result was not shown. The situation on screen stays: solve that spot again to see its result."],
    // A job this page found running: never called an earlier spot of its own.
    [{ ended: 'finished', elsewhere: true } as const, "The solve started earlier has finished; its result is not this page's."],
    [{ ended: 'stopped', elsewhere: true } as const, "The solve started earlier has stopped; its result is not this page's."],
    [{ ended: 'failed', reason: 'out of memory.', elsewhere: true } as const, 'The solve started earlier failed: out of memory.'],
  ])('%o', (end, text) => {
    expect(unshownEndText(end)).toBe(text);
  });
});
