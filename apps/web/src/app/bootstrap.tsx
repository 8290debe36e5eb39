// Start-up: install the desktop bridge (inside the host), then render.
import { createRoot } from 'react-dom/client';
import { installDesktopBridge } from '../desktop/bridge';
import { App } from './App';

export async function bootstrap(): Promise<void> {
  try {
    await installDesktopBridge();
  } catch {
    // a broken host transport leaves the page running as a web application
  }
  const root = document.getElementById('root');
  if (!root) throw new Error('missing #root element');
  createRoot(root).render(<App />);
}
