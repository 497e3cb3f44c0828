import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './shell/App';
import { AppStateProvider } from './state/store';
import { installBridgeGlobals } from './bridge/commandClient';
import { installGlobalDiagnostics } from './shell/diagnostics';
import { installTestHook } from './shell/testHook';
import './styles/app.css';

installGlobalDiagnostics();
installBridgeGlobals();
installTestHook();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppStateProvider>
        <App />
      </AppStateProvider>
    </StrictMode>,
  );
}
