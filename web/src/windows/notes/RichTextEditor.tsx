// The rich-text editor and read-only viewer of notes, with the inline segment
// reference `vorn-ref seg="N"` that cites line N of the note's transcript.

import { Node, type Editor } from '@tiptap/core';
import Highlight from '@tiptap/extension-highlight';
import Image from '@tiptap/extension-image';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TableKit } from '@tiptap/extension-table';
import TextAlign from '@tiptap/extension-text-align';
import { Color, TextStyle } from '@tiptap/extension-text-style';
import { EditorContent, useEditor } from '@tiptap/react';
import StarterKit from '@tiptap/starter-kit';
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { sanitizeNoteHtml } from './sanitize';

export const SOURCE_REF_EVENT = 'vorn-ref-open';

/** A seg attribute as a whole number of 0 or more, or null. */
export function parseSeg(value: string | null | undefined): number | null {
  if (value == null || !/^\d+$/.test(value.trim())) return null;
  const n = Number(value.trim());
  return Number.isSafeInteger(n) ? n : null;
}

interface SourceRefOptions {
  label: string;
}

export const SourceRef = Node.create<SourceRefOptions>({
  name: 'sourceRef',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: false,
  addOptions() {
    return { label: 'View passage' };
  },
  addAttributes() {
    return {
      seg: {
        default: null,
        parseHTML: (el: HTMLElement) => parseSeg(el.getAttribute('seg')),
        renderHTML: (attrs: { seg: number | null }) => (attrs.seg === null ? {} : { seg: String(attrs.seg) }),
      },
    };
  },
  parseHTML() {
    return [{ tag: 'vorn-ref' }];
  },
  renderHTML({ HTMLAttributes }) {
    return ['vorn-ref', HTMLAttributes];
  },
  addNodeView() {
    const label = this.options.label;
    return ({ node }) => {
      const dom = document.createElement('vorn-ref');
      const seg = node.attrs.seg as number | null;
      if (seg !== null) {
        dom.setAttribute('seg', String(seg));
        const chip = document.createElement('button');
        chip.type = 'button';
        chip.className = 'vorn-ref-chip';
        chip.contentEditable = 'false';
        chip.textContent = label;
        chip.title = label;
        chip.addEventListener('mousedown', (e) => e.preventDefault());
        chip.addEventListener('click', (e) => {
          e.preventDefault();
          chip.dispatchEvent(new CustomEvent(SOURCE_REF_EVENT, { bubbles: true, detail: seg }));
        });
        dom.appendChild(chip);
      }
      return { dom };
    };
  },
});

function extensions(label: string) {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      link: { openOnClick: true, HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' } },
    }),
    TextStyle,
    Color,
    Highlight.configure({ multicolor: true }),
    TaskList,
    TaskItem.configure({ nested: true }),
    TextAlign.configure({ types: ['heading', 'paragraph'] }),
    Image.configure({
      inline: false,
      allowBase64: true,
      resize: {
        enabled: true,
        directions: ['top', 'right', 'bottom', 'left', 'top-right', 'top-left', 'bottom-right', 'bottom-left'],
        minWidth: 50,
        minHeight: 50,
        alwaysPreserveAspectRatio: true,
      },
    }),
    TableKit.configure({ table: { resizable: true } }),
    SourceRef.configure({ label }),
  ];
}

const TEXT_COLORS = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#3b82f6', '#a855f7', '#ec4899', '#e5e7eb'];
const HIGHLIGHTS = ['#fde047', '#86efac', '#7dd3fc', '#f9a8d4', '#c4b5fd', '#fdba74'];

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function ToolButton({ label, onClick, active, children }: { label: string; onClick: () => void; active?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={active}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
      className={`rounded px-1.5 py-0.5 text-xs ${active ? 'bg-[var(--button-pill-bg)]' : ''} hover:bg-[var(--button-pill-bg)]`}
    >
      {children}
    </button>
  );
}

