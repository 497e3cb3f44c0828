// Read-only view of the page state for browser tests: window.__tevloState()
// returns a deep copy of what the store and the open screen have published.

const published: Record<string, unknown> = {};

export function publishTestState(key: string, value: unknown): void {
  published[key] = value;
}

export function withdrawTestState(key: string): void {
  delete published[key];
}

/** A deep copy of everything published, or (given a key) of that part alone, which is cheaper. */
export function testStateSnapshot(key?: string): Record<string, unknown> {
  const part = key === undefined ? published : { [key]: published[key] };
  return JSON.parse(JSON.stringify(part)) as Record<string, unknown>;
}

declare global {
  interface Window {
    __tevloState?: (key?: string) => Record<string, unknown>;
  }
}

export function installTestHook(): void {
  window.__tevloState = testStateSnapshot;
}
