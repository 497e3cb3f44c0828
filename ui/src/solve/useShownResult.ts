// What the page shows of the result: the street tree with the solver's rows,
// the path walked through it and across streets, each side's figures (their
// equity at the node and node EV), and the reach. Before a solve the same
// views show the spot as entered.

import { useCallback, useEffect, useMemo, useState, type Dispatch, type SetStateAction } from 'react';
import type { RangeRecord } from '../state/appState';
import type { WorkspaceContextValue } from '../workspace/context';
import { shownBoard } from '../workspace/shownBoard';
import { buildStreetTree, treeInputsKey, type StreetTree } from '../strategy/tree';
import { attachSolverRows } from '../strategy/attach';
import { facingBetOrder, wireOrder } from '../strategy/actionKeys';
import { sideReach, sideView } from '../strategy/sideViews';
import { classReach } from '../strategy/reach';
import { nodeEquity, rangeAtNode } from '../equity/nodeEquity';
import { carriedInto, goBack, goToCrumb, moveAlong, resolvePath, type CarriedReach, type NavWorld, type PathEntry } from '../streets/navigation';
import { nodeEvAt, nodeEvRequest } from '../streets/nodeEv';
import { useNodeEv } from '../streets/useNodeEv';
import { useCardPick } from '../streets/useCardPick';
import { solveKindFor, type FrozenSpot, type StreetFractions } from './inputs';
import type { SessionWorld } from './sessionWorld';

/**
 * The fractions of the street shown: the result's own for its street, or
 * before a solve `live`, those of the first street a solve of the spot
 * entered plays (a flop spot's flop sizes).
 */
function fractionsOf(w: NavWorld, frozen: FrozenSpot | null, live: number[]): number[] {
  if ((!w.shown && !w.multi) || !frozen) return live;
  if (!w.multi) return frozen.river;
  if (w.nav.level === 'root') return frozen.first ?? frozen.river;
  if (w.nav.level === 'turn') return frozen.second ?? frozen.river;
  return frozen.river;
}

interface Start {
  pot: number;
  hero: number;
  villain: number;
}

function startOf(w: NavWorld, first: Start): Start {
  if (w.nav.level === 'river' && w.nav.riverStart) return w.nav.riverStart;
  if (w.nav.level !== 'root' && w.nav.turnStart) return w.nav.turnStart;
  return first;
}

export interface ShownResultInput {
  ws: WorkspaceContextValue;
  world: SessionWorld;
  /** Walks the path: along an edge, back, to a crumb, or to a dealt card. */
  setWorld: Dispatch<SetStateAction<SessionWorld>>;
  resultShown: boolean;
  /** No node EV is asked for while a solve runs. */
  solving: boolean;
  /** The spot's sizes: the tree before a solve is built with those of the street its solve starts on. */
  liveFractions: StreetFractions;
  /** The focused villain's range: the villain's classes before a solve. */
  villainPick: { seat: string; range: RangeRecord };
}

