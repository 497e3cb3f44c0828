// SAVED: the situations on disk, newest first; Load puts one into the workspace,
// Delete removes its file after a confirmation.

import { useEffect } from 'react';
import { Panel } from '../components/Panel';
import { commands } from '../bridge/commands';
import { errorText } from '../bridge/commandClient';
import { useAppState } from '../state/store';
import type { ScreenProps } from '../shell/routing';
import { flopBundlesOf, listEntryFromSaved, parseSituationDocument, sizeMB } from '../saved/document';
import { dateText, deleteQuestion, playersLine, sortedEntries, streetLine, withoutEntry } from '../saved/list';

export function SavedScreen({ navigate }: ScreenProps) {
  const { state, setAppState } = useAppState();

  useEffect(() => {
    let live = true;
    commands
      .list_saved_situations()
      .then((list) => {
        if (!live) return;
        const entries = (Array.isArray(list) ? list : []).map(listEntryFromSaved);
        setAppState((s) => ({ ...s, savedSituations: entries }));
        console.log(`[SAVED] Loaded ${entries.length} situations from disk`);
      })
      .catch((e) => console.warn('[SAVED] Failed to list situations:', e));
    return () => {
      live = false;
    };
  }, [setAppState]);

  const load = async (id: string) => {
    try {
      const text = await commands.load_situation(id);
      const doc = parseSituationDocument(text);
      console.log(`[LOAD] Loaded situation "${String(doc.name ?? '')}" (${sizeMB(text)})`);
      const bundles = flopBundlesOf(doc);
      if (bundles !== null) {
        try {
          await commands.import_flop_bundles(bundles);
        } catch (e) {
          console.warn('[LOAD] Failed to import flop bundles:', e);
        }
      }
      setAppState((s) => ({ ...s, pendingSituationToLoad: structuredClone(doc) }));
      navigate('workspace');
    } catch (e) {
      console.error('[LOAD] Failed:', e);
      window.alert(`Load failed: ${errorText(e)}`);
    }
  };

  const remove = async (id: string, name: string) => {
    if (!window.confirm(deleteQuestion(name))) return;
    try {
      await commands.delete_situation(id);
      console.log(`[DELETE] Deleted situation "${name}"`);
      setAppState((s) => ({ ...s, savedSituations: withoutEntry(s.savedSituations, id) }));
    } catch (e) {
      console.error('[DELETE] Failed:', e);
      window.alert(`Delete failed: ${errorText(e)}`);
    }
  };

  const entries = sortedEntries(state.savedSituations);

  return (
    <div className="page" data-testid="saved">
      <Panel title="Saved Situations" testId="saved-panel">
        {entries.length === 0 && <p className="muted">No saved situations yet.</p>}
        <ul className="saved-list">
          {entries.map((e) => (
            <li key={e.id} className="saved-row" data-testid={`saved-row-${e.id}`}>
              <div className="saved-row-head">
                <strong className="saved-name" title={e.name}>
                  {e.name}
                </strong>
                <span className="muted small">{dateText(e.createdAt)}</span>
                <div className="button-row">
                  <button type="button" className="primary" data-testid={`saved-load-${e.id}`} onClick={() => void load(e.id)}>
                    Load
                  </button>
                  <button
                    type="button"
                    title="Delete saved situation"
                    data-testid={`saved-delete-${e.id}`}
                    onClick={() => void remove(e.id, e.name)}
                  >
                    Delete
                  </button>
                </div>
              </div>
              <div className="muted small" data-testid={`saved-players-${e.id}`}>
                {playersLine(e)}
              </div>
              <div className="small" data-testid={`saved-street-${e.id}`}>
                {streetLine(e)}
              </div>
            </li>
          ))}
        </ul>
      </Panel>
    </div>
  );
}
