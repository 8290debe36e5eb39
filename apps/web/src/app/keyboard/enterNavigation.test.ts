import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installEnterNavigation } from './enterNavigation';

// jsdom does no layout: an element counts as laid out unless it or an
// ancestor is display:none, as in a browser.
beforeAll(() => {
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    for (let node: Element | null = this; node; node = node.parentElement) {
      if (node instanceof HTMLElement && node.style.display === 'none') return [] as unknown as DOMRectList;
    }
    return [{}] as unknown as DOMRectList;
  });
});
afterAll(() => vi.restoreAllMocks());

let uninstall: () => void = () => undefined;
afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
});

function setUp(html: string) {
  document.body.innerHTML = html;
  uninstall = installEnterNavigation(document);
}

function press(id: string, init: KeyboardEventInit = {}) {
  const el = document.getElementById(id)!;
  el.focus();
  const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init });
  el.dispatchEvent(event);
  return { event, focused: document.activeElement?.id ?? '' };
}

const FORM = `
  <input id="outside" />
  <form id="f">
    <input id="a" />
    <input id="hidden" type="hidden" />
    <input id="disabled" disabled />
    <input id="gone" style="display:none" />
    <div style="display:none"><input id="inHiddenBox" /></div>
    <div aria-hidden="true"><input id="ariaHidden" /></div>
    <input id="untabbable" tabindex="-1" />
    <select id="b"><option>x</option></select>
    <div role="combobox" id="c" tabindex="0"></div>
    <textarea id="notes"></textarea>
    <div data-enter-default><input id="own" /></div>
    <div data-master-picker data-open="true"><input id="pickerOpen" /></div>
    <div data-master-picker data-open="false"><input id="pickerClosed" /></div>
    <input id="last" />
    <button id="save" type="submit">Save</button>
  </form>
  <input id="after" />`;

describe('Enter navigation', () => {
  it.each([
    ['moves to the next field, skipping hidden, disabled and untabbable ones', 'a', {}, 'b', true],
    ['Shift+Enter moves back', 'b', { shiftKey: true }, 'a', true],
    ['a combobox is a field', 'b', {}, 'c', true],
    ['moves into a text area', 'c', {}, 'notes', true],
    ['the last field keeps focus and nothing is submitted', 'last', {}, 'last', true],
    ['Enter in a text area is left alone', 'notes', {}, 'notes', false],
    ['Enter on a button is left alone', 'save', {}, 'save', false],
    ['data-enter-default leaves Enter alone', 'own', {}, 'own', false],
    ['an open master picker keeps Enter', 'pickerOpen', {}, 'pickerOpen', false],
    ['a closed master picker moves on', 'pickerClosed', {}, 'last', true],
    ['Ctrl+Enter is not navigation', 'a', { ctrlKey: true }, 'a', false],
    ['a field outside the form uses the document scope', 'outside', {}, 'a', true],
  ])('%s', (_name, from, init, to, prevented) => {
    setUp(FORM);
    const submitted = vi.fn((e: Event) => e.preventDefault());
    document.getElementById('f')!.addEventListener('submit', submitted);
    const { event, focused } = press(from, init);
    expect(focused).toBe(to);
    expect(event.defaultPrevented).toBe(prevented);
    expect(submitted).not.toHaveBeenCalled();
  });

  it('selects the content of a text input it moves to', () => {
    setUp('<form><input id="x" value="1" /><input id="y" value="hello" /></form>');
    press('x');
    const y = document.getElementById('y') as HTMLInputElement;
    expect([y.selectionStart, y.selectionEnd]).toEqual([0, 5]);
  });

  it('from an element outside the list, goes to the first field after it', () => {
    setUp('<main><input id="p" /><input id="q" tabindex="-1" /><input id="r" /></main>');
    expect(press('q').focused).toBe('r');
    expect(press('q', { shiftKey: true }).focused).toBe('p');
  });

  it('the nearest dialog is the scope', () => {
    setUp('<form><input id="a1" /><div role="dialog"><input id="d1" /><input id="d2" /></div><input id="a2" /></form>');
    expect(press('d2').focused).toBe('d2');
    expect(press('d1').focused).toBe('d2');
  });
});
