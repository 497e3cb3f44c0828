// Immutable update of one value inside the state by a dotted path.

type Container = Record<string, unknown> | unknown[];

function isContainer(v: unknown): v is Container {
  return typeof v === 'object' && v !== null;
}

/**
 * Returns a copy of `root` with the value at `path` ("treeBetSizes.FLOP",
 * "players.3.range") replaced. Every object or list along the path is a fresh
 * shallow copy, so components holding the old references see no change; a
 * missing (or non-object) step is created as an empty object. Numeric steps
 * index lists.
 */
export function updateAtPath<T>(root: T, path: string, value: unknown): T {
  const keys = path.split('.').filter((k) => k.length > 0);
  if (keys.length === 0) return value as T;
  const step = (node: unknown, i: number): unknown => {
    const key = keys[i];
    const base: Container = isContainer(node) ? node : {};
    const copy: Container = Array.isArray(base) ? [...base] : { ...base };
    const child = i === keys.length - 1 ? value : step((base as Record<string, unknown>)[key], i + 1);
    if (Array.isArray(copy) && /^\d+$/.test(key)) copy[Number(key)] = child;
    else (copy as Record<string, unknown>)[key] = child;
    return copy;
  };
  return step(root, 0) as T;
}
