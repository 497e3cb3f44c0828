// The workspace's "Save" button and its dialog.

import { useState } from 'react';
import { commands } from '../bridge/commands';
import { errorText } from '../bridge/commandClient';
import { useAppState } from '../state/store';
import { useWorkspace } from '../workspace/context';
import { buildSituationDocument, listEntryOf, needsFlopBundles, sizeMB } from './document';

export function SaveSituation() {
  const { state, setAppState } = useAppState();
  const { spot, session, focusedVillain } = useWorkspace();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);

  const close = () => {
    setOpen(false);
    setName('');
  };

  const save = async () => {
    if (name.trim() === '' || busy) return;
    setBusy(true);
    try {
      let flopBundles: string | null = null;
      if (needsFlopBundles(spot, session)) {
        try {
          const text = await commands.export_flop_bundles();
          flopBundles = typeof text === 'string' ? text : null;
        } catch (e) {
          console.warn('[SAVE] Could not export flop bundles:', e);
        }
      }
      const doc = buildSituationDocument({
        name,
        now: Date.now(),
        random: Math.random(),
        players: state.players,
        maxPlayers: state.tournament.totalPlayers,
        spot,
        focusedVillainSeat: focusedVillain?.id ?? null,
        session,
        flopBundles,
      });
      const text = JSON.stringify(doc);
      try {
        await commands.save_situation(doc.id, text);
        console.log(`[SAVE] Saved situation "${doc.name}" (${sizeMB(text)})`);
        setAppState((s) => ({ ...s, savedSituations: [...s.savedSituations, listEntryOf(doc)] }));
      } catch (e) {
        console.error('[SAVE] Failed:', e);
        window.alert(`Save failed: ${errorText(e)}`);
      }
    } finally {
      setBusy(false);
      close();
    }
  };

  return (
    <>
      <button type="button" className="save-button" data-testid="save-situation" onClick={() => setOpen(true)}>
        Save
      </button>
      {open && (
        <div className="modal-backdrop" data-testid="save-dialog-backdrop" onClick={close}>
          <div className="modal" role="dialog" data-testid="save-dialog" onClick={(e) => e.stopPropagation()}>
            <h3>Save current situation</h3>
            <label className="field">
              <span>Situation Name</span>
              <input
                type="text"
                placeholder="e.g. Scenario 1 (BTN vs CO)"
                value={name}
                autoFocus
                data-testid="save-name"
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void save();
                }}
              />
            </label>
            <div className="button-row">
              <button type="button" data-testid="save-cancel" onClick={close}>
                Cancel
              </button>
              <button type="button" className="primary" data-testid="save-confirm" disabled={name.trim() === '' || busy} onClick={() => void save()}>
                Save
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
