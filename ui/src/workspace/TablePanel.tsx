// The eight-seat table with the board, the pot pill and each seat's stack.
// The board is the one shown: a shown result's own (with the cards dealt
// walking it), else the spot entered; when they differ a note names the board
// SOLVE sends.

import type { CSSProperties } from 'react';
import { useAppState } from '../state/store';
import type { Player } from '../state/appState';
import { AmountField } from './AmountField';
import { useWorkspace } from './context';
import { editSeat } from './heroEdits';
import { PlayingCard } from './PlayingCard';
import { BOTTOM_ROW, HERO_SEAT, TOP_ROW, formatBB, profileTag, seatLabel, seatPressure } from './seats';
import { beginFlopSelection, beginRiverSelection, beginTurnSelection } from './spot';

const CARD_W = 44;
const CARD_H = 60;

function Seat({ player, stackShown, style }: { player: Player; stackShown: number | null; style?: CSSProperties }) {
  const { state, setAppState } = useAppState();
  const isHero = player.id === HERO_SEAT;
  const pressure = seatPressure(player.position);
  const classes = ['seat', player.isVillain ? 'seat-villain' : '', isHero ? 'seat-hero' : ''].filter(Boolean).join(' ');
  return (
    <div
      className={classes}
      style={style}
      data-testid={`seat-${player.id}`}
      data-villain={player.isVillain ? 'true' : 'false'}
      onClick={() => {
        if (!isHero) setAppState((s) => editSeat(s, player.id, (p) => ({ ...p, isVillain: !p.isVillain })));
      }}
    >
      <div className="seat-label" data-testid={`seat-label-${player.id}`}>
        {seatLabel(player, state.players)}
        {player.isVillain && <span className="profile-pill">{profileTag(state.villainProfiles, player.profile)}</span>}
      </div>
      {/* With a result the stack at its node is shown; the field still edits the seat's stack, which the next SOLVE sends. */}
      <AmountField
        value={stackShown ?? player.stackBB}
        editValue={player.stackBB}
        className="seat-stack"
        testId={`seat-stack-${player.id}`}
        label={`${player.position} stack`}
        title={
          stackShown !== null
            ? `Stack at current node: ${formatBB(stackShown)}bb. Click to edit the starting stack (${formatBB(player.stackBB)}bb) the next SOLVE uses`
            : undefined
        }
        onStore={(v) => setAppState((s) => editSeat(s, player.id, (p) => ({ ...p, stackBB: v })))}
      />
      <div className="pressure" title="Pressure">
        <span className="pressure-bar" style={{ width: `${pressure.value}%` }} />
        <span className="pressure-label">{pressure.label}</span>
      </div>
    </div>
  );
}

export function TablePanel() {
  const { state } = useAppState();
  const { spot, updateSpot, session, updateSession, resultShown, villains, shownBoard, enteredBoard } = useWorkspace();
  const byId = new Map(state.players.map((p) => [p.id, p]));
  // The villain the result was solved against (the first villain before any solve).
  const resultVillain = session.solvedVillainSeat ?? villains[0]?.id ?? null;

  // With a result and a current node the hero and that villain show the node's stacks.
  const nodeStack = (id: string): number | null => {
    if (!resultShown || !session.nodeStacks) return null;
    if (id === HERO_SEAT) return session.nodeStacks.hero;
    if (id === resultVillain) return session.nodeStacks.villain;
    return null;
  };

  const showNodePot = resultShown && session.nodePot !== null;
  const potShown = showNodePot ? session.nodePot! : spot.startingPot;
  const { flop, turn, river } = shownBoard;
  // A result shown on a board other than the one entered (a previous spot's): the table keeps the result's.
  const enteredApart = shownBoard.ofResult && enteredBoard.join(' ') !== session.solvedSpot?.board.join(' ');

  return (
    <div className="poker-table" data-testid="poker-table">
      {enteredApart && (
        <p className="range-blocked" role="status" data-testid="table-entered-board">
          {`The table shows the solved board; SOLVE sends the board entered (${enteredBoard.length > 0 ? enteredBoard.join(' ') : 'no cards yet'}).`}
        </p>
      )}
      <div className="seat-row seat-row-top">
        {TOP_ROW.map(({ seat, offset }) => {
          const p = byId.get(seat);
          return p ? <Seat key={seat} player={p} stackShown={nodeStack(seat)} style={{ left: `calc(50% + ${offset}%)` }} /> : null;
        })}
      </div>

      <div className="felt">
        <div className="board" data-testid="board">
          <button
            type="button"
            className={`board-group${spot.selectionMode === 'flop' ? ' selecting' : ''}`}
            data-testid="board-flop"
            title="Choose the flop"
            onClick={() => {
              updateSpot(beginFlopSelection);
              updateSession((s) => ({ ...s, dealtTurn: null, dealtRiver: null }));
            }}
          >
            {flop.map((t, i) => (
              <PlayingCard key={i} text={t} width={CARD_W} height={CARD_H} />
            ))}
          </button>
          <button
            type="button"
            className={`board-group${spot.selectionMode === 'turn' ? ' selecting' : ''}`}
            data-testid="board-turn"
            title="Choose the turn"
            onClick={() => {
              console.log('[beginTurnSelection] clearing turn/river, setting selectionMode=turn');
              updateSpot(beginTurnSelection);
            }}
          >
            <PlayingCard text={turn} width={CARD_W} height={CARD_H} />
          </button>
          <button
            type="button"
            className={`board-group${spot.selectionMode === 'river' ? ' selecting' : ''}`}
            data-testid="board-river"
            title="Choose the river"
            onClick={() => updateSpot(beginRiverSelection)}
          >
            <PlayingCard text={river} width={CARD_W} height={CARD_H} />
          </button>
        </div>
        <AmountField
          value={potShown}
          editValue={spot.startingPot}
          className="pot-pill"
          testId="pot-pill"
          label="Starting pot"
          title={showNodePot ? `Pot at current node: ${formatBB(potShown)}bb` : 'Click to edit starting pot'}
          onStore={(v) => updateSpot((s) => ({ ...s, startingPot: v }))}
        />
      </div>

      <div className="seat-row seat-row-bottom">
        {BOTTOM_ROW.map((seat) => {
          const p = byId.get(seat);
          return p ? <Seat key={seat} player={p} stackShown={nodeStack(seat)} /> : null;
        })}
      </div>
    </div>
  );
}
