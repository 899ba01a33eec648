// The rich-text editing surface of the composer: TipTap (ProseMirror underneath) with the message
// formatting, Enter to submit, pastes held to the allowed markup, pasted or dropped images handed
// to the attachments, and the typed-mention decorations. Loaded with the composer, not at start.
import { Editor, Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import StarterKit from '@tiptap/starter-kit';
import { Color, TextStyle } from '@tiptap/extension-text-style';
import { Placeholder } from '@tiptap/extensions';
import { sanitizeHtml } from '../../shared/sanitize.ts';
import { mentionSpans } from './composer-text.ts';

export interface ComposerEditorOptions {
  element: HTMLElement;
  content: string;
  placeholder: string;
  label: string;
  /** The text changed; the visible text (every tag removed) comes along, the HTML is there to ask for. */
  onChange(visibleText: string): void;
  /** The caret moved or the text changed: the text of its block up to the caret. */
  onCaret(textBeforeCaret: string): void;
  /** Keys for an open suggestion list come here first; true when it used the key. */
  onKey(event: KeyboardEvent): boolean;
  onSubmit(): void;
  onImages(files: File[]): void;
  onFocusChange(focused: boolean): void;
  knownUser(name: string): boolean;
  /** A name the suggestions found no one for. */
  missingUser(name: string): boolean;
}

export interface ComposerEditor {
  html(): string;
  setContent(html: string): void;
  focus(): void;
  /** Whether the caret sits at the very start with nothing selected. */
  caretAtStart(): boolean;
  /** Replaces the `length` characters before the caret by `text`. */
  replaceBeforeCaret(length: number, text: string): void;
  insertText(text: string): void;
  /** Ties the field to an open suggestion list for screen readers, or unties it (no id). */
  setListbox(listId: string | undefined, activeId: string | undefined): void;
  /** Re-reads which mentions are resolved (the entity store learnt new users). */
  refreshMentions(): void;
  destroy(): void;
  readonly editor: Editor;
}

const mentionKey = new PluginKey<DecorationSet>('composerMentions');
const MENTION_CLASS = { resolved: 'mention-resolved', incomplete: 'mention-incomplete', hashtag: 'mention-hashtag' } as const;

type NameCheck = (name: string) => boolean;

/** The mention decorations of one text block at `pos`. */
function blockDecorations(node: PmNode, pos: number, caret: number, knownUser: NameCheck, missing: NameCheck): Decoration[] {
  if (node.type.name === 'codeBlock') return [];
  // Text of the block with one placeholder character per inline leaf keeps offsets aligned.
  const text = node.textBetween(0, node.content.size, undefined, '\ufffc');
  const start = pos + 1;
  return mentionSpans(text, knownUser, caret - start, missing).map((span) =>
    Decoration.inline(start + span.from, start + span.to, { class: MENTION_CLASS[span.look] }));
}

const caretOf = (state: EditorState) => (state.selection.empty ? state.selection.from : -1);

function mentionDecorations(state: EditorState, knownUser: NameCheck, missing: NameCheck): DecorationSet {
  const caret = caretOf(state);
  const decorations: Decoration[] = [];
  state.doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    decorations.push(...blockDecorations(node, pos, caret, knownUser, missing));
    return false;
  });
  return DecorationSet.create(state.doc, decorations);
}

/**
 * The decorations after `tr`: only the blocks it changed and the blocks the caret left and entered
 * are read again, so a keystroke in a long draft costs one block, not the whole text.
 */
function updatedDecorations(tr: Transaction, old: DecorationSet, oldState: EditorState, state: EditorState, knownUser: NameCheck, missing: NameCheck): DecorationSet {
  const doc = state.doc;
  let set = old.map(tr.mapping, doc);
  // Ranges of the new document to read again: what each step wrote, and the caret before and after.
  const ranges: [number, number][] = [];
  tr.mapping.maps.forEach((map, i) => {
    const after = tr.mapping.slice(i + 1);
    map.forEach((_oldFrom, _oldTo, from, to) => ranges.push([after.map(from, -1), after.map(to, 1)]));
  });
  const oldCaret = caretOf(oldState);
  if (oldCaret >= 0) ranges.push([tr.mapping.map(oldCaret), tr.mapping.map(oldCaret)]);
  ranges.push([state.selection.from, state.selection.to]);
  const caret = caretOf(state);
  const blocks = new Map<number, PmNode>();
  for (const [a, b] of ranges) {
    // One position either side, so a range at a block's edge still finds that block.
    doc.nodesBetween(Math.max(0, Math.min(a, b) - 1), Math.min(doc.content.size, Math.max(a, b) + 1), (node, pos) => {
      if (!node.isTextblock) return true;
      blocks.set(pos, node);
      return false;
    });
  }
  for (const [pos, node] of blocks) {
    const start = pos + 1;
    const end = start + node.content.size;
    set = set.remove(set.find(start, end)).add(doc, blockDecorations(node, pos, caret, knownUser, missing));
  }
  return set;
}

