// Values the build writes into the page (vite.config.ts, define).

/** The app's version, from web/package.json. */
declare const __APP_VERSION__: string;
