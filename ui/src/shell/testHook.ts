// Read-only view of the page state for browser tests: window.__tevloState()
// returns a deep copy of what the store and the open screen have published.

const published: Record<string, unknown> = {};

export function publishTestState(key: string, value: unknown): void {
  published[key] = value;
}

export function withdrawTestState(key: string): void {
  delete published[key];
}

export function testStateSnapshot(): Record<string, unknown> {
  return JSON.parse(JSON.stringify(published)) as Record<string, unknown>;
}

declare global {
  interface Window {
    __tevloState?: () => Record<string, unknown>;
  }
}

export function installTestHook(): void {
  window.__tevloState = testStateSnapshot;
}
