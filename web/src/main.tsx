import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { AppInfoService } from './shell/services/appInfo';
import './index.css';

// Asked once here rather than in an effect, which StrictMode runs twice in
// development: the boot log line is how a start-up check sees the core answer.
const shellVersion = AppInfoService.shellVersion().then(
  (v) => {
    console.info('[boot] core answered version ' + v);
    return v;
  },
  (err: unknown) => {
    console.warn('[boot] core unreachable: ' + String(err));
    return null;
  },
);

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');

createRoot(root).render(
  <StrictMode>
    <App shellVersion={shellVersion} />
  </StrictMode>,
);
