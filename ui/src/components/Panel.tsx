import type { ReactNode } from 'react';

export function ComingSoon() {
  return <span className="coming-soon">Coming Soon</span>;
}

interface PanelProps {
  title: ReactNode;
  comingSoon?: boolean;
  actions?: ReactNode;
  className?: string;
  testId?: string;
  children?: ReactNode;
}

/** A titled panel; a "Coming Soon" panel has every control inside disabled. */
export function Panel({ title, comingSoon, actions, className, testId, children }: PanelProps) {
  return (
    <section className={`panel${className ? ` ${className}` : ''}${comingSoon ? ' panel-soon' : ''}`} data-testid={testId}>
      <header className="panel-head">
        <h3>{title}</h3>
        {comingSoon && <ComingSoon />}
        {actions && <div className="panel-actions">{actions}</div>}
      </header>
      {comingSoon ? (
        <fieldset className="panel-body" disabled>
          {children}
        </fieldset>
      ) : (
        <div className="panel-body">{children}</div>
      )}
    </section>
  );
}
