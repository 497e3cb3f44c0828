// Solving on the workspace: the session every solve, strategy and street
// panel shares, and the solve controls.

import './solve.css';

export { SolveSessionProvider, useSolveSession, type SolveSession } from './session';
export { SolveControls, SolveError, SolveStatus } from './SolveControls';
