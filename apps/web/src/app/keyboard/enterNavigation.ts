// Enter moves between form fields and never submits. Installed once for the
// main application on the document, in the capture phase.
//
// Markers other modules use: `[data-enter-default]` leaves Enter to the
// element; `[data-master-picker]` wraps the master picker (with
// `data-open="true"` while its list is open); `[data-date-parts]` wraps a
// date-parts field.

const SKIPPED_INPUT_TYPES = new Set(['hidden', 'button', 'submit', 'reset', 'file', 'image']);
const SELECT_ON_FOCUS = new Set(['text', 'search', 'number', 'email', 'tel', 'password', 'url']);
const SCOPES = [
  '.form-modal-panel',
  '.form-modal',
  '.quick-create-form',
  'dialog[open]',
  '[role="dialog"]',
  'form',
  'main',
  '.login-form',
  '.company-create-form',
  '.app-shell',
].join(',');

function isButtonLike(el: Element): boolean {
  if (el.closest('a, button, [role="button"]')) return true;
  if (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type)) return true;
  return false;
}

/** Rule 3: the elements Enter acts on. */
export function isFormField(el: Element): boolean {
  const inWidget = el.closest('[data-master-picker], [data-date-parts]') !== null;
  if (el instanceof HTMLInputElement) {
    if (el.disabled) return false;
    return !SKIPPED_INPUT_TYPES.has(el.type) || (inWidget && el.type !== 'hidden');
  }
  if (el instanceof HTMLSelectElement) return !el.disabled;
  if (el instanceof HTMLTextAreaElement) return !el.disabled;
  return el.getAttribute('role') === 'combobox';
}

function isVisible(el: HTMLElement): boolean {
  if (el.closest('[aria-hidden="true"], [hidden]')) return false;
  const style = window.getComputedStyle(el);
  if (style.display === 'none' || style.visibility === 'hidden') return false;
  // Not laid out (an ancestor is display:none) unless fixed-positioned.
  return el.getClientRects().length > 0 || style.position === 'fixed';
}

export function focusableFields(scope: ParentNode): HTMLElement[] {
  const candidates = scope.querySelectorAll<HTMLElement>('input, select, textarea, [role="combobox"]');
  return Array.from(candidates).filter((el) => isFormField(el) && el.tabIndex >= 0 && isVisible(el));
}

function focusField(el: HTMLElement): void {
  el.focus();
  if (el instanceof HTMLInputElement && SELECT_ON_FOCUS.has(el.type)) {
    try {
      el.select();
    } catch {
      // some input types cannot select
    }
  }
}

/** Handles one keydown; returns true when focus was moved or Enter was swallowed. */
export function handleEnterKey(event: KeyboardEvent): boolean {
  if (event.key !== 'Enter' || event.ctrlKey || event.altKey || event.metaKey) return false;
  const target = event.target;
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement && !target.readOnly && !target.disabled) return false;
  if (isButtonLike(target) || target.isContentEditable || target.closest('[data-enter-default]')) return false;
  if (!isFormField(target)) return false;
  const picker = target.closest('[data-master-picker]');
  if (picker && picker.getAttribute('data-open') === 'true') return false;

  event.preventDefault();
  const scope = target.closest(SCOPES) ?? document;
  const fields = focusableFields(scope);
  const backwards = event.shiftKey;
  const index = fields.indexOf(target);
  let next: HTMLElement | undefined;
  if (index >= 0) {
    next = fields[backwards ? index - 1 : index + 1];
  } else if (backwards) {
    next = fields.filter((el) => el.compareDocumentPosition(target) & Node.DOCUMENT_POSITION_FOLLOWING).pop();
  } else {
    next = fields.find((el) => el.compareDocumentPosition(target) & Node.DOCUMENT_POSITION_PRECEDING);
  }
  if (next) focusField(next);
  return true;
}

/** Installs the Enter navigation on a document; returns the uninstall function. */
export function installEnterNavigation(doc: Document = document): () => void {
  const listener = (event: Event) => {
    handleEnterKey(event as KeyboardEvent);
  };
  doc.addEventListener('keydown', listener, true);
  return () => doc.removeEventListener('keydown', listener, true);
}