function mentionDecorator(knownUser: (name: string) => boolean, missing: (name: string) => boolean): Extension {
  return Extension.create({
    name: 'composerMentions',
    addProseMirrorPlugins() {
      return [
        new Plugin<DecorationSet>({
          key: mentionKey,
          state: {
            init: (_, state) => mentionDecorations(state, knownUser, missing),
            apply: (tr, old, oldState, state) => {
              if (tr.getMeta(mentionKey)) return mentionDecorations(state, knownUser, missing);
              if (!tr.docChanged && !tr.selectionSet) return old;
              return updatedDecorations(tr, old, oldState, state, knownUser, missing);
            },
          },
          props: { decorations: (state) => mentionKey.getState(state) },
        }),
      ];
    },
  });
}

function imageFiles(list: FileList | DataTransferItemList | undefined | null): File[] {
  if (!list) return [];
  const files: File[] = [];
  for (const item of Array.from(list as ArrayLike<File | DataTransferItem>)) {
    const file = item instanceof File ? item : item.kind === 'file' ? item.getAsFile() : null;
    if (file && file.type.startsWith('image/')) files.push(file);
  }
  return files;
}

export function createComposerEditor(options: ComposerEditorOptions): ComposerEditor {
  const textBeforeCaret = (editor: Editor) => {
    const { $from } = editor.state.selection;
    return $from.parent.textBetween(0, $from.parentOffset, undefined, '\ufffc');
  };

  let listbox: Record<string, string> = {};
  const editor: Editor = new Editor({
    element: options.element,
    content: options.content,
    extensions: [
      StarterKit.configure({
        undoRedo: { depth: 100, newGroupDelay: 500 },
        link: { openOnClick: false, autolink: true, protocols: ['mailto', 'tel'] },
        trailingNode: false,
      }),
      TextStyle,
      Color,
      Placeholder.configure({ placeholder: options.placeholder }),
      mentionDecorator((name) => options.knownUser(name), (name) => options.missingUser(name)),
    ],
    editorProps: {
      attributes: () => ({
        role: 'textbox',
        'aria-multiline': 'true',
        'aria-label': options.label,
        class: 'composer-editor',
        spellcheck: 'true',
        ...listbox,
      }),
      handleKeyDown: (_view, event) => {
        if (options.onKey(event)) return true;
        if (event.key === 'Enter' && !event.shiftKey && !event.isComposing && !event.ctrlKey && !event.metaKey && !event.altKey) {
          options.onSubmit();
          return true;
        }
        return false;
      },
      // Markup from elsewhere is held to what a message may carry before the editor reads it.
      transformPastedHTML: (html) => sanitizeHtml(html),
      handlePaste: (_view, event) => {
        const image = imageFiles(event.clipboardData?.items)[0];
        if (!image) return false;
        options.onImages([image]);
        return true;
      },
      handleDrop: (_view, event) => {
        const files = imageFiles(event.dataTransfer?.files);
        if (files.length === 0) return false;
        event.preventDefault();
        options.onImages(files);
        return true;
      },
    },
    onUpdate: ({ editor: e }) => {
      // Serialising the document costs more than a keystroke should: the HTML is read when needed.
      options.onChange(e.state.doc.textContent);
      options.onCaret(textBeforeCaret(e));
    },
    onSelectionUpdate: ({ editor: e }) => options.onCaret(textBeforeCaret(e)),
    onFocus: () => options.onFocusChange(true),
    onBlur: () => options.onFocusChange(false),
  });

  return {
    editor,
    html: () => editor.getHTML(),
    setContent(html) {
      editor.commands.setContent(html, { emitUpdate: false });
      editor.commands.focus('end');
    },
    focus: () => editor.commands.focus(),
    caretAtStart() {
      const { from, to } = editor.state.selection;
      return from === to && from <= 1;
    },
    replaceBeforeCaret(length, text) {
      const { from } = editor.state.selection;
      editor.chain().focus().insertContentAt({ from: Math.max(1, from - length), to: from }, { type: 'text', text }).run();
    },
    insertText(text) {
      editor.chain().focus().insertContent({ type: 'text', text }).run();
    },
    setListbox(listId, activeId) {
      const next: Record<string, string> = listId ? { 'aria-autocomplete': 'list', 'aria-controls': listId, ...(activeId ? { 'aria-activedescendant': activeId } : {}) } : {};
      if (JSON.stringify(next) === JSON.stringify(listbox)) return;
      listbox = next;
      // Attributes are read again with the next state.
      editor.view.dispatch(editor.state.tr.setMeta(mentionKey, true));
    },
    refreshMentions() {
      editor.view.dispatch(editor.state.tr.setMeta(mentionKey, true));
    },
    destroy: () => editor.destroy(),
  };
}
