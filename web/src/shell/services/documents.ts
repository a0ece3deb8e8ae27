import { invokeCommand } from '../ipc';
import { ShellDialog } from './shellWindow';
import { AuthService } from './auth';

export interface ResumeStatus {
  fileName: string;
  updatedAt: number;
  /** "data:image/png;base64,..." for a PDF's first page, else null. */
  thumbnail: string | null;
}

export interface ContextAttachment {
  id: number;
  fileName: string;
  updatedAt: number;
  thumbnail: string | null;
}

const DOCUMENT_FILTER = {
  name: 'Resume or context document',
  extensions: ['pdf', 'docx', 'jpg', 'jpeg', 'png', 'webp'],
};

export const SIGNED_OUT_SUMMARY_ERROR = 'You need to be signed in to summarize this context.';

/** The session token, or null when there is none or it cannot be read. */
async function sessionToken(): Promise<string | null> {
  try {
    return (await AuthService.getAuthState()).token ?? null;
  } catch {
    return null;
  }
}

/** One picked file, or null when the user cancelled. */
async function pickDocument(): Promise<string | null> {
  const picked = await ShellDialog.open({ multiple: false, directory: false, filters: [DOCUMENT_FILTER] });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked;
}

/** A Word document is read locally, so it never needs the token. */
async function uploadPicked<T>(command: 'upload_resume' | 'upload_context_attachment'): Promise<T | null> {
  const filePath = await pickDocument();
  if (filePath === null) return null;
  const token = filePath.toLowerCase().endsWith('.docx') ? null : await sessionToken();
  return command === 'upload_resume'
    ? invokeCommand<T>('upload_resume', { filePath, token })
    : invokeCommand<T>('upload_context_attachment', { filePath, token });
}

export const DocumentsService = {
  getStatus: () => invokeCommand<ResumeStatus | null>('get_resume_status'),
  getContext: () => invokeCommand<string | null>('get_resume_context'),
  getAskDocumentContext: (maxCharacters: number, includeResume = true) =>
    invokeCommand<string | null>('get_ask_document_context', { maxCharacters, includeResume }),
  clear: () => invokeCommand('clear_resume'),
  getAttachments: () => invokeCommand<ContextAttachment[]>('get_context_attachments'),
  clearAttachment: (id: number) => invokeCommand('clear_context_attachment', { attachmentId: id }),
  pickAndUpload: () => uploadPicked<ResumeStatus>('upload_resume'),
  pickAndUploadAttachment: () => uploadPicked<ContextAttachment>('upload_context_attachment'),
  summarizeContext: async (description: string | null) => {
    const token = await sessionToken();
    // Rejected as the command errors are: with the text itself.
    if (!token) throw SIGNED_OUT_SUMMARY_ERROR;
    return invokeCommand<string | null>('summarize_listen_context', { token, description });
  },
};
