// The workspace's "Save" button and its dialog. While a save runs the dialog
// stays open and says what is being done ("Saving…", its step and the time).

import { useEffect, useState } from 'react';
import { commands } from '../bridge/commands';
import { errorText } from '../bridge/commandClient';
import { publishTestState } from '../shell/testHook';
import { useAppState } from '../state/store';
import { useWorkspace } from '../workspace/context';
import { buildSituationDocument, listEntryOf, needsFlopBundles, saveNoteOf, sizeMB } from './document';
import { BusyProgress, useBusy } from './busy';
import { fileTextLengthOf, resultStores, saveFromStores } from '../streets/flopStores';

export function SaveSituation() {
  const { state, setAppState } = useAppState();
  const { spot, session, focusedVillain } = useWorkspace();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const busy = useBusy();

  useEffect(() => publishTestState('save', { busy: busy.phase !== null, step: busy.phase?.step ?? null }), [busy.phase]);

  const close = () => {
    setOpen(false);
    setName('');
  };

  const save = async () => {
    if (name.trim() === '' || busy.phase !== null) return;
    // A solved flop's later streets stay in the back end's stores: it writes
    // them into the file itself, so the page does not carry them.
    const withBundles = needsFlopBundles(spot, session);
    const total = withBundles ? 2 : 1;
    busy.begin('Saving…', 'Preparing the situation', 1, total);
    try {
      const doc = buildSituationDocument({
        name,
        now: Date.now(),
        random: Math.random(),
        players: state.players,
        maxPlayers: state.tournament.totalPlayers,
        spot,
        focusedVillainSeat: focusedVillain?.id ?? null,
        session,
        flopBundles: null,
      });
      const text = JSON.stringify(doc);
      try {
        // The length of the text written: with the later streets, only the back end knows it.
        let written = text.length;
        if (withBundles) {
          busy.step("Writing the file with the flop's later streets", 2);
          // Only the shown result's own later streets go into its file (a
          // loaded one's are put back first when another fill replaced them).
          const link = resultStores(session.flopStores, session.solveId);
          const withStores = await saveFromStores(link, (fill) => commands.save_situation_with_flop_bundles(doc.id, text, fill));
          if (withStores.saved) {
            written = fileTextLengthOf(withStores.reply) ?? written;
          } else {
            // Saved without them: the flop alone.
            console.warn('[SAVE] Could not export flop bundles:', withStores.reason);
            await commands.save_situation(doc.id, text);
          }
        } else {
          await commands.save_situation(doc.id, text);
        }
        console.log(`[SAVE] Saved situation "${doc.name}" (${sizeMB(written)})`);
        setAppState((s) => ({ ...s, savedSituations: [...s.savedSituations, listEntryOf(doc)] }));
      } catch (e) {
        console.error('[SAVE] Failed:', e);
        window.alert(`Save failed: ${errorText(e)}`);
      }
    } finally {
      busy.end();
      close();
    }
  };

  const saving = busy.phase !== null;
  // Said before it writes: what of the shown result the file will hold.
  const note = saveNoteOf(session);
  return (
    <>
      <button type="button" className="save-button" data-testid="save-situation" disabled={saving} onClick={() => setOpen(true)}>
        {saving ? 'Saving…' : 'Save'}
      </button>
      {open && (
        <div className="modal-backdrop" data-testid="save-dialog-backdrop" onClick={saving ? undefined : close}>
          <div className="modal" role="dialog" data-testid="save-dialog" onClick={(e) => e.stopPropagation()}>
            <h3>Save current situation</h3>
            <label className="field">
              <span>Situation Name</span>
              <input
                type="text"
                placeholder="e.g. Scenario 1 (BTN vs CO)"
                value={name}
                autoFocus
                disabled={saving}
                data-testid="save-name"
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void save();
                }}
              />
            </label>
            {note && (
              <p className="save-note" data-testid="save-note" role="note">
                {note}
              </p>
            )}
            {busy.phase && <BusyProgress phase={busy.phase} elapsed={busy.elapsed} testId="save-progress" />}
            <div className="button-row">
              <button type="button" data-testid="save-cancel" disabled={saving} onClick={close}>
                Cancel
              </button>
              <button type="button" className="primary" data-testid="save-confirm" disabled={name.trim() === '' || saving} onClick={() => void save()}>
                {saving ? 'Saving…' : 'Save'}
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
