// The style sheet of the static site pages: the interface's light palette and
// type, served from the site's own origin (the pages allow only same-origin styles).

export const STATIC_SITE_STYLE_PATH = '/site.css';

export const STATIC_SITE_STYLE = `:root {
  --page: #f6f7f9;
  --surface: #ffffff;
  --ink: #142236;
  --muted: #667182;
  --border: #dde1e7;
  --accent: #3d6fd6;
  --accent-hover: #3460c0;
  --accent-ink: #2a56b8;
  --accent-soft: #e8effb;
  --focus: #172b4d;
  color-scheme: light;
}
* { box-sizing: border-box; }
html { font-size: 16px; }
body {
  margin: 0;
  min-height: 100vh;
  background: var(--page);
  color: var(--ink);
  font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  line-height: 1.5;
}
.site-header {
  display: flex;
  align-items: center;
  padding: 20px clamp(16px, 5vw, 48px);
}
.site-logo {
  display: inline-flex;
  align-items: center;
  gap: 10px;
  color: var(--ink);
  font-size: 1.25rem;
  font-weight: 700;
  text-decoration: none;
}
.site-logo-accent { color: var(--accent); }
.site-main {
  max-width: 720px;
  margin: 0 auto;
  padding: clamp(24px, 8vh, 96px) clamp(16px, 5vw, 48px) 48px;
}
.site-card {
  background: var(--surface);
  border: 1px solid var(--border);
  border-radius: 16px;
  padding: clamp(24px, 5vw, 48px);
  box-shadow: 0 1px 2px #27364c1a, 0 4px 16px #27364c1a;
}
h1 { margin: 0 0 12px; font-size: clamp(1.6rem, 4vw, 2.2rem); line-height: 1.2; }
.site-lead { margin: 0 0 28px; color: var(--muted); font-size: 1.1rem; }
.site-actions { display: flex; flex-wrap: wrap; gap: 12px; margin: 0 0 28px; }
.site-button {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  min-height: 44px;
  padding: 10px 22px;
  border-radius: 10px;
  border: 1px solid var(--accent);
  font-weight: 600;
  text-decoration: none;
}
.site-button-primary { background: var(--accent); color: #ffffff; }
.site-button-primary:hover { background: var(--accent-hover); border-color: var(--accent-hover); }
.site-button-secondary { background: var(--surface); color: var(--accent-ink); }
.site-button-secondary:hover { background: var(--accent-soft); }
.site-links { display: flex; flex-wrap: wrap; gap: 8px 20px; margin: 0; padding: 0; list-style: none; }
.site-links a, .site-release a { color: var(--accent-ink); }
.site-release { margin: 0 0 24px; }
a:focus-visible { outline: 2px solid var(--focus); outline-offset: 2px; }
`;
