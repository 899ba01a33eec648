import { afterEach, describe, expect, it, vi } from 'vitest';
import { createComposerEditor, type ComposerEditor, type ComposerEditorOptions } from './editor.ts';

let open: ComposerEditor | undefined;
afterEach(() => {
  open?.destroy();
  open = undefined;
  document.body.replaceChildren();
});

function make(content = '', overrides: Partial<ComposerEditorOptions> = {}) {
  const element = document.createElement('div');
  document.body.append(element);
  const calls = { submit: vi.fn(), images: vi.fn(), change: vi.fn(), caret: vi.fn() };
  open = createComposerEditor({
    element,
    content,
    placeholder: 'Type a message...',
    label: 'Message',
    onChange: calls.change,
    onCaret: calls.caret,
    onKey: () => false,
    onSubmit: calls.submit,
    onImages: calls.images,
    onFocusChange: () => {},
    knownUser: (name) => name === 'ann',
    missingUser: () => false,
    ...overrides,
  });
  return { editor: open, calls, dom: open.editor.view.dom };
}

const key = (dom: HTMLElement, init: KeyboardEventInit) => dom.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('the composer editor', () => {
  it('submits on Enter, breaks the line on Shift+Enter, and lets an open list take the key first', () => {
    let listOpen = false;
    const { editor, calls, dom } = make('<p>hi</p>', { onKey: (e) => listOpen && e.key === 'Enter' });
    editor.editor.commands.focus('end');
    key(dom, { key: 'Enter', shiftKey: true });
    expect(calls.submit).not.toHaveBeenCalled();
    expect(editor.html()).toBe('<p>hi<br></p>');
    key(dom, { key: 'Enter' });
    expect(calls.submit).toHaveBeenCalledTimes(1);
    listOpen = true;
    key(dom, { key: 'Enter' });
    expect(calls.submit).toHaveBeenCalledTimes(1);
  });

  it('reduces pasted markup to what a message may carry', () => {
    const { editor } = make();
    editor.editor.view.pasteHTML('<h1>Title</h1><p>a <b>bold</b> <a href="javascript:alert(1)">bad</a> <a href="https://ok.test/">ok</a></p><script>alert(1)</script><img src=x onerror="alert(1)">');
    const html = editor.html();
    expect(html).not.toMatch(/<h1|script|onerror|javascript:|<img/i);
    expect(html).toContain('<strong>bold</strong>');
    expect(html).toContain('href="https://ok.test/"');
    expect(editor.editor.state.doc.textContent).toContain('Title');
  });

  it('marks typed mentions: known users resolved, others incomplete, hashtags apart', () => {
    const { dom } = make('<p>@ann @zed #fun g/club</p>');
    const looks = [...dom.querySelectorAll('[class^="mention-"]')].map((el) => [el.textContent, el.className]);
    expect(looks).toEqual([
      ['@ann', 'mention-resolved'],
      ['@zed', 'mention-incomplete'],
      ['#fun', 'mention-hashtag'],
      ['g/club', 'mention-resolved'],
    ]);
  });

  it('replaces the typed trigger and query by the pick, and reports the visible text on change', () => {
    const { editor, calls } = make('<p>hello @an</p>');
    editor.editor.commands.focus('end');
    editor.replaceBeforeCaret(3, '@ann ');
    expect(editor.html()).toBe('<p>hello @ann </p>');
    expect(calls.change).toHaveBeenLastCalledWith('hello @ann ');
    expect(calls.caret).toHaveBeenLastCalledWith('hello @ann ');
  });

  it('keeps the mention looks of a long draft right while typing, deleting, moving and splitting blocks', () => {
    const looks = (dom: HTMLElement) => [...dom.querySelectorAll('[class^="mention-"]')].map((el) => `${el.textContent}:${el.className}`);
    const paragraphs = Array.from({ length: 6 }, (_, i) => `<p>line ${i} #tag${i} @ann and @zed${i}</p>`).join('');
    const { editor, dom } = make(paragraphs);
    const view = editor.editor.view;
    const edits: [string, () => void][] = [
      ['type after a mention', () => editor.editor.chain().setTextSelection(15).insertContent('x').run()],
      ['type a new mention', () => editor.editor.chain().setTextSelection(40).insertContent(' @ann').run()],
      ['delete across two blocks', () => view.dispatch(view.state.tr.delete(30, 60))],
      ['split a block', () => editor.editor.chain().setTextSelection(50).splitBlock().run()],
      ['move the caret to the end of an unknown name', () => editor.editor.commands.setTextSelection(view.state.doc.content.size - 1)],
      ['move it away again', () => editor.editor.commands.setTextSelection(2)],
    ];
    for (const [what, edit] of edits) {
      edit();
      const now = looks(dom);
      // A fresh reading of the whole text is the reference.
      editor.refreshMentions();
      expect(now, what).toEqual(looks(dom));
    }
  });
});