export function useShownResult({ ws, world, setWorld, resultShown, solving, liveFractions, villainPick }: ShownResultInput) {
  const [showReach, setShowReach] = useState(false);
  const { nav, frozen, multi } = world;

  // A result is walked on its own board, never on the cards entered since.
  const resultBoard = resultShown ? (frozen?.board ?? null) : null;
  const board = useMemo(
    () => shownBoard(ws.spot, resultBoard, { turn: nav.dealtTurn, river: nav.dealtRiver }).cards,
    [resultBoard, ws.spot, nav.dealtTurn, nav.dealtRiver],
  );
  // Before a solve the tree offers the sizes of the street SOLVE would start on.
  const startFractions = liveFractions[solveKindFor(ws.enteredBoard.length)];
  // The tree starts from the pot and stack the shown result was solved with;
  // before a solve, from those a solve would be sent (CO's stack for both).
  const firstStart = useMemo<Start>(
    () =>
      resultShown && frozen
        ? { pot: frozen.pot, hero: frozen.stack, villain: frozen.stack }
        : { pot: ws.spot.startingPot, hero: ws.heroStack, villain: ws.heroStack },
    [resultShown, frozen, ws.spot.startingPot, ws.heroStack],
  );

  // ---- the street tree with the solver's rows ----
  const treeFractions = fractionsOf(world, frozen, startFractions);
  // Labels name sizes with the fractions of the street being shown, so a flop
  // line is not labelled with the river's sizes.
  const labelFractions = treeFractions;
  const start = startOf(world, firstStart);
  const treeKey = treeInputsKey(start.pot, start.hero, start.villain, treeFractions);
  const baseTree = useMemo(
    () => buildStreetTree(start.pot, start.hero, start.villain, treeFractions),
    // Rebuilt only when the pot, stacks or fractions change (compared as texts).
    [treeKey],
  );
  const tree = useMemo(
    () => withSolverRows(baseTree, world, frozen, (line) => console.log(line)),
    // Only the rows shown, the result, the street and the frozen fractions count.
    [baseTree, world.shown, multi, nav.level, frozen],
  );

  const path = useMemo(() => resolvePath(nav.path, tree) ?? nav.path, [nav.path, tree]);
  const currentId = path[path.length - 1]?.nodeId ?? -1;
  const currentNode = tree.nodes[currentId] ?? null;
  useEffect(() => {
    if (tree.nodes.length > 0 && !currentNode) console.warn(`[solver UI] Missing tree node id ${currentId} — may be outside solved range.`);
    else if (resultShown && currentNode && currentNode.actions.length > 0 && currentNode.strategy.length === 0)
      console.log(`[solver UI] No strategy for decision node ${currentNode.id} (${currentNode.actor}) — deeper node, display only.`);
  }, [tree, currentNode, currentId, resultShown]);

  // ---- per-side figures ----
  // The class weights every solve is sent (river, turn and flop alike).
  const heroClasses = useMemo(
    () => (resultShown && frozen ? frozen.heroRange.hands : ws.heroRange.hands),
    [resultShown, frozen, ws.heroRange],
  );
  const villainClasses = useMemo(
    () => (resultShown && frozen ? frozen.villainRange.hands : villainPick.range.hands),
    [resultShown, frozen, villainPick],
  );
  const evRequest = useMemo(() => (resultShown && !solving ? nodeEvRequest(world) : null), [resultShown, solving, world]);
  const streetNodeEv = useNodeEv(evRequest, world.solveId ?? null);
  const nodeEv = useMemo(() => nodeEvAt(path, streetNodeEv), [path, streetNodeEv]);
  const focusIndex = ws.villains.findIndex((v) => v.id === ws.focusedVillain?.id);
  const offFirstStreet = nav.level !== 'root';
  const carried = carriedInto(nav);
  // Equity at the node: each range weighed by range weight × reach along the line.
  const heroHere = useMemo(() => sideReach({ tree, path, side: 'hero', carried, offFirstStreet }), [tree, path, carried, offFirstStreet]);
  const villainHere = useMemo(() => sideReach({ tree, path, side: 'villain', carried, offFirstStreet }), [tree, path, carried, offFirstStreet]);
  const atNode = useMemo(
    () => (resultShown ? nodeEquity(board, rangeAtNode(heroHere, heroClasses), rangeAtNode(villainHere, villainClasses)) : null),
    [resultShown, board, heroHere, villainHere, heroClasses, villainClasses],
  );
  const heroEq = resultShown ? atNode?.heroByClass ?? {} : ws.equity?.heroPerHand ?? null;
  const villainEq = resultShown ? atNode?.villainByClass ?? {} : (focusIndex >= 0 ? ws.equity?.villainPerHand?.[focusIndex] : null) ?? null;
  const hero = useMemo(
    () => sideView({ tree, path, side: 'hero', classes: heroClasses, board, nodeEv: nodeEv?.hero ?? null, equities: heroEq, carried, offFirstStreet }),
    [tree, path, heroClasses, board, nodeEv, heroEq, carried, offFirstStreet],
  );
  const villain = useMemo(
    () => sideView({ tree, path, side: 'villain', classes: villainClasses, board, nodeEv: nodeEv?.villain ?? null, equities: villainEq, carried, offFirstStreet }),
    [tree, path, villainClasses, board, nodeEv, villainEq, carried, offFirstStreet],
  );

  // The reach at the end of a line through a street's tree, from what that street was carried.
  const reachAt = useCallback((p: readonly PathEntry[], t: StreetTree, from: CarriedReach | null): CarriedReach => {
    const resolved = resolvePath(p, t) ?? p.slice();
    const args = { tree: t, path: resolved, carried: from, offFirstStreet: from !== null };
    return { hero: sideReach({ ...args, side: 'hero' }), villain: sideReach({ ...args, side: 'villain' }) };
  }, []);
  const reach = useMemo(
    () => (showReach && resultShown ? { hero: classReach(hero.reach, heroClasses), villain: classReach(villain.reach, villainClasses) } : null),
    [showReach, resultShown, hero, villain, heroClasses, villainClasses],
  );

  // ---- navigation ----
  const takeEdge = useCallback(
    (edgeIndex: number) => setWorld((w) => ({ ...w, ...moveAlong(withPath(w, path), tree, edgeIndex, reachAt, console.log) })),
    [tree, reachAt, path],
  );
  const back = useCallback(() => setWorld((w) => ({ ...w, ...goBack(withPath(w, path), tree, reachAt) })), [tree, reachAt, path]);
  const crumb = useCallback(
    (index: number) => {
      // The tree of the street a crumb leads to, with that street's rows (its reach is read from them).
      const treeFor = (w: NavWorld) => {
        const s = startOf(w, firstStart);
        return withSolverRows(buildStreetTree(s.pot, s.hero, s.villain, fractionsOf(w, frozen, startFractions)), w, frozen);
      };
      setWorld((w) => ({ ...w, ...goToCrumb(withPath(w, path), index, treeFor, reachAt) }));
    },
    [reachAt, path, frozen, firstStart, startFractions],
  );
  const cardPick = useCardPick(world, setWorld, board);

  return {
    board,
    tree,
    path,
    currentNode,
    labelFractions,
    atNode,
    heroEq,
    villainEq,
    nodeEv,
    showReach,
    setShowReach,
    hero,
    villain,
    heroClasses,
    villainClasses,
    reach,
    takeEdge,
    back,
    crumb,
    cardPick,
  };
}

/** A street's tree with the solver's rows of the world's street attached. */
function withSolverRows(base: StreetTree, w: NavWorld, frozen: FrozenSpot | null, log: (line: string) => void = () => {}): StreetTree {
  if (!w.shown) return base;
  const onFirstStreetOfMulti = w.multi !== null && w.nav.level === 'root';
  const wire = wireOrder(onFirstStreetOfMulti && frozen?.first ? frozen.first : frozen?.river ?? []);
  const orders = { wire, facingBet: facingBetOrder(frozen?.river ?? []) };
  const deeper = onFirstStreetOfMulti ? w.multi!.turn_node_strategies : w.shown.river_node_strategies;
  return attachSolverRows(base, w.shown, orders, deeper ?? [], log).tree;
}

/** The world with the path's node ids as resolved in the current tree. */
function withPath(w: SessionWorld, resolved: PathEntry[]): SessionWorld {
  if (resolved.length !== w.nav.path.length || resolved.some((e, i) => e.label !== w.nav.path[i].label)) return w;
  return { ...w, nav: { ...w.nav, path: resolved } };
}
