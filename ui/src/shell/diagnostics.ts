// Page-wide logging of reloads, uncaught errors and unhandled rejections.

export function installGlobalDiagnostics(): void {
  window.addEventListener('beforeunload', () => {
    console.log('🔴 PAGE IS RELOADING! Stack:', new Error().stack);
  });
  window.addEventListener('error', (e: ErrorEvent) => {
    console.error('🔴 UNHANDLED ERROR:', e.message, e.filename, e.lineno, e.error);
  });
  window.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    console.error('🔴 UNHANDLED PROMISE REJECTION:', e.reason);
  });
}
