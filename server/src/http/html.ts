// Escaping for the few HTML pages the stand-in renders itself.

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

export function page(title: string, bodyHtml: string): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>
body { font-family: system-ui, sans-serif; background: #f6f7f9; color: #1b1f24; display: grid; place-items: center; min-height: 100vh; margin: 0; }
main { background: #fff; border-radius: 12px; padding: 2rem; width: min(26rem, 90vw); box-shadow: 0 2px 12px rgba(0,0,0,.08); }
label { display: block; margin: .8rem 0 .3rem; font-weight: 600; }
input { width: 100%; box-sizing: border-box; padding: .55rem; border: 1px solid #c9ced6; border-radius: 8px; font: inherit; }
.actions { display: flex; gap: .6rem; margin-top: 1.2rem; }
button, a.button { padding: .55rem 1rem; border-radius: 8px; border: 1px solid #1b1f24; background: #1b1f24; color: #fff; font: inherit; cursor: pointer; text-decoration: none; }
button.secondary { background: #fff; color: #1b1f24; }
.note { color: #5b6470; font-size: .9rem; }
</style>
</head>
<body><main>${bodyHtml}</main></body>
</html>`;
}
