// What breaks the one set of controls on a page: the browser's own date or
// month fields, and shown selects and text boxes that are not fields of the
// kit (`ui-field`, the compact one included) rounded at least 8 px. A script
// body for the page (Playwright or WebDriver) answering a list of findings,
// each naming the control and its parent for the failure message.

export const KIT_OFFENDERS_SCRIPT = `
  const TEXT_TYPES = ['text', 'search', 'number', 'email', 'password', 'tel', 'url'];
  const describe = (element) => {
    const label = element.getAttribute('aria-label') ?? element.getAttribute('name') ?? element.getAttribute('placeholder') ?? '';
    return element.tagName.toLowerCase() + ' "' + label + '" in .' + String(element.parentElement?.className ?? '').split(' ')[0];
  };
  const found = [];
  for (const element of document.querySelectorAll('input[type="date"], input[type="month"]')) found.push('browser date field: ' + describe(element));
  for (const element of document.querySelectorAll('select, textarea, input')) {
    if (element instanceof HTMLInputElement && !TEXT_TYPES.includes(element.type)) continue;
    const style = getComputedStyle(element);
    if (element.getClientRects().length === 0 || style.visibility === 'hidden') continue;
    const radius = parseFloat(style.borderTopLeftRadius);
    if (!element.closest('.ui-field')) found.push('not a kit field: ' + describe(element));
    else if (!(radius >= 8)) found.push('rounded ' + radius + 'px: ' + describe(element));
  }
  return found;`;
