// "Open Cards": the 52 cards by suit; a click adds a card to the slot being
// chosen, or hands it to the street navigation while that waits for a card.
// Cards in use are those of the board shown (a shown result's own), except
// while a card of the spot entered is being chosen.

import { Panel } from '../components/Panel';
import { cardText, OPEN_CARD_ROWS } from './cards';
import { useWorkspace } from './context';
import { chooseCard } from './spot';
import { cardsInUse } from './shownBoard';
import { PlayingCard } from './PlayingCard';

export function OpenCardsPanel() {
  const { spot, updateSpot, session, plugs, shownBoard } = useWorkspace();
  const dealt = { turn: session.dealtTurn, river: session.dealtRiver };
  const pick = plugs.cardPick;
  const used = cardsInUse(spot, shownBoard, dealt, pick?.awaiting === true);
  const candidates = new Set(pick?.candidates ?? []);

  return (
    <Panel title="Open Cards" testId="open-cards">
      <div className={`open-cards${pick?.awaiting ? ' awaiting' : ''}`}>
        {OPEN_CARD_ROWS.map((row) => (
          <div key={row.suit.name} className="open-cards-row">
            <span className={`open-cards-suit suit-${row.suit.letter}`}>{row.suit.symbol}</span>
            {row.cards.map((key) => {
              const text = cardText(key)!;
              const isUsed = used.has(key);
              const isCandidate = candidates.has(text);
              const active = isCandidate && pick?.active === text;
              const classes = ['open-card', isUsed ? 'used' : '', isCandidate ? 'candidate' : '', active ? 'active' : '']
                .filter(Boolean)
                .join(' ');
              return (
                <button
                  key={key}
                  type="button"
                  className={classes}
                  disabled={isUsed && !isCandidate}
                  title={isCandidate ? `${pick?.candidateStreet === 'turn' ? 'Turn' : 'River'}: ${text}` : text}
                  data-testid={`open-card-${text}`}
                  onClick={() => {
                    if (pick?.takes(text)) pick.pick(text);
                    else updateSpot((s) => chooseCard(s, key, dealt));
                  }}
                >
                  <PlayingCard text={text} />
                </button>
              );
            })}
          </div>
        ))}
      </div>
    </Panel>
  );
}
