// Catches render errors of the workspace and offers to render it afresh.

import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children: ReactNode;
}

interface State {
  error: Error | null;
  attempt: number;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('🔴 [ErrorBoundary] WorkspaceScreen CRASHED:', error);
    console.error('🔴 [ErrorBoundary] Component stack:', info.componentStack);
  }

  private retry = () => {
    // A new key remounts the children, so they start from their initial state.
    this.setState((s) => ({ error: null, attempt: s.attempt + 1 }));
  };

  render(): ReactNode {
    const { error, attempt } = this.state;
    if (error) {
      return (
        <div className="error-boundary" data-testid="error-boundary">
          <h2>⚠️ UI Render Error Caught</h2>
          <pre>
            {error.message}
            {'\n\n'}
            {error.stack}
          </pre>
          <button type="button" onClick={this.retry} data-testid="error-boundary-retry">
            Retry
          </button>
        </div>
      );
    }
    return <Fragment key={attempt}>{this.props.children}</Fragment>;
  }
}