function Menu({ label, children }: { label: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as globalThis.Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  return (
    <div ref={ref} className="relative">
      <ToolButton label={label} onClick={() => setOpen((o) => !o)}>
        {label} ▾
      </ToolButton>
      {open && (
        <div className="absolute z-20 mt-1 flex flex-wrap gap-1 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-1 shadow-lg" onClick={() => setOpen(false)}>
          {children}
        </div>
      )}
    </div>
  );
}

function Toolbar({ editor }: { editor: Editor }) {
  const { t } = useI18n();
  const fileInput = useRef<HTMLInputElement>(null);
  const chain = () => editor.chain().focus();
  const onImages = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = '';
    for (const file of files) {
      const src = await readAsDataUrl(file);
      if (editor.isActive('codeBlock')) editor.chain().focus().setParagraph().run();
      editor.chain().focus().setImage({ src }).run();
    }
  };
  return (
    <div className="no-drag flex flex-wrap items-center gap-1 border-b border-[var(--theme-border)] pb-1">
      <ToolButton label={t('notes', 'editor_undo', 'Undo')} onClick={() => chain().undo().run()}>↶</ToolButton>
      <ToolButton label={t('notes', 'editor_redo', 'Redo')} onClick={() => chain().redo().run()}>↷</ToolButton>
      <Menu label={t('notes', 'editor_paragraph_heading', 'Paragraph/Heading')}>
        <ToolButton label={t('notes', 'editor_paragraph', 'Paragraph')} onClick={() => chain().setParagraph().run()}>P</ToolButton>
        {([1, 2, 3] as const).map((level) => (
          <ToolButton key={level} label={t('notes', 'editor_heading_' + level, 'Heading ' + level)} onClick={() => chain().toggleHeading({ level }).run()}>
            H{level}
          </ToolButton>
        ))}
      </Menu>
      <Menu label={t('notes', 'editor_lists', 'Lists')}>
        <ToolButton label={t('notes', 'editor_bullet_list', 'Bulleted list')} onClick={() => chain().toggleBulletList().run()}>•</ToolButton>
        <ToolButton label={t('notes', 'editor_numbered_list', 'Numbered list')} onClick={() => chain().toggleOrderedList().run()}>1.</ToolButton>
        <ToolButton label={t('notes', 'editor_task_list', 'Task list')} onClick={() => chain().toggleTaskList().run()}>☑</ToolButton>
      </Menu>
      <ToolButton label={t('notes', 'editor_blockquote', 'Blockquote')} onClick={() => chain().toggleBlockquote().run()}>❝</ToolButton>
      <ToolButton label={t('notes', 'editor_code_block', 'Code block')} onClick={() => chain().toggleCodeBlock().run()}>{'{ }'}</ToolButton>
      <ToolButton label={t('notes', 'editor_inline_code', 'Inline code')} onClick={() => chain().toggleCode().run()}>{'<>'}</ToolButton>
      <ToolButton label={t('notes', 'editor_bold', 'Bold')} active={editor.isActive('bold')} onClick={() => chain().toggleBold().run()}><b>B</b></ToolButton>
      <ToolButton label={t('notes', 'editor_italic', 'Italic')} active={editor.isActive('italic')} onClick={() => chain().toggleItalic().run()}><i>I</i></ToolButton>
      <ToolButton label={t('notes', 'editor_underline', 'Underline')} active={editor.isActive('underline')} onClick={() => chain().toggleUnderline().run()}><u>U</u></ToolButton>
      <ToolButton label={t('notes', 'editor_strike', 'Strikethrough')} active={editor.isActive('strike')} onClick={() => chain().toggleStrike().run()}><s>S</s></ToolButton>
      <Menu label={t('notes', 'editor_text_color', 'Text color')}>
        {TEXT_COLORS.map((c) => (
          <ToolButton key={c} label={c} onClick={() => chain().setColor(c).run()}>
            <span className="inline-block h-3 w-3 rounded-full" style={{ background: c }} />
          </ToolButton>
        ))}
      </Menu>
      <Menu label={t('notes', 'editor_highlight', 'Highlight')}>
        {HIGHLIGHTS.map((c) => (
          <ToolButton key={c} label={c} onClick={() => chain().toggleHighlight({ color: c }).run()}>
            <span className="inline-block h-3 w-3 rounded-full" style={{ background: c }} />
          </ToolButton>
        ))}
      </Menu>
      {(['left', 'center', 'right', 'justify'] as const).map((align) => (
        <ToolButton
          key={align}
          label={t('notes', 'editor_align_' + align, { left: 'Align left', center: 'Align center', right: 'Align right', justify: 'Justify' }[align])}
          onClick={() => chain().setTextAlign(align).run()}
        >
          {{ left: '⇤', center: '↔', right: '⇥', justify: '☰' }[align]}
        </ToolButton>
      ))}
      <ToolButton label={t('notes', 'editor_insert_image', 'Insert image from device')} onClick={() => fileInput.current?.click()}>🖼</ToolButton>
      <input ref={fileInput} type="file" accept="image/*" multiple hidden onChange={(e) => void onImages(e)} />
    </div>
  );
}

export interface RichTextEditorProps {
  value: string;
  onChange: (html: string) => void;
  onSourceRef?: (seg: number) => void;
  editable?: boolean;
  placeholder?: string;
  /** The data-field of the editable element, for tests. */
  field?: string;
}

export function RichTextEditor({ value, onChange, onSourceRef, editable = true, field = 'note-content' }: RichTextEditorProps) {
  const { t } = useI18n();
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const lastHtml = useRef(value);
  const editor = useEditor({
    extensions: extensions(t('notes', 'view_passage', 'View passage')),
    content: sanitizeNoteHtml(value),
    editable,
    immediatelyRender: true,
    editorProps: { attributes: { 'data-field': field, class: 'note-prose min-h-[160px] outline-none' } },
    onUpdate: ({ editor: e }) => {
      const html = e.getHTML();
      lastHtml.current = html;
      onChangeRef.current(html);
    },
  });

  // A value from outside replaces the content without reporting a change.
  useEffect(() => {
    if (!editor || value === lastHtml.current) return;
    lastHtml.current = value;
    editor.commands.setContent(sanitizeNoteHtml(value), { emitUpdate: false });
  }, [editor, value]);

  useEffect(() => {
    if (editor && editor.isEditable !== editable) editor.setEditable(editable, false);
  }, [editor, editable]);

  const container = useRef<HTMLDivElement>(null);
  const onRef = useRef(onSourceRef);
  onRef.current = onSourceRef;
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const handler = (e: Event) => onRef.current?.((e as CustomEvent<number>).detail);
    el.addEventListener(SOURCE_REF_EVENT, handler);
    return () => el.removeEventListener(SOURCE_REF_EVENT, handler);
  }, []);

  return (
    <div ref={container} className="no-drag flex flex-col gap-2">
      {editor && editable && <Toolbar editor={editor} />}
      <EditorContent editor={editor} />
    </div>
  );
}

/** Read-only rendering of stored HTML; a chip in it does nothing. */
export function RichTextViewer({ html, className }: { html: string; className?: string }) {
  const { t } = useI18n();
  const editor = useEditor({
    extensions: extensions(t('notes', 'view_passage', 'View passage')),
    content: sanitizeNoteHtml(html),
    editable: false,
    immediatelyRender: true,
    editorProps: { attributes: { class: 'note-prose' } },
  });
  useEffect(() => {
    editor?.commands.setContent(sanitizeNoteHtml(html), { emitUpdate: false });
  }, [editor, html]);
  return <EditorContent editor={editor} className={className} />;
}
