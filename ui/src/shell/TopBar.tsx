import { TABS, type Navigate, type TabId } from './routing';

const USER_NAME = 'Guest Player';

export function TopBar({ activeTab, navigate }: { activeTab: TabId; navigate: Navigate }) {
  return (
    <header className="topbar">
      <div className="topbar-brand">
        <img src="/tevlo_logo.svg" alt="Tevlo Solver" height={38} />
      </div>
      <nav className="topbar-tabs">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            className={`tab${activeTab === t.id ? ' active' : ''}`}
            data-testid={`tab-${t.id}`}
            onClick={() => navigate(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <div className="topbar-user">
        <button type="button" className="icon-button" aria-label="Notifications" title="Notifications">
          <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
            <path
              d="M12 22a2.5 2.5 0 0 0 2.45-2h-4.9A2.5 2.5 0 0 0 12 22zm7-6V11a7 7 0 0 0-5.5-6.84V3a1.5 1.5 0 0 0-3 0v1.16A7 7 0 0 0 5 11v5l-2 2v1h18v-1z"
              fill="currentColor"
            />
          </svg>
        </button>
        <div className="user-pill">
          <span className="avatar" aria-hidden="true">
            G
          </span>
          <span className="user-name">{USER_NAME}</span>
        </div>
      </div>
    </header>
  );
}
