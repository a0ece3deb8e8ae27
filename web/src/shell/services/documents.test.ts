import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { DocumentsService, SIGNED_OUT_SUMMARY_ERROR } from './documents';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge('main');
});
afterEach(() => removeFakeBridge());

const FILTER = {
  multiple: false,
  directory: false,
  filters: [{ name: 'Resume or context document', extensions: ['pdf', 'docx', 'jpg', 'jpeg', 'png', 'webp'] }],
};

describe('DocumentsService', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['getStatus', () => DocumentsService.getStatus(), 'get_resume_status', {}],
    ['getContext', () => DocumentsService.getContext(), 'get_resume_context', {}],
    [
      'getAskDocumentContext default',
      () => DocumentsService.getAskDocumentContext(500),
      'get_ask_document_context',
      { maxCharacters: 500, includeResume: true },
    ],
    [
      'getAskDocumentContext without resume',
      () => DocumentsService.getAskDocumentContext(0, false),
      'get_ask_document_context',
      { maxCharacters: 0, includeResume: false },
    ],
    ['clear', () => DocumentsService.clear(), 'clear_resume', {}],
    ['getAttachments', () => DocumentsService.getAttachments(), 'get_context_attachments', {}],
    ['clearAttachment', () => DocumentsService.clearAttachment(7), 'clear_context_attachment', { attachmentId: 7 }],
  ])('%s sends its command', async (_name, call, cmd, args) => {
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('rejects with the command error text unchanged', async () => {
    bridge.on('clear_resume', () => {
      throw new Error('database is locked');
    });
    await expect(DocumentsService.clear()).rejects.toBe('database is locked');
  });

  it('a cancelled picker uploads nothing', async () => {
    bridge.on('plugin:dialog|open', () => null);
    await expect(DocumentsService.pickAndUpload()).resolves.toBeNull();
    expect(bridge.calls).toEqual([{ cmd: 'plugin:dialog|open', args: FILTER }]);
  });

  it.each<[string, string, unknown, string | null]>([
    ['a Word document needs no token', '/home/u/CV.DOCX', { isAuthenticated: true, token: 't' }, null],
    ['a PDF takes the session token', '/home/u/cv.pdf', { isAuthenticated: true, token: 't' }, 't'],
    ['an image without a session sends null', '/home/u/scan.png', { isAuthenticated: false, token: null }, null],
  ])('%s', async (_name, path, auth, token) => {
    bridge.on('plugin:dialog|open', () => path).on('get_auth_state', () => auth);
    bridge.on('upload_context_attachment', () => ({ id: 1 }));
    await expect(DocumentsService.pickAndUploadAttachment()).resolves.toEqual({ id: 1 });
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'upload_context_attachment', args: { filePath: path, token } });
    expect(bridge.commands().includes('get_auth_state')).toBe(token !== null || !path.endsWith('.DOCX'));
  });

  it('a failed token read uploads with null', async () => {
    bridge.on('plugin:dialog|open', () => '/tmp/cv.pdf').on('get_auth_state', () => {
      throw new Error('keychain locked');
    });
    await DocumentsService.pickAndUpload();
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'upload_resume', args: { filePath: '/tmp/cv.pdf', token: null } });
  });

  it('summarizeContext needs a session and sends the description as given', async () => {
    bridge.on('get_auth_state', () => ({ isAuthenticated: false, token: null }));
    await expect(DocumentsService.summarizeContext('interview')).rejects.toBe(SIGNED_OUT_SUMMARY_ERROR);
    expect(bridge.commands()).toEqual(['get_auth_state']);

    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }));
    bridge.on('summarize_listen_context', () => 'summary');
    await expect(DocumentsService.summarizeContext(' interview ')).resolves.toBe('summary');
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'summarize_listen_context',
      args: { token: 'tok', description: ' interview ' },
    });
  });
});
