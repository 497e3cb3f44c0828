import { describe, expect, it } from 'vitest';
import { takeEnd, type SolveFate, type UnshownEnd } from '../src/solve/solveLifecycle';

// Every way a solve ends (a river reply or error, a flop or turn result or
// failure, the end of a job found running) goes through this one decision.
describe("what the page does with a solve's end", () => {
  const ends: UnshownEnd[] = [{ ended: 'finished' }, { ended: 'failed', reason: 'out of memory' }];

  it.each<[SolveFate, 'shown' | 'told' | 'nothing']>([
    ['show', 'shown'],
    ['notice', 'told'],
    ['silent', 'nothing'],
    ['held', 'nothing'],
    ['gone', 'nothing'],
  ])('%s: %s', (fate, want) => {
    for (const end of ends) {
      const done: unknown[] = [];
      takeEnd(fate, end, { show: () => done.push('shown'), tell: (e) => done.push(e) });
      expect(done, end.ended).toEqual(want === 'shown' ? ['shown'] : want === 'told' ? [end] : []);
    }
  });

  it('a solve the page never shows is only told', () => {
    const told: UnshownEnd[] = [];
    takeEnd('show', ends[0], { tell: (e) => told.push(e) });
    takeEnd('notice', ends[1], { tell: (e) => told.push(e) });
    expect(told).toEqual([ends[1]]);
  });
});
