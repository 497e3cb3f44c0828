// SAVED: the situations on disk, newest first; Load puts one into the workspace
// (saying "Loading…" with its step while it runs), Delete removes its file
// after a confirmation (one in the older read-only folder is said to stay,
// without asking), and a refused delete is told here with the list left as
// it is.

import { useEffect, useState } from 'react';
import { Panel } from '../components/Panel';
import { commands } from '../bridge/commands';
import { errorText } from '../bridge/commandClient';
import { useAppState } from '../state/store';
import type { ScreenProps } from '../shell/routing';
import { flopBundlesOf, listEntryFromSaved, parseSituationDocument, situationProblem, sizeMB } from '../saved/document';
import { dateText, deleteQuestion, isLegacyEntry, legacyDeleteText, playersLine, sortedEntries, stoppedAtText, stoppedResultText, streetLine, withoutEntry } from '../saved/list';
import type { SituationListEntry } from '../state/situation';
import { BusyProgress, useBusy } from '../saved/busy';
import { publishTestState } from '../shell/testHook';
import { importBundlesText, importHeld, loadedSituationOf, releaseHeld, rememberLoadedStores, textDigest, type FlopStoresLink } from '../streets/flopStores';

export function SavedScreen({ navigate }: ScreenProps) {
  const { state, setAppState } = useAppState();
  const busy = useBusy();
  const [loadingId, setLoadingId] = useState<string | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  useEffect(
    () => publishTestState('saved', { busy: busy.phase !== null, step: busy.phase?.step ?? null, deleteError }),
    [busy.phase, deleteError],
  );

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

  // A load changes nothing until it is known to go through: the document is
  // read and found usable before any later streets go into the back end's
  // stores, and a document that fails leaves the stores, the shown result
  // and the workspace as they were, with an alert that says why. Later
  // streets that do not import leave the stores as they were too; the
  // situation is put in place with its flop alone, as one saved without them.
  const load = async (id: string) => {
    if (busy.phase !== null) return;
    setLoadingId(id);
    busy.begin('Loading…', 'Reading the file', 1, 2);
    // The flop's later streets at the end of the file, held by the back end
    // until the rest of the document is found usable; let go of otherwise.
    let held: string | null = null;
    try {
      const loaded = loadedSituationOf(await commands.load_situation_holding_flop_bundles(id));
      held = loaded.flopBundlesHeld;
      const text = loaded.document;
      const doc = parseSituationDocument(text);
      const problem = situationProblem(doc);
      if (problem !== null) throw new Error(problem);
      console.log(`[LOAD] Loaded situation "${String(doc.name ?? '')}" (${sizeMB(loaded.fileTextLength ?? text.length)})`);
      // The situation's hold on the stores its later streets were put in: by
      // the fill's name, and how to put them back after another fill.
      // A document written in another key order carries them elsewhere.
      const bundles = held === null ? flopBundlesOf(doc) : null;
      const importing = held;
      held = null;
      let stores: FlopStoresLink | null = null;
      if (importing !== null || bundles !== null) {
        busy.step("Importing the flop's later streets", 2);
        try {
          stores =
            importing !== null
              ? { fill: await importHeld(importing), refill: { from: 'file', fileId: id, digest: textDigest(text) } }
              : { fill: await importBundlesText(bundles!), refill: { from: 'text', text: bundles! } };
        } catch (e) {
          console.warn('[LOAD] Failed to import flop bundles:', e);
        }
      }
      busy.step('Putting the situation in place', 2);
      const pending = structuredClone(doc);
      if (stores !== null) rememberLoadedStores(pending, stores);
      setAppState((s) => ({ ...s, pendingSituationToLoad: pending }));
      navigate('workspace');
    } catch (e) {
      console.error('[LOAD] Failed:', e);
      window.alert(`Load failed: ${errorText(e)}`);
    } finally {
      if (held !== null) releaseHeld(held);
      busy.end();
      setLoadingId(null);
    }
  };

  const remove = async (entry: SituationListEntry) => {
    const { id, name } = entry;
    // The older folder is never written: say so rather than ask and be refused.
    if (isLegacyEntry(entry)) {
      setDeleteError(legacyDeleteText(name));
      return;
    }
    if (!window.confirm(deleteQuestion(name))) return;
    setDeleteError(null);
    try {
      await commands.delete_situation(id);
      console.log(`[DELETE] Deleted situation "${name}"`);
      setAppState((s) => ({ ...s, savedSituations: withoutEntry(s.savedSituations, id) }));
    } catch (e) {
      // Refused (an older read-only folder, a failed removal): the entry stays listed.
      console.warn('[DELETE] Failed:', e);
      setDeleteError(`“${name || 'Untitled'}” was not deleted: ${errorText(e)}`);
    }
  };

  const entries = sortedEntries(state.savedSituations);

  return (
    <div className="page" data-testid="saved">
      <Panel title="Saved Situations" testId="saved-panel">
        {deleteError !== null && (
          <div className="solve-error saved-error" role="alert" data-testid="saved-delete-error">
            <p data-testid="saved-delete-error-text">{deleteError}</p>
            <a
              href="#"
              data-testid="saved-delete-error-dismiss"
              onClick={(e) => {
                e.preventDefault();
                setDeleteError(null);
              }}
            >
              Dismiss
            </a>
          </div>
        )}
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
                  <button
                    type="button"
                    className="primary"
                    data-testid={`saved-load-${e.id}`}
                    disabled={busy.phase !== null}
                    onClick={() => void load(e.id)}
                  >
                    {loadingId === e.id ? 'Loading…' : 'Load'}
                  </button>
                  <button
                    type="button"
                    title={isLegacyEntry(e) ? 'In the older read-only folder: cannot be deleted' : 'Delete saved situation'}
                    data-testid={`saved-delete-${e.id}`}
                    onClick={() => void remove(e)}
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
              {e.stoppedAt && stoppedAtText(e.stoppedAt) && (
                <div className="small saved-stopped" data-testid={`saved-stopped-${e.id}`}>
                  {stoppedResultText(stoppedAtText(e.stoppedAt)!)}
                </div>
              )}
              {loadingId === e.id && busy.phase && <BusyProgress phase={busy.phase} elapsed={busy.elapsed} testId="load-progress" />}
            </li>
          ))}
        </ul>
      </Panel>
    </div>
  );
}
