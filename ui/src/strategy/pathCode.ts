// A short code for a navigator path, e.g. "H.CH_V.B30_TUAH", for copying a
// node's address.

const EMOJI = /[\u{1F000}-\u{1FFFF}]/gu;
const CARD = /^[2-9TJQKA][cdhs]$/i;

function streetToken(text: string, word: string, code: string): string | null {
  if (!new RegExp(`\\b${word}\\b`, 'i').test(text)) return null;
  // Only a card after a colon is kept: "▼ Turn: Ah" gives TUAH, "▼ River 7c" RI.
  const m = new RegExp(`${word}\\b[^:]*:\\s*([2-9TJQKA][cdhs])`, 'i').exec(text);
  return m ? code + m[1].toUpperCase() : code;
}

export function pathToken(label: string): string {
  let text = label.replace(EMOJI, '').trim();
  let prefix = '';
  const who = /^(Hero|Villain|H|V):\s*/i.exec(text);
  if (who) {
    prefix = who[1][0].toUpperCase();
    text = text.slice(who[0].length).trim();
  }
  let token: string;
  let m: RegExpExecArray | null;
  if (/^check\b/i.test(text)) token = 'CH';
  else if (/^call\b/i.test(text)) token = 'CA';
  else if (/^fold\b/i.test(text)) token = 'FO';
  else if ((m = /^bet\s+(\d+(?:\.\d+)?)/i.exec(text))) token = `B${m[1]}`;
  else if ((m = /^raise\s+(\d+(?:\.\d+)?)/i.exec(text))) token = `R${m[1]}`;
  else {
    const street = streetToken(text, 'river', 'RI') ?? streetToken(text, 'turn', 'TU');
    if (street) token = street;
    else if (CARD.test(text)) token = text.toUpperCase();
    else token = text.replace(/\s+/g, '').slice(0, 4).toUpperCase();
  }
  return prefix ? `${prefix}.${token}` : token;
}

/** Tokens of every entry after "Root", joined by "_"; "ROOT" when there are none. */
export function pathCode(labels: readonly string[]): string {
  const tokens = labels.slice(1).map(pathToken).filter((t) => t.length > 0);
  return tokens.length === 0 ? 'ROOT' : tokens.join('_');
}
